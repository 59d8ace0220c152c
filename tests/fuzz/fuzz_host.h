// The host the fuzz targets play: answers the version query, hands out a time info record the
// target may fill with anything, and checks the outgoing events it is sent.
#pragma once

#include "fuzz/bytes.h"
#include "fuzz/checks.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace tavimor::fuzzing {

using reliability::Fault;

[[noreturn]] inline void crash(const Fault& fault) {
    reliability::report(fault, "fuzz");
    std::abort();
}

[[noreturn]] inline void crash(const char* what, int32_t index = 0, double value = 0.0) {
    Fault fault;
    fault.what = what;
    fault.index = index;
    fault.value = value;
    crash(fault);
}

inline void require(const Fault& fault) {
    if (fault) crash(fault);
}

struct Host {
    static inline vst::VstTimeInfo time{};
    static inline bool offerTime = true;
    static inline int32_t blockFrames = 0; // of the block being processed, for sent events

    static void resetTime() {
        time = vst::VstTimeInfo{};
        time.sampleRate = 44100.0;
        time.tempo = 120.0;
        time.timeSigNumerator = 4;
        time.timeSigDenominator = 4;
        time.flags = vst::kVstTempoValid | vst::kVstTimeSigValid | vst::kVstTransportPlaying;
        offerTime = true;
    }

    static intptr_t callback(vst::AEffect*, int32_t opcode, int32_t, intptr_t, void* ptr, float) {
        switch (opcode) {
        case vst::audioMasterVersion:
            return 2400;
        case vst::audioMasterGetTime:
            return offerTime ? reinterpret_cast<intptr_t>(&time) : 0;
        case vst::audioMasterProcessEvents: {
            const auto* events = static_cast<const vst::VstEvents*>(ptr);
            if (events == nullptr || events->numEvents < 1 || events->numEvents > kvo::kMaxEvents)
                crash("host was sent a bad event list", 0, 0.0);
            const vst::VstEvent* const* list = events->events;
            for (int32_t i = 0; i < events->numEvents; ++i) {
                const vst::VstEvent* event = list[i];
                if (event == nullptr || event->type != vst::kVstMidiType ||
                    event->byteSize != static_cast<int32_t>(sizeof(vst::VstMidiEvent)) ||
                    event->deltaFrames < 0 || event->deltaFrames >= blockFrames)
                    crash("host was sent a bad event", i, 0.0);
            }
            return 1;
        }
        default:
            return 0;
        }
    }
};

// One effect instance, closed when it goes.
class Instance {
public:
    explicit Instance(kvo::Plugin* (*factory)(), bool withHost = true)
        : effect(kvo::vst2::createEffect(withHost ? &Host::callback : nullptr, factory)) {
        if (effect == nullptr) crash("instance not created", 0, 0.0);
    }
    ~Instance() { close(); }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    void close() {
        if (effect != nullptr) effect->dispatcher(effect, vst::effClose, 0, 0, nullptr, 0.0f);
        effect = nullptr;
    }
    intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                      float opt = 0.0f) {
        return effect->dispatcher(effect, opcode, index, value, ptr, opt);
    }

    vst::AEffect* effect;
};

// One stereo block in separate buffers of exactly the block's length, so a read or write past
// the block is caught by AddressSanitizer.
struct Block {
    explicit Block(int32_t frames)
        : frames(frames), inL(size_t(frames)), inR(size_t(frames)), outL(size_t(frames)),
          outR(size_t(frames)) {}

    void noise(uint32_t seed, float amplitude) {
        for (int32_t i = 0; i < frames; ++i) {
            seed = seed * 1664525u + 1013904223u;
            inL[size_t(i)] = amplitude * (float(seed >> 8) / 8388608.0f - 1.0f);
            inR[size_t(i)] = -inL[size_t(i)];
        }
    }
    // Runs the block through processReplacing and checks every output sample.
    void run(vst::AEffect* effect) {
        float* in[2] = {inL.data(), inR.data()};
        float* out[2] = {outL.data(), outR.data()};
        Host::blockFrames = frames;
        effect->processReplacing(effect, in, out, frames);
        require(reliability::checkOutput(outL.data(), frames, 0));
        require(reliability::checkOutput(outR.data(), frames, 1));
    }

    int32_t frames;
    std::vector<float> inL, inR, outL, outR;
};

// The invariants after a host call: values in range and a chunk that restores them.
inline void checkState(vst::AEffect* effect, reliability::ChunkMirror& mirror) {
    require(reliability::checkValues(effect));
    require(mirror.check(effect));
}

} // namespace tavimor::fuzzing
