#include "dsp/tremolo.h"

#include <cmath>

namespace tavimor {

// Triplets as five-digit decimals, not exact thirds.
const float kTremoloDivisionBeats[kTremoloDivisionCount] = {
    0.0625f, 0.08333f, 0.125f,   0.16667f, 0.25f, 0.33333f, 0.375f, 0.5f, 0.66667f,
    0.75f,   1.0f,     1.33333f, 1.5f,     2.0f,  3.0f,     4.0f,   8.0f};

float syncedRate(int32_t division, double tempo) noexcept {
    const int32_t index =
        division < 0 ? 0
                     : (division >= kTremoloDivisionCount ? kTremoloDivisionCount - 1 : division);
    // NaN fails both comparisons and falls back too.
    const float bpm = (tempo > 1.0 && tempo < 999.0) ? static_cast<float>(tempo) : 120.0f;
    const float period = kTremoloDivisionBeats[index] * 60.0f / bpm;
    return period > 0.0f ? 1.0f / period : 0.0f;
}

void Tremolo::prepare(float sampleRate) {
    prepareSwitch(sampleRate);
    depth.coefficient = onePoleCoefficient(sampleRate, 0.025f);
    offset.coefficient = onePoleCoefficient(sampleRate, 0.040f);
    reset();
}

void Tremolo::reset() noexcept {
    phase = 0.0f;
    leftFollower = 1.0f;
    rightFollower = 1.0f;
}

void Tremolo::updateControls(const ControlReader& controls, double tempo) noexcept {
    const float onValue = controls.plain(kTremoloOn);
    on = onValue >= 0.5f;
    shape = choiceIndex(controls.plain(kTremoloShape), 3);
    if (controls.plain(kTremoloSync) >= 0.5f) {
        rate = syncedRate(choiceIndex(controls.plain(kTremoloDivision), kTremoloDivisionCount - 1),
                          tempo);
    } else {
        rate = controls.plain(kTremoloRate);
    }
    depth.target = controls.plain(kTremoloDepth) * 0.01f;
    offset.target = controls.plain(kTremoloStereo) * 0.01f * 0.5f;
    if (updateSwitch(onValue)) reset();
}

inline float Tremolo::shapeValue(float p, float& follower) const noexcept {
    switch (shape) {
    case kSine:
        return 0.5f + 0.5f * parabolicSineOfPhase(p);
    case kTriangle:
        return p < 0.5f ? 2.0f * p : 2.0f - 2.0f * p;
    case kSquare: {
        // Per-sample coefficients, not derived from the sample rate: the edge is fixed in samples.
        const float q = p < 0.5f ? 1.0f : 0.0f;
        return follower += 0.012f * (q - follower);
    }
    default: {
        // Opto: a smoothstep of the sine, rising faster than it falls.
        const float v = 0.5f + 0.5f * parabolicSineOfPhase(p);
        const float q = v * v * (3.0f - 2.0f * v);
        const float k = q > follower ? 0.0216f : 0.0084f;
        return follower += k * (q - follower);
    }
    }
}

inline void Tremolo::processPair(float& left, float& right, float phaseIncrement) noexcept {
    if (!stepSwitch()) return;
    offset.step();
    advancePhase(phase, phaseIncrement);
    depth.step();
    const float uLeft = shapeValue(offsetPhase(phase, 0.0f), leftFollower);
    const float uRight = shapeValue(offsetPhase(phase, offset.current), rightFollower);
    const float gainLeft = 1.0f - depth.current * (1.0f - uLeft);
    const float gainRight = 1.0f - depth.current * (1.0f - uRight);
    left = crossfade(left, left * gainLeft);
    right = crossfade(right, right * gainRight);
}

void Tremolo::processSample(float& left, float& right) noexcept {
    processPair(left, right, rate / sampleRate);
}

void Tremolo::processBlock(float* left, float* right, int32_t frames) noexcept {
    if (idleThroughBlock()) return;
    const float phaseIncrement = rate / sampleRate;
    for (int32_t i = 0; i < frames; ++i) processPair(left[i], right[i], phaseIncrement);
}

} // namespace tavimor
