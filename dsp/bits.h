// Tests and operations on a float's bit pattern, one body for every lane type: no floating-point
// compare is involved where a NaN would make one answer false.
#pragma once

#include "dsp/lanes.h"

#if defined(__aarch64__)
#include <arm_neon.h>
#endif

namespace tavimor {

constexpr int32_t kSignBit = INT32_MIN;        // 0x80000000
constexpr int32_t kMagnitudeBits = 0x7fffffff; // everything but the sign
constexpr int32_t kInfinityBits = 0x7f800000;  // exponent all ones, mantissa 0

// fabs on each lane: the sign bit cleared, as fabs clears it (a NaN stays a NaN). Where the
// target has a lane-wise fabs, that one instruction does it.
template <class T> inline T magnitude(T x) noexcept {
    if constexpr (kLaneCount<T> == 1) {
        return __builtin_fabsf(x);
    } else {
#if defined(__aarch64__)
        if constexpr (kLaneCount<T> == 2) {
            return vabs_f32(x);
        } else {
            return vabsq_f32(x);
        }
#else
        return fromBits<T>(bitsOf(x) & kMagnitudeBits);
#endif
    }
}

// The sign bit of each lane alone: copysign(0, x).
template <class T> inline T signedZero(T x) noexcept {
    return fromBits<T>(bitsOf(x) & kSignBit);
}

// Infinity or NaN in a lane: the magnitude's bits at or above those of infinity.
template <class T> inline MaskOf<T> isNonFinite(T x) noexcept {
    return (bitsOf(x) & kMagnitudeBits) >= kInfinityBits;
}

// Magnitude above `limit`'s bits, a finite positive float: infinities and NaNs count as above.
template <class T> inline MaskOf<T> magnitudeAbove(T x, float limit) noexcept {
    return (bitsOf(x) & kMagnitudeBits) > __builtin_bit_cast(int32_t, limit);
}

// Values too small to matter become 0, so a decaying state never reaches the slow denormal range.
template <class T> inline T flushDenormal(T x) noexcept {
#if defined(__aarch64__)
    // The magnitude's compare in one instruction, false for a NaN as the ordinary compare is.
    if constexpr (kLaneCount<T> == 2) {
        return fromBits<T>(bitsOf(x) & ~vreinterpret_s32_u32(vcagt_f32(splat<T>(1e-20f), x)));
    } else if constexpr (kLaneCount<T> == 4) {
        return fromBits<T>(bitsOf(x) & ~vreinterpretq_s32_u32(vcagtq_f32(splat<T>(1e-20f), x)));
    }
#endif
    return select<T>(magnitude(x) < 1e-20f, splat<T>(0.0f), x);
}

} // namespace tavimor
