// The phaser's reference: allpass stages swept by a triangle, the colour feedback saturated.
#include "reference/reference.h"

namespace tavimor::reference {

void Phaser::prepare(float sampleRate) {
    sw.prepare(sampleRate);
    depth.coefficient = onePoleCoefficient(sampleRate, 0.040f);
    mix.coefficient = onePoleCoefficient(sampleRate, 0.020f);
    color.coefficient = onePoleCoefficient(sampleRate, 0.030f);
    reset();
}

void Phaser::reset() {
    for (int32_t k = 0; k < 8; ++k) {
        leftStates[k] = 0.0f;
        rightStates[k] = 0.0f;
    }
    leftFeedback = 0.0f;
    rightFeedback = 0.0f;
    phase = 0.0f;
}

void Phaser::updateControls(Plain plain) {
    rate = plain[kPhaserRate];
    stages = 2 * choice(plain[kPhaserStages], 2) + 4;
    depth.target = plain[kPhaserDepth] * 0.01f;
    mix.target = plain[kPhaserMix] * 0.01f;
    color.target = plain[kPhaserColor] >= 0.5f ? 0.62f : 0.0f;
    if (sw.update(plain[kPhaserOn])) reset();
}

float Phaser::channel(float input, float offset, float* states, float& feedback) {
    const float s = triangleWave(frac(phase + offset));
    const float f = 110.0f * math::pow(30.90909f, 0.5f + 0.5f * s * depth.current);
    float limited = f;
    if (0.4f * sw.sampleRate < limited) limited = 0.4f * sw.sampleRate;
    const float g = tanOf(kPi * limited / sw.sampleRate);
    const float a = (g - 1.0f) / (g + 1.0f);
    float x = input + tanhOf(1.2f * feedback) * color.current;
    for (int32_t k = 0; k < stages; ++k) {
        const float y = a * x + states[k];
        states[k] = flushDenormal(x - a * y);
        x = y;
    }
    feedback = x;
    return input * (1.0f - mix.current) + mix.current * x;
}

void Phaser::processSample(float& left, float& right) {
    if (!sw.step()) return;
    depth.step();
    stepPhase(phase, rate, sw.sampleRate);
    mix.step();
    color.step();
    const float l = channel(left, 0.0f, leftStates, leftFeedback);
    const float r = channel(right, 0.25f, rightStates, rightFeedback);
    left = sw.crossfade(left, l);
    right = sw.crossfade(right, r);
}

} // namespace tavimor::reference
