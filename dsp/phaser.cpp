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

namespace {

// The left channel sweeps at the LFO phase, the right a quarter cycle ahead.
const Pair kPhaseOffsets = {0.0f, 0.25f};

Pair absolute(Pair x) noexcept {
    return (Pair)((PairInt)x & 0x7fffffff);
}

// flushDenormal on each lane.
Pair flushDenormals(Pair x) noexcept {
    return absolute(x) < 1e-20f ? pairOf(0.0f) : x;
}

// copysign(0, x) on each lane: the sign bit alone.
Pair signedZero(Pair x) noexcept {
    return (Pair)((PairInt)x & (PairInt)pairOf(-0.0f));
}

Pair triangleWaves(Pair p) noexcept {
    return p < 0.5f ? 4.0f * p - 1.0f : 3.0f - 4.0f * p;
}

// Each channel's allpass coefficient: the sweep's frequency through pow and tan.
Pair coefficients(Pair exponent, float sweepLimit, float sampleRate) noexcept {
    // 30.90909 = 3400 / 110: depth 1 sweeps the full range, depth 0 rests at the geometric middle.
    const Pair f = 110.0f * eachLane(exponent, [](float e) { return powf(30.90909f, e); });
    // std::min(sweepLimit, f), which keeps the limit for a NaN.
    const Pair limited = f < sweepLimit ? f : pairOf(sweepLimit);
    const Pair g = eachLane(kPi * limited / sampleRate, tan32);
    return (g - 1.0f) / (g + 1.0f);
}

// A feedback with a NaN and the colour at 0: the NaN still takes the tanh.
[[gnu::noinline, gnu::cold]] Pair coloredNaN(Pair feedback, float color) noexcept {
    return eachLane(feedback, [color](float f) {
        return std::isnan(f) ? tanh32(1.2f * f) * color : std::copysign(0.0f, f) * color;
    });
}

[[gnu::always_inline]] inline Pair coloredFeedback(Pair feedback, float color) noexcept {
    if (color != 0.0f) return eachLane(1.2f * feedback, tanh32) * color;
    // With the colour settled at 0 the product is a zero whose sign is that of tanh, so of the
    // feedback, times that of the colour: the same zero, without the tanh.
    if (__builtin_expect(std::isunordered(feedback[0], feedback[1]), 0)) {
        return coloredNaN(feedback, color);
    }
    return signedZero(feedback) * color;
}

} // namespace

// Both channels' stages at once, with the states, the feedback and the smoothers in locals for
// the run. Inlined into each constant stage count, where the loop over the stages unrolls.
[[gnu::always_inline]] inline void Phaser::filterRun(float* left, float* right, int32_t frames,
                                                     int32_t stageCount, const float* gains,
                                                     const Pair* coefficients) noexcept {
    Pair states[kMaxStages];
    for (int32_t k = 0; k < stageCount; ++k) states[k] = Pair{leftStates[k], rightStates[k]};
    Pair feedback = {leftFeedback, rightFeedback};
    Smoother wet = mix;
    Smoother colour = color;
    for (int32_t i = 0; i < frames; ++i) {
        const float m = wet.step();
        const float c = colour.step();
        const Pair a = coefficients[i];
        const Pair input = {left[i], right[i]};
        Pair x = input + coloredFeedback(feedback, c);
        for (int32_t k = 0; k < stageCount; ++k) {
            const Pair y = a * x + states[k];
            states[k] = flushDenormals(x - a * y);
            x = y;
        }
        feedback = x;
        const Pair out = crossfade(input, input * (1.0f - m) + m * x, gains[i]);
        left[i] = out[0];
        right[i] = out[1];
    }
    for (int32_t k = 0; k < stageCount; ++k) {
        leftStates[k] = states[k][0];
        rightStates[k] = states[k][1];
    }
    leftFeedback = feedback[0];
    rightFeedback = feedback[1];
    mix = wet;
    color = colour;
}

// Three passes: first the switch and the LFO, then the coefficients' pow and tan calls, which do
// not depend on the audio and so follow one another unhindered, then the stages, where the
// feedback makes each frame wait for the one before. The smoothers are independent of one
// another, so stepping depth in the first pass and mix and colour in the last changes no value.
void Phaser::processRun(float* left, float* right, int32_t frames, const PerBlock& block) noexcept {
    float gains[kRunFrames];
    Pair sweep[kRunFrames]; // the exponents, then the coefficients
    // Starting in [0, 1) and stepping by less than 1, the phase stays in [0, 1), so offsetPhase
    // is at most one subtraction; it would keep a zero's sign, which the triangle drops.
    const bool phaseInRange = phase >= 0.0f && phase < 1.0f && block.phaseIncrement >= 0.0f &&
                              block.phaseIncrement < 1.0f;
    Smoother sweepDepth = depth;
    float lfo = phase;
    int32_t active = 0;
    // Once idle, it stays idle through the block: the rest passes untouched.
    for (; active < frames && stepSwitch(); ++active) {
        const float d = sweepDepth.step();
        advancePhase(lfo, block.phaseIncrement);
        gains[active] = switchGain;
        Pair p = lfo + kPhaseOffsets;
        if (phaseInRange) {
            p = p >= 1.0f ? p - 1.0f : p;
        } else {
            p = Pair{offsetPhase(lfo, kPhaseOffsets[0]), offsetPhase(lfo, kPhaseOffsets[1])};
        }
        sweep[active] = 0.5f + 0.5f * triangleWaves(p) * d;
    }
    depth = sweepDepth;
    phase = lfo;
    const float sweepLimit = block.sweepLimit;
    const float fs = sampleRate;
    for (int32_t i = 0; i < active; ++i) sweep[i] = coefficients(sweep[i], sweepLimit, fs);
    switch (stages) {
    case 4:
        filterRun(left, right, active, 4, gains, sweep);
        break;
    case 6:
        filterRun(left, right, active, 6, gains, sweep);
        break;
    case 8:
        filterRun(left, right, active, 8, gains, sweep);
        break;
    default:
        filterRun(left, right, active, stages, gains, sweep);
        break;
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
