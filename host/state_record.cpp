/*
 * Puts a 12-byte header with the bypass flag before a state chunk, and on load tells such a record
 * from a bare chunk by its first four bytes.
 */
#include "host/state_record.h"

#include <cstring>

namespace kvo {
namespace {

constexpr uint8_t kRecordMagic[4] = {'K', 'V', 'O', 'A'};
constexpr uint32_t kRecordVersion = 1;
constexpr size_t kRecordHeader = 12; // magic, version, flags
constexpr uint32_t kFlagBypass = 1u << 0;

void putU32(uint8_t* at, uint32_t value) noexcept {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t getU32(const uint8_t* at) noexcept {
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
           static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
}

} // namespace

// The insert moves the chunk up 12 bytes, so pointers taken into the vector earlier become
// invalid.
void wrapState(std::vector<uint8_t>& bytes, bool bypassed) {
    bytes.insert(bytes.begin(), kRecordHeader, 0);
    std::memcpy(bytes.data(), kRecordMagic, sizeof kRecordMagic);
    putU32(bytes.data() + 4, kRecordVersion);
    putU32(bytes.data() + 8, bypassed ? kFlagBypass : 0u);
}

// The result points into data and copies nothing, so data must outlive it.
bool openState(const uint8_t* data, size_t size, OpenedState& opened) {
    if (!data) return false;
    opened = {data, size, false};
    // Fewer than four bytes cannot hold the magic: 3 bytes pass as a bare chunk, and memcmp stays
    // within the input.
    if (size < 4 || std::memcmp(data, kRecordMagic, sizeof kRecordMagic) != 0) return true;
    // A later version may add fields after the flags; this one cannot know where they end.
    if (size < kRecordHeader || getU32(data + 4) != kRecordVersion) return false;
    opened = {data + kRecordHeader, size - kRecordHeader, (getU32(data + 8) & kFlagBypass) != 0};
    return true;
}

} // namespace kvo
