// The entry, the factories and the host-facing free functions of an instance. Each free function
// finds the adapter through the plug-in record, forwards to one member and answers the neutral
// value when there is none; nothing thrown inside ever reaches the host.
#include "host/cancel.h"
#include "host/clap/adapter.h"
#include "host/identity.h"
#include "host/runtime.h"
#include "host/variant.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace kvo::clap {
namespace {

namespace api = ::clap;

// Rests on pluginData being either null or exactly an Adapter pointer, since the cast from void*
// checks nothing. A null record and a null pluginData both come out as null, which each caller
// turns into false, 0, an error code or no action.
Adapter* adapterOf(const api::Plugin* plugin) noexcept {
    return plugin ? static_cast<Adapter*>(plugin->pluginData) : nullptr;
}

// A null on either side means no match, so an id the host left null falls through every comparison
// and strcmp is never handed a null pointer.
bool sameText(const char* a, const char* b) noexcept {
    return a && b && std::strcmp(a, b) == 0;
}

// --- the descriptor, from the identity record. Filled as the library loads: namespace-scope
// records, since a guarded function-local static would take a glibc symbol newer than the oldest
// systems have.
struct Texts {
    bridge::VersionText version;
    // kProviderDescriptor points straight into this array, so it has to live as long as the
    // library. A longer id is cut to 159 characters and the terminator.
    char providerId[160];

    // Appends a fixed suffix to the plug-in's own id: an id of "a.b" gives "a.b.factory-programs".
    // presetFactoryCreate compares the host's request with this text.
    Texts() noexcept {
        std::snprintf(providerId, sizeof providerId, "%s.factory-programs",
                      pluginIdentity().clap.id);
    }
};
// Has to stay above kDescriptors and kProviderDescriptor. Objects at namespace scope in one file
// are initialised in the order they are defined, and both of those read from this one while they
// are being built.
const Texts kTexts;

// The record keeps bare pointers into the variant's ids, the identity record and kTexts. Those
// strings must therefore outlive the local ids and last as long as the descriptor does.
api::PluginDescriptor descriptorOf(Variant variant) noexcept {
    const VariantIds ids = variantIds(variant);
    return {api::kVersion,
            ids.clapId,
            ids.name,
            pluginIdentity().maker,
            "",
            "",
            "",
            kTexts.version.text,
            pluginIdentity().description,
            ids.clapFeatures};
}

// In the variants' order; the mono one's is listed only where the identity names it.
const api::PluginDescriptor kDescriptors[] = {descriptorOf(Variant::Stereo),
                                              descriptorOf(Variant::Mono)};

// The enumerator's value is the array index, so Stereo must be 0 and Mono 1. Changing the order of
// the enumeration or of kDescriptors alone would give an instance the other variant's descriptor.
const api::PluginDescriptor& descriptor(Variant variant) noexcept {
    return kDescriptors[static_cast<int32_t>(variant)];
}

// --- the plug-in record's functions
bool pluginInit(const api::Plugin* plugin) noexcept {
    Adapter* adapter = adapterOf(plugin);
    return adapter && adapter->init();
}

void pluginDestroy(const api::Plugin* plugin) noexcept {
    try {
        // The record is a member of the adapter, so the host's pointer is dead once this returns.
        // With no adapter the delete acts on null and does nothing.
        delete adapterOf(plugin);
    } catch (...) {
    }
}

bool pluginActivate(const api::Plugin* plugin, double sampleRate, uint32_t minFrames,
                    uint32_t maxFrames) noexcept {
    try {
        Adapter* adapter = adapterOf(plugin);
        return adapter && adapter->activate(sampleRate, minFrames, maxFrames);
    } catch (...) {
        return false;
    }
}

void pluginDeactivate(const api::Plugin* plugin) noexcept {
    if (Adapter* adapter = adapterOf(plugin)) adapter->deactivate();
}

// [audio thread] Each entry point on the audio thread holds off a cancel of its thread while its
// body runs (host/cancel.h).
KVO_OUT_OF_LINE bool startProcessingBody(const api::Plugin* plugin) noexcept {
    Adapter* adapter = adapterOf(plugin);
    return adapter && adapter->startProcessing();
}

bool pluginStartProcessing(const api::Plugin* plugin) noexcept {
    // Must be a named local: a bare temporary would be destroyed at the end of its own statement,
    // before the body runs. As it is, it is built first and destroyed after the body has returned,
    // so all of the body's work lies inside it. The stop, reset, process and flush functions
    // follow the same pattern.
    const CancelDeferral deferral;
    return startProcessingBody(plugin);
}

KVO_OUT_OF_LINE void stopProcessingBody(const api::Plugin* plugin) noexcept {
    if (Adapter* adapter = adapterOf(plugin)) adapter->stopProcessing();
}

void pluginStopProcessing(const api::Plugin* plugin) noexcept {
    const CancelDeferral deferral;
    stopProcessingBody(plugin);
}

KVO_OUT_OF_LINE void resetBody(const api::Plugin* plugin) noexcept {
    // The catch sits in the body, so an exception is already dealt with when control returns to
    // pluginReset and its deferral ends. With a void result, the host is not told of the failure.
    try {
        if (Adapter* adapter = adapterOf(plugin)) adapter->reset();
    } catch (...) {
    }
}

void pluginReset(const api::Plugin* plugin) noexcept {
    const CancelDeferral deferral;
    resetBody(plugin);
}

// [audio thread] no allocation, no locks; the adapter's process is the body.
int32_t pluginProcess(const api::Plugin* plugin, const api::Process* process) noexcept {
    const CancelDeferral deferral;
    Adapter* adapter = adapterOf(plugin);
    // Groups as (adapter && process) ? ... : ..., so a null on either side yields the error status
    // and the process record is only dereferenced when it exists.
    return adapter && process ? adapter->process(*process) : api::kProcessError;
}

void pluginOnMainThread(const api::Plugin* plugin) noexcept {
    if (Adapter* adapter = adapterOf(plugin)) adapter->onMainThread();
}

// --- clap.audio-ports: one port each way of the effect's channels, an in-place pair where both
// have as many
constexpr api::Id kInputPortId = 0;
constexpr api::Id kOutputPortId = 1;

uint32_t audioPortsCount(const api::Plugin* plugin, bool) noexcept {
    return adapterOf(plugin) ? 1 : 0;
}

bool audioPortsGet(const api::Plugin* plugin, uint32_t index, bool isInput,
                   api::AudioPortInfo* info) noexcept {
    Adapter* adapter = adapterOf(plugin);
    // Index 0 is the one valid index in either direction, in step with the count of 1 from
    // audioPortsCount. The record is left untouched when the call is refused.
    if (!adapter || index != 0 || !info) return false;
    const int32_t channels = isInput ? adapter->plugin->numInputs : adapter->plugin->numOutputs;
    // Clears the whole record first, so the bytes of the name after its terminator and anything
    // not assigned below read as zero rather than as what the host's memory held.
    std::memset(info, 0, sizeof *info);
    info->id = isInput ? kInputPortId : kOutputPortId;
    std::snprintf(info->name, sizeof info->name, "%s", isInput ? "Input" : "Output");
    info->flags = api::kAudioPortIsMain;
    info->channelCount = static_cast<uint32_t>(channels);
    // Only one and two channels have a named type. A port of six channels reports a count of 6 and
    // a null type.
    info->portType = channels == 2 ? api::kPortStereo : channels == 1 ? api::kPortMono : nullptr;
    // A pair shares its buffers, so only ports of as many channels.
    const bool paired = adapter->plugin->numInputs == adapter->plugin->numOutputs;
    // Each port names the opposite one. With 2 in and 2 out, the input (id 0) gives 1 and the
    // output (id 1) gives 0; with 1 in and 2 out, both give the invalid id and the host has to use
    // separate buffers.
    info->inPlacePair = !paired ? api::kInvalidId : isInput ? kOutputPortId : kInputPortId;
    return true;
}

// Filled by position, like the tables further down, so the order must follow the members of the
// interface's struct. One table serves every instance, because the functions find theirs through
// the plugin argument.
const api::PluginAudioPorts kAudioPorts = {&audioPortsCount, &audioPortsGet};

// --- clap.params
uint32_t paramsCount(const api::Plugin* plugin) noexcept {
    Adapter* adapter = adapterOf(plugin);
    return adapter ? adapter->paramCount() : 0;
}

bool paramsGetInfo(const api::Plugin* plugin, uint32_t index, api::ParamInfo* info) noexcept {
    try {
        Adapter* adapter = adapterOf(plugin);
        // The order of the tests matters: info is checked before it is turned into a reference.
        // The other functions that write through a host pointer do the same.
        return adapter && info && adapter->paramInfo(index, *info);
    } catch (...) {
        return false;
    }
}

bool paramsGetValue(const api::Plugin* plugin, api::Id id, double* value) noexcept {
    Adapter* adapter = adapterOf(plugin);
    return adapter && value && adapter->paramValue(id, *value);
}

bool paramsValueToText(const api::Plugin* plugin, api::Id id, double value, char* buffer,
                       uint32_t capacity) noexcept {
    try {
        Adapter* adapter = adapterOf(plugin);
        return adapter && adapter->valueToText(id, value, buffer, capacity);
    } catch (...) {
        return false;
    }
}

bool paramsTextToValue(const api::Plugin* plugin, api::Id id, const char* text,
                       double* value) noexcept {
    try {
        Adapter* adapter = adapterOf(plugin);
        return adapter && value && adapter->textToValue(id, text, *value);
    } catch (...) {
        return false;
    }
}

KVO_OUT_OF_LINE void flushBody(const api::Plugin* plugin, const api::InputEvents* in,
                               const api::OutputEvents* out) noexcept {
    try {
        if (Adapter* adapter = adapterOf(plugin)) adapter->flush(in, out);
    } catch (...) {
    }
}

// [active ? audio thread : main thread]
void paramsFlush(const api::Plugin* plugin, const api::InputEvents* in,
                 const api::OutputEvents* out) noexcept {
    // Taken on whichever thread the flush arrives, since nothing here asks whether the plug-in is
    // active.
    const CancelDeferral deferral;
    flushBody(plugin, in, out);
}

const api::PluginParams kParams = {&paramsCount,       &paramsGetInfo,     &paramsGetValue,
                                   &paramsValueToText, &paramsTextToValue, &paramsFlush};

// --- clap.state
bool stateSave(const api::Plugin* plugin, const api::OStream* stream) noexcept {
    try {
        Adapter* adapter = adapterOf(plugin);
        // A missing adapter, a null stream, a failure in the member and an exception all come back
        // as the same false.
        return adapter && stream && adapter->saveState(*stream);
    } catch (...) {
        return false;
    }
}

bool stateLoad(const api::Plugin* plugin, const api::IStream* stream) noexcept {
    try {
        Adapter* adapter = adapterOf(plugin);
        return adapter && stream && adapter->loadState(*stream);
    } catch (...) {
        return false;
    }
}

const api::PluginState kState = {&stateSave, &stateLoad};

// --- clap.latency, clap.tail, clap.render
uint32_t latencyGet(const api::Plugin* plugin) noexcept {
    Adapter* adapter = adapterOf(plugin);
    const int32_t frames = adapter ? adapter->plugin->initialDelay : 0;
    // A negative delay is reported as 0. Cast directly, -1 would become 4294967295 frames of
    // latency.
    return frames > 0 ? static_cast<uint32_t>(frames) : 0;
}
const api::PluginLatency kLatency = {&latencyGet};

uint32_t tailGet(const api::Plugin* plugin) noexcept {
    Adapter* adapter = adapterOf(plugin);
    // Worked out afresh on each call from the rate the plug-in holds at that moment, so no stored
    // value has to be kept in step when the rate changes.
    return adapter ? bridge::tailFrames(*adapter->plugin, adapter->plugin->sampleRate) : 0;
}
const api::PluginTail kTail = {&tailGet};

bool renderHasHardRealtimeRequirement(const api::Plugin*) noexcept {
    return false;
}
// Realtime and offline sound the same: nothing to change.
bool renderSet(const api::Plugin* plugin, int32_t mode) noexcept {
    // Only checks that the mode is one of the two known ones and stores nothing. An unknown mode
    // or a missing adapter gives false.
    return adapterOf(plugin) && (mode == api::kRenderRealtime || mode == api::kRenderOffline);
}
const api::PluginRender kRender = {&renderHasHardRealtimeRequirement, &renderSet};

// --- clap.preset-load
bool presetLoadFromLocation(const api::Plugin* plugin, uint32_t kind, const char* location,
                            const char* loadKey) noexcept {
    try {
        Adapter* adapter = adapterOf(plugin);
        // The arguments are passed on unexamined. For the factory programs they are what the
        // discovery provider announces: the plug-in location kind, a null location and the
        // program's index in decimal as the key.
        return adapter && adapter->loadPreset(kind, location, loadKey);
    } catch (...) {
        return false;
    }
}
const api::PluginPresetLoad kPresetLoad = {&presetLoadFromLocation};

const void* pluginGetExtension(const api::Plugin* plugin, const char* id) noexcept {
    if (!adapterOf(plugin) || !id) return nullptr;
    // The tables are constants with static lifetime, so the pointer handed out does not depend on
    // this instance staying alive.
    if (sameText(id, api::kExtAudioPorts)) return &kAudioPorts;
    if (sameText(id, api::kExtParams)) return &kParams;
    if (sameText(id, api::kExtState)) return &kState;
    if (sameText(id, api::kExtLatency)) return &kLatency;
    if (sameText(id, api::kExtTail)) return &kTail;
    if (sameText(id, api::kExtRender)) return &kRender;
    // Three ids lead to one table, so a host that asks under any of them gets the same function.
    if (sameText(id, api::kExtPresetLoad) || sameText(id, api::kExtPresetLoadCompat) ||
        sameText(id, api::kExtPresetLoadDraft))
        return &kPresetLoad;
    // Everything not matched above ends here, so an extension added to this file has to be tested
    // before this line.
    return guiExtension(id);
}

// --- the plug-in factory
uint32_t factoryCount(const api::PluginFactory*) noexcept {
    return static_cast<uint32_t>(variantCount());
}

const api::PluginDescriptor* factoryDescriptor(const api::PluginFactory*, uint32_t index) noexcept {
    // The limit is the number of variants listed, not the length of the array. With one variant
    // listed, index 1 gives null even though kDescriptors has a second entry.
    return index < static_cast<uint32_t>(variantCount()) ? &kDescriptors[index] : nullptr;
}

// Hosts of any 1.x load a plug-in of any 1.x.
bool compatible(const api::Version& version) noexcept {
    // Only the major number counts: 1.0 and 1.2 both pass, 0.9 does not.
    return version.major >= 1;
}

const api::Plugin* factoryCreate(const api::PluginFactory*, const api::Host* host,
                                 const char* pluginId) noexcept {
    try {
        Variant variant = Variant::Stereo;
        // Tested from left to right, so the host is known to exist before its version is read. The
        // lookup comes last and receives variant by reference. Nothing is allocated yet, so a
        // refusal leaves nothing to release.
        if (!host || !compatible(host->clapVersion) || !variantOfClapId(pluginId, variant))
            return nullptr;
        // Owned here until it is moved into the adapter, so an exception on the way frees it and
        // the host gets null.
        std::unique_ptr<Plugin> plugin(createVariant(variant));
        if (!plugin) return nullptr;
        auto* adapter = new Adapter(std::move(plugin), host, &descriptor(variant));
        // Only the function pointers are set below. The other fields, pluginData among them, stay
        // as the Adapter constructor left them, and adapterOf depends on that one.
        api::Plugin& record = adapter->record;
        record.init = &pluginInit;
        record.destroy = &pluginDestroy;
        record.activate = &pluginActivate;
        record.deactivate = &pluginDeactivate;
        record.startProcessing = &pluginStartProcessing;
        record.stopProcessing = &pluginStopProcessing;
        record.reset = &pluginReset;
        record.process = &pluginProcess;
        record.getExtension = &pluginGetExtension;
        record.onMainThread = &pluginOnMainThread;
        // From here the host holds the only handle to the adapter, and pluginDestroy is what frees
        // it.
        return &record;
    } catch (...) {
        return nullptr;
    }
}

const api::PluginFactory kPluginFactory = {&factoryCount, &factoryDescriptor, &factoryCreate};

// --- the preset-discovery factory: one provider, the factory programs inside the plug-in
const api::PresetDiscoveryProviderDescriptor kProviderDescriptor = {
    api::kVersion, kTexts.providerId, "Factory programs", pluginIdentity().maker};

const api::PresetDiscoveryProviderDescriptor& providerDescriptor() noexcept {
    return kProviderDescriptor;
}

// Joins the record the host sees to the indexer it came with. The record's providerData points
// back at the whole object, which is how the callbacks find it. The indexer is borrowed:
// destroying the provider leaves it alone.
struct Provider {
    api::PresetDiscoveryProvider record{};
    const api::PresetDiscoveryIndexer* indexer = nullptr;
};

Provider* providerOf(const api::PresetDiscoveryProvider* provider) noexcept {
    return provider ? static_cast<Provider*>(provider->providerData) : nullptr;
}

bool providerInit(const api::PresetDiscoveryProvider* record) noexcept {
    Provider* provider = providerOf(record);
    // The host's callback is tested as well as the pointers leading to it, so an indexer that
    // lacks it makes init fail instead of calling through null.
    if (!provider || !provider->indexer || !provider->indexer->declareLocation) return false;
    const api::PresetDiscoveryLocation location = {api::kPresetIsFactoryContent, "Factory programs",
                                                   api::kPresetLocationPlugin, nullptr};
    return provider->indexer->declareLocation(provider->indexer, &location);
}

void providerDestroy(const api::PresetDiscoveryProvider* record) noexcept {
    delete providerOf(record);
}

bool providerGetMetadata(const api::PresetDiscoveryProvider* record, uint32_t kind,
                         const char* location,
                         const api::PresetDiscoveryMetadataReceiver* receiver) noexcept {
    try {
        if (!providerOf(record) || !receiver || !receiver->beginPreset) return false;
        // Accepts only the location that providerInit declares, the plug-in kind with a null path.
        // The two must be changed together.
        if (kind != api::kPresetLocationPlugin || location != nullptr) return false;
        // A whole plug-in is created just to read its program names and is released on return, so
        // the listing needs no running instance.
        const std::unique_ptr<Plugin> plugin(createPlugin());
        if (!plugin) return false;
        // Both variants load every program.
        const api::UniversalPluginId ids[] = {{"clap", variantIds(Variant::Stereo).clapId},
                                              {"clap", variantIds(Variant::Mono).clapId}};
        for (int32_t i = 0; i < plugin->programCount(); ++i) {
            // The key is the zero-based index as text: three programs give "0", "1" and "2".
            // Reordering the programs would make keys a host has saved point at different ones.
            const std::string key = std::to_string(i);
            // A receiver that answers false ends the listing early, but the call still returns
            // true. This callback is required, while the ones below are skipped when null.
            if (!receiver->beginPreset(
                    receiver, plugin->programs[static_cast<size_t>(i)].name.c_str(), key.c_str()))
                break;
            if (receiver->addPluginId) {
                // Bounded by the variants listed, so the mono id, though always put in ids, is
                // only announced where that variant is offered.
                for (int32_t v = 0; v < variantCount(); ++v)
                    receiver->addPluginId(receiver, &ids[v]);
            }
            if (receiver->setFlags) receiver->setFlags(receiver, api::kPresetIsFactoryContent);
            if (receiver->addCreator) receiver->addCreator(receiver, pluginIdentity().maker);
        }
        return true;
    } catch (...) {
        return false;
    }
}

const void* providerGetExtension(const api::PresetDiscoveryProvider*, const char*) noexcept {
    return nullptr;
}

uint32_t presetFactoryCount(const api::PresetDiscoveryFactory*) noexcept {
    return 1;
}

const api::PresetDiscoveryProviderDescriptor*
presetFactoryDescriptor(const api::PresetDiscoveryFactory*, uint32_t index) noexcept {
    return index == 0 ? &providerDescriptor() : nullptr;
}

const api::PresetDiscoveryProvider* presetFactoryCreate(const api::PresetDiscoveryFactory*,
                                                        const api::PresetDiscoveryIndexer* indexer,
                                                        const char* id) noexcept {
    try {
        // Only the one provider's id is accepted. A null id fails here too, through sameText.
        if (!indexer || !sameText(id, providerDescriptor().id)) return nullptr;
        auto* provider = new Provider;
        provider->indexer = indexer;
        api::PresetDiscoveryProvider& record = provider->record;
        record.desc = &providerDescriptor();
        // Without this link providerOf would return null, init and getMetadata would fail, and
        // providerDestroy would free nothing.
        record.providerData = provider;
        record.init = &providerInit;
        record.destroy = &providerDestroy;
        record.getMetadata = &providerGetMetadata;
        record.getExtension = &providerGetExtension;
        return &record;
    } catch (...) {
        return nullptr;
    }
}

const api::PresetDiscoveryFactory kPresetFactory = {&presetFactoryCount, &presetFactoryDescriptor,
                                                    &presetFactoryCreate};

// --- the entry
bridge::EntryCount entries;

bool entryInit(const char*) noexcept {
    // The path argument is ignored. Each init is counted here and each deinit in entryDeinit, so
    // the host has to keep the two paired.
    entries.enter();
    return true;
}

void entryDeinit() noexcept {
    entries.exit();
}

const void* entryGetFactory(const char* id) noexcept {
    // No factory is given out unless the count says the library is entered, so init has to come
    // first.
    if (!entries.entered()) return nullptr;
    if (sameText(id, api::kPluginFactoryId)) return &kPluginFactory;
    if (sameText(id, api::kPresetDiscoveryFactoryId) ||
        sameText(id, api::kPresetDiscoveryFactoryIdCompat))
        return &kPresetFactory;
    return nullptr;
}

} // namespace
} // namespace kvo::clap

// [host's loading thread] the library's one symbol: read, never called.
extern "C" __attribute__((visibility("default"))) const clap::PluginEntry clap_entry = {
    clap::kVersion, &kvo::clap::entryInit, &kvo::clap::entryDeinit, &kvo::clap::entryGetFactory};
