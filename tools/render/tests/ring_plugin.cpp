// A plug-in that rings for a set time after its input falls silent: bursts at -6 dBFS, 40 ms in
// every 100 ms, for "Ring" seconds, then a floor of "Floor" (5e-6, -106 dBFS, unless set) that
// never ends; before it has heard anything it plays only the floor. With a "Decay" (dB a second)
// it instead decays smoothly from -6 dBFS down onto the floor, the floor added throughout. It
// declares a tail of "Tail" frames. Its parameters parse their text, as many plug-ins do.
#include "fixture_record.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr float kBurst = 0.5f;
constexpr double kFloor = 5e-6; // -106 dBFS
constexpr int32_t kParams = 4;
constexpr double kPeriodSeconds = 0.1;
constexpr double kBurstSeconds = 0.04;
constexpr double kRingRange = 10.0;      // seconds at normalised 1
constexpr double kTailRange = 1000000.0; // frames at normalised 1
constexpr double kDecayRange = 1000.0;   // dB a second at normalised 1
constexpr double kRanges[kParams] = {kRingRange, kTailRange, 1.0, kDecayRange};
constexpr const char* kNames[kParams] = {"Ring", "Tail", "Floor", "Decay"};

struct Ring {
    vst::AEffect effect{};
    double sampleRate = 44100.0;
    // ring seconds, declared tail frames, floor, decay in dB a second (0: bursts)
    double values[kParams] = {0.0, 0.0, kFloor, 0.0};
    bool heard = false;
    long since = 0; // frames since the input was last heard
};

Ring* ringOf(vst::AEffect* effect) {
    return static_cast<Ring*>(effect->object);
}

void copy(void* ptr, const char* text) {
    if (ptr) std::snprintf(static_cast<char*>(ptr), 24, "%s", text);
}

void processReplacing(vst::AEffect* effect, float** inputs, float** outputs, int32_t frames) {
    Ring* ring = ringOf(effect);
    const long ringFrames = std::lround(ring->values[0] * ring->sampleRate);
    const long period = std::lround(kPeriodSeconds * ring->sampleRate);
    const long burst = std::lround(kBurstSeconds * ring->sampleRate);
    for (int32_t i = 0; i < frames; ++i) {
        if (inputs[0][i] != 0.0f || inputs[1][i] != 0.0f) {
            ring->heard = true;
            ring->since = 0;
            outputs[0][i] = inputs[0][i];
            outputs[1][i] = inputs[1][i];
            continue;
        }
        const long t = ring->since++;
        const float floor = static_cast<float>(ring->values[2]);
        const double decay = ring->values[3];
        float level;
        if (decay > 0.0) {
            const double seconds = static_cast<double>(t) / ring->sampleRate;
            level = ring->heard
                        ? static_cast<float>(ring->values[2] +
                                             kBurst * std::pow(10.0, -decay * seconds / 20.0))
                        : floor;
        } else {
            level = ring->heard && t < ringFrames && t % period < burst ? kBurst : floor;
        }
        outputs[0][i] = level;
        outputs[1][i] = -level;
    }
}

intptr_t dispatcher(vst::AEffect* effect, int32_t opcode, int32_t index, intptr_t, void* ptr,
                    float opt) {
    Ring* ring = ringOf(effect);
    const bool valid = index >= 0 && index < kParams;
    switch (opcode) {
    case vst::effSetSampleRate:
        ring->sampleRate = opt;
        return 0;
    case vst::effGetParamName:
        if (valid) copy(ptr, kNames[index]);
        return 0;
    case vst::effGetParamDisplay:
        if (valid && ptr) std::snprintf(static_cast<char*>(ptr), 24, "%g", ring->values[index]);
        return 0;
    case vst::effString2Parameter: {
        if (!valid || !ptr) return 0;
        char* end = nullptr;
        const double value = std::strtod(static_cast<const char*>(ptr), &end);
        if (end == ptr || value < 0.0) return 0;
        ring->values[index] = value;
        return 1;
    }
    case vst::effGetTailSize:
        return static_cast<intptr_t>(ring->values[1]);
    case vst::effClose:
        delete ring;
        return 0;
    default:
        return 0;
    }
}

void setParameter(vst::AEffect* effect, int32_t index, float value) {
    if (index >= 0 && index < kParams) ringOf(effect)->values[index] = value * kRanges[index];
}

float getParameter(vst::AEffect* effect, int32_t index) {
    if (index < 0 || index >= kParams) return 0.0f;
    return static_cast<float>(ringOf(effect)->values[index] / kRanges[index]);
}

} // namespace

extern "C" __attribute__((visibility("default"))) vst::AEffect* VSTPluginMain(vst::HostCallback) {
    Ring* ring = new (std::nothrow) Ring;
    if (!ring) return nullptr;
    return fillRecord(ring->effect, ring,
                      {dispatcher, processReplacing, setParameter, getParameter}, 2, 2, kParams);
}
