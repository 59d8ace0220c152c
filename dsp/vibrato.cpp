#include "dsp/vibrato.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace tavimor {

void Vibrato::prepare(float sampleRate) {
    prepareSwitch(sampleRate);
    leftLine.prepare(sampleRate, kLineSeconds);
    rightLine.prepare(sampleRate, kLineSeconds);
    depth.coefficient = onePoleCoefficient(sampleRate, 0.030f);
    level.coefficient = onePoleCoefficient(sampleRate, 0.020f);
    reset();
}

void Vibrato::reset() noexcept {
    leftLine.clear();
    rightLine.clear();
    for (int32_t i = 0; i < 2; ++i) {
        leftWazaFilters[i].state = 0.0f;
        rightWazaFilters[i].state = 0.0f;
    }
    rise = 1.0f;
    silent = true;
    quietCount = 0;
    phase = 0.0f;
    envelope = 0.0f;
}

void Vibrato::updateControls(const ControlReader& controls) noexcept {
    const float onValue = controls.plain(kVibratoOn);
    on = onValue >= 0.5f;
    mode = choiceIndex(controls.plain(kVibratoMode), 1);
    rate = controls.plain(kVibratoRate);
    // 0 to 3 ms.
    depth.target = 3.0f * powf(controls.plain(kVibratoDepth) * 0.01f, 1.6f);
    level.target = powf(10.0f, controls.plain(kVibratoLevel) * 0.05f);
    // At most 1: full depth on the first sample after an onset.
    riseStep = 1.0f / std::max(controls.plain(kVibratoRise) * 0.001f * sampleRate, 1.0f);
    if (updateSwitch(onValue)) reset();
    const float waza = lowpassCoefficient(sampleRate, 6200.0f);
    for (int32_t i = 0; i < 2; ++i) {
        leftWazaFilters[i].coefficient = waza;
        rightWazaFilters[i].coefficient = waza;
    }
}

inline void Vibrato::followEnvelope(float left, float right, int32_t silenceSamples) noexcept {
    const float peak = std::max(std::fabs(left), std::fabs(right));
    const float k = peak > envelope ? 0.02f : 0.0003f;
    envelope += k * (peak - envelope);
    // Hysteresis between 0.003 and 0.012: in between, the quiet count keeps its value.
    if (envelope > 0.012f) {
        if (silent) {
            silent = false;
            rise = 0.0f;
        }
        quietCount = 0;
    } else if (envelope < 0.003f) {
        const int32_t n = quietCount;
        // Held at the top instead of overflowing through hours of silence; silent is long set.
        if (n < INT32_MAX) quietCount = n + 1;
        if (n >= silenceSamples) silent = true;
    }
    if (rise < 1.0f) rise = std::min(rise + riseStep, 1.0f);
}

Vibrato::PerBlock Vibrato::perBlock() const noexcept {
    return {rate / sampleRate, static_cast<int32_t>(0.2f * sampleRate)};
}

// The delayed pair of one frame, through the Waza filters when they are on.
inline void Vibrato::readDelayed(float left, float right, const PerBlock& block, float& wetLeft,
                                 float& wetRight) noexcept {
    followEnvelope(left, right, block.silenceSamples);

    advancePhase(phase, block.phaseIncrement);
    float s = parabolicSine(phase);
    if (mode == kWaza) s = (triangleWave(phase) + s) * 0.5f;
    const float d = depth.step();
    const float g = silent ? 1.0f : rise;
    const float ms = 4.2f + s * d * g;
    const float delay = sampleRate * ms * 0.001f;
    wetLeft = leftLine.readCubic(delay);
    wetRight = rightLine.readCubic(delay);
    leftLine.write(left);
    rightLine.write(right);
    if (mode == kWaza) {
        wetLeft = leftWazaFilters[1].process(leftWazaFilters[0].process(wetLeft));
        wetRight = rightWazaFilters[1].process(rightWazaFilters[0].process(wetRight));
    }
}

// Passes as in the chorus: the delayed and filtered pairs, then the Waza saturation of every
// frame one after another, then the level. Nothing later feeds anything earlier.
void Vibrato::processRun(float* left, float* right, int32_t frames,
                         const PerBlock& block) noexcept {
    float gains[kRunFrames];
    float wetLeft[kRunFrames];
    float wetRight[kRunFrames];
    int32_t active = 0;
    // Once idle, it stays idle through the block: the rest passes untouched.
    for (; active < frames && stepSwitch(); ++active) {
        gains[active] = switchGain;
        readDelayed(left[active], right[active], block, wetLeft[active], wetRight[active]);
    }
    if (mode == kWaza) {
        for (int32_t i = 0; i < active; ++i) {
            wetLeft[i] = 0.78f * tanh32(1.35f * wetLeft[i]);
            wetRight[i] = 0.78f * tanh32(1.35f * wetRight[i]);
        }
    }
    for (int32_t i = 0; i < active; ++i) {
        const float gain = level.step();
        left[i] = crossfade(left[i], gain * wetLeft[i], gains[i]);
        right[i] = crossfade(right[i], gain * wetRight[i], gains[i]);
    }
}

void Vibrato::processSample(float& left, float& right) noexcept {
    processRun(&left, &right, 1, perBlock());
}

void Vibrato::processBlock(float* left, float* right, int32_t frames) noexcept {
    if (idleThroughBlock()) return;
    const PerBlock block = perBlock();
    for (int32_t start = 0; start < frames; start += kRunFrames) {
        processRun(left + start, right + start, std::min(kRunFrames, frames - start), block);
    }
}

} // namespace tavimor
