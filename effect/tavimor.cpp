#include "effect/tavimor.h"

#include "dsp/math.h"
#include "host/fourcc.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kvo {
Plugin* createPlugin() {
    return new tavimor::Tavimor();
}
} // namespace kvo

namespace tavimor {
namespace {

// Frames each module runs through before the next one takes them: a few KiB on the stack.
constexpr int32_t kSliceFrames = 256;

// Far beyond any audio (+120 dBFS), yet so far below the float range that no filter or feedback
// path can overflow on it.
constexpr float kInputLimit = 1.0e6f;

// One NaN or infinity, or a finite sample near the float range (a host's uninitialised buffer),
// would stay in the filter states and delay lines for good and silence the effect; it enters as
// silence instead, and so does a missing channel.
inline void readInput(const float* from, int32_t start, int32_t count, float* to) noexcept {
    if (from == nullptr) {
        std::fill(to, to + count, 0.0f);
        return;
    }
    for (int32_t i = 0; i < count; ++i) {
        const float x = from[start + i];
        // Above the limit, infinite or NaN (whose bits are greater still).
        to[i] = magnitudeAbove(x, kInputLimit) ? 0.0f : x;
    }
}

// The slice times the gain, straight out: true when no product passes the knee (nor is anything
// but finite, whose bits are greater still), so the soft clip would have left every one as it is.
// A missing channel has nothing to write and nothing to clip.
inline bool scaleWithinKnee(const float* samples, int32_t count, float gain, float* to) noexcept {
    if (to == nullptr) return true;
    uint32_t above = 0;
    for (int32_t i = 0; i < count; ++i) {
        const float y = samples[i] * gain;
        to[i] = y;
        above |= magnitudeAbove(y, kSoftClipKnee) ? 1u : 0u;
    }
    return above == 0;
}

// The level, once per frame and before it is applied, then the soft clip; a missing channel is
// skipped.
template <typename NextGain>
inline void writeOutput(const float* left, const float* right, int32_t count, float* toLeft,
                        float* toRight, NextGain nextGain) noexcept {
    for (int32_t i = 0; i < count; ++i) {
        const float g = nextGain();
        if (toLeft != nullptr) toLeft[i] = outputSoftClip(left[i] * g);
        if (toRight != nullptr) toRight[i] = outputSoftClip(right[i] * g);
    }
}

} // namespace

Tavimor::Tavimor() {
    name = "Tavimor";
    vendor = "Korvash";
    uniqueId = kvo::fourCharCode('T', 'v', 'm', 'r');
    version = 1000;
    isInstrument = false;
    numInputs = 2;
    numOutputs = 2;
    receivesMidi = false;
    sendsMidi = false;
    initialDelay = 0;
    tailSize = 88200;
    registerParameters();
    registerPrograms();
    std::fill(std::begin(blockNormalized), std::end(blockNormalized), std::nanf(""));
}

Tavimor::~Tavimor() = default;

void Tavimor::readControls() noexcept {
    const int32_t count = std::min<int32_t>(kParameterCount, parameterCount());
    for (int32_t i = 0; i < count; ++i) {
        const float value = getNormalized(i);
        if (std::memcmp(&value, &blockNormalized[i], sizeof value) != 0) {
            blockNormalized[i] = value;
            blockPlain[i] = kvo::toPlain(params[static_cast<size_t>(i)], value);
        }
    }
}

float Tavimor::outputGainTarget() const noexcept {
    return math::power(math::kTen, 0.05f * getPlain(kOutput));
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

    readControls();
    // A module idle and switched off passes the audio untouched whatever its other controls say;
    // they are read again in the block that switches it on.
    const auto wanted = [this](const ModuleSwitch& module, Control on) {
        return !module.idleThroughBlock() || plain(on) >= 0.5f;
    };
    if (wanted(phaser, kPhaserOn)) phaser.updateControls(*this);
    if (wanted(flanger, kFlangerOn)) flanger.updateControls(*this);
    if (wanted(chorus, kChorusOn)) chorus.updateControls(*this);
    if (wanted(vibrato, kVibratoOn)) vibrato.updateControls(*this);
    if (wanted(tremolo, kTremoloOn)) tremolo.updateControls(*this, context.tempo);
    outputLevel.target = outputGainTarget();

    // Module by module over a slice of frames, not frame by frame through all five: no module
    // reads another's state, so each frame meets the same arithmetic in the same order either
    // way, and each module's loop stays tight while an idle one is skipped whole.
    float left[kSliceFrames];
    float right[kSliceFrames];
    const int32_t frames = context.numFrames;
    for (int32_t start = 0; start < frames; start += kSliceFrames) {
        const int32_t count = std::min(kSliceFrames, frames - start);
        readInput(inL, start, count, left);
        readInput(inR, start, count, right);

        phaser.processBlock(left, right, count);
        flanger.processBlock(left, right, count);
        chorus.processBlock(left, right, count);
        vibrato.processBlock(left, right, count);
        tremolo.processBlock(left, right, count);

        float* toLeft = outL != nullptr ? outL + start : nullptr;
        float* toRight = stereoOut && outR != nullptr ? outR + start : nullptr;
        // Settled, the level's step adds exactly 0: one gain for the slice. While no sample passes
        // the knee the soft clip is the identity; a slice with one goes through it whole.
        if (outputLevel.current == outputLevel.target) {
            const float g = outputLevel.current;
            const bool leftWithin = scaleWithinKnee(left, count, g, toLeft);
            if (!(scaleWithinKnee(right, count, g, toRight) && leftWithin)) {
                writeOutput(left, right, count, toLeft, toRight, [g] { return g; });
            }
        } else {
            writeOutput(left, right, count, toLeft, toRight, [this] { return outputLevel.step(); });
        }
    }
}

float outputSoftClip(float y) noexcept {
    if (isNonFinite(y)) y = 0.0f;
    const float magnitude = std::fabs(y);
    if (magnitude <= kSoftClipKnee) return y;
    // Slope 1 at the knee, flattening toward magnitude 1.
    const float t = math::tanh(10.0f * (magnitude - kSoftClipKnee));
    const float clipped = kSoftClipKnee + 0.1f * t;
    return y > 0.0f ? clipped : -clipped;
}

} // namespace tavimor
