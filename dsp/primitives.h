// STUB header: the DSP kit. Owner: the DSP work; this is only the part the effect relies on.
#pragma once

#include "dsp/controls.h"

namespace tavimor {

struct Smoother {
    float current = 0.0f;
    float target = 0.0f;
    float coefficient = 1.0f;
    float step() noexcept { return current += coefficient * (target - current); }
};

float onePoleCoefficient(float sampleRate, float seconds) noexcept;

} // namespace tavimor
