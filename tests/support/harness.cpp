/*
 * Plays the host's side of the VST 2 interface: a Harness creates an effect, answers its callbacks
 * and pushes audio and dispatcher calls through its record. The static callback gets no user
 * pointer, so it finds its Harness through a process-wide map, or through one pointer while the
 * effect is still being made. Neither is locked, so making or destroying a harness must not
 * overlap callbacks on other threads. The golden path builds a deterministic signal, renders it
 * through a new harness and reduces samples to a hash comparable with recorded ones.
 */
#include "support/harness.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <map>

namespace tavimor::testing {
namespace {

// A host can only find its harness through the effect record; the entry call comes first.
Harness* constructing = nullptr;
std::map<vst::AEffect*, Harness*>& harnesses() {
    static std::map<vst::AEffect*, Harness*> map;
    return map;
}

} // namespace

Harness::Harness(bool withHost, kvo::Plugin* (*create)()) {
    constructing = this;
    effect = kvo::vst2::createEffect(withHost ? &Harness::hostCallback : nullptr, create);
    constructing = nullptr;
    // A failed creation leaves effect null and unregistered. The destructor copes with that, but
    // the calling methods dereference effect, so a test checks it first.
    if (effect != nullptr) harnesses()[effect] = this;
}

Harness::Harness(Entry entry) {
    constructing = this;
    effect = entry(&Harness::hostCallback);
    constructing = nullptr;
    if (effect != nullptr) harnesses()[effect] = this;
}

Harness::~Harness() {
    if (effect == nullptr) return;
    // Unregistered before closing, so a callback made during effClose finds no harness and records
    // nothing.
    harnesses().erase(effect);
    effect->dispatcher(effect, vst::effClose, 0, 0, nullptr, 0.0f);
}

intptr_t Harness::hostCallback(vst::AEffect* effect, int32_t opcode, int32_t index, intptr_t value,
                               void* ptr, float opt) {
    (void)value;
    (void)ptr;
    Harness* self = constructing;
    if (effect != nullptr) {
        auto found = harnesses().find(effect);
        if (found != harnesses().end()) self = found->second;
    }
    // Answered before the null check, so the version is given even when no harness is found.
    if (opcode == vst::audioMasterVersion) return 2400;
    if (self == nullptr) return 0;
    if (opcode == vst::audioMasterGetTime) {
        // Counted, not recorded: the audio thread's host call must not make the host allocate.
        ++self->timeRequests;
        if (!self->offerTime) return 0;
        // Refilled at each request, so a test's change of tempo or rate shows at the next one. The
        // effect gets a pointer to this member, which the following request overwrites.
        self->timeInfo.tempo = self->tempo;
        self->timeInfo.sampleRate = self->timeRate;
        self->timeInfo.timeSigNumerator = 4;
        self->timeInfo.timeSigDenominator = 4;
        self->timeInfo.flags = vst::kVstTempoValid | vst::kVstTimeSigValid;
        return reinterpret_cast<intptr_t>(&self->timeInfo);
    }
    self->calls.push_back({opcode, index, opt});
    return 0;
}

intptr_t Harness::dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    return effect->dispatcher(effect, opcode, index, value, ptr, opt);
}

std::string Harness::text(int32_t opcode, int32_t index) {
    // Zeroed, so an opcode that writes nothing yields an empty string.
    char buffer[256] = {};
    dispatch(opcode, index, 0, buffer);
    return buffer;
}

void Harness::setParameter(int32_t index, float value) {
    effect->setParameter(effect, index, value);
}

float Harness::getParameter(int32_t index) {
    return effect->getParameter(effect, index);
}

std::vector<float> Harness::process(const std::vector<float>& interleaved,
                                    const std::vector<int32_t>& blockSizes) {
    const size_t frames = interleaved.size() / 2;
    std::vector<float> output(frames * 2);
    std::vector<float> left, right, outLeft, outRight;
    size_t position = 0;
    size_t block = 0;
    while (position < frames) {
        // The sizes must be positive and the list non-empty. The last block is cut to what
        // remains: 88200 frames in the golden blocks make 33 cycles of 2624, then 752, 272, 64, 1,
        // 511 and a final 8.
        const size_t n = std::min<size_t>(
            static_cast<size_t>(blockSizes[block % blockSizes.size()]), frames - position);
        ++block;
        left.resize(n);
        right.resize(n);
        outLeft.assign(n, 0.0f);
        outRight.assign(n, 0.0f);
        for (size_t i = 0; i < n; ++i) {
            left[i] = interleaved[2 * (position + i)];
            right[i] = interleaved[2 * (position + i) + 1];
        }
        // Taken anew for each block, since the resizing above may move the buffers.
        float* inputs[2] = {left.data(), right.data()};
        float* outputs[2] = {outLeft.data(), outRight.data()};
        effect->processReplacing(effect, inputs, outputs, static_cast<int32_t>(n));
        for (size_t i = 0; i < n; ++i) {
            output[2 * (position + i)] = outLeft[i];
            output[2 * (position + i) + 1] = outRight[i];
        }
        position += n;
    }
    return output;
}

std::vector<float> testSignal(double sampleRate, double seconds) {
    const size_t frames = static_cast<size_t>(sampleRate * seconds);
    std::vector<float> signal(frames * 2, 0.0f);
    const double twoPi = 6.283185307179586;
    // Plucks: decaying partials, one note every 0.25 s for the first second.
    const double notes[] = {196.0, 246.94, 293.66, 392.0};
    for (int note = 0; note < 4; ++note) {
        const size_t start = static_cast<size_t>(note * 0.25 * sampleRate);
        // Each pluck rings on to the end and adds to the earlier ones.
        for (size_t i = start; i < frames; ++i) {
            const double t = static_cast<double>(i - start) / sampleRate;
            const double envelope = std::exp(-6.0 * t);
            double value = 0.0;
            for (int partial = 1; partial <= 4; ++partial)
                value += std::sin(twoPi * notes[note] * partial * t) / (partial * partial);
            signal[2 * i] += static_cast<float>(0.25 * envelope * value);
            signal[2 * i + 1] += static_cast<float>(0.22 * envelope * value);
        }
    }
    // A chord from 1.0 s to 1.4 s, then 0.3 s of silence, an impulse, and quiet noise.
    const double chord[] = {261.63, 329.63, 392.0};
    uint32_t noise = 0x9e3779b9u;
    // This pass assigns instead of adding, so it replaces the pluck tails from 1.0 s on.
    for (size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / sampleRate;
        if (t >= 1.0 && t < 1.4) {
            double value = 0.0;
            for (double f : chord) value += std::sin(twoPi * f * t);
            signal[2 * i] = static_cast<float>(0.2 * value);
            signal[2 * i + 1] = static_cast<float>(0.2 * value);
        } else if (t >= 1.4 && t < 1.7) {
            signal[2 * i] = signal[2 * i + 1] = 0.0f;
        } else if (t >= 1.7) {
            // The fixed seed makes the noise repeat exactly; it must not be zero, which these
            // shifts would keep at zero.
            noise ^= noise << 13;
            noise ^= noise >> 17;
            noise ^= noise << 5;
            const float n = static_cast<float>(static_cast<int32_t>(noise)) * 4.656613e-10f;
            signal[2 * i] = 0.05f * n;
            signal[2 * i + 1] = -0.05f * n;
        }
    }
    const size_t impulse = static_cast<size_t>(1.7 * sampleRate);
    // Set after the loop, or the noise would overwrite it. A signal too short to reach it goes
    // without.
    if (impulse < frames) signal[2 * impulse] = signal[2 * impulse + 1] = 0.9f;
    return signal;
}

std::vector<float> renderGolden(int32_t program, double sampleRate) {
    Harness harness;
    harness.dispatch(vst::effSetSampleRate, 0, 0, nullptr, static_cast<float>(sampleRate));
    // 1024 is the largest golden block, so no block exceeds the announced size.
    harness.dispatch(vst::effSetBlockSize, 0, 1024);
    harness.dispatch(vst::effSetProgram, 0, program);
    harness.dispatch(vst::effMainsChanged, 0, 1);
    return harness.process(testSignal(sampleRate, kGoldenSeconds), kGoldenBlocks);
}

uint64_t hashSamples(const std::vector<float>& samples) {
    uint64_t hash = 1469598103934665603ull;
    for (float sample : samples) {
        uint32_t bits;
        // Hashes the exact bits, so even 0.0 and -0.0 differ.
        std::memcpy(&bits, &sample, sizeof bits);
        for (int byte = 0; byte < 4; ++byte) {
            // Shifting takes the low byte first whatever the machine's byte order: 1.0f,
            // 0x3f800000, feeds 00, 00, 80, 3f.
            hash ^= (bits >> (8 * byte)) & 0xffu;
            hash *= 1099511628211ull;
        }
    }
    return hash;
}

std::map<std::string, uint64_t> readGoldenHashes(const std::string& path) {
    std::map<std::string, uint64_t> hashes;
    std::ifstream in(path);
    std::string rate, program, hash;
    // The line "44100 3 ff" stores 255 under "44100 3". A repeated key keeps its last hash, an
    // unreadable file gives an empty map, and a hash that doesn't start as hex makes stoull throw.
    while (in >> rate >> program >> hash)
        hashes[rate + " " + program] = std::stoull(hash, nullptr, 16);
    return hashes;
}

} // namespace tavimor::testing
