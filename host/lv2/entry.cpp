// The descriptor and the host-facing free functions of an instance. Each finds the adapter through
// the handle, forwards to one member and answers the neutral value when there is none; nothing
// thrown inside ever reaches the host.
#include "host/cancel.h"
#include "host/identity.h"
#include "host/lv2/adapter.h"
#include "host/runtime.h"
#include "host/variant.h"

#include <memory>

namespace kvo::lv2 {
namespace {

Adapter* adapterOf(LV2_Handle instance) noexcept {
    return static_cast<Adapter*>(instance);
}

// Which variant's descriptor the host instantiates.
Variant variantOf(const LV2_Descriptor* descriptor) noexcept;

// [main thread] null for a rate no device runs at, or when anything fails
LV2_Handle instantiate(const LV2_Descriptor* descriptor, double sampleRate, const char*,
                       const LV2_Feature* const* features) noexcept {
    try {
        const Variant variant = variantOf(descriptor);
        std::unique_ptr<Plugin> plugin(createVariant(variant));
        if (!plugin || !plugin->setSampleRate(sampleRate)) return nullptr;
        return new Adapter(std::move(plugin), variant, features);
    } catch (...) {
        return nullptr;
    }
}

KVO_OUT_OF_LINE void connectPortBody(LV2_Handle instance, uint32_t port, void* data) noexcept {
    if (Adapter* adapter = adapterOf(instance)) adapter->connect(port, data);
}

// [audio thread] A cancel of the thread waits until the port is connected (host/cancel.h).
void connectPort(LV2_Handle instance, uint32_t port, void* data) noexcept {
    const CancelDeferral deferral(HostCode::None);
    connectPortBody(instance, port, data);
}

// [main thread, host not running]
void activate(LV2_Handle instance) noexcept {
    try {
        if (Adapter* adapter = adapterOf(instance)) adapter->activate();
    } catch (...) {
    }
}

KVO_OUT_OF_LINE void runBody(LV2_Handle instance, uint32_t frames) noexcept {
    try {
        if (Adapter* adapter = adapterOf(instance)) adapter->run(frames);
    } catch (...) {
    }
}

// [audio thread] no allocation, no locks. A cancel of the thread waits until the run is done
// (host/cancel.h).
void run(LV2_Handle instance, uint32_t frames) noexcept {
    const CancelDeferral deferral(HostCode::None);
    runBody(instance, frames);
}

// Nothing to give back: the next activate starts afresh.
void deactivate(LV2_Handle) noexcept {}

// [main thread]
void cleanup(LV2_Handle instance) noexcept {
    try {
        delete adapterOf(instance);
    } catch (...) {
    }
}

// No extension interfaces: the options come with instantiate.
const void* extensionData(const char*) noexcept {
    return nullptr;
}

// Filled as the library loads, from the identity the effect defines: the host asks for the URIs
// before it makes any instance. In the variants' order.
const LV2_Descriptor kDescriptors[] = {
    {variantIds(Variant::Stereo).lv2Uri, &instantiate, &connectPort, &activate, &run, &deactivate,
     &cleanup, &extensionData},
    {variantIds(Variant::Mono).lv2Uri, &instantiate, &connectPort, &activate, &run, &deactivate,
     &cleanup, &extensionData},
};

Variant variantOf(const LV2_Descriptor* descriptor) noexcept {
    return descriptor == &kDescriptors[1] ? Variant::Mono : Variant::Stereo;
}

} // namespace
} // namespace kvo::lv2

// [host's loading thread] the library holds a plug-in per variant. Declared by the LV2 header
// without noexcept, so it is defined without it; it throws nothing.
extern "C" __attribute__((visibility("default"))) const LV2_Descriptor*
lv2_descriptor(uint32_t index) {
    return kvo::isVariant(static_cast<int32_t>(index)) ? &kvo::lv2::kDescriptors[index] : nullptr;
}
