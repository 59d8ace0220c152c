// The flanger's reference: a modulated tap per channel, its feedback band-limited and saturated.
#include "reference/reference.h"

namespace tavimor::reference {

// Mixes each channel with a delayed tap whose time an oscillator sweeps, while a filtered,
// saturated copy of the tap feeds back into the line. After prepare, updateControls sets the
// targets for a block and processSample runs each frame. It advances the shared phase and
// smoothers once, then calls channel per side with that side's own line, filters and feedback.
void Flanger::prepare(float sampleRate) {
    // Longest sweep: manual at 100 gives 7.25 ms, and full depth stretches it to 7.25 * 1.9 =
    // 13.775 ms, inside the 20 ms lines.
    sw.prepare(sampleRate, 0.013775f);
    leftLine.prepare(sampleRate, 0.020f);
    rightLine.prepare(sampleRate, 0.020f);
    manual.coefficient = onePoleCoefficient(sampleRate, 0.060f);
    depth.coefficient = onePoleCoefficient(sampleRate, 0.040f);
    amount.coefficient = onePoleCoefficient(sampleRate, 0.030f);
    mix.coefficient = onePoleCoefficient(sampleRate, 0.020f);
    reset();
}

void Flanger::reset() {
    leftLine.clear();
    rightLine.clear();
    leftFeedback = 0.0f;
    rightFeedback = 0.0f;
    leftTreble.state = 0.0f;
    rightTreble.state = 0.0f;
    leftBass.state = 0.0f;
    rightBass.state = 0.0f;
    phase = 0.0f;
}

void Flanger::updateControls(Plain plain) {
    rate = plain[kFlangerRate];
    shape = choice(plain[kFlangerShape], 1);
    manual.target = 0.25f + 7.0f * math::pow(plain[kFlangerManual] * 0.01f, 1.6f);
    depth.target = plain[kFlangerDepth] * 0.01f;
    amount.target = plain[kFlangerFeedback] * 0.0095f;
    mix.target = plain[kFlangerMix] * 0.01f;
    // A wake from idle clears the lines and phase, but the smoothers keep their current values.
    if (sw.update(plain[kFlangerOn])) reset();
    const float treble = lowpassCoefficient(sw.sampleRate, 9000.0f);
    const float bass = lowpassCoefficient(sw.sampleRate, 70.0f);
    leftTreble.coefficient = treble;
    rightTreble.coefficient = treble;
    leftBass.coefficient = bass;
    rightBass.coefficient = bass;
}

float Flanger::channel(float input, float offset, DelayLine& line, OnePole& treble, OnePole& bass,
                       float& feedback) {
    const float p = frac(phase + offset);
    const float m = shape != 0 ? triangleWave(p) : parabolicSine(p);
    float d = manual.current * (1.0f + 0.9f * depth.current * m);
    // Manual 0 at full depth would otherwise dip to 0.25 * 0.1 = 0.025 ms.
    if (d < 0.08f) d = 0.08f;
    const float tap = line.readCubic(sw.sampleRate * d * 0.001f);
    // The feedback added here comes from the previous frame's tap, as it is updated only below.
    line.write(input + feedback);
    const float t = treble.process(tap);
    const float b = bass.process(t);
    const float band = t - b;
    // tanh bounds the feedback to 0.9 in magnitude, whatever the amount.
    feedback = flushDenormal(0.9f * tanhOf(1.1f * amount.current * band));
    return input * (1.0f - mix.current) + mix.current * tap;
}

void Flanger::processSample(float& left, float& right) {
    if (!sw.step()) return;
    manual.step();
    stepPhase(phase, rate, sw.sampleRate);
    depth.step();
    amount.step();
    mix.step();
    const float l = channel(left, 0.0f, leftLine, leftTreble, leftBass, leftFeedback);
    const float r = channel(right, 0.25f, rightLine, rightTreble, rightBass, rightFeedback);
    left = sw.crossfade(left, l);
    right = sw.crossfade(right, r);
}

} // namespace tavimor::reference
