// The entry function and the host-facing free functions of the effect record. Each free function
// finds the adapter through the record, forwards to one member and answers the neutral value when
// there is none; nothing thrown inside ever reaches the host.
#include "host/cancel.h"
#include "host/runtime.h"
#include "host/vst2/adapter.h"

#include <cstdlib>
#include <new>

namespace kvo::vst2 {
namespace {

// The host may call any of these from its audio thread, so each is an audio-thread entry point:
// a cancel of the thread waits until the call is done (host/cancel.h).

KVO_OUT_OF_LINE intptr_t dispatcherBody(vst::AEffect* effect, int32_t opcode, int32_t index,
                                        intptr_t value, void* ptr, float opt) noexcept {
    try {
        Adapter* adapter = adapterOf(effect);
        if (!adapter) return 0;
        if (opcode == vst::effClose) {
            // Nothing of the adapter or the record may be touched after this.
            delete adapter;
            std::free(effect);
            return 0;
        }
        return adapter->dispatch(opcode, index, value, ptr, opt);
    } catch (...) {
        return 0;
    }
}

// [main thread; effProcessEvents from the audio thread]
intptr_t dispatcherProc(vst::AEffect* effect, int32_t opcode, int32_t index, intptr_t value,
                        void* ptr, float opt) noexcept {
    const CancelDeferral deferral;
    return dispatcherBody(effect, opcode, index, value, ptr, opt);
}

KVO_OUT_OF_LINE void setParameterBody(vst::AEffect* effect, int32_t index, float value) noexcept {
    try {
        if (Plugin* plugin = pluginOf(effect)) plugin->setNormalized(index, value);
    } catch (...) {
    }
}

// [any thread]
void setParameterProc(vst::AEffect* effect, int32_t index, float value) noexcept {
    const CancelDeferral deferral;
    setParameterBody(effect, index, value);
}

KVO_OUT_OF_LINE float getParameterBody(vst::AEffect* effect, int32_t index) noexcept {
    try {
        Plugin* plugin = pluginOf(effect);
        return plugin ? plugin->getNormalized(index) : 0.0f;
    } catch (...) {
        return 0.0f;
    }
}

// [any thread]
float getParameterProc(vst::AEffect* effect, int32_t index) noexcept {
    const CancelDeferral deferral;
    return getParameterBody(effect, index);
}

KVO_OUT_OF_LINE void processReplacingBody(vst::AEffect* effect, float** inputs, float** outputs,
                                          int32_t frames) noexcept {
    try {
        if (Adapter* adapter = adapterOf(effect))
            adapter->processReplacing(inputs, outputs, frames);
    } catch (...) {
    }
}

// [audio thread] no allocation, no locks
void processReplacingProc(vst::AEffect* effect, float** inputs, float** outputs,
                          int32_t frames) noexcept {
    const CancelDeferral deferral;
    processReplacingBody(effect, inputs, outputs, frames);
}

} // namespace

Adapter* adapterOf(vst::AEffect* effect) noexcept {
    return effect ? static_cast<Adapter*>(effect->object) : nullptr;
}

Plugin* pluginOf(vst::AEffect* effect) noexcept {
    Adapter* adapter = adapterOf(effect);
    return adapter ? &adapter->plugin : nullptr;
}

vst::AEffect* createEffect(vst::HostCallback host, Plugin* (*factory)()) noexcept {
    try {
        // A null callback skips the check: such an instance never calls a host.
        if (host && host(nullptr, vst::audioMasterVersion, 0, 0, nullptr, 0.0f) == 0) {
            return nullptr;
        }
        if (!factory) return nullptr;
        // A throwing constructor has its memory released by the new-expression itself.
        std::unique_ptr<Plugin> plugin(factory());
        if (!plugin) return nullptr;
        auto adapter = std::make_unique<Adapter>(std::move(plugin));
        const Plugin& p = adapter->plugin;

        // Freed with free() by effClose; calloc leaves every field not set below at 0 or null.
        auto* effect = static_cast<vst::AEffect*>(std::calloc(1, sizeof(vst::AEffect)));
        if (!effect) return nullptr;
        effect->magic = vst::kEffectMagic;
        effect->dispatcher = &dispatcherProc;
        effect->process = nullptr;
        effect->setParameter = &setParameterProc;
        effect->getParameter = &getParameterProc;
        effect->numPrograms = p.programCount() > 0 ? p.programCount() : 1;
        effect->numParams = p.parameterCount();
        effect->numInputs = p.numInputs;
        effect->numOutputs = p.numOutputs;
        effect->flags = vst::effFlagsCanReplacing | vst::effFlagsProgramChunks |
                        (p.isInstrument ? vst::effFlagsIsSynth : 0);
        effect->initialDelay = p.initialDelay;
        effect->ioRatio = 1.0f;
        effect->user = nullptr;
        effect->uniqueID = p.uniqueId;
        effect->version = p.version;
        effect->processReplacing = &processReplacingProc;
        effect->processDoubleReplacing = nullptr;

        adapter->effect = effect;
        adapter->hostCallback = host;
        effect->object = adapter.release();
        return effect;
    } catch (...) {
        return nullptr;
    }
}

} // namespace kvo::vst2

// [host's loading thread] one call per instance the host wants
extern "C" __attribute__((visibility("default"))) vst::AEffect*
VSTPluginMain(vst::HostCallback host) noexcept {
    return kvo::vst2::createEffect(host, &kvo::createPlugin);
}
