#include "effect/tavimor.h"

#include <cmath>
#include <cstring>

namespace kvo {
Plugin* createPlugin() {
    return new tavimor::Tavimor();
}
} // namespace kvo

namespace tavimor {
namespace {

// Infinity or NaN, read from the bit pattern so no floating-point compare is involved.
inline bool isNonFinite(float x) noexcept {
    uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return (bits & 0x7fffffffu) >= 0x7f800000u;
}

} // namespace

Tavimor::Tavimor() {
    name = "Tavimor";
    vendor = "Korvash";
    uniqueId = vst::fourCharCode('T', 'v', 'm', 'r');
    version = 1000;
    isInstrument = false;
    numInputs = 2;
    numOutputs = 2;
    receivesMidi = false;
    sendsMidi = false;
    initialDelay = 0;
    tailSize = 88200;
    registerParameters();
    if (parameterCount() != kParameterCount) kvo::warn("Tavimor: parameter count mismatch");
    registerPrograms();
}

Tavimor::~Tavimor() = default;

float Tavimor::outputGainTarget() const noexcept {
    return std::pow(10.0f, 0.05f * getPlain(kOutput));
}

void Tavimor::prepare(double sampleRate, int32_t) {
    dspSampleRate = static_cast<float>(sampleRate);
    chorus.prepare(dspSampleRate);
    vibrato.prepare(dspSampleRate);
    phaser.prepare(dspSampleRate);
    flanger.prepare(dspSampleRate);
    tremolo.prepare(dspSampleRate);
    outputLevel.coefficient = onePoleCoefficient(dspSampleRate, 0.02f);
    outputLevel.current = outputLevel.target = outputGainTarget();
    reset();
}

void Tavimor::reset() {
    chorus.reset();
    vibrato.reset();
    phaser.reset();
    flanger.reset();
    tremolo.reset();
    outputLevel.current = outputLevel.target = outputGainTarget();
}

// [audio thread] no allocation, no locks
void Tavimor::process(const kvo::ProcessContext& context) {
    // A missing input array or channel reads as silence, a missing output channel is skipped:
    // hosts do hand over null pointers, and the chain must not follow them.
    const float* inL = nullptr;
    const float* inR = nullptr;
    if (context.inputs != nullptr && context.numInputs >= 1) {
        inL = context.inputs[0];
        inR = context.numInputs >= 2 ? context.inputs[1] : inL;
    }
    float* outL = nullptr;
    float* outR = nullptr;
    if (context.outputs != nullptr && context.numOutputs >= 1) {
        outL = context.outputs[0];
        outR = context.numOutputs >= 2 ? context.outputs[1] : outL;
    }
    const bool stereoOut = outR != outL;

    phaser.updateControls(*this);
    flanger.updateControls(*this);
    chorus.updateControls(*this);
    vibrato.updateControls(*this);
    tremolo.updateControls(*this, context.tempo);
    outputLevel.target = outputGainTarget();

    const int32_t frames = context.numFrames;
    for (int32_t i = 0; i < frames; ++i) {
        float l = inL != nullptr ? inL[i] : 0.0f;
        float r = inR != nullptr ? inR[i] : 0.0f;
        // One NaN or infinity would stay in the filter states and delay lines for good and
        // silence the effect; it enters as silence instead.
        if (isNonFinite(l)) l = 0.0f;
        if (isNonFinite(r)) r = 0.0f;

        phaser.processSample(l, r);
        flanger.processSample(l, r);
        chorus.processSample(l, r);
        vibrato.processSample(l, r);
        tremolo.processSample(l, r);

        const float g = outputLevel.step();
        if (outL != nullptr) outL[i] = outputSoftClip(l * g);
        if (stereoOut && outR != nullptr) outR[i] = outputSoftClip(r * g);
    }
}

float outputSoftClip(float y) noexcept {
    if (isNonFinite(y)) y = 0.0f;
    const float magnitude = std::fabs(y);
    if (magnitude <= kSoftClipKnee) return y;
    // Slope 1 at the knee, flattening toward magnitude 1.
    const float t = tanh32(10.0f * (magnitude - kSoftClipKnee));
    const float clipped = kSoftClipKnee + 0.1f * t;
    return y > 0.0f ? clipped : -clipped;
}

} // namespace tavimor
