// The entry function and the host-facing free functions of the effect record. Each free function
// finds the object through the record, forwards to one member and answers the neutral value when
// there is no object; nothing thrown inside ever reaches the host.
#include "host/plugin.h"

#include <cstdlib>
#include <new>

namespace kvo {
namespace {

Plugin* pluginOf(vst::AEffect* effect) noexcept {
    return effect ? static_cast<Plugin*>(effect->object) : nullptr;
}

// [dispatcher thread; effProcessEvents from the audio thread]
intptr_t dispatcherProc(vst::AEffect* effect, int32_t opcode, int32_t index, intptr_t value,
                        void* ptr, float opt) noexcept {
    try {
        Plugin* plugin = pluginOf(effect);
        return plugin ? plugin->dispatch(opcode, index, value, ptr, opt) : 0;
    } catch (...) {
        return 0;
    }
}

// [any thread]
void setParameterProc(vst::AEffect* effect, int32_t index, float value) noexcept {
    try {
        if (Plugin* plugin = pluginOf(effect)) plugin->setNormalized(index, value);
    } catch (...) {
    }
}

// [any thread]
float getParameterProc(vst::AEffect* effect, int32_t index) noexcept {
    try {
        Plugin* plugin = pluginOf(effect);
        return plugin ? plugin->getNormalized(index) : 0.0f;
    } catch (...) {
        return 0.0f;
    }
}

// [audio thread] no allocation, no locks
void processReplacingProc(vst::AEffect* effect, float** inputs, float** outputs,
                          int32_t frames) noexcept {
    try {
        Plugin* plugin = pluginOf(effect);
        if (plugin && frames >= 1) plugin->processBlock(inputs, outputs, frames);
    } catch (...) {
    }
}

} // namespace

vst::AEffect* createEffect(vst::HostCallback host, Plugin* (*factory)()) noexcept {
    try {
        // A null callback skips the check: such an instance never calls a host.
        if (host && host(nullptr, vst::audioMasterVersion, 0, 0, nullptr, 0.0f) == 0) {
            return nullptr;
        }
        if (!factory) return nullptr;
        // A throwing constructor has its memory released by the new-expression itself.
        Plugin* plugin = factory();
        if (!plugin) return nullptr;

        // Freed with free() by effClose; calloc leaves every field not set below at 0 or null.
        auto* effect = static_cast<vst::AEffect*>(std::calloc(1, sizeof(vst::AEffect)));
        if (!effect) {
            delete plugin;
            return nullptr;
        }
        effect->magic = vst::kEffectMagic;
        effect->dispatcher = &dispatcherProc;
        effect->process = nullptr;
        effect->setParameter = &setParameterProc;
        effect->getParameter = &getParameterProc;
        effect->numPrograms = plugin->programCount() > 0 ? plugin->programCount() : 1;
        effect->numParams = plugin->parameterCount();
        effect->numInputs = plugin->numInputs;
        effect->numOutputs = plugin->numOutputs;
        effect->flags = vst::effFlagsCanReplacing | vst::effFlagsProgramChunks |
                        (plugin->isInstrument ? vst::effFlagsIsSynth : 0);
        effect->initialDelay = plugin->initialDelay;
        effect->ioRatio = 1.0f;
        effect->object = plugin;
        effect->user = nullptr;
        effect->uniqueID = plugin->uniqueId;
        effect->version = plugin->version;
        effect->processReplacing = &processReplacingProc;
        effect->processDoubleReplacing = nullptr;

        plugin->effect = effect;
        plugin->hostCallback = host;
        return effect;
    } catch (...) {
        return nullptr;
    }
}

} // namespace kvo

namespace __gnu_cxx {
void __freeres();
} // namespace __gnu_cxx

// The C++ runtime is linked into the library, and its emergency exception arena would outlive
// the library: a host that loads and unloads it would lose that memory every time.
__attribute__((destructor)) static void releaseRuntimeArena() {
    __gnu_cxx::__freeres();
}

// [host's loading thread] one call per instance the host wants
extern "C" __attribute__((visibility("default"))) vst::AEffect*
VSTPluginMain(vst::HostCallback host) noexcept {
    return kvo::createEffect(host, &kvo::createPlugin);
}
