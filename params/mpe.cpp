// The MPE configuration, kept in four ordinary parameters so it is saved with the state and
// automated like any other value.
#include "host/plugin.h"

#include <cmath>

namespace kvo {
namespace {

constexpr int32_t kMaxMemberChannels = 15; // all channels but the zone's manager
constexpr int32_t kMaxPitchBendRange = 96; // semitones

int32_t limit(int32_t value, int32_t low, int32_t high) {
    return value < low ? low : value > high ? high : value;
}

} // namespace

MpeConfig Plugin::readMpeSettings() const {
    if (!supportsMpe()) return MpeConfig{false, false, 15, 48};
    MpeConfig config;
    config.enabled = getPlain(mpeEnableParam) >= 0.5f;
    config.upperZone = lroundf(getPlain(mpeZoneParam)) == 1;
    config.memberChannels = static_cast<int32_t>(lroundf(getPlain(mpeMemberChannelsParam)));
    config.pitchBendRange = static_cast<int32_t>(lroundf(getPlain(mpePitchBendRangeParam)));
    return config;
}

void Plugin::applyMpeSettings(const MpeConfig& config) {
    if (!supportsMpe()) return;
    setPlainNotify(mpeEnableParam, config.enabled ? 1.0f : 0.0f);
    setPlainNotify(mpeZoneParam, config.upperZone ? 1.0f : 0.0f);
    setPlainNotify(mpeMemberChannelsParam,
                   static_cast<float>(limit(config.memberChannels, 1, kMaxMemberChannels)));
    setPlainNotify(mpePitchBendRangeParam,
                   static_cast<float>(limit(config.pitchBendRange, 0, kMaxPitchBendRange)));
}

} // namespace kvo
