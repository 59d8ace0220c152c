// The chain's reference: the five modules in order per frame, then the level and the soft clip.
#include "reference/reference.h"

namespace tavimor::reference {

namespace {
float levelOf(Plain plain) {
    return math::pow(10.0f, 0.05f * plain[kOutput]);
}

// Infinity, NaN and anything beyond 1e6 enter the chain as silence, as the effect takes them.
float usable(float x) {
    if (!(std::fabs(x) <= 1.0e6f)) return 0.0f;
    return x;
}
} // namespace

void Chain::prepare(double rate, Plain plain) {
    sampleRate = static_cast<float>(rate);
    chorus.prepare(sampleRate);
    vibrato.prepare(sampleRate);
    phaser.prepare(sampleRate);
    flanger.prepare(sampleRate);
    tremolo.prepare(sampleRate);
    outputLevel.coefficient = onePoleCoefficient(sampleRate, 0.02f);
    outputLevel.current = levelOf(plain);
    outputLevel.target = outputLevel.current;
    reset(plain);
}

void Chain::reset(Plain plain) {
    chorus.reset();
    vibrato.reset();
    phaser.reset();
    flanger.reset();
    tremolo.reset();
    outputLevel.current = levelOf(plain);
    outputLevel.target = outputLevel.current;
}

void Chain::updateControls(Plain plain, double tempo) {
    phaser.updateControls(plain);
    flanger.updateControls(plain);
    chorus.updateControls(plain);
    vibrato.updateControls(plain);
    tremolo.updateControls(plain, tempo);
    outputLevel.target = levelOf(plain);
}

void Chain::processFrame(float& left, float& right) {
    float l = usable(left);
    float r = usable(right);
    phaser.processSample(l, r);
    flanger.processSample(l, r);
    chorus.processSample(l, r);
    vibrato.processSample(l, r);
    tremolo.processSample(l, r);
    const float g = outputLevel.step();
    left = outputSoftClip(l * g);
    right = outputSoftClip(r * g);
}

float outputSoftClip(float y) {
    if (!std::isfinite(y)) y = 0.0f;
    const float m = std::fabs(y);
    if (m <= 0.9f) return y;
    const float t = tanhOf(10.0f * (m - 0.9f));
    const float clipped = 0.9f + 0.1f * t;
    return y > 0.0f ? clipped : -clipped;
}

} // namespace tavimor::reference
