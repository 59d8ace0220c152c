// MIDI input into the fixed queue, and the MPE settings call, kept in four ordinary parameters.
#include "host/plugin.h"

#include <cmath>
#include <cstring>

namespace kvo {
namespace {

constexpr intptr_t kMpeGet = 1;
constexpr intptr_t kMpeSet = 2;
constexpr int32_t kMpeRecordSize = 64; // the fields up to and including the reserved words

constexpr int32_t kMaxMemberChannels = 15; // all channels but the zone's manager
constexpr int32_t kMaxPitchBendRange = 96; // semitones
constexpr int32_t kLastMemberChannel = 14; // 0-based: MIDI channel 15, below the upper manager

int32_t limit(int64_t value, int32_t low, int32_t high) {
    return static_cast<int32_t>(value < low ? low : value > high ? high : value);
}

} // namespace

// The MIDI 1.0 message lengths.
uint8_t midiMessageSize(uint8_t status) {
    if (status >= 0xC0 && status <= 0xDF) return 2; // program change, channel pressure
    if (status < 0xF0) return 3;                    // also data bytes that arrive as status
    if (status == 0xF1 || status == 0xF3) return 2; // time code quarter frame, song select
    if (status == 0xF2) return 3;                   // song position
    return 1;
}

// [audio thread] between blocks
void Plugin::queueEvents(const vst::VstEvents* events) {
    if (!events || events->numEvents < 1) return;
    const vst::VstEvent* const* list = events->events; // the host allocates numEvents of them
    for (int32_t i = 0; i < events->numEvents; ++i) {
        const vst::VstEvent* event = list[i];
        if (!event || event->type != vst::kVstMidiType) continue; // sysex takes no room
        if (inEventCount >= kMaxEvents) return;
        const auto* midi = reinterpret_cast<const vst::VstMidiEvent*>(event);
        MidiEvent& queued = inEvents[inEventCount];
        queued.deltaFrames = midi->deltaFrames < 0 ? 0 : midi->deltaFrames;
        queued.status = static_cast<uint8_t>(midi->midiData[0]);
        queued.data1 = static_cast<uint8_t>(midi->midiData[1]);
        queued.data2 = static_cast<uint8_t>(midi->midiData[2]);
        queued.size = midiMessageSize(queued.status);
        ++inEventCount;
    }
}

// [dispatcher thread]
int32_t Plugin::handleMpeSettings(intptr_t type, void* record) {
    if (!record || mpeEnableParam == -1) return 0;
    auto* settings = static_cast<MpeSettings*>(record);
    if (settings->size < kMpeRecordSize) return 0;

    if (type == kMpeGet) {
        const MpeConfig config = readMpeSettings();
        const int32_t members = limit(config.memberChannels, 1, kMaxMemberChannels);
        settings->valid = 1;
        settings->enabled = config.enabled ? 1 : 0;
        settings->zone = config.upperZone ? 1 : 0;
        if (config.upperZone) {
            settings->firstMemberChannel = kMaxMemberChannels - members;
            settings->lastMemberChannel = kLastMemberChannel;
        } else {
            settings->firstMemberChannel = 1;
            settings->lastMemberChannel = members;
        }
        settings->pitchBendRange = config.pitchBendRange;
        std::memset(settings->reserved, 0, sizeof(settings->reserved));
        return 1;
    }
    if (type == kMpeSet) {
        MpeConfig config = readMpeSettings();
        config.enabled = settings->enabled != 0;
        config.upperZone = settings->zone == 1;
        // 64-bit: a host's extreme channel numbers must not overflow before they are limited.
        const int64_t members = config.upperZone
                                    ? int64_t{kMaxMemberChannels} - settings->firstMemberChannel
                                    : int64_t{settings->lastMemberChannel};
        config.memberChannels = limit(members, 1, kMaxMemberChannels);
        config.pitchBendRange = limit(settings->pitchBendRange, 0, kMaxPitchBendRange);
        applyMpeSettings(config);
        // The first lock switch follows the MPE state, so programs leave the setup alone.
        setPlainNotify(lockParam1, config.enabled ? 1.0f : 0.0f);
        return 1;
    }
    return 0;
}

MpeConfig Plugin::readMpeSettings() const {
    if (mpeEnableParam == -1) return MpeConfig{false, false, 15, 48};
    MpeConfig config;
    config.enabled = getPlain(mpeEnableParam) >= 0.5f;
    config.upperZone = lroundf(getPlain(mpeZoneParam)) == 1;
    config.memberChannels = static_cast<int32_t>(lroundf(getPlain(mpeMemberChannelsParam)));
    config.pitchBendRange = static_cast<int32_t>(lroundf(getPlain(mpePitchBendRangeParam)));
    return config;
}

void Plugin::applyMpeSettings(const MpeConfig& config) {
    if (mpeEnableParam == -1) return;
    setPlainNotify(mpeEnableParam, config.enabled ? 1.0f : 0.0f);
    setPlainNotify(mpeZoneParam, config.upperZone ? 1.0f : 0.0f);
    setPlainNotify(mpeMemberChannelsParam,
                   static_cast<float>(limit(config.memberChannels, 1, kMaxMemberChannels)));
    setPlainNotify(mpePitchBendRangeParam,
                   static_cast<float>(limit(config.pitchBendRange, 0, kMaxPitchBendRange)));
}

void Plugin::setPlainNotify(int32_t index, float plain) {
    if (index < 0 || index >= parameterCount()) return;
    if (getPlain(index) == plain) return; // unchanged: no hook, no host call
    setPlain(index, plain);
    callHost(vst::audioMasterAutomate, index, 0, nullptr, getNormalized(index));
}

} // namespace kvo
