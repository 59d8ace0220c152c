// kvo::Variant: the plug-ins one library offers. The mono one is the effect made with one input
// where it has two: the core's channel counts drive every adapter's ports, buses and channel
// arrays, and the effect hears the one channel on both sides.
#pragma once

#include "host/identity.h"
#include "host/plugin.h"

#include <cstdint>
#include <cstring>

namespace kvo {

enum class Variant : int32_t { Stereo = 0, Mono = 1 };

// A variant's ids, from the identity record.
struct VariantIds {
    Variant variant;
    const char* name;
    const char* label;
    const char* lv2Uri;
    const char* presetUriPrefix;
    const char* clapId;
    const char* const* clapFeatures;
    const uint8_t* processorClassId; // 16 bytes
    const uint8_t* controllerClassId;
};

// Computed at each call, never kept: the adapters' records read it as the library loads, in no
// set order. [any thread]
inline VariantIds variantIds(Variant variant) noexcept {
    const Identity& id = pluginIdentity();
    if (variant == Variant::Mono) {
        return {variant,
                id.mono.name,
                id.mono.label,
                id.mono.lv2Uri,
                id.mono.presetUriPrefix,
                id.mono.clapId,
                id.mono.clapFeatures,
                id.mono.processorClassId,
                id.mono.controllerClassId};
    }
    return {variant,
            id.name,
            id.label,
            id.lv2.uri,
            id.lv2.presetUriPrefix,
            id.clap.id,
            id.clap.features,
            id.vst3.processorClassId,
            id.vst3.controllerClassId};
}

// The stereo plug-in first, then the mono one where the identity names it. [any thread]
inline int32_t variantCount() noexcept {
    return pluginIdentity().mono.name != nullptr ? 2 : 1;
}
inline bool isVariant(int32_t index) noexcept {
    return index >= 0 && index < variantCount();
}

// The variant a format's id names, or false.
bool variantOfClapId(const char* id, Variant& variant) noexcept;
bool variantOfClassId(const void* classId, Variant& variant) noexcept;

// createPlugin, with one input for the mono variant where the effect has two. [main thread]
Plugin* createVariant(Variant variant);

} // namespace kvo
