// The dispatcher and the block call of the VST 2.4 adapter: identity and capability answers from
// the plug-in's fields, the host's buffers filled within their limits, everything else forwarded
// to the core. Exceptions are caught by the free functions in front of it.
#include "host/vst2/adapter.h"

#include "host/vst2/vendor.h"

#include "host/state_record.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>

namespace kvo::vst2 {
namespace {

// A bare chunk, or the record the formats with a bypass parameter save around one. VST 2.4 keeps
// no bypass in its state: the host's own switch stays as it is.
bool readChunk(Plugin& plugin, const uint8_t* data, size_t size) {
    OpenedState opened;
    return openState(data, size, opened) && plugin.readStateChunk(opened.chunk, opened.size);
}

constexpr intptr_t kVstVersion = 2400; // VST 2.4
// Every MIDI channel of a port.
constexpr intptr_t kMidiChannels = 16;
// Longest texts the host's buffers hold, terminator excluded.
constexpr size_t kParameterTextLimit = 31;
constexpr size_t kProgramNameLimit = 24;
constexpr size_t kEffectNameLimit = 32;
constexpr size_t kVendorLimit = 64;
constexpr size_t kProductLimit = 64;
// The one program of a plug-in without any.
constexpr std::string_view kDefaultProgramName = "Default";

// Everything the context reads from the host's time info.
constexpr intptr_t kTimeInfoRequest = vst::kVstPpqPosValid | vst::kVstTempoValid |
                                      vst::kVstBarsValid | vst::kVstCyclePosValid |
                                      vst::kVstTimeSigValid; // 15872

constexpr int32_t kMpeRecordSize = 64;     // the fields up to and including the reserved words
constexpr int32_t kMaxMemberChannels = 15; // all channels but the zone's manager
constexpr int32_t kLastMemberChannel = 14; // 0-based: MIDI channel 15, below the upper manager

// Up to limit bytes of text and a terminating zero; nothing for a null buffer.
void copyText(void* buffer, std::string_view text, size_t limit) noexcept {
    if (!buffer) return;
    auto* out = static_cast<char*>(buffer);
    const size_t length = text.size() < limit ? text.size() : limit;
    // An empty view may have no storage at all, and memcpy may not be given a null source.
    if (length > 0) std::memcpy(out, text.data(), length);
    out[length] = '\0';
}

// A C string up to its terminator or the limit, whichever comes first; a null one is empty.
std::string_view boundedText(const char* text, size_t limit) noexcept {
    if (!text) return {};
    size_t length = 0;
    while (length < limit && text[length] != '\0') ++length;
    return {text, length};
}

// A pointer-sized argument that names an index; anything beyond 32 bits names none.
int32_t indexFromValue(intptr_t value) noexcept {
    if (value < std::numeric_limits<int32_t>::min() ||
        value > std::numeric_limits<int32_t>::max()) {
        return -1;
    }
    return static_cast<int32_t>(value);
}

intptr_t answer(bool done) noexcept {
    return done ? 1 : 0;
}

bool equals(const char* asked, const char* known) noexcept {
    return std::strcmp(asked, known) == 0;
}

int32_t limit(int64_t value, int32_t low, int32_t high) noexcept {
    return static_cast<int32_t>(value < low ? low : value > high ? high : value);
}

Transport transportOf(const vst::VstTimeInfo& time) noexcept {
    const int32_t flags = time.flags;
    Transport transport;
    transport.hasTimeInfo = true;
    transport.isPlaying = (flags & vst::kVstTransportPlaying) != 0;
    transport.isRecording = (flags & vst::kVstTransportRecording) != 0;
    transport.isCycleActive = (flags & vst::kVstTransportCycleActive) != 0;
    transport.ppqValid = (flags & vst::kVstPpqPosValid) != 0;
    if (flags & vst::kVstTempoValid) transport.takeHostTempo(time.tempo);
    if (transport.ppqValid) transport.ppqPosition = time.ppqPos;
    if (flags & vst::kVstBarsValid) transport.barStartPosition = time.barStartPos;
    if (flags & vst::kVstCyclePosValid) {
        transport.cycleStart = time.cycleStartPos;
        transport.cycleEnd = time.cycleEndPos;
    }
    transport.samplePosition = time.samplePos;
    if (flags & vst::kVstTimeSigValid) {
        transport.timeSigNumerator = time.timeSigNumerator;
        transport.timeSigDenominator = time.timeSigDenominator;
    }
    return transport;
}

} // namespace

Adapter::Adapter(std::unique_ptr<Plugin> created) : Adapter(*created) {
    owned = std::move(created);
}

Adapter::Adapter(Plugin& kept) : plugin(kept) {
    if (plugin.sendsMidi) staging = std::make_unique<SendStaging>();
    plugin.notifier = this;
}

Adapter::~Adapter() {
    plugin.notifier = nullptr;
}

intptr_t Adapter::dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    switch (opcode) {
    case vst::effSetProgram:
        plugin.applyProgram(indexFromValue(value));
        return 0;
    case vst::effGetProgram:
        return plugin.currentProgram;
    case vst::effGetProgramName:
        if (!ptr) return 0;
        if (plugin.programs.empty()) {
            copyText(ptr, kDefaultProgramName, kProgramNameLimit);
        } else if (!plugin.isProgram(plugin.currentProgram)) {
            copyText(ptr, {}, kProgramNameLimit);
        } else {
            copyText(ptr, plugin.programs[static_cast<size_t>(plugin.currentProgram)].name,
                     kProgramNameLimit);
        }
        return 0;
    case vst::effGetParamLabel:
    case vst::effGetParamName:
        if (plugin.isParameter(index)) {
            const Parameter& p = plugin.params[static_cast<size_t>(index)];
            copyText(ptr, opcode == vst::effGetParamName ? p.name : p.unit, kParameterTextLimit);
        }
        return 0;
    case vst::effGetParamDisplay:
        if (plugin.isParameter(index) && ptr) {
            copyText(ptr, plugin.parameterDisplay(index), kParameterTextLimit);
        }
        return 0;
    case vst::effSetSampleRate:
        // Some hosts send 0 before they know their device's rate; the last usable one stays.
        plugin.setSampleRate(static_cast<double>(opt));
        return 0;
    case vst::effSetBlockSize:
        plugin.setBlockSize(static_cast<int32_t>(value));
        return 0;
    case vst::effMainsChanged:
        if (value != 0) resume();
        return 0;
    case vst::effGetChunk:
        if (!ptr) return 0;
        plugin.writeStateChunk(stateChunk);
        *static_cast<void**>(ptr) = stateChunk.data();
        return static_cast<intptr_t>(stateChunk.size());
    case vst::effSetChunk:
        // The size is pointer-sized and signed; a negative one is no size at all.
        if (value < 0) return 0;
        return answer(
            readChunk(plugin, static_cast<const uint8_t*>(ptr), static_cast<size_t>(value)));
    case vst::effProcessEvents:
        queueEvents(static_cast<const vst::VstEvents*>(ptr));
        return 1;
    case vst::effCanBeAutomated:
        return answer(plugin.isParameter(index) &&
                      plugin.params[static_cast<size_t>(index)].automatable);
    case vst::effString2Parameter:
        return answer(plugin.parseParameterText(index, static_cast<const char*>(ptr)));
    case vst::effGetProgramNameIndexed: {
        std::string_view source;
        if (plugin.programs.empty()) {
            if (index != 0) return 0;
            source = kDefaultProgramName;
        } else {
            if (!plugin.isProgram(index)) return 0;
            source = plugin.programs[static_cast<size_t>(index)].name;
        }
        copyText(ptr, source, kProgramNameLimit);
        return 1;
    }
    case vst::effGetInputProperties:
    case vst::effGetOutputProperties:
        return answer(writePinProperties(opcode == vst::effGetInputProperties, index,
                                         static_cast<vst::VstPinProperties*>(ptr)));
    case vst::effGetPlugCategory:
        return plugin.isInstrument ? vst::kPlugCategSynth : vst::kPlugCategEffect;
    case vst::effGetEffectName:
        copyText(ptr, boundedText(plugin.name, kEffectNameLimit), kEffectNameLimit);
        return 1;
    case vst::effGetVendorString:
        copyText(ptr, boundedText(plugin.vendor, kVendorLimit), kVendorLimit);
        return 1;
    case vst::effGetProductString:
        copyText(ptr, boundedText(plugin.name, kProductLimit), kProductLimit);
        return 1;
    case vst::effGetVendorVersion:
        return plugin.version;
    case vst::effVendorSpecific:
        if (index == kSelectorMpe) return mpeSettingsCall(value, ptr);
        if (index == kSelectorDescriptor) {
            return static_cast<intptr_t>(static_cast<int32_t>(descriptorCall(value, ptr)));
        }
        return 0;
    case vst::effCanDo:
        return ptr ? canDo(static_cast<const char*>(ptr)) : 0;
    case vst::effGetTailSize:
        return plugin.tailSize;
    case vst::effGetParameterProperties:
        return answer(
            writeParameterProperties(index, static_cast<vst::VstParameterProperties*>(ptr)));
    case vst::effGetVstVersion:
        return kVstVersion;
    case vst::effSetProcessPrecision:
        return answer(value == vst::kVstProcessPrecision32);
    case vst::effGetNumMidiInputChannels:
        return plugin.isInstrument || plugin.receivesMidi ? kMidiChannels : 0;
    case vst::effGetNumMidiOutputChannels:
        return plugin.sendsMidi ? kMidiChannels : 0;
    default:
        return 0;
    }
}

// [main thread, host not processing]
void Adapter::resume() {
    plugin.activate();
    // Events queued while suspended belong to no block.
    inEvents.count = 0;
}

// [audio thread] no allocation, no locks
void Adapter::processReplacing(float** inputs, float** outputs, int32_t frames) {
    if (frames < 1) return; // queued events wait for a real block
    Block block;
    block.inputs = inputs;
    block.outputs = outputs;
    block.frames = frames;
    block.events = inEvents.events;
    block.eventCount = inEvents.count;
    block.outEvents = &outEvents;
    // The host's record is read here only; it need not outlive this call.
    const auto* time = reinterpret_cast<const vst::VstTimeInfo*>(
        callHost(vst::audioMasterGetTime, 0, kTimeInfoRequest, nullptr, 0.0f));
    if (time) block.transport = transportOf(*time);
    plugin.run(block);
    inEvents.count = 0;
    if (outEvents.count > 0) sendEvents();
}

// [audio thread] between blocks
void Adapter::queueEvents(const vst::VstEvents* events) {
    if (!events || events->numEvents < 1) return;
    const vst::VstEvent* const* list = events->events; // the host allocates numEvents of them
    for (int32_t i = 0; i < events->numEvents; ++i) {
        const vst::VstEvent* event = list[i];
        if (!event || event->type != vst::kVstMidiType) continue; // sysex takes no room
        const auto* midi = reinterpret_cast<const vst::VstMidiEvent*>(event);
        MidiEvent queued;
        queued.deltaFrames = midi->deltaFrames < 0 ? 0 : midi->deltaFrames;
        queued.status = static_cast<uint8_t>(midi->midiData[0]);
        queued.data1 = static_cast<uint8_t>(midi->midiData[1]);
        queued.data2 = static_cast<uint8_t>(midi->midiData[2]);
        queued.size = midiMessageSize(queued.status);
        if (!inEvents.push(queued)) return;
    }
}

// [audio thread] the events the block appended, in the host's records
void Adapter::sendEvents() {
    if (staging && plugin.sendsMidi && hostCallback && effect) {
        const int32_t count = outEvents.count < kMaxEvents ? outEvents.count : kMaxEvents;
        for (int32_t i = 0; i < count; ++i) {
            const MidiEvent& queued = outEvents.events[i];
            vst::VstMidiEvent& sent = staging->events[i];
            sent = vst::VstMidiEvent{};
            sent.type = vst::kVstMidiType;
            sent.byteSize = sizeof(vst::VstMidiEvent);
            sent.deltaFrames = queued.deltaFrames;
            sent.midiData[0] = static_cast<char>(queued.status);
            sent.midiData[1] = static_cast<char>(queued.data1);
            sent.midiData[2] = static_cast<char>(queued.data2);
            staging->list.events[i] = reinterpret_cast<vst::VstEvent*>(&sent);
        }
        staging->list.numEvents = count;
        staging->list.reserved = 0;
        callHost(vst::audioMasterProcessEvents, 0, 0, &staging->list, 0.0f);
    }
    outEvents.count = 0;
}

intptr_t Adapter::mpeSettingsCall(intptr_t request, void* record) {
    if (!record || !plugin.supportsMpe()) return 0;
    auto* settings = static_cast<MpeSettings*>(record);
    if (settings->size < kMpeRecordSize) return 0;

    if (request == kMpeGet) {
        const MpeConfig config = plugin.readMpeSettings();
        const int32_t members = limit(config.memberChannels, 1, kMaxMemberChannels);
        settings->valid = 1;
        settings->enabled = config.enabled ? 1 : 0;
        settings->zone = config.upperZone ? 1 : 0;
        if (config.upperZone) {
            settings->firstMemberChannel = kMaxMemberChannels - members;
            settings->lastMemberChannel = kLastMemberChannel;
        } else {
            settings->firstMemberChannel = 1;
            settings->lastMemberChannel = members;
        }
        settings->pitchBendRange = config.pitchBendRange;
        std::memset(settings->reserved, 0, sizeof(settings->reserved));
        return 1;
    }
    if (request == kMpeSet) {
        MpeConfig config = plugin.readMpeSettings();
        config.enabled = settings->enabled != 0;
        config.upperZone = settings->zone == 1;
        // 64-bit: a host's extreme channel numbers must not overflow before they are limited.
        const int64_t members = config.upperZone
                                    ? int64_t{kMaxMemberChannels} - settings->firstMemberChannel
                                    : int64_t{settings->lastMemberChannel};
        config.memberChannels = limit(members, 1, kMaxMemberChannels);
        config.pitchBendRange = settings->pitchBendRange;
        plugin.applyMpeSettings(config);
        // The first lock switch follows the MPE state, so programs leave the setup alone.
        plugin.setPlainNotify(plugin.lockParam1, config.enabled ? 1.0f : 0.0f);
        return 1;
    }
    return 0;
}

intptr_t Adapter::descriptorCall(intptr_t command, void* data) {
    if (data == nullptr) return 0;
    switch (command) {
    case kDescribe: {
        plugin.writeDescriptor(descriptorText);
        const char* text = descriptorText.c_str();
        std::memcpy(data, &text, sizeof text);
        return static_cast<intptr_t>(descriptorText.size());
    }
    case kSetValues: {
        // The caller's block need not be aligned: read it byte-wise.
        const auto* bytes = static_cast<const uint8_t*>(data);
        int32_t count;
        std::memcpy(&count, bytes, sizeof count);
        if (count != plugin.parameterCount()) return 0;
        // Copied out: the host's floats need not be aligned either.
        std::vector<float> values(static_cast<size_t>(count));
        if (!values.empty()) {
            std::memcpy(values.data(), bytes + sizeof count, sizeof(float) * values.size());
        }
        return plugin.setAllPlain(values.data(), count) ? count : 0;
    }
    case kGetValues: {
        auto* bytes = static_cast<uint8_t*>(data);
        for (int32_t i = 0; i < plugin.parameterCount(); ++i) {
            const float plain = plugin.getPlain(i);
            std::memcpy(bytes + sizeof(float) * static_cast<size_t>(i), &plain, sizeof plain);
        }
        return plugin.parameterCount();
    }
    default:
        return 0;
    }
}

bool Adapter::writeParameterProperties(int32_t index,
                                       vst::VstParameterProperties* properties) const {
    if (!plugin.isParameter(index) || properties == nullptr) return false;
    const Parameter& p = plugin.params[static_cast<size_t>(index)];
    std::memset(properties, 0, sizeof *properties);
    copyText(properties->label, p.name, sizeof properties->label - 1);
    copyText(properties->shortLabel, p.name, sizeof properties->shortLabel - 1);
    switch (p.kind) {
    case ParameterKind::Int:
    case ParameterKind::Choice:
        properties->flags = vst::kVstParameterUsesIntegerMinMax | vst::kVstParameterUsesIntStep;
        properties->minInteger = static_cast<int32_t>(p.min);
        properties->maxInteger = static_cast<int32_t>(p.max);
        properties->stepInteger = 1;
        properties->largeStepInteger = 1;
        break;
    case ParameterKind::Bool:
        properties->flags = vst::kVstParameterIsSwitch;
        break;
    case ParameterKind::Float:
    default:
        break;
    }
    return true;
}

bool Adapter::writePinProperties(bool input, int32_t index, vst::VstPinProperties* pin) const {
    const int32_t channels = input ? plugin.numInputs : plugin.numOutputs;
    if (index < 0 || index >= channels || !pin) return false;
    std::memset(pin, 0, sizeof(*pin));
    const char* prefix = input ? "In" : "Out";
    // "%s %d" and "%s%d" cut to the host's fields; formatted wide first so nothing is lost but
    // what the fields cannot hold.
    char text[32];
    std::snprintf(text, sizeof(text), "%s %d", prefix, index + 1);
    copyText(pin->label, text, sizeof(pin->label) - 1);
    std::snprintf(text, sizeof(text), "%s%d", prefix, index + 1);
    copyText(pin->shortLabel, text, sizeof(pin->shortLabel) - 1);
    // An even channel with a partner after it starts a stereo pair.
    const bool stereoPair = index % 2 == 0 && index + 1 < channels;
    pin->flags = vst::kVstPinIsActive | (stereoPair ? vst::kVstPinIsStereo : 0);
    return true;
}

intptr_t Adapter::canDo(const char* asked) const {
    const bool midiIn = plugin.isInstrument || plugin.receivesMidi;
    if (equals(asked, "receiveVstEvents") || equals(asked, "receiveVstMidiEvent")) {
        return midiIn ? 1 : -1;
    }
    if (equals(asked, "sendVstEvents") || equals(asked, "sendVstMidiEvent")) {
        return plugin.sendsMidi ? 1 : -1;
    }
    if (equals(asked, "receiveVstTimeInfo")) return 1;
    if (equals(asked, "MPE") || equals(asked, "kvoMPESettings")) {
        return plugin.supportsMpe() ? 1 : 0;
    }
    if (equals(asked, "bypass")) return -1;
    if (equals(asked, "offline")) return -1;
    return 0;
}

intptr_t Adapter::callHost(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    if (!hostCallback || !effect) return 0;
    return hostCallback(effect, opcode, index, value, ptr, opt);
}

void Adapter::parameterAutomated(int32_t index, float normalized) noexcept {
    callHost(vst::audioMasterAutomate, index, 0, nullptr, normalized);
}

void Adapter::displayChanged() noexcept {
    callHost(vst::audioMasterUpdateDisplay, 0, 0, nullptr, 0.0f);
}

} // namespace kvo::vst2
