// STUB
#include "dsp/primitives.h"

#include <cmath>

namespace tavimor {
float onePoleCoefficient(float sampleRate, float seconds) noexcept {
    const float x = sampleRate * seconds;
    return x <= 1.0f ? 1.0f : 1.0f - std::exp(-1.0f / x);
}
} // namespace tavimor
