/*
 * Feeds the library's effect and the reference chain the same input and compares the results bit
 * for bit. In a block the effect runs first; its plain values are then read back for the chain, so
 * the effect is where tests set controls. Resets go through resume, programChange or chunkLoad,
 * which keep the two in step. Signal and nudges are computed from the frame or block index and
 * fixed constants, so a failing run can be repeated.
 */
#include "reference/drive.h"

#include <cmath>
#include <cstring>
#include <sstream>

namespace tavimor::oracle {

Stereo testSignal(double sampleRate, int64_t frames, double amplitude) {
    Stereo s;
    s.left.resize(static_cast<size_t>(frames));
    s.right.resize(static_cast<size_t>(frames));
    const double twoPi = 6.283185307179586;
    uint32_t noise = 0x9e3779b9u;
    for (int64_t i = 0; i < frames; ++i) {
        // Advanced in the gaps too, so the noise at a frame depends only on its index.
        noise ^= noise << 13;
        noise ^= noise >> 17;
        noise ^= noise << 5;
        const double n = static_cast<int32_t>(noise) / 2147483648.0;
        const double t = static_cast<double>(i) / sampleRate;
        // At 48000 Hz the first gap covers frames 17280 to 19199.
        const bool gap = std::fmod(t, 0.4) >= 0.36;
        const size_t k = static_cast<size_t>(i);
        if (gap) {
            s.left[k] = 0.0f;
            s.right[k] = 0.0f;
            continue;
        }
        // Peaks stay within 0.9 times the amplitude, so 1.2 reaches at most 1.08. The noise has
        // opposite signs in the two channels.
        s.left[k] = static_cast<float>(amplitude * (0.8 * std::sin(twoPi * 220.0 * t) + 0.1 * n));
        s.right[k] = static_cast<float>(amplitude * (0.7 * std::sin(twoPi * 330.0 * t) - 0.1 * n));
    }
    return s;
}

int64_t changedFrames(const Stereo& input, const Stereo& output) {
    int64_t changed = 0;
    for (size_t i = 0; i < input.left.size(); ++i)
        changed += sameBits(input.left[i], output.left[i]) ? 0 : 1;
    return changed;
}

std::string firstDifference(const Stereo& library, const Stereo& reference) {
    if (library.left.size() != reference.left.size()) return "lengths differ";
    for (size_t i = 0; i < library.left.size(); ++i) {
        const bool left = sameBits(library.left[i], reference.left[i]);
        const bool right = sameBits(library.right[i], reference.right[i]);
        if (left && right) continue;
        std::ostringstream text;
        // Nine significant digits are enough to tell any two floats apart.
        text.precision(9);
        // When both channels differ, only the left one is reported.
        text << "frame " << i << (left ? " right" : " left") << ": library "
             << (left ? library.right[i] : library.left[i]) << ", reference "
             << (left ? reference.right[i] : reference.left[i]);
        return text.str();
    }
    return "";
}

float nudged(float value, int64_t block) {
    // The product wraps at 32 bits, which unsigned arithmetic allows. Block 0 hashes to 0 and gets
    // factor 0.97; the others stay below 1.03.
    uint32_t h = static_cast<uint32_t>(block) * 2654435761u;
    h ^= h >> 15;
    const float u = static_cast<float>(h & 0xffffu) / 65536.0f; // 0..1
    return value * (0.97f + 0.06f * u);
}

EffectPair::EffectPair(double rate) : sampleRate(rate) {
    effect.sampleRate = rate;
    // As long as the longest block in the patterns.
    effect.blockSize = 4096;
    effect.activate(); // prepares, then resets
    chain.prepare(rate, plain().data());
}

std::array<float, kParameterCount> EffectPair::plain() const {
    std::array<float, kParameterCount> values{};
    for (int32_t i = 0; i < kParameterCount; ++i)
        values[static_cast<size_t>(i)] = effect.getPlain(i);
    return values;
}

void EffectPair::block(const float* inLeft, const float* inRight, int32_t frames, double tempo,
                       float* libraryLeft, float* libraryRight, float* referenceLeft,
                       float* referenceRight) {
    // The cast only fits the context's type: the chain reads the same input afterwards, so the
    // effect must not write to it.
    float* inputs[2] = {const_cast<float*>(inLeft), const_cast<float*>(inRight)};
    float* outputs[2] = {libraryLeft, libraryRight};
    kvo::ProcessContext context{};
    context.inputs = inputs;
    context.outputs = outputs;
    context.numInputs = 2;
    context.numOutputs = 2;
    context.numFrames = frames;
    context.sampleRate = sampleRate;
    context.transport.tempo = tempo;
    effect.process(context);

    const std::array<float, kParameterCount> values = plain();
    chain.updateControls(values.data(), tempo);
    for (int32_t i = 0; i < frames; ++i) {
        float l = inLeft[i];
        float r = inRight[i];
        chain.processFrame(l, r);
        referenceLeft[i] = l;
        referenceRight[i] = r;
    }
}

void EffectPair::takePendingReset() {
    // As a block start takes it: the effect may be sounding.
    if (effect.pendingReset.exchange(false)) {
        effect.resettingInBlock = true;
        effect.reset();
        effect.resettingInBlock = false;
    }
    // Runs whether or not a reset was pending, with the values as they are after the program or
    // chunk.
    chain.resetInBlock(plain().data());
}

void EffectPair::resume() {
    effect.activate();
    // A plain reset: the old sound stops at once, where resetInBlock would fade it out.
    chain.reset(plain().data());
}

void EffectPair::programChange(int32_t program) {
    effect.applyProgram(program);
    takePendingReset();
}

void EffectPair::chunkLoad(const std::vector<uint8_t>& bytes) {
    effect.readStateChunk(bytes.data(), bytes.size());
    takePendingReset();
}

std::vector<uint8_t> EffectPair::chunk() {
    std::vector<uint8_t> bytes;
    effect.writeStateChunk(bytes);
    return bytes;
}

} // namespace tavimor::oracle
