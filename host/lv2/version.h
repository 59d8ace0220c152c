// The version LV2 hosts read, from the identity record's (thousands major, hundreds minor, the
// patch in tens). LV2 keeps a major version in the URI, and ours never changes, so the major
// number goes into the minor version beside the minor number. LV2 takes an even, non-zero minor
// version for a release and an odd or zero one for a development build; hence
//   lv2:minorVersion = 2 × (10 × MAJOR + MINOR)    lv2:microVersion = PATCH
// even for every release, non-zero from 1.0.0 on, and larger for every later release.
#pragma once

#include <cstdint>

namespace kvo::lv2 {

constexpr int32_t minorVersion(int32_t version) noexcept {
    return 2 * (10 * (version / 1000) + version / 100 % 10);
}

constexpr int32_t microVersion(int32_t version) noexcept {
    return version % 100 / 10;
}

} // namespace kvo::lv2
