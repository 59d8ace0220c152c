/*
 * Turns smoothing times and cutoffs into one-pole coefficients, and sizes, allocates and clears
 * the ring storage the delay lines share.
 */
#include "dsp/primitives.h"

#include "dsp/math.h"

#include <algorithm>
#include <cmath>

namespace tavimor {

float onePoleCoefficient(float sampleRate, float seconds) noexcept {
    const float x = sampleRate * seconds;
    // A time of one sample or less, zero included, gives 1, which steps straight to the target.
    return x <= 1.0f ? 1.0f : 1.0f - math::exp(-1.0f / x);
}

float lowpassCoefficient(float sampleRate, float cutoffHz) noexcept {
    const float f = std::min(0.45f * sampleRate, cutoffHz);
    return 1.0f - math::exp(-kTwoPi * f / sampleRate);
}

int32_t delayLineLength(int32_t maxDelay) noexcept {
    // A maxDelay of 882 needs 890 slots, so doubling from 16 stops at 1024.
    int32_t length = 16;
    while (length < maxDelay + 8) length *= 2;
    return length;
}

template <class Slot> void DelayRing<Slot>::prepare(float sampleRate, float seconds) {
    // The product in float on purpose: 44100 × 0.02f gives 882 where a double would give 881.
    const float samples = sampleRate * seconds;
    maxDelay = static_cast<int32_t>(samples);
    const int32_t length = delayLineLength(maxDelay);
    buffer.assign(static_cast<size_t>(length + kGuardSlots), Slot{});
    mask = length - 1;
    writeIndex = 0;
}

template <class Slot> void DelayRing<Slot>::clear() noexcept {
    // Clears the guard too, keeping it equal to the ring's first slots.
    std::fill(buffer.begin(), buffer.end(), Slot{});
    writeIndex = 0;
}

// The member bodies live here, so another Slot type needs its own line.
template class DelayRing<float>;
template class DelayRing<Pair>;

} // namespace tavimor
