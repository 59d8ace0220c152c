// A plug-in that renders what the host tells it: one input passed through, then per frame the
// host's sample position, quarter-note position, time-info flags and time signature. It aborts
// when the host breaks the call order (processing while suspended, closing while resumed).
#include "fixture_record.h"

#include <cstdlib>
#include <new>

namespace {

// Writes the host's transport into the audio, so a rendered file records what each process call
// was told. The entry function keeps the host callback in a Probe, and processReplacing asks it
// for the time once per block. The dispatcher tracks the resumed and started flags that the abort
// checks rely on. A host must resume before starting or processing, and must stop and suspend
// before closing.
constexpr int32_t kOutputs = 5;
constexpr intptr_t kTail = 1000;

struct Probe {
    vst::AEffect effect{};
    vst::HostCallback host = nullptr;
    bool resumed = false;
    bool started = false;
};

Probe* probeOf(vst::AEffect* effect) {
    return static_cast<Probe*>(effect->object);
}

intptr_t dispatcher(vst::AEffect* effect, int32_t opcode, int32_t, intptr_t value, void*, float) {
    Probe* probe = probeOf(effect);
    switch (opcode) {
    case vst::effMainsChanged:
        probe->resumed = value != 0;
        return 0;
    case vst::effStartProcess:
        if (!probe->resumed) std::abort();
        probe->started = true;
        return 0;
    case vst::effStopProcess:
        probe->started = false;
        return 0;
    case vst::effGetTailSize:
        return kTail;
    case vst::effClose:
        // Suspending does not clear started, so a host that skips effStopProcess aborts here even
        // after switching the mains off.
        if (probe->resumed || probe->started) std::abort();
        delete probe;
        return 0;
    default:
        return 0;
    }
}

void processReplacing(vst::AEffect* effect, float** inputs, float** outputs, int32_t frames) {
    Probe* probe = probeOf(effect);
    if (!probe->resumed) std::abort();
    // The callback answers an address as an integer; 0 means no time info, and outputs 1 to 4 then
    // carry -1.
    const auto* time = reinterpret_cast<const vst::VstTimeInfo*>(
        probe->host(effect, vst::audioMasterGetTime, 0, 0, nullptr, 0.0f));
    for (int32_t i = 0; i < frames; ++i) {
        outputs[0][i] = inputs[0][i];
        // Only the sample position advances within a block; the other values repeat the block's
        // start on each frame.
        outputs[1][i] = time ? static_cast<float>(time->samplePos + i) : -1.0f;
        outputs[2][i] = time ? static_cast<float>(time->ppqPos) : -1.0f;
        outputs[3][i] = time ? static_cast<float>(time->flags) : -1.0f;
        // Packs both numbers into one sample: 6/8 becomes 608.
        outputs[4][i] =
            time ? static_cast<float>(time->timeSigNumerator * 100 + time->timeSigDenominator)
                 : -1.0f;
    }
}

void setParameter(vst::AEffect*, int32_t, float) {}
float getParameter(vst::AEffect*, int32_t) {
    return 0.0f;
}

} // namespace

extern "C" __attribute__((visibility("default"))) vst::AEffect*
VSTPluginMain(vst::HostCallback host) {
    // No record exists yet, so the version query passes a null effect; a host answering 0 is
    // refused.
    if (!host || host(nullptr, vst::audioMasterVersion, 0, 0, nullptr, 0.0f) == 0) return nullptr;
    Probe* probe = new (std::nothrow) Probe;
    if (!probe) return nullptr;
    probe->host = host;
    return fillRecord(probe->effect, probe,
                      {dispatcher, processReplacing, setParameter, getParameter}, 1, kOutputs, 0);
}
