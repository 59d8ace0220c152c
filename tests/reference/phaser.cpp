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
    framesUnflushed = 0;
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
    // The colour: where tanh takes its near form, the sum read from the feedback itself.
    const float c = color.current;
    constexpr math::ScaledTanh kScaled = math::scaledTanh(1.2f);
    const float u = 1.2f * feedback;
    float x = c != 0.0f && std::fabs(u) < 0.55f
                  ? math::addScaledTanh(input, feedback, c, 1.2f * c, kScaled)
                  : input + tanhOf(u) * c;
    // The stages in groups of four, then two, then one, each stage's output from the group's
    // input: y_j = a^(j+1) x + b_j, where b_j = a b_(j-1) + the stage's state.
    const float powers[4] = {a, a * a, a * a * a, (a * a) * (a * a)};
    for (int32_t k = 0; k < stages;) {
        const int32_t count = stages - k >= 4 ? 4 : stages - k >= 2 ? 2 : 1;
        float b[4];
        float y[4];
        b[0] = states[k];
        for (int32_t j = 1; j < count; ++j) b[j] = a * b[j - 1] + states[k + j];
        for (int32_t j = 0; j < count; ++j) y[j] = powers[j] * x + b[j];
        states[k] = x - a * y[0];
        for (int32_t j = 1; j < count; ++j) states[k + j] = y[j - 1] - a * y[j];
        x = y[count - 1];
        k += count;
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
    // Every eighth frame since the reset, counted across blocks.
    if (++framesUnflushed == 8) {
        framesUnflushed = 0;
        for (int32_t k = 0; k < 8; ++k) {
            leftStates[k] = flushDenormal(leftStates[k]);
            rightStates[k] = flushDenormal(rightStates[k]);
        }
        leftFeedback = flushDenormal(leftFeedback);
        rightFeedback = flushDenormal(rightFeedback);
    }
    left = sw.crossfade(left, l);
    right = sw.crossfade(right, r);
}

} // namespace tavimor::reference
