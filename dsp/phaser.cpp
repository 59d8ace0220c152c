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
    const float onValue = controls.plain(kPhaserOn);
    on = onValue >= 0.5f;
    rate = controls.plain(kPhaserRate);
    stages = 2 * choiceIndex(controls.plain(kPhaserStages), 2) + 4;
    depth.target = controls.plain(kPhaserDepth) * 0.01f;
    mix.target = controls.plain(kPhaserMix) * 0.01f;
    color.target = controls.plain(kPhaserColor) >= 0.5f ? 0.62f : 0.0f;
    if (updateSwitch(onValue)) reset();
}

Phaser::PerBlock Phaser::perBlock() const noexcept {
    return {rate / sampleRate, 0.4f * sampleRate};
}

// One channel's allpass coefficient: the sweep's frequency through pow and tan.
inline float Phaser::coefficient(float offset, const PerBlock& block) const noexcept {
    const float s = triangleWave(offsetPhase(phase, offset));
    // 30.90909 = 3400 / 110: depth 1 sweeps the full range, depth 0 rests at the geometric middle.
    const float f = 110.0f * powf(30.90909f, 0.5f + 0.5f * s * depth.current);
    const float g = tan32(kPi * std::min(block.sweepLimit, f) / sampleRate);
    return (g - 1.0f) / (g + 1.0f);
}

inline float Phaser::filterChannel(float input, float a, float* states, float& feedback) noexcept {
    // With the colour settled at 0 the product is a zero whose sign is that of tanh, so of the
    // feedback, times that of the colour: the same zero, without the tanh.
    const float colored = color.current == 0.0f && !std::isnan(feedback)
                              ? std::copysign(0.0f, feedback) * color.current
                              : tanh32(1.2f * feedback) * color.current;
    float x = input + colored;
    for (int32_t k = 0; k < stages; ++k) {
        const float y = a * x + states[k];
        states[k] = flushDenormal(x - a * y);
        x = y;
    }
    feedback = x;
    return input * (1.0f - mix.current) + mix.current * x;
}

// Two passes: first the switch, the LFO and the coefficients, which do not depend on the audio,
// so their pow and tan calls follow one another unhindered; then the stages, where the feedback
// makes each frame wait for the one before. The smoothers are independent of one another, so
// stepping depth in the first pass and mix and colour in the second changes no value.
void Phaser::processRun(float* left, float* right, int32_t frames, const PerBlock& block) noexcept {
    float gains[kRunFrames];
    float leftCoefficients[kRunFrames];
    float rightCoefficients[kRunFrames];
    int32_t active = 0;
    // Once idle, it stays idle through the block: the rest passes untouched.
    for (; active < frames && stepSwitch(); ++active) {
        depth.step();
        advancePhase(phase, block.phaseIncrement);
        gains[active] = switchGain;
        leftCoefficients[active] = coefficient(0.0f, block);
        rightCoefficients[active] = coefficient(0.25f, block);
    }
    for (int32_t i = 0; i < active; ++i) {
        mix.step();
        color.step();
        const float processedLeft =
            filterChannel(left[i], leftCoefficients[i], leftStates, leftFeedback);
        const float processedRight =
            filterChannel(right[i], rightCoefficients[i], rightStates, rightFeedback);
        left[i] = crossfade(left[i], processedLeft, gains[i]);
        right[i] = crossfade(right[i], processedRight, gains[i]);
    }
}

void Phaser::processSample(float& left, float& right) noexcept {
    processRun(&left, &right, 1, perBlock());
}

void Phaser::processBlock(float* left, float* right, int32_t frames) noexcept {
    if (idleThroughBlock()) return;
    const PerBlock block = perBlock();
    for (int32_t start = 0; start < frames; start += kRunFrames) {
        processRun(left + start, right + start, std::min(kRunFrames, frames - start), block);
    }
}

} // namespace tavimor
