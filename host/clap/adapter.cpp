// The CLAP adapter's members: the instance's life, the block with its timed changes, the
// parameters, the state and the presets.
#include "host/clap/adapter.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kvo::clap {
namespace {

namespace api = ::clap;

// Copies as much of `text` as fits, always terminated.
void copyText(char* buffer, size_t capacity, const std::string& text) noexcept {
    if (capacity == 0) return;
    const size_t n = text.size() < capacity - 1 ? text.size() : capacity - 1;
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

// Hosts hand events over by header; one whose size is less than its type's record is passed over.
template <typename Event> const Event* eventAs(const api::EventHeader& header) noexcept {
    return header.size >= sizeof(Event) ? reinterpret_cast<const Event*>(&header) : nullptr;
}

// All of a transport but its positions, which move from block to block while the rest stays.
Transport steadyPartOf(const api::EventTransport& time) noexcept {
    const uint32_t flags = time.flags;
    Transport transport;
    transport.hasTimeInfo = true;
    transport.isPlaying = (flags & api::kTransportIsPlaying) != 0;
    transport.isRecording = (flags & api::kTransportIsRecording) != 0;
    transport.isCycleActive = (flags & api::kTransportIsLoopActive) != 0;
    // A tempo the modules could not run at reads as none.
    transport.tempoValid =
        (flags & api::kTransportHasTempo) != 0 && std::isfinite(time.tempo) && time.tempo > 0.0;
    if (transport.tempoValid) transport.tempo = time.tempo;
    transport.ppqValid = (flags & api::kTransportHasBeatsTimeline) != 0;
    if (transport.ppqValid) {
        transport.cycleStart = static_cast<double>(time.loopStartBeats) / api::kBeatTimeFactor;
        transport.cycleEnd = static_cast<double>(time.loopEndBeats) / api::kBeatTimeFactor;
    }
    if ((flags & api::kTransportHasTimeSignature) && time.timeSigNumerator > 0 &&
        time.timeSigDenominator > 0) {
        transport.timeSigNumerator = time.timeSigNumerator;
        transport.timeSigDenominator = time.timeSigDenominator;
    }
    // CLAP counts its beats in quarter notes.
    transport.beatIsQuarter = true;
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

uint64_t bitsOf(double value) noexcept {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

bool isModulatable(const Parameter& p) noexcept {
    return p.kind == ParameterKind::Float;
}

} // namespace

Adapter::Adapter(std::unique_ptr<Plugin> created, const api::Host* host,
                 const api::PluginDescriptor* descriptor)
    : plugin(std::move(created)), host(host) {
    record.desc = descriptor;
    record.pluginData = this;
    changes.resize(kMaxChanges);
    stateChunk.reserve(4096);
    // As a record of zeros makes it: a first block that matches those fields hears its own.
    steady.transport = steadyPartOf(api::EventTransport{});
}

Adapter::~Adapter() {
    if (plugin) plugin->notifier = nullptr;
}

bool Adapter::init() noexcept {
    if (host && host->getExtension) {
        hostParams = static_cast<const api::HostParams*>(host->getExtension(host, api::kExtParams));
        hostPresetLoad =
            static_cast<const api::HostPresetLoad*>(host->getExtension(host, api::kExtPresetLoad));
        if (!hostPresetLoad) {
            hostPresetLoad = static_cast<const api::HostPresetLoad*>(
                host->getExtension(host, api::kExtPresetLoadCompat));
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
    maxFrames = maxFramesCount;
    // Longer blocks than the host promised still run, in pieces the effect was prepared for.
    block.maxPiece = static_cast<int32_t>(maxFramesCount);
    active = true;
    return true;
}

void Adapter::deactivate() noexcept {
    active = false;
    processing = false;
}

bool Adapter::startProcessing() noexcept {
    if (!active) return false;
    processing = true;
    return true;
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

void Adapter::takeEvent(const api::EventHeader& event, ParameterChange* list, int32_t& count,
                        Transport* transport) noexcept {
    if (event.spaceId != api::kCoreEventSpace) return;
    const auto frame = static_cast<int32_t>(event.time > INT32_MAX ? INT32_MAX : event.time);
    ParameterChange change{frame, 0, 0.0f};
    switch (event.type) {
    case api::kEventParamValue: {
        const auto* value = eventAs<api::EventParamValue>(event);
        if (!value || !std::isfinite(value->value)) return;
        if (value->paramId == kBypassId) {
            change.index = kBypassIndex;
            change.normalized = value->value >= 0.5 ? 1.0f : 0.0f;
        } else {
            if (value->paramId >= static_cast<uint32_t>(plugin->parameterCount())) return;
            change.index = static_cast<int32_t>(value->paramId);
            const Parameter& p = plugin->params[value->paramId];
            change.normalized = toNormalized(p, static_cast<float>(value->value));
            if (std::isnan(change.normalized)) return;
        }
        break;
    }
    case api::kEventParamMod: {
        const auto* mod = eventAs<api::EventParamMod>(event);
        if (!mod || !std::isfinite(mod->amount)) return;
        if (mod->paramId >= static_cast<uint32_t>(plugin->parameterCount())) return;
        if (!isModulatable(plugin->params[mod->paramId])) return;
        change.index = static_cast<int32_t>(mod->paramId);
        change.normalized = static_cast<float>(mod->amount);
        if (!std::isfinite(change.normalized)) return;
        change.kind = ChangeKind::Modulation;
        break;
    }
    case api::kEventTransport: {
        // The block has one transport, at its first frame: a later one waits for the next block.
        const auto* time = eventAs<api::EventTransport>(event);
        if (time && transport && event.time == 0)
            *transport = transportOf(*time, plugin->sampleRate);
        return;
    }
    default:
        return;
    }
    if (!list) {
        change.frame = 0;
        // Between blocks: as the first frame of the next one would take it.
        if (change.index == kBypassIndex) {
            plugin->setBypass(change.normalized >= 0.5f);
        } else if (change.kind == ChangeKind::Modulation) {
            plugin->setModulation(change.index, change.normalized);
        } else {
            plugin->setNormalized(change.index, change.normalized);
        }
        return;
    }
    if (count < kMaxChanges) list[count++] = change;
}

// [audio thread] no allocation, no locks. Out of line: a block without events keeps no registers
// for the walk.
[[gnu::noinline]] void Adapter::takeEvents(const api::InputEvents& in, uint32_t size) noexcept {
    int32_t count = 0;
    for (uint32_t i = 0; i < size; ++i) {
        const api::EventHeader* event = in.get(&in, i);
        if (event) takeEvent(*event, changes.data(), count, &block.transport);
    }
    if (count > 0) {
        block.changes = changes.data();
        block.changeCount = count;
    }
}

namespace {

// The channels of the first port: the host's own array when it has two or more, else its one
// channel on both sides through `mono`; null for a missing or empty port.
[[gnu::always_inline]] inline float** channelsOf(const api::AudioBuffer* buffers, uint32_t count,
                                                 float** mono) noexcept {
    if (!buffers || count < 1) return nullptr;
    float** const data = buffers[0].data32;
    const uint32_t channels = buffers[0].channelCount;
    if (!data || channels < 1) return nullptr;
    if (channels >= 2) return data;
    mono[0] = mono[1] = data[0];
    return mono;
}

} // namespace

// [audio thread] no allocation, no locks. Hosts tend to send the same transport but for its
// positions, and no events at all: a block then converts three positions and asks the list its
// size, and sets no field of the block the last one left as this one needs it.
int32_t Adapter::process(const api::Process& process) {
    if (!active) return api::kProcessError;
    const uint32_t frames = process.framesCount;
    if (frames == 0) return api::kProcessContinue;

    block.inputs = channelsOf(process.audioInputs, process.audioInputsCount, monoInputs);
    block.outputs = channelsOf(process.audioOutputs, process.audioOutputsCount, monoOutputs);
    block.frames = static_cast<int32_t>(frames > INT32_MAX ? INT32_MAX : frames);
    if (const api::EventTransport* time = process.transport) {
        if (time->flags != steady.flags || bitsOf(time->tempo) != steady.tempoBits ||
            time->timeSigNumerator != steady.timeSigNumerator ||
            time->timeSigDenominator != steady.timeSigDenominator ||
            time->loopStartBeats != steady.loopStartBeats ||
            time->loopEndBeats != steady.loopEndBeats) {
            takeSteady(*time);
        }
        block.transport = steady.transport;
        addPositions(*time, plugin->sampleRate, block.transport);
    } else {
        block.transport = Transport{};
    }

    block.changes = nullptr;
    block.changeCount = 0;
    const api::InputEvents* in = process.inEvents;
    if (in && in->size && in->get) {
        const uint32_t size = in->size(in);
        if (size > 0) takeEvents(*in, size);
    }
    plugin->run(block);
    if (block.outputs) process.audioOutputs[0].constantMask = 0;
    return api::kProcessContinue;
}

// Out of line, as a host rarely changes these.
[[gnu::noinline]] void Adapter::takeSteady(const api::EventTransport& time) noexcept {
    steady.flags = time.flags;
    steady.tempoBits = bitsOf(time.tempo);
    steady.timeSigNumerator = time.timeSigNumerator;
    steady.timeSigDenominator = time.timeSigDenominator;
    steady.loopStartBeats = time.loopStartBeats;
    steady.loopEndBeats = time.loopEndBeats;
    steady.transport = steadyPartOf(time);
}

uint32_t Adapter::paramCount() const noexcept {
    return static_cast<uint32_t>(plugin->parameterCount()) + 1;
}

bool Adapter::paramInfo(uint32_t index, api::ParamInfo& info) const {
    std::memset(&info, 0, sizeof info);
    const auto count = static_cast<uint32_t>(plugin->parameterCount());
    if (index > count) return false;
    if (index == count) {
        info.id = kBypassId;
        info.flags = api::kParamIsStepped | api::kParamIsBypass | api::kParamIsAutomatable;
        copyText(info.name, sizeof info.name, "Bypass");
        info.minValue = 0.0;
        info.maxValue = 1.0;
        info.defaultValue = 0.0;
        return true;
    }
    const Parameter& p = plugin->params[index];
    info.id = index;
    info.flags = p.automatable ? uint32_t{api::kParamIsAutomatable} : 0u;
    if (p.kind == ParameterKind::Float) {
        info.flags |= api::kParamIsModulatable;
    } else {
        info.flags |= api::kParamIsStepped;
        if (p.kind == ParameterKind::Choice || p.kind == ParameterKind::Bool)
            info.flags |= api::kParamIsEnum;
    }
    copyText(info.name, sizeof info.name, p.name);
    info.minValue = p.min;
    info.maxValue = p.max;
    info.defaultValue = p.defaultValue;
    return true;
}

bool Adapter::paramValue(api::Id id, double& value) const noexcept {
    if (id == kBypassId) {
        value = plugin->isBypassed() ? 1.0 : 0.0;
        return true;
    }
    if (id >= static_cast<uint32_t>(plugin->parameterCount())) return false;
    value = plugin->getPlain(static_cast<int32_t>(id));
    return true;
}

bool Adapter::valueToText(api::Id id, double value, char* buffer, uint32_t capacity) {
    if (!buffer || capacity == 0 || !std::isfinite(value)) return false;
    if (id == kBypassId) {
        copyText(buffer, capacity, value >= 0.5 ? "On" : "Off");
        return true;
    }
    if (id >= static_cast<uint32_t>(plugin->parameterCount())) return false;
    const auto index = static_cast<int32_t>(id);
    const Parameter& p = plugin->params[id];
    float plain = static_cast<float>(value);
    plain = plain < p.min ? p.min : plain > p.max ? p.max : plain;
    std::string text;
    if (!plugin->formatParameter(index, text, plain)) text = displayText(p, plain);
    if (!p.unit.empty()) text += " " + p.unit;
    copyText(buffer, capacity, text);
    return true;
}

bool Adapter::textToValue(api::Id id, const char* text, double& value) {
    if (!text) return false;
    if (id == kBypassId) {
        if (std::strcmp(text, "On") == 0 || std::strcmp(text, "on") == 0) {
            value = 1.0;
            return true;
        }
        if (std::strcmp(text, "Off") == 0 || std::strcmp(text, "off") == 0) {
            value = 0.0;
            return true;
        }
        return false;
    }
    if (id >= static_cast<uint32_t>(plugin->parameterCount())) return false;
    // The framework's parser stores what it reads: a scratch instance keeps this one unchanged.
    const std::unique_ptr<Plugin> scratch(createPlugin());
    const auto index = static_cast<int32_t>(id);
    if (!scratch || !scratch->parseParameterText(index, text)) return false;
    value = scratch->getPlain(index);
    return true;
}

void Adapter::flush(const api::InputEvents* in) noexcept {
    if (!in || !in->size || !in->get) return;
    int32_t none = 0;
    const uint32_t size = in->size(in);
    for (uint32_t i = 0; i < size; ++i) {
        const api::EventHeader* event = in->get(in, i);
        if (event) takeEvent(*event, nullptr, none, nullptr);
    }
}

bool Adapter::saveState(const api::OStream& stream) {
    if (!stream.write) return false;
    plugin->writeStateChunk(stateChunk);
    size_t done = 0;
    while (done < stateChunk.size()) {
        const int64_t written = stream.write(&stream, stateChunk.data() + done,
                                             static_cast<uint64_t>(stateChunk.size() - done));
        if (written <= 0 || static_cast<uint64_t>(written) > stateChunk.size() - done) return false;
        done += static_cast<size_t>(written);
    }
    return true;
}

bool Adapter::loadState(const api::IStream& stream) {
    if (!stream.read) return false;
    std::vector<uint8_t> bytes;
    uint8_t piece[4096];
    for (;;) {
        const int64_t got = stream.read(&stream, piece, sizeof piece);
        if (got == 0) break;
        if (got < 0 || static_cast<uint64_t>(got) > sizeof piece) return false;
        if (bytes.size() + static_cast<size_t>(got) > kMaxStateBytes) return false;
        bytes.insert(bytes.end(), piece, piece + got);
    }
    // A chunk the framework refuses part way has already set some values: a scratch instance
    // reads it first, so a damaged state changes nothing here.
    const std::unique_ptr<Plugin> scratch(createPlugin());
    if (!scratch || !scratch->readStateChunk(bytes.data(), bytes.size())) return false;
    if (!plugin->readStateChunk(bytes.data(), bytes.size())) return false;
    if (hostParams && hostParams->rescan) hostParams->rescan(host, api::kParamRescanValues);
    return true;
}

int32_t programOfLoadKey(const Plugin& plugin, const char* loadKey) noexcept {
    if (!loadKey || loadKey[0] == '\0') return -1;
    bool digits = true;
    for (const char* c = loadKey; *c; ++c) digits = digits && *c >= '0' && *c <= '9';
    if (digits && std::strlen(loadKey) <= 6) {
        const int32_t index = static_cast<int32_t>(std::strtol(loadKey, nullptr, 10));
        return plugin.isProgram(index) ? index : -1;
    }
    for (int32_t i = 0; i < plugin.programCount(); ++i)
        if (plugin.programs[static_cast<size_t>(i)].name == loadKey) return i;
    return -1;
}

bool Adapter::loadPreset(uint32_t locationKind, const char* location, const char* loadKey) {
    const int32_t program = locationKind == api::kPresetLocationPlugin && location == nullptr
                                ? programOfLoadKey(*plugin, loadKey)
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

// [main thread: a program or a state load]
void Adapter::displayChanged() noexcept {
    if (hostParams && hostParams->rescan)
        hostParams->rescan(host, api::kParamRescanValues | api::kParamRescanText);
}

} // namespace kvo::clap
