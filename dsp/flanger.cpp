#include "dsp/flanger.h"

#include <cmath>

namespace tavimor {

void Flanger::prepare(float sampleRate) {
    prepareSwitch(sampleRate);
    leftLine.prepare(sampleRate, kLineSeconds);
    rightLine.prepare(sampleRate, kLineSeconds);
    manual.coefficient = onePoleCoefficient(sampleRate, 0.060f);
    depth.coefficient = onePoleCoefficient(sampleRate, 0.040f);
    amount.coefficient = onePoleCoefficient(sampleRate, 0.030f);
    mix.coefficient = onePoleCoefficient(sampleRate, 0.020f);
    reset();
}

void Flanger::reset() noexcept {
    leftLine.clear();
    rightLine.clear();
    for (int32_t c = 0; c < 2; ++c) {
        feedback[c] = 0.0f;
        trebleFilter[c].state = 0.0f;
        bassFilter[c].state = 0.0f;
    }
    phase = 0.0f;
}

void Flanger::updateControls(const ControlReader& controls) noexcept {
    const float onValue = controls.plain(kFlangerOn);
    on = onValue >= 0.5f;
    rate = controls.plain(kFlangerRate);
    shape = choiceIndex(controls.plain(kFlangerShape), 1);
    // 0.25 ms at 0 %, 7.25 ms at 100 %.
    manual.target = 0.25f + 7.0f * powf(controls.plain(kFlangerManual) * 0.01f, 1.6f);
    depth.target = controls.plain(kFlangerDepth) * 0.01f;
    amount.target = controls.plain(kFlangerFeedback) * 0.0095f;
    mix.target = controls.plain(kFlangerMix) * 0.01f;
    if (updateSwitch(onValue)) reset();
    const float treble = lowpassCoefficient(sampleRate, 9000.0f);
    const float bass = lowpassCoefficient(sampleRate, 70.0f);
    for (int32_t c = 0; c < 2; ++c) {
        trebleFilter[c].coefficient = treble;
        bassFilter[c].coefficient = bass;
    }
}

float Flanger::processChannel(float input, float offset, int32_t channel,
                              DelayLine& line) noexcept {
    const float p = offsetPhase(phase, offset);
    const float m = shape != 0 ? triangleWave(p) : parabolicSineOfPhase(p);
    float ms = manual.current * (1.0f + 0.9f * depth.current * m);
    if (ms < 0.08f) ms = 0.08f;
    const float tap = line.readCubic(sampleRate * ms * 0.001f);
    // The feedback from the previous sample's tap: one sample of loop delay beyond the line.
    line.write(input + feedback[channel]);
    const float t = trebleFilter[channel].process(tap);
    const float b = bassFilter[channel].process(t);
    const float band = t - b;
    // |tanh| <= 1, so the loop gain stays at or under 0.9 whatever the amount. An amount settled
    // at 0 gives tanh of a zero, which the flush turns into +0 whatever its sign.
    feedback[channel] = amount.current == 0.0f && std::isfinite(band)
                            ? 0.0f
                            : flushDenormal(0.9f * tanh32(1.1f * amount.current * band));
    return input * (1.0f - mix.current) + mix.current * tap;
}

inline void Flanger::processPair(float& left, float& right, float phaseIncrement) noexcept {
    if (!stepSwitch()) return;
    manual.step();
    advancePhase(phase, phaseIncrement);
    depth.step();
    amount.step();
    mix.step();
    const float processedLeft = processChannel(left, 0.0f, 0, leftLine);
    const float processedRight = processChannel(right, 0.25f, 1, rightLine);
    left = crossfade(left, processedLeft);
    right = crossfade(right, processedRight);
}

void Flanger::processSample(float& left, float& right) noexcept {
    processPair(left, right, rate / sampleRate);
}

void Flanger::processBlock(float* left, float* right, int32_t frames) noexcept {
    if (idleThroughBlock()) return;
    const float phaseIncrement = rate / sampleRate;
    for (int32_t i = 0; i < frames; ++i) processPair(left[i], right[i], phaseIncrement);
}

} // namespace tavimor
