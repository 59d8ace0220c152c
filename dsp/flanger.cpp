#include "dsp/flanger.h"

#include <algorithm>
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

// One channel's delay in samples at the current phase and smoothers.
inline float Flanger::delaySamples(float offset) const noexcept {
    const float p = offsetPhase(phase, offset);
    const float m = shape != 0 ? triangleWave(p) : parabolicSineOfPhase(p);
    float ms = manual.current * (1.0f + 0.9f * depth.current * m);
    if (ms < 0.08f) ms = 0.08f;
    return sampleRate * ms * 0.001f;
}

// The end of the frames from `start` on whose taps reach no slot written after `start`: a read
// k writes ahead needs a delay of k + 4, two samples of interpolation and two to spare.
inline int32_t Flanger::readAheadEnd(int32_t start, int32_t active,
                                     const float (&delays)[2][kRunFrames]) const noexcept {
    const auto clamped = [](float delay, const DelayLine& line) {
        return delay < 2.0f ? 2.0f : std::min(delay, static_cast<float>(line.maxDelay));
    };
    int32_t end = start + 1;
    while (end < active) {
        const auto needed = static_cast<float>(end - start + 4);
        if (!(clamped(delays[0][end], leftLine) >= needed) ||
            !(clamped(delays[1][end], rightLine) >= needed)) {
            break;
        }
        ++end;
    }
    return end;
}

// Passes: first the switch, the LFO and the smoothers, with each frame's delays; then, for as
// many frames as read only audio written before them, each channel's taps and their band-limited
// feedback, the tanh of every frame one after another, and the writes and the mix; then on from
// the first frame left. Each frame reads what it would have read one frame at a time.
void Flanger::processRun(float* left, float* right, int32_t frames, float phaseIncrement) noexcept {
    float gains[kRunFrames];
    float delays[2][kRunFrames];
    float amounts[kRunFrames];
    float mixes[kRunFrames];
    int32_t active = 0;
    // Once idle, it stays idle through the block: the rest passes untouched.
    for (; active < frames && stepSwitch(); ++active) {
        manual.step();
        advancePhase(phase, phaseIncrement);
        depth.step();
        amount.step();
        mix.step();
        gains[active] = switchGain;
        delays[0][active] = delaySamples(0.0f);
        delays[1][active] = delaySamples(0.25f);
        amounts[active] = amount.current;
        mixes[active] = mix.current;
    }
    float* const io[2] = {left, right};
    DelayLine* const lines[2] = {&leftLine, &rightLine};
    for (int32_t start = 0; start < active;) {
        const int32_t end = readAheadEnd(start, active, delays);
        for (int32_t c = 0; c < 2; ++c) {
            DelayLine& line = *lines[c];
            float taps[kRunFrames];
            float next[kRunFrames]; // the band, then the feedback it gives
            for (int32_t i = start; i < end; ++i) {
                taps[i] = line.readCubicAhead(i - start, delays[c][i]);
                const float t = trebleFilter[c].process(taps[i]);
                const float b = bassFilter[c].process(t);
                next[i] = t - b;
            }
            for (int32_t i = start; i < end; ++i) {
                // |tanh| <= 1, so the loop gain stays at or under 0.9 whatever the amount. An
                // amount settled at 0 gives tanh of a zero, which the flush turns into +0.
                next[i] = amounts[i] == 0.0f && std::isfinite(next[i])
                              ? 0.0f
                              : flushDenormal(0.9f * tanh32(1.1f * amounts[i] * next[i]));
            }
            for (int32_t i = start; i < end; ++i) {
                const float input = io[c][i];
                // The feedback from the previous sample's tap: one sample of loop delay beyond
                // the line.
                line.write(input + feedback[c]);
                feedback[c] = next[i];
                const float processed = input * (1.0f - mixes[i]) + mixes[i] * taps[i];
                io[c][i] = crossfade(input, processed, gains[i]);
            }
        }
        start = end;
    }
}

void Flanger::processSample(float& left, float& right) noexcept {
    processRun(&left, &right, 1, rate / sampleRate);
}

void Flanger::processBlock(float* left, float* right, int32_t frames) noexcept {
    if (idleThroughBlock()) return;
    const float phaseIncrement = rate / sampleRate;
    for (int32_t start = 0; start < frames; start += kRunFrames) {
        processRun(left + start, right + start, std::min(kRunFrames, frames - start),
                   phaseIncrement);
    }
}

} // namespace tavimor
