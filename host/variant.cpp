/*
 * Finds the variant a host's id belongs to by trying each variant's ids in turn, and creates the
 * plug-in for a variant.
 */
#include "host/variant.h"

namespace kvo {

bool variantOfClapId(const char* id, Variant& variant) noexcept {
    if (!id) return false;
    for (int32_t i = 0; i < variantCount(); ++i) {
        const VariantIds ids = variantIds(static_cast<Variant>(i));
        if (std::strcmp(id, ids.clapId) == 0) {
            variant = ids.variant;
            return true;
        }
    }
    return false;
}

// Compares 16 raw bytes, so classId must point to that many; without a match, variant keeps the
// caller's value.
bool variantOfClassId(const void* classId, Variant& variant) noexcept {
    if (!classId) return false;
    for (int32_t i = 0; i < variantCount(); ++i) {
        const VariantIds ids = variantIds(static_cast<Variant>(i));
        if (std::memcmp(classId, ids.processorClassId, 16) == 0) {
            variant = ids.variant;
            return true;
        }
    }
    return false;
}

Plugin* createVariant(Variant variant) {
    Plugin* plugin = createPlugin();
    // Mono narrows only a two-input effect, from 2 to 1; other input counts stay, and a null
    // plugin is returned as it is.
    if (plugin && variant == Variant::Mono && plugin->numInputs == 2) plugin->numInputs = 1;
    return plugin;
}

} // namespace kvo
