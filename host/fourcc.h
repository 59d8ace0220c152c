// Four characters packed into 32 bits, the first in the most significant byte: the form of
// identities and selectors that hosts and tools exchange.
#pragma once

#include <cstdint>

namespace kvo {

constexpr int32_t fourCharCode(char a, char b, char c, char d) {
    return static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint8_t>(a)) << 24) |
                                (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 16) |
                                (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 8) |
                                static_cast<uint32_t>(static_cast<uint8_t>(d)));
}

} // namespace kvo
