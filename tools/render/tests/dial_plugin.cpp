// A plug-in that parses no text and shows its parameters in awkward ways, for the host's search
// through the display: one falls as its value rises, one turns back halfway, one moves in steps
// and one shows no number at its lowest value.
#include "fixture_record.h"

#include <cmath>
#include <cstdio>
#include <new>

namespace {

// Copies stereo audio straight through; the four values change only the text the display shows.
// The entry function allocates a Dial whose embedded record points back at it, so each callback
// finds its state through effect->object. setParameter stores a value, the display opcode formats
// it through show, and effClose frees the state and record together.
constexpr int32_t kParams = 4;
constexpr const char* kNames[kParams] = {"Falling", "Vee", "Steps", "Level"};

struct Dial {
    vst::AEffect effect{};
    float values[kParams] = {0.5f, 0.5f, 0.5f, 0.5f};
};

Dial* dialOf(vst::AEffect* effect) {
    return static_cast<Dial*>(effect->object);
}

// Expects a buffer of at least 24 bytes and an index the caller has checked, since any index but 0
// to 2 is shown as the last parameter.
void show(int32_t index, float v, char* text) {
    switch (index) {
    case 0:
        std::snprintf(text, 24, "%.2f", 24.0 - 48.0 * v);
        return;
    case 1:
        // Two values share each text except the lowest: 0.175 and 0.825 both show 1.50, while 0.5
        // alone gives -5.00.
        std::snprintf(text, 24, "%.2f", 20.0 * std::fabs(v - 0.5) - 5.0);
        return;
    case 2:
        // Just five texts exist, 0 to 40 in tens, so 0.5 shows 20 and nothing shows 25.
        std::snprintf(text, 24, "%.0f", 10.0 * std::round(4.0 * v));
        return;
    default:
        // Zero has no finite logarithm, so it gets a word; 0.5 shows -6.02.
        if (v <= 0.0f)
            std::snprintf(text, 24, "Off");
        else
            std::snprintf(text, 24, "%.2f", 20.0 * std::log10(v));
        return;
    }
}

intptr_t dispatcher(vst::AEffect* effect, int32_t opcode, int32_t index, intptr_t, void* ptr,
                    float) {
    Dial* dial = dialOf(effect);
    const bool valid = index >= 0 && index < kParams && ptr;
    switch (opcode) {
    case vst::effGetParamName:
        if (valid) std::snprintf(static_cast<char*>(ptr), 24, "%s", kNames[index]);
        return 0;
    case vst::effGetParamDisplay:
        if (valid) show(index, dial->values[index], static_cast<char*>(ptr));
        return 0;
    case vst::effClose:
        delete dial;
        return 0;
    default:
        return 0;
    }
}

void processReplacing(vst::AEffect*, float** inputs, float** outputs, int32_t frames) {
    for (int32_t i = 0; i < frames; ++i) {
        outputs[0][i] = inputs[0][i];
        outputs[1][i] = inputs[1][i];
    }
}

void setParameter(vst::AEffect* effect, int32_t index, float value) {
    if (index >= 0 && index < kParams) dialOf(effect)->values[index] = value;
}

float getParameter(vst::AEffect* effect, int32_t index) {
    return index >= 0 && index < kParams ? dialOf(effect)->values[index] : 0.0f;
}

} // namespace

extern "C" __attribute__((visibility("default"))) vst::AEffect* VSTPluginMain(vst::HostCallback) {
    Dial* dial = new (std::nothrow) Dial;
    if (!dial) return nullptr;
    return fillRecord(dial->effect, dial,
                      {dispatcher, processReplacing, setParameter, getParameter}, 2, 2, kParams);
}
