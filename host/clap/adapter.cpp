// The CLAP adapter's members: life, block and timed changes, parameters, state and presets.
#include "host/clap/adapter.h"

#include <cmath>
#include <cstring>

namespace kvo::clap {
namespace {

namespace api = ::clap;

// Hosts hand events over by header; one whose size is less than its type's record is passed over.
template <typename Event> const Event* eventAs(const api::EventHeader& header) noexcept {
    return header.size >= sizeof(Event) ? reinterpret_cast<const Event*>(&header) : nullptr;
}

// All of a transport but its positions, which move from block to block while the rest stays.
// CLAP counts its beats in quarter notes.
Transport steadyPartOf(const api::EventTransport& time) noexcept {
    const uint32_t flags = time.flags;
    Transport transport = bridge::steadyTransport(
        flags & api::kTransportIsPlaying, flags & api::kTransportIsRecording,
        flags & api::kTransportIsLoopActive, flags & api::kTransportHasTempo, time.tempo,
        flags & api::kTransportHasTimeSignature, time.timeSigNumerator, time.timeSigDenominator);
    transport.ppqValid = (flags & api::kTransportHasBeatsTimeline) != 0;
    if (transport.ppqValid) {
        transport.cycleStart = static_cast<double>(time.loopStartBeats) / api::kBeatTimeFactor;
        transport.cycleEnd = static_cast<double>(time.loopEndBeats) / api::kBeatTimeFactor;
    }
    return transport;
}

// The positions onto a steady part made of the same record, whose positions are still 0.
[[gnu::always_inline]] inline void addPositions(const api::EventTransport& time, double sampleRate,
                                                Transport& transport) noexcept {
    if (transport.ppqValid) {
        transport.ppqPosition = static_cast<double>(time.songPosBeats) / api::kBeatTimeFactor;
        transport.barStartPosition = static_cast<double>(time.barStart) / api::kBeatTimeFactor;
    }
    if (time.flags & api::kTransportHasSecondsTimeline) {
        transport.samplePosition =
            static_cast<double>(time.songPosSeconds) / api::kSecTimeFactor * sampleRate;
    }
}

Transport transportOf(const api::EventTransport& time, double sampleRate) noexcept {
    Transport transport = steadyPartOf(time);
    addPositions(time, sampleRate, transport);
    return transport;
}

// What stays put of a transport while the host plays on.
[[gnu::always_inline]] inline bridge::SteadyKey
steadyKeyOf(const api::EventTransport& time) noexcept {
    uint32_t signature; // numerator and denominator side by side
    std::memcpy(&signature, &time.timeSigNumerator, sizeof signature);
    return {{uint64_t{time.flags} | uint64_t{signature} << 32, bridge::bitsOf(time.tempo),
             static_cast<uint64_t>(time.loopStartBeats), static_cast<uint64_t>(time.loopEndBeats)}};
}

} // namespace

Adapter::Adapter(std::unique_ptr<Plugin> created, const api::Host* host,
                 const api::PluginDescriptor* descriptor)
    : plugin(std::move(created)), host(host), session(*plugin) {
    record.desc = descriptor;
    record.pluginData = this;
    const api::EventTransport zeros{};
    session.steady.start(steadyKeyOf(zeros), [&] { return steadyPartOf(zeros); });
}

Adapter::~Adapter() {
    gui.reset();
    if (plugin) plugin->notifier = nullptr;
}

bool Adapter::init() noexcept {
    if (host && host->getExtension) {
        hostParams = static_cast<const api::HostParams*>(host->getExtension(host, api::kExtParams));
        for (const char* id :
             {api::kExtPresetLoad, api::kExtPresetLoadCompat, api::kExtPresetLoadDraft}) {
            if (!hostPresetLoad)
                hostPresetLoad =
                    static_cast<const api::HostPresetLoad*>(host->getExtension(host, id));
        }
    }
    plugin->notifier = this;
    return true;
}

bool Adapter::activate(double sampleRate, uint32_t, uint32_t maxFramesCount) {
    if (active || maxFramesCount < 1 || maxFramesCount > static_cast<uint32_t>(INT32_MAX))
        return false;
    if (!plugin->setSampleRate(sampleRate)) return false;
    plugin->setBlockSize(static_cast<int32_t>(maxFramesCount));
    plugin->activate();
    // Longer blocks than the host promised still run, in pieces the effect was prepared for.
    session.block.maxPiece = static_cast<int32_t>(maxFramesCount);
    active = true;
    return true;
}

void Adapter::deactivate() noexcept {
    active = processing = false;
}

void Adapter::onMainThread() noexcept {
    if (session.notice.take() && hostParams && hostParams->rescan)
        hostParams->rescan(host, api::kParamRescanValues | api::kParamRescanText);
}

bool Adapter::startProcessing() noexcept {
    processing = active;
    return active;
}

void Adapter::stopProcessing() noexcept {
    processing = false;
}

// The host's own reset: nothing that came before is heard again, and modulation ends.
void Adapter::reset() {
    if (!active) return;
    plugin->clearModulation();
    plugin->reset();
}

bridge::Entry Adapter::entryOf(api::Id id) const noexcept {
    if (id < static_cast<uint32_t>(plugin->parameterCount())) return bridge::Entry::Parameter;
    return id == kBypassId ? bridge::Entry::Bypass : bridge::Entry::None;
}

void Adapter::takeEvent(const api::EventHeader& event, bool toBlock) {
    if (event.spaceId != api::kCoreEventSpace) return;
    const auto frame = static_cast<int32_t>(event.time > INT32_MAX ? INT32_MAX : event.time);
    ParameterChange change{toBlock ? frame : 0, 0, 0.0f};
    switch (event.type) {
    case api::kEventParamValue: {
        const auto* value = eventAs<api::EventParamValue>(event);
        if (!value || !std::isfinite(value->value)) return;
        const bridge::Entry entry = entryOf(value->paramId);
        if (entry == bridge::Entry::Bypass) {
            change.index = kBypassIndex;
            change.normalized = value->value >= 0.5 ? 1.0f : 0.0f;
        } else if (entry == bridge::Entry::Parameter) {
            change.index = static_cast<int32_t>(value->paramId);
            change.normalized =
                toNormalized(plugin->params[value->paramId], static_cast<float>(value->value));
            if (std::isnan(change.normalized)) return;
        } else {
            return;
        }
        break;
    }
    case api::kEventParamMod: {
        const auto* mod = eventAs<api::EventParamMod>(event);
        if (!mod || !std::isfinite(mod->amount)) return;
        if (entryOf(mod->paramId) != bridge::Entry::Parameter) return;
        if (plugin->params[mod->paramId].kind != ParameterKind::Float) return;
        change.index = static_cast<int32_t>(mod->paramId);
        change.normalized = static_cast<float>(mod->amount);
        if (!std::isfinite(change.normalized)) return;
        change.kind = ChangeKind::Modulation;
        break;
    }
    case api::kEventTransport: {
        // The block has one transport, at its first frame: a later one waits for the next block.
        const auto* time = eventAs<api::EventTransport>(event);
        if (time && toBlock && event.time == 0)
            session.block.transport = transportOf(*time, plugin->sampleRate);
        return;
    }
    default:
        return;
    }
    if (toBlock)
        session.changes.add(change);
    else
        bridge::applyNow(*plugin, change);
}

// [audio thread] no allocation, no locks. Out of line: a block without events keeps no registers
// for the walk.
[[gnu::noinline]] void Adapter::takeEvents(const api::InputEvents& in, uint32_t size) noexcept {
    for (uint32_t i = 0; i < size; ++i) {
        const api::EventHeader* event = in.get(&in, i);
        // Nothing a block takes throws.
        if (event) takeEvent(*event, true);
    }
}

// [audio thread] no allocation, no locks. Hosts tend to send the same transport but for its
// positions, and no events at all: a block then converts three positions and asks the list its
// size, and sets no field of the block the last one left as this one needs it.
int32_t Adapter::process(const api::Process& process) noexcept try {
    if (!active) return api::kProcessError;
    const uint32_t frames = process.framesCount;
    if (frames == 0) return api::kProcessContinue;

    Block& block = session.block;
    const api::AudioBuffer* in = process.audioInputs;
    const api::AudioBuffer* out = process.audioOutputs;
    block.inputs = in && process.audioInputsCount > 0
                       ? session.inputsOf(in->data32, static_cast<int32_t>(in->channelCount))
                       : nullptr;
    block.outputs = out && process.audioOutputsCount > 0
                        ? session.outputsOf(out->data32, static_cast<int32_t>(out->channelCount))
                        : nullptr;
    block.frames = static_cast<int32_t>(frames > INT32_MAX ? INT32_MAX : frames);
    if (const api::EventTransport* time = process.transport) {
        block.transport =
            session.steady.of(steadyKeyOf(*time), [time] { return steadyPartOf(*time); });
        addPositions(*time, plugin->sampleRate, block.transport);
    } else {
        block.transport = Transport{};
    }

    session.changes.clear();
    const api::InputEvents* events = process.inEvents;
    if (events && events->size && events->get) {
        const uint32_t size = events->size(events);
        if (size > 0) takeEvents(*events, size);
    }
    session.run();
    edits.drain(process.outEvents);
    if (block.outputs) process.audioOutputs[0].constantMask = 0;
    return api::kProcessContinue;
} catch (...) {
    return api::kProcessError;
}

uint32_t Adapter::paramCount() const noexcept {
    return static_cast<uint32_t>(plugin->parameterCount()) + 1;
}

bool Adapter::paramInfo(uint32_t index, api::ParamInfo& info) const {
    std::memset(&info, 0, sizeof info);
    const auto count = static_cast<uint32_t>(plugin->parameterCount());
    if (index > count) return false;
    info.id = index == count ? kBypassId : index;
    const bridge::Entry entry = entryOf(info.id);
    const bridge::EntryInfo e = bridge::entryInfo(*plugin, entry, static_cast<int32_t>(index));
    info.flags = e.automatable ? uint32_t{api::kParamIsAutomatable} : 0u;
    if (entry == bridge::Entry::Bypass)
        info.flags |= api::kParamIsBypass;
    else if (e.steps == 0)
        info.flags |= api::kParamIsModulatable;
    if (e.steps > 0) info.flags |= api::kParamIsStepped;
    if (entry == bridge::Entry::Parameter && e.steps > 0 &&
        plugin->params[index].kind != ParameterKind::Int)
        info.flags |= api::kParamIsEnum;
    bridge::copyText(info.name, sizeof info.name, e.name);
    info.minValue = e.min;
    info.maxValue = e.max;
    info.defaultValue = e.defaultValue;
    return true;
}

bool Adapter::paramValue(api::Id id, double& value) const noexcept {
    const bridge::Entry entry = entryOf(id);
    if (entry == bridge::Entry::None) return false;
    value = bridge::entryValue(*plugin, entry, static_cast<int32_t>(id), 0);
    return true;
}

bool Adapter::valueToText(api::Id id, double value, char* buffer, uint32_t capacity) {
    const bridge::Entry entry = entryOf(id);
    if (!buffer || capacity == 0 || !std::isfinite(value) || entry == bridge::Entry::None)
        return false;
    const auto index = static_cast<int32_t>(id);
    std::string text = bridge::entryText(*plugin, entry, index, value);
    if (entry == bridge::Entry::Parameter && !plugin->params[id].unit.empty())
        text += " " + plugin->params[id].unit;
    bridge::copyText(buffer, capacity, text);
    return true;
}

bool Adapter::textToValue(api::Id id, const char* text, double& value) {
    return bridge::entryParse(*plugin, entryOf(id), static_cast<int32_t>(id), text, value);
}

void Adapter::flush(const api::InputEvents* in, const api::OutputEvents* out) {
    edits.drain(out);
    if (!in || !in->size || !in->get) return;
    const uint32_t size = in->size(in);
    for (uint32_t i = 0; i < size; ++i) {
        const api::EventHeader* event = in->get(in, i);
        if (event) takeEvent(*event, false);
    }
}

bool Adapter::saveState(const api::OStream& stream) {
    return stream.write && session.save([&stream](const uint8_t* data, size_t size) {
        return stream.write(&stream, data, size);
    });
}

// The host set it: it hears of the values later, from its callback (bridge::Notice).
bool Adapter::loadState(const api::IStream& stream) {
    const bool loaded = stream.read && session.load([&stream](uint8_t* piece, size_t size, bool&) {
        return stream.read(&stream, piece, size);
    });
    if (loaded) displayChanged();
    return loaded;
}

bool Adapter::loadPreset(uint32_t locationKind, const char* location, const char* loadKey) {
    const int32_t program = locationKind == api::kPresetLocationPlugin && location == nullptr
                                ? bridge::programOfKey(*plugin, loadKey)
                                : -1;
    if (program < 0) {
        if (hostPresetLoad && hostPresetLoad->onError)
            hostPresetLoad->onError(host, locationKind, location, loadKey, 0,
                                    "no such factory program");
        return false;
    }
    // What a VST 2.4 program change does: crossfaded when the effect is sounding.
    plugin->applyProgram(program);
    if (hostPresetLoad && hostPresetLoad->loaded)
        hostPresetLoad->loaded(host, locationKind, location, loadKey);
    return true;
}

// Each change also reaches the host through the rescan displayChanged asks for.
void Adapter::parameterAutomated(int32_t, float) noexcept {}

// [any thread] The host's own callback tells it, from its main thread.
void Adapter::displayChanged() noexcept {
    session.notice.raise();
    if (host && host->requestCallback) host->requestCallback(host);
}

} // namespace kvo::clap
