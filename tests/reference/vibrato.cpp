// The vibrato's reference: the rise envelope, one delay for both channels, the Waza voicing.
#include "reference/reference.h"

namespace tavimor::reference {

void Vibrato::prepare(float sampleRate) {
    sw.prepare(sampleRate, 0.0072f);
    leftLine.prepare(sampleRate, 0.020f);
    rightLine.prepare(sampleRate, 0.020f);
    depth.coefficient = onePoleCoefficient(sampleRate, 0.030f);
    level.coefficient = onePoleCoefficient(sampleRate, 0.020f);
    reset();
}

void Vibrato::reset() {
    leftLine.clear();
    rightLine.clear();
    for (int32_t i = 0; i < 2; ++i) {
        leftWaza[i].state = 0.0f;
        rightWaza[i].state = 0.0f;
    }
    // A finished rise together with the silent flag: the first sound over the threshold in
    // processSample starts the ramp from 0.
    rise = 1.0f;
    silent = true;
    quietCount = 0;
    phase = 0.0f;
    envelope = 0.0f;
}

void Vibrato::updateControls(Plain plain) {
    mode = choice(plain[kVibratoMode], 1);
    rate = plain[kVibratoRate];
    // Peak swing in milliseconds, curved for finer control at low settings: 100 gives 3, 50 about
    // 0.99. Around the 4.2 ms centre the delay stays within 1.2 to 7.2 ms, well inside the 20 ms
    // lines.
    depth.target = 3.0f * math::pow(plain[kVibratoDepth] * 0.01f, 1.6f);
    level.target = math::pow(10.0f, plain[kVibratoLevel] * 0.05f);
    float samples = plain[kVibratoRise] * 0.001f * sw.sampleRate;
    // At least one sample, so a rise time of zero gives a step of 1 instead of a division by zero.
    if (samples < 1.0f) samples = 1.0f;
    riseStep = 1.0f / samples;
    if (sw.update(plain[kVibratoOn])) reset();
    const float waza = lowpassCoefficient(sw.sampleRate, 6200.0f);
    for (int32_t i = 0; i < 2; ++i) {
        leftWaza[i].coefficient = waza;
        rightWaza[i].coefficient = waza;
    }
}

void Vibrato::processSample(float& left, float& right) {
    if (!sw.step()) return;
    const float peak = std::fabs(left) > std::fabs(right) ? std::fabs(left) : std::fabs(right);
    envelope = envelopeStep(envelope, peak, 0.02f, 0.0003f);
    // Two thresholds give hysteresis: an envelope between 0.003 and 0.012 changes neither the flag
    // nor the count, so only a clear onset restarts the rise.
    if (envelope > 0.012f) {
        if (silent) {
            silent = false;
            rise = 0.0f;
        }
        quietCount = 0;
    } else if (envelope < 0.003f) {
        const int32_t n = quietCount;
        quietCount = n + 1;
        // The count before this sample is compared: at 44100 Hz the flag is set on the 8821st
        // quiet sample, about 0.2 s.
        if (n >= static_cast<int32_t>(0.2f * sw.sampleRate)) silent = true;
    }
    if (rise < 1.0f) {
        rise = rise + riseStep;
        if (rise > 1.0f) rise = 1.0f;
    }

    stepPhase(phase, rate, sw.sampleRate);
    float s = parabolicSine(phase);
    if (mode == 1) s = (triangleWave(phase) + s) * 0.5f;
    const float d = depth.step();
    const float g = silent ? 1.0f : rise;
    const float ms = 4.2f + s * d * g;
    const float delay = sw.sampleRate * ms * 0.001f;
    // Both lines are read before the current sample is written; swapping the order would shift the
    // delay by one sample against the reference.
    float wetLeft = leftLine.readCubic(delay);
    float wetRight = rightLine.readCubic(delay);
    leftLine.write(left);
    rightLine.write(right);
    if (mode == 1) {
        // Two lowpass stages in series, then saturation: small signals gain about 0.78 * 1.35 =
        // 1.05, while loud ones level off near 0.78.
        wetLeft = 0.78f * tanhOf(1.35f * leftWaza[1].process(leftWaza[0].process(wetLeft)));
        wetRight = 0.78f * tanhOf(1.35f * rightWaza[1].process(rightWaza[0].process(wetRight)));
    }
    const float G = level.step();
    left = sw.crossfade(left, G * wetLeft);
    right = sw.crossfade(right, G * wetRight);
}

} // namespace tavimor::reference
