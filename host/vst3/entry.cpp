// The module's entry and its factory: GetPluginFactory, and the ModuleEntry and ModuleExit that
// Linux hosts call after loading and before unloading. The factory lists a class per variant, each
// a component that is its own controller; nothing thrown inside reaches the host.
#include "host/identity.h"
#include "host/runtime.h"
#include "host/variant.h"
#include "host/vst3/adapter.h"
#include "host/vst3/text.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>

namespace kvo::vst3 {
namespace {

// Hosts find processor classes by this category. The generator of moduleinfo.json spells out this
// text and the SDK version below as literals of its own, so a change to either must be made there
// too.
constexpr const char* kCategory = "Audio Module Class";
constexpr const char* kSdkVersion = "VST 3.7.0";

// Cuts the text to capacity - 1 bytes and always terminates it. A null text is written as an empty
// one, since formatting a null pointer with %s is undefined.
void copyText(char* out, size_t capacity, const char* text) noexcept {
    std::snprintf(out, capacity, "%s", text ? text : "");
}

// Filled as the library loads: a namespace-scope record, since a guarded function-local static
// would take a glibc symbol newer than the oldest systems have.
const bridge::VersionText kVersion;

// One factory for the library's life: the counts are kept, but nothing is freed.
class Factory final : public api::IPluginFactory3 {
public:
    api::tresult queryInterface(const api::TUID iid, void** obj) noexcept override {
        if (!obj) return api::kInvalidArgument;
        *obj = nullptr;
        if (!iid) return api::kInvalidArgument;
        // One pointer answers for all four ids, because the later factory interfaces extend the
        // earlier ones.
        if (api::sameUid(iid, api::kFUnknownIid) || api::sameUid(iid, api::kIPluginFactoryIid) ||
            api::sameUid(iid, api::kIPluginFactory2Iid) ||
            api::sameUid(iid, api::kIPluginFactory3Iid)) {
            *obj = static_cast<api::IPluginFactory3*>(this);
            addRef();
            return api::kResultOk;
        }
        return api::kNoInterface;
    }
    uint32_t addRef() noexcept override {
        return references.fetch_add(1, std::memory_order_relaxed) + 1;
    }
    // Counts down but stops at zero: a plain subtraction on a surplus release would wrap to
    // 4294967295. A failed exchange reloads `count`, so the loop tests the current value again.
    // From 2 it returns 1, from 0 it returns 0. Relaxed order is enough, as no memory is freed on
    // the result.
    uint32_t release() noexcept override {
        uint32_t count = references.load(std::memory_order_relaxed);
        while (count > 0 &&
               !references.compare_exchange_weak(count, count - 1, std::memory_order_relaxed)) {
        }
        return count > 0 ? count - 1 : 0;
    }

    api::tresult getFactoryInfo(api::PFactoryInfo* info) noexcept override {
        if (!info) return api::kInvalidArgument;
        // Clears the fields not set below, so that the host reads zeros there and not its own
        // leftovers.
        std::memset(info, 0, sizeof *info);
        copyText(info->vendor, sizeof info->vendor, pluginIdentity().maker);
        copyText(info->url, sizeof info->url, pluginIdentity().homepage);
        info->flags = api::PFactoryInfo::kUnicode;
        return api::kResultOk;
    }
    int32_t countClasses() noexcept override { return variantCount(); }
    api::tresult getClassInfo(int32_t index, api::PClassInfo* info) noexcept override {
        if (!isVariant(index) || !info) return api::kInvalidArgument;
        // The class index is the variant's number, so isVariant must have passed before this cast.
        const VariantIds ids = variantIds(static_cast<Variant>(index));
        std::memset(info, 0, sizeof *info);
        // The id is 16 raw bytes without a terminator, hence memcpy and not copyText.
        std::memcpy(info->cid, ids.processorClassId, 16);
        info->cardinality = api::kManyInstances;
        copyText(info->category, sizeof info->category, kCategory);
        copyText(info->name, sizeof info->name, ids.name);
        return api::kResultOk;
    }
    api::tresult createInstance(api::FIDString cid, api::FIDString iid,
                                void** obj) noexcept override {
        if (!obj) return api::kInvalidArgument;
        *obj = nullptr;
        Variant variant = Variant::Stereo;
        // `cid` is typed as a string but points to a class id's raw bytes. An unknown class and a
        // missing interface id get the same answer, before anything is built.
        if (!variantOfClassId(cid, variant) || !iid) return api::kNoInterface;
        try {
            std::unique_ptr<Plugin> plugin(createVariant(variant));
            if (!plugin) return api::kOutOfMemory;
            auto* instance = new Instance(std::move(plugin));
            // A new instance starts with one reference. A granted interface makes it 2 and the
            // release below brings it back to 1, the host's; a refused one leaves 1, which the
            // release takes to 0.
            const api::tresult result =
                instance->queryInterface(reinterpret_cast<const uint8_t*>(iid), obj);
            // The host holds the one reference its interface took, or none.
            instance->release();
            return result;
        } catch (...) {
            // The method is noexcept, so an exception that got past here would end the host's
            // process. Whatever was thrown is reported as lack of memory.
            return api::kOutOfMemory;
        }
    }
    api::tresult getClassInfo2(int32_t index, api::PClassInfo2* info) noexcept override {
        if (!isVariant(index) || !info) return api::kInvalidArgument;
        const VariantIds ids = variantIds(static_cast<Variant>(index));
        std::memset(info, 0, sizeof *info);
        std::memcpy(info->cid, ids.processorClassId, 16);
        info->cardinality = api::kManyInstances;
        copyText(info->category, sizeof info->category, kCategory);
        copyText(info->name, sizeof info->name, ids.name);
        // No distributable flag: component and controller are one object, so a host must not split
        // them between processes or machines.
        info->classFlags = 0;
        copyText(info->subCategories, sizeof info->subCategories,
                 pluginIdentity().vst3.subcategories);
        copyText(info->vendor, sizeof info->vendor, pluginIdentity().maker);
        copyText(info->version, sizeof info->version, kVersion.text);
        copyText(info->sdkVersion, sizeof info->sdkVersion, kSdkVersion);
        return api::kResultOk;
    }
    api::tresult getClassInfoUnicode(int32_t index, api::PClassInfoW* info) noexcept override {
        if (!isVariant(index) || !info) return api::kInvalidArgument;
        const VariantIds ids = variantIds(static_cast<Variant>(index));
        std::memset(info, 0, sizeof *info);
        std::memcpy(info->cid, ids.processorClassId, 16);
        info->cardinality = api::kManyInstances;
        copyText(info->category, sizeof info->category, kCategory);
        // The capacity is in UTF-16 units. `sizeof` would give bytes, twice as many, and let a
        // long name run past the array.
        copyUtf16(info->name, 64, ids.name);
        info->classFlags = 0;
        copyText(info->subCategories, sizeof info->subCategories,
                 pluginIdentity().vst3.subcategories);
        copyUtf16(info->vendor, 64, pluginIdentity().maker);
        copyUtf16(info->version, 64, kVersion.text);
        copyUtf16(info->sdkVersion, 64, kSdkVersion);
        return api::kResultOk;
    }
    api::tresult setHostContext(api::FUnknown*) noexcept override { return api::kResultOk; }

private:
    // Starts at zero, unlike an instance's count, because GetPluginFactory takes a reference for
    // its caller.
    std::atomic<uint32_t> references{0};
};

Factory factory;

bridge::EntryCount entries;

} // namespace
} // namespace kvo::vst3

// C linkage keeps the names as hosts look them up, and default visibility keeps them exported when
// the rest of the library is built hidden.
#define TAVIMOR_VST3_EXPORT extern "C" __attribute__((visibility("default")))

// [host's loading thread]
TAVIMOR_VST3_EXPORT vst3::IPluginFactory* GetPluginFactory() noexcept {
    // The caller receives a reference of its own, which it gives back through release.
    kvo::vst3::factory.addRef();
    return &kvo::vst3::factory;
}

TAVIMOR_VST3_EXPORT bool ModuleEntry(void*) noexcept {
    kvo::vst3::entries.enter();
    return true;
}

TAVIMOR_VST3_EXPORT bool ModuleExit() noexcept {
    return kvo::vst3::entries.exit();
}
