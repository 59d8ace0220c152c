#include "dsp/phaser.h"

#include <algorithm>
#include <cmath>

namespace tavimor {

void Phaser::prepare(float sampleRate) {
    prepareSwitch(sampleRate);
    depth.coefficient = onePoleCoefficient(sampleRate, 0.040f);
    mix.coefficient = onePoleCoefficient(sampleRate, 0.020f);
    color.coefficient = onePoleCoefficient(sampleRate, 0.030f);
    reset();
}

void Phaser::reset() noexcept {
    std::fill(std::begin(leftStates), std::end(leftStates), 0.0f);
    std::fill(std::begin(rightStates), std::end(rightStates), 0.0f);
    leftFeedback = 0.0f;
    rightFeedback = 0.0f;
    phase = 0.0f;
}

void Phaser::updateControls(const ControlReader& controls) noexcept {
    on = controls.plain(kPhaserOn) >= 0.5f;
    rate = controls.plain(kPhaserRate);
    stages = 2 * choiceIndex(controls.plain(kPhaserStages), 2) + 4;
    depth.target = controls.plain(kPhaserDepth) * 0.01f;
    mix.target = controls.plain(kPhaserMix) * 0.01f;
    color.target = controls.plain(kPhaserColor) >= 0.5f ? 0.62f : 0.0f;
    if (updateSwitch(controls.plain(kPhaserOn))) reset();
}

float Phaser::processChannel(float input, float offset, float* states, float& feedback) noexcept {
    const float s = triangleWave(frac(phase + offset));
    // 30.90909 = 3400 / 110: depth 1 sweeps the full range, depth 0 rests at the geometric middle.
    const float f = 110.0f * powf(30.90909f, 0.5f + 0.5f * s * depth.current);
    const float g = tan32(kPi * std::min(0.4f * sampleRate, f) / sampleRate);
    const float a = (g - 1.0f) / (g + 1.0f);
    float x = input + tanh32(1.2f * feedback) * color.current;
    for (int32_t k = 0; k < stages; ++k) {
        const float y = a * x + states[k];
        states[k] = flushDenormal(x - a * y);
        x = y;
    }
    feedback = x;
    return input * (1.0f - mix.current) + mix.current * x;
}

void Phaser::processSample(float& left, float& right) noexcept {
    if (!stepSwitch()) return;
    depth.step();
    stepPhase(phase, rate, sampleRate);
    mix.step();
    color.step();
    const float processedLeft = processChannel(left, 0.0f, leftStates, leftFeedback);
    const float processedRight = processChannel(right, 0.25f, rightStates, rightFeedback);
    left = crossfade(left, processedLeft);
    right = crossfade(right, processedRight);
}

} // namespace tavimor
