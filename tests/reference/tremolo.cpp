// The tremolo's reference: four shapes, a free or synced rate, the right channel's phase lead.
#include "reference/reference.h"

namespace tavimor::reference {

namespace {
// Note lengths in quarter notes, "1/64" to "2/1"; triplets as five-digit decimals.
const float kDivisionBeats[17] = {0.0625f, 0.08333f, 0.125f,   0.16667f, 0.25f, 0.33333f,
                                  0.375f,  0.5f,     0.66667f, 0.75f,    1.0f,  1.33333f,
                                  1.5f,    2.0f,     3.0f,     4.0f,     8.0f};
} // namespace

// Sets the coefficients that depend on the sample rate, then resets. The reset leaves the depth
// and offset smoothers at their current values.
void Tremolo::prepare(float sampleRate) {
    sw.prepare(sampleRate);
    depth.coefficient = onePoleCoefficient(sampleRate, 0.025f);
    offset.coefficient = onePoleCoefficient(sampleRate, 0.040f);
    reset();
}

void Tremolo::reset() {
    phase = 0.0f;
    // At 1 the gain formula in processSample gives unity whatever the depth, so shapes 2 and 3
    // start from no attenuation.
    leftFollower = 1.0f;
    rightFollower = 1.0f;
}

void Tremolo::updateControls(Plain plain, double tempo) {
    shape = choice(plain[kTremoloShape], 3);
    if (plain[kTremoloSync] >= 0.5f) {
        const float beats = kDivisionBeats[choice(plain[kTremoloDivision], 16)];
        // A tempo outside 1 to 999, or NaN, which fails both comparisons, counts as 120.
        const float bpm = tempo > 1.0 && tempo < 999.0 ? static_cast<float>(tempo) : 120.0f;
        // Seconds per cycle: half a beat at 120 is 0.25 s, so the rate is 4 Hz.
        const float period = beats * 60.0f / bpm;
        rate = period > 0.0f ? 1.0f / period : 0.0f;
    } else {
        rate = plain[kTremoloRate];
    }
    depth.target = plain[kTremoloDepth] * 0.01f;
    // Percent to a fraction of a cycle: 100 gives 0.5, the two channels in opposite phase.
    offset.target = plain[kTremoloStereo] * 0.01f * 0.5f;
    if (sw.update(plain[kTremoloOn])) reset();
}

float Tremolo::shapeValue(float p, float& follower) const {
    if (shape == 0) return 0.5f + 0.5f * parabolicSine(p);
    if (shape == 1) return p < 0.5f ? 2.0f * p : 2.0f - 2.0f * p;
    if (shape == 2) {
        const float q = p < 0.5f ? 1.0f : 0.0f;
        // The step is fixed per sample, not scaled by the sample rate, so the edges take less time
        // at higher rates.
        follower = smoothingStep(follower, q, 0.012f);
        return follower;
    }
    const float v = 0.5f + 0.5f * parabolicSine(p);
    const float q = v * v * (3.0f - 2.0f * v);
    // Rises are followed faster than falls, which skews the smoothed curve.
    const float k = q > follower ? 0.0216f : 0.0084f;
    follower = smoothingStep(follower, q, k);
    return follower;
}

void Tremolo::processSample(float& left, float& right) {
    if (!sw.step()) return;
    offset.step();
    stepPhase(phase, rate, sw.sampleRate);
    depth.step();
    const float uLeft = shapeValue(frac(phase), leftFollower);
    // The sum can pass 1, so it is wrapped again. Each channel has its own follower, as the two
    // sit at different points of the cycle.
    const float uRight = shapeValue(frac(phase + offset.current), rightFollower);
    // Depth sets how far the shape may pull the gain down: at depth 0.5, a shape value of 0 gives
    // 0.5 and a value of 1 leaves the signal unchanged.
    const float gainLeft = 1.0f - depth.current * (1.0f - uLeft);
    const float gainRight = 1.0f - depth.current * (1.0f - uRight);
    left = sw.crossfade(left, left * gainLeft);
    right = sw.crossfade(right, right * gainRight);
}

} // namespace tavimor::reference
