// A float's bit pattern and back, for tests that name exact values.
#pragma once

#include <cstdint>
#include <cstring>

namespace floatbits {

inline uint32_t bitsOfFloat(float x) {
    uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

inline float floatOfBits(uint32_t bits) {
    float x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

} // namespace floatbits
