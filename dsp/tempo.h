// The note lengths a tempo-synced rate can follow, with the labels the parameter shows for them.
#pragma once

#include <cstdint>

namespace tavimor {

struct TempoDivision {
    const char* label;
    float beats; // note length in quarter notes
};

constexpr int32_t kTempoDivisionCount = 17;

// The triplet lengths are the five-digit decimals, not exact thirds: saved tempo-synced rates
// depend on these numbers.
inline constexpr TempoDivision kTempoDivisions[kTempoDivisionCount] = {
    {"1/64", 0.0625f},  {"1/32T", 0.08333f}, {"1/32", 0.125f}, {"1/16T", 0.16667f}, {"1/16", 0.25f},
    {"1/8T", 0.33333f}, {"1/16D", 0.375f},   {"1/8", 0.5f},    {"1/4T", 0.66667f},  {"1/8D", 0.75f},
    {"1/4", 1.0f},      {"1/2T", 1.33333f},  {"1/4D", 1.5f},   {"1/2", 2.0f},       {"1/2D", 3.0f},
    {"1/1", 4.0f},      {"2/1", 8.0f},
};

} // namespace tavimor
