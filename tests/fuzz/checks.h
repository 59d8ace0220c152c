// What every reliability harness (fuzz targets, soak, thread test) holds an effect to after each
// host call: values inside their ranges, output finite and bounded, and a chunk that brings back
// exactly the values it was taken from.
#pragma once

#include "host/vst2/adapter.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace tavimor::reliability {

// Soft clip at most 1, times the make-up gain, plus one step of float rounding.
constexpr float kOutputLimit = 1.5488201f;

struct Fault {
    const char* what = nullptr;
    int32_t index = 0;
    double value = 0.0;
    explicit operator bool() const { return what != nullptr; }
};

inline void report(const Fault& fault, const char* where) {
    std::fprintf(stderr, "%s: %s (index %d, value %.9g)\n", where, fault.what, fault.index,
                 fault.value);
}

using kvo::vst2::pluginOf;

inline uint32_t bitsOf(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Every normalised value within 0 to 1 and every plain value within its parameter's range.
inline Fault checkValues(vst::AEffect* effect) {
    kvo::Plugin* plugin = pluginOf(effect);
    for (int32_t i = 0; i < effect->numParams; ++i) {
        const float normalized = effect->getParameter(effect, i);
        if (!(normalized >= 0.0f && normalized <= 1.0f))
            return {"normalised value outside 0 to 1", i, normalized};
        const kvo::Parameter& p = plugin->params[static_cast<size_t>(i)];
        const float lo = p.min < p.max ? p.min : p.max;
        const float hi = p.min < p.max ? p.max : p.min;
        const float plain = plugin->getPlain(i);
        if (!(plain >= lo && plain <= hi)) return {"plain value outside its range", i, plain};
    }
    return {};
}

inline Fault checkOutput(const float* samples, int32_t frames, int32_t channel) {
    if (samples == nullptr) return {};
    for (int32_t i = 0; i < frames; ++i) {
        if (!(std::fabs(samples[i]) <= kOutputLimit))
            return {"output sample not finite or above 1.5488201", channel, samples[i]};
    }
    return {};
}

// A second instance that every chunk is loaded into: the chunk must be accepted, must give the
// mirror the source's values bit for bit, and the mirror must then write the same bytes.
class ChunkMirror {
public:
    explicit ChunkMirror(kvo::Plugin* (*factory)())
        : mirror(kvo::vst2::createEffect(nullptr, factory)) {}
    ~ChunkMirror() {
        if (mirror != nullptr) mirror->dispatcher(mirror, vst::effClose, 0, 0, nullptr, 0.0f);
    }
    ChunkMirror(const ChunkMirror&) = delete;
    ChunkMirror& operator=(const ChunkMirror&) = delete;

    Fault check(vst::AEffect* source) {
        if (mirror == nullptr) return {"mirror instance not created", 0, 0.0};
        void* data = nullptr;
        const intptr_t size = source->dispatcher(source, vst::effGetChunk, 0, 0, &data, 0.0f);
        if (size <= 0 || data == nullptr) return {"effGetChunk gave no chunk", 0, double(size)};
        const auto* bytes = static_cast<const uint8_t*>(data);
        chunk.assign(bytes, bytes + size);
        // Locks left on by an earlier load would make the mirror skip records.
        kvo::Plugin* plugin = pluginOf(mirror);
        if (plugin->lockParam1 >= 0) plugin->setNormalized(plugin->lockParam1, 0.0f);
        if (plugin->lockParam2 >= 0) plugin->setNormalized(plugin->lockParam2, 0.0f);
        if (mirror->dispatcher(mirror, vst::effSetChunk, 0, size, chunk.data(), 0.0f) != 1)
            return {"effSetChunk refused what effGetChunk wrote", 0, double(size)};
        for (int32_t i = 0; i < source->numParams; ++i) {
            const float want = source->getParameter(source, i);
            const float got = mirror->getParameter(mirror, i);
            if (bitsOf(want) != bitsOf(got)) return {"chunk did not restore the value", i, got};
        }
        void* again = nullptr;
        const intptr_t againSize = mirror->dispatcher(mirror, vst::effGetChunk, 0, 0, &again, 0.0f);
        if (againSize != size || std::memcmp(again, chunk.data(), chunk.size()) != 0)
            return {"restored instance writes a different chunk", 0, double(againSize)};
        return {};
    }

private:
    vst::AEffect* mirror;
    std::vector<uint8_t> chunk;
};

} // namespace tavimor::reliability
