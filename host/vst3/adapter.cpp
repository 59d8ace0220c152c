// The VST3 instance's members: its interfaces, buses, parameters with the program change and the
// bypass, the block with its timed changes, the state and the program list. Every entry point is
// noexcept and catches at the boundary.
#include "host/vst3/adapter.h"
#include "host/identity.h"
#include "host/vst3/text.h"

#include <cmath>
#include <cstring>
#include <string>

namespace kvo::vst3 {
namespace {

int32_t stepCountOf(const Parameter& p) noexcept {
    switch (p.kind) {
    case ParameterKind::Bool:
        return 1;
    case ParameterKind::Choice:
        return p.choices.empty() ? 0 : static_cast<int32_t>(p.choices.size()) - 1;
    case ParameterKind::Int:
        return static_cast<int32_t>(std::lround(p.max - p.min));
    case ParameterKind::Float:
        break;
    }
    return 0;
}

double clamp01(double value) noexcept {
    return value < 0.0 ? 0.0 : value > 1.0 ? 1.0 : value;
}

// All of a transport but its positions, which move from block to block while the rest stays.
Transport steadyPartOf(const api::ProcessContext& context) noexcept {
    const uint32_t state = context.state;
    Transport transport;
    transport.hasTimeInfo = true;
    transport.isPlaying = (state & api::ProcessContext::kPlaying) != 0;
    transport.isRecording = (state & api::ProcessContext::kRecording) != 0;
    transport.isCycleActive = (state & api::ProcessContext::kCycleActive) != 0;
    // A tempo the modules could not run at reads as none.
    transport.tempoValid = (state & api::ProcessContext::kTempoValid) != 0 &&
                           std::isfinite(context.tempo) && context.tempo > 0.0;
    if (transport.tempoValid) transport.tempo = context.tempo;
    if ((state & api::ProcessContext::kTimeSigValid) && context.timeSigNumerator > 0 &&
        context.timeSigDenominator > 0) {
        transport.timeSigNumerator = context.timeSigNumerator;
        transport.timeSigDenominator = context.timeSigDenominator;
    }
    // The tempo counts quarter notes a minute.
    transport.beatIsQuarter = true;
    return transport;
}

// The positions onto a steady part made of the same context, whose positions are still unset.
// The musical ones count only when the host's is a number.
[[gnu::always_inline]] inline void addPositions(const api::ProcessContext& context,
                                                Transport& transport) noexcept {
    const uint32_t state = context.state;
    transport.ppqValid = (state & api::ProcessContext::kProjectTimeMusicValid) != 0 &&
                         std::isfinite(context.projectTimeMusic);
    if (transport.ppqValid) {
        transport.ppqPosition = context.projectTimeMusic;
        if ((state & api::ProcessContext::kBarPositionValid) &&
            std::isfinite(context.barPositionMusic))
            transport.barStartPosition = context.barPositionMusic;
        if ((state & api::ProcessContext::kCycleValid) && std::isfinite(context.cycleStartMusic) &&
            std::isfinite(context.cycleEndMusic)) {
            transport.cycleStart = context.cycleStartMusic;
            transport.cycleEnd = context.cycleEndMusic;
        }
    }
    transport.samplePosition = static_cast<double>(context.projectTimeSamples);
}

uint64_t bitsOf(double value) noexcept {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Silence where the host gave buffers but the instance cannot run.
void silence(api::ProcessData& data) noexcept {
    if (!data.outputs || data.numOutputs < 1 || data.numSamples <= 0) return;
    for (int32_t b = 0; b < data.numOutputs; ++b) {
        api::AudioBusBuffers& bus = data.outputs[b];
        if (!bus.channelBuffers32) continue;
        for (int32_t c = 0; c < bus.numChannels; ++c)
            if (bus.channelBuffers32[c])
                std::memset(bus.channelBuffers32[c], 0,
                            sizeof(float) * static_cast<size_t>(data.numSamples));
    }
}

// The channels of the first bus: the host's own array when it has two or more, else its one
// channel on both sides through `mono`; null for a missing or empty bus.
[[gnu::always_inline]] inline float** channelsOf(const api::AudioBusBuffers* buses, int32_t count,
                                                 float** mono) noexcept {
    if (!buses || count < 1) return nullptr;
    float** const data = buses[0].channelBuffers32;
    const int32_t channels = buses[0].numChannels;
    if (!data || channels < 1) return nullptr;
    if (channels >= 2) return data;
    mono[0] = mono[1] = data[0];
    return mono;
}

} // namespace

Instance::Instance(std::unique_ptr<Plugin> created) : plugin(std::move(created)) {
    changes.resize(kMaxChanges);
    stateChunk.reserve(4096);
    // As a context of zeros makes it: a first block that matches those fields hears its own.
    steady.transport = steadyPartOf(api::ProcessContext{});
    plugin->notifier = this;
}

Instance::~Instance() {
    if (plugin) plugin->notifier = nullptr;
    if (handler) handler->release();
}

// --- FUnknown
api::tresult Instance::queryInterface(const api::TUID iid, void** obj) noexcept {
    if (!obj) return api::kInvalidArgument;
    *obj = nullptr;
    if (!iid) return api::kInvalidArgument;
    if (api::sameUid(iid, api::kFUnknownIid) || api::sameUid(iid, api::kIPluginBaseIid) ||
        api::sameUid(iid, api::kIComponentIid)) {
        *obj = static_cast<api::IComponent*>(this);
    } else if (api::sameUid(iid, api::kIAudioProcessorIid)) {
        *obj = static_cast<api::IAudioProcessor*>(this);
    } else if (api::sameUid(iid, api::kIEditControllerIid)) {
        *obj = static_cast<api::IEditController*>(this);
    } else if (api::sameUid(iid, api::kIUnitInfoIid)) {
        *obj = static_cast<api::IUnitInfo*>(this);
    } else {
        return api::kNoInterface;
    }
    addRef();
    return api::kResultOk;
}

uint32_t Instance::addRef() noexcept {
    return references.fetch_add(1, std::memory_order_relaxed) + 1;
}

uint32_t Instance::release() noexcept {
    const uint32_t left = references.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) {
        try {
            delete this;
        } catch (...) {
        }
    }
    return left;
}

// --- IPluginBase: hosts initialise the component and may initialise the controller too; here
// they are one, so each initialise is answered by one terminate.
api::tresult Instance::initialize(api::FUnknown*) noexcept {
    ++initialized;
    return api::kResultOk;
}

api::tresult Instance::terminate() noexcept {
    if (initialized > 0) --initialized;
    if (initialized == 0) {
        active = false;
        processing = false;
        setComponentHandler(nullptr);
    }
    return api::kResultOk;
}

// --- IComponent
// No controller class of its own: the component is the controller.
api::tresult Instance::getControllerClassId(api::TUID) noexcept {
    return api::kNotImplemented;
}

api::tresult Instance::setIoMode(int32_t) noexcept {
    return api::kResultOk;
}

int32_t Instance::getBusCount(api::MediaType type, api::BusDirection dir) noexcept {
    return type == api::kAudio && (dir == api::kInput || dir == api::kOutput) ? 1 : 0;
}

api::tresult Instance::getBusInfo(api::MediaType type, api::BusDirection dir, int32_t index,
                                  api::BusInfo& bus) noexcept {
    if (type != api::kAudio || index != 0 || (dir != api::kInput && dir != api::kOutput))
        return api::kInvalidArgument;
    std::memset(&bus, 0, sizeof bus);
    bus.mediaType = api::kAudio;
    bus.direction = dir;
    bus.channelCount = 2;
    copyUtf16(bus.name, 128, dir == api::kInput ? "Input" : "Output");
    bus.busType = api::kMain;
    bus.flags = api::kDefaultActive;
    return api::kResultOk;
}

api::tresult Instance::getRoutingInfo(api::RoutingInfo&, api::RoutingInfo&) noexcept {
    return api::kNotImplemented;
}

api::tresult Instance::activateBus(api::MediaType type, api::BusDirection dir, int32_t index,
                                   api::TBool) noexcept {
    const bool known =
        type == api::kAudio && index == 0 && (dir == api::kInput || dir == api::kOutput);
    return known ? api::kResultOk : api::kInvalidArgument;
}

api::tresult Instance::setActive(api::TBool state) noexcept {
    try {
        if (!state) {
            active = false;
            processing = false;
            return api::kResultOk;
        }
        if (!configured) return api::kNotInitialized;
        plugin->activate();
        active = true;
        return api::kResultOk;
    } catch (...) {
        active = false;
        return api::kInternalError;
    }
}

api::tresult Instance::setState(api::IBStream* state) noexcept {
    try {
        return loadState(state);
    } catch (...) {
        return api::kInternalError;
    }
}

api::tresult Instance::getState(api::IBStream* state) noexcept {
    try {
        return saveState(state);
    } catch (...) {
        return api::kInternalError;
    }
}

api::tresult Instance::saveState(api::IBStream* stream) {
    if (!stream) return api::kInvalidArgument;
    plugin->writeStateChunk(stateChunk);
    size_t done = 0;
    while (done < stateChunk.size()) {
        const size_t left = stateChunk.size() - done;
        const int32_t ask = left > INT32_MAX ? INT32_MAX : static_cast<int32_t>(left);
        int32_t written = 0;
        if (stream->write(stateChunk.data() + done, ask, &written) != api::kResultOk ||
            written <= 0 || written > ask)
            return api::kResultFalse;
        done += static_cast<size_t>(written);
    }
    return api::kResultOk;
}

api::tresult Instance::loadState(api::IBStream* stream) {
    if (!stream) return api::kInvalidArgument;
    // Until the stream ends: hosts hand over what is left of their own record, a piece at a time.
    std::vector<uint8_t> bytes;
    uint8_t piece[4096];
    for (;;) {
        int32_t got = 0;
        const api::tresult result = stream->read(piece, sizeof piece, &got);
        if (got < 0 || got > static_cast<int32_t>(sizeof piece)) return api::kResultFalse;
        if (got > 0) {
            if (bytes.size() + static_cast<size_t>(got) > kMaxStateBytes) return api::kResultFalse;
            bytes.insert(bytes.end(), piece, piece + got);
        }
        if (result != api::kResultOk || got == 0) break;
    }
    // A chunk the framework refuses part way has already set some values: a scratch instance
    // reads it first, so a damaged state changes nothing here.
    const std::unique_ptr<Plugin> scratch(createPlugin());
    if (!scratch || !scratch->readStateChunk(bytes.data(), bytes.size())) return api::kResultFalse;
    if (!plugin->readStateChunk(bytes.data(), bytes.size())) return api::kResultFalse;
    selectedProgram.store(plugin->currentProgram, std::memory_order_relaxed);
    displayChanged();
    return api::kResultOk;
}

// --- IAudioProcessor
api::tresult Instance::setBusArrangements(api::SpeakerArrangement* inputs, int32_t numIns,
                                          api::SpeakerArrangement* outputs,
                                          int32_t numOuts) noexcept {
    // Stereo in and out only; a refused arrangement leaves the stereo one the host can read back.
    const bool stereo = inputs && outputs && numIns == 1 && numOuts == 1 &&
                        inputs[0] == api::kArrStereo && outputs[0] == api::kArrStereo;
    return stereo ? api::kResultTrue : api::kResultFalse;
}

api::tresult Instance::getBusArrangement(api::BusDirection dir, int32_t index,
                                         api::SpeakerArrangement& arr) noexcept {
    if (index != 0 || (dir != api::kInput && dir != api::kOutput)) return api::kInvalidArgument;
    arr = api::kArrStereo;
    return api::kResultOk;
}

// The effect is float: 64-bit samples are refused.
api::tresult Instance::canProcessSampleSize(int32_t symbolicSampleSize) noexcept {
    return symbolicSampleSize == api::kSample32 ? api::kResultTrue : api::kResultFalse;
}

uint32_t Instance::getLatencySamples() noexcept {
    return plugin->initialDelay > 0 ? static_cast<uint32_t>(plugin->initialDelay) : 0;
}

uint32_t Instance::getTailSamples() noexcept {
    return plugin->tailSize > 0 ? static_cast<uint32_t>(plugin->tailSize) : 0;
}

api::tresult Instance::setupProcessing(api::ProcessSetup& setup) noexcept {
    if (active) return api::kResultFalse;
    if (setup.symbolicSampleSize != api::kSample32 || setup.maxSamplesPerBlock < 1)
        return api::kResultFalse;
    if (!plugin->setSampleRate(setup.sampleRate)) return api::kResultFalse;
    plugin->setBlockSize(setup.maxSamplesPerBlock);
    maxFrames = setup.maxSamplesPerBlock;
    // Longer blocks than the host promised still run, in pieces the effect was prepared for.
    block.maxPiece = maxFrames;
    configured = true;
    return api::kResultOk;
}

api::tresult Instance::setProcessing(api::TBool state) noexcept {
    if (!state) {
        processing = false;
        return api::kResultOk;
    }
    if (!active) return api::kNotInitialized;
    processing = true;
    return api::kResultOk;
}

int32_t Instance::programOf(double normalized) const noexcept {
    const int32_t count = plugin->programCount();
    if (count < 1 || !std::isfinite(normalized)) return -1;
    return static_cast<int32_t>(std::lround(clamp01(normalized) * (count - 1)));
}

bool Instance::selectProgram(int32_t program) noexcept {
    if (!plugin->isProgram(program)) return false;
    if (selectedProgram.exchange(program, std::memory_order_relaxed) == program) return false;
    // What a VST 2.4 program change does: crossfaded when the effect is sounding.
    plugin->applyProgram(program);
    return true;
}

void Instance::reportValues(api::IParameterChanges* out) noexcept {
    if (!out) return;
    const int32_t parameters = plugin->parameterCount();
    for (int32_t i = 0; i < parameters; ++i) {
        int32_t at = 0;
        const api::ParamID id = static_cast<api::ParamID>(i);
        api::IParamValueQueue* queue = out->addParameterData(id, at);
        if (queue) queue->addPoint(0, plugin->getNormalized(i), at);
    }
}

// A queue's points in order, each from its offset on; a point past the block's end waits for no
// later block and is dropped. A program change takes the block's start.
int32_t Instance::takeChanges(api::IParameterChanges& in, int32_t queues, int32_t frames,
                              bool& programApplied) noexcept {
    int32_t count = 0;
    const int32_t parameters = plugin->parameterCount();
    for (int32_t q = 0; q < queues; ++q) {
        api::IParamValueQueue* queue = in.getParameterData(q);
        if (!queue) continue;
        const api::ParamID id = queue->getParameterId();
        const bool isTable = id < static_cast<api::ParamID>(parameters);
        if (!isTable && id != kBypassId && id != kProgramId) continue;
        const int32_t points = queue->getPointCount();
        for (int32_t p = 0; p < points; ++p) {
            int32_t offset = 0;
            api::ParamValue value = 0.0;
            if (queue->getPoint(p, offset, value) != api::kResultOk) continue;
            if (!std::isfinite(value) || offset >= frames) continue;
            if (offset < 0) offset = 0;
            value = clamp01(value);
            if (id == kProgramId) {
                if (selectProgram(programOf(value))) programApplied = true;
                continue;
            }
            if (count >= kMaxChanges) continue;
            ParameterChange& change = changes[static_cast<size_t>(count++)];
            change.frame = offset;
            change.kind = ChangeKind::Value;
            if (id == kBypassId) {
                change.index = kBypassIndex;
                change.normalized = value >= 0.5 ? 1.0f : 0.0f;
            } else {
                change.index = static_cast<int32_t>(id);
                change.normalized = static_cast<float>(value);
            }
        }
    }
    return count;
}

// Out of line, as a host rarely changes these.
[[gnu::noinline]] void Instance::takeSteady(const api::ProcessContext& context) noexcept {
    steady.state = context.state;
    steady.tempoBits = bitsOf(context.tempo);
    steady.timeSigNumerator = context.timeSigNumerator;
    steady.timeSigDenominator = context.timeSigDenominator;
    steady.transport = steadyPartOf(context);
}

// [audio thread] no allocation, no locks. Hosts tend to send the same context but for its
// positions, and no parameter changes: a block then takes the positions and asks the list its
// count, and sets no field of the block the last one left as this one needs it.
api::tresult Instance::process(api::ProcessData& data) noexcept {
    try {
        if (data.symbolicSampleSize != api::kSample32) return api::kInvalidArgument;
        if (!active || !processing) {
            silence(data);
            return api::kNotInitialized;
        }
        inBlock.store(true, std::memory_order_relaxed);
        const int32_t frames = data.numSamples > 0 ? data.numSamples : 0;
        // A host flushes parameters with a block of no samples: they apply at once.
        // Most blocks carry no automation: the queues are only looked through when there are any.
        bool programApplied = false;
        api::IParameterChanges* in = data.inputParameterChanges;
        const int32_t queues = in ? in->getParameterCount() : 0;
        const int32_t count =
            queues > 0 ? takeChanges(*in, queues, frames > 0 ? frames : 1, programApplied) : 0;
        // A program the host's automation selected: the host hears of its values from here, the
        // only way a block can tell it.
        if (programApplied) reportValues(data.outputParameterChanges);

        if (frames == 0) {
            for (int32_t i = 0; i < count; ++i) {
                const ParameterChange& change = changes[static_cast<size_t>(i)];
                if (change.index == kBypassIndex)
                    plugin->setBypass(change.normalized >= 0.5f);
                else
                    plugin->setNormalized(change.index, change.normalized);
            }
            inBlock.store(false, std::memory_order_relaxed);
            return api::kResultOk;
        }

        // The two channels of the one stereo bus; a mono bus repeats its channel.
        block.inputs = channelsOf(data.inputs, data.numInputs, monoInputs);
        block.outputs = channelsOf(data.outputs, data.numOutputs, monoOutputs);
        block.frames = frames;
        if (const api::ProcessContext* context = data.processContext) {
            if (context->state != steady.state || bitsOf(context->tempo) != steady.tempoBits ||
                context->timeSigNumerator != steady.timeSigNumerator ||
                context->timeSigDenominator != steady.timeSigDenominator) {
                takeSteady(*context);
            }
            block.transport = steady.transport;
            addPositions(*context, block.transport);
        } else {
            block.transport = Transport{};
        }
        block.changes = count > 0 ? changes.data() : nullptr;
        block.changeCount = count;
        plugin->run(block);
        if (block.outputs) data.outputs[0].silenceFlags = 0;
        inBlock.store(false, std::memory_order_relaxed);
        return api::kResultOk;
    } catch (...) {
        inBlock.store(false, std::memory_order_relaxed);
        return api::kInternalError;
    }
}

// --- IEditController
// The component's state is this object's own: nothing to copy.
api::tresult Instance::setComponentState(api::IBStream* state) noexcept {
    return state ? api::kResultOk : api::kInvalidArgument;
}

int32_t Instance::getParameterCount() noexcept {
    return plugin->parameterCount() + 2;
}

api::tresult Instance::getParameterInfo(int32_t index, api::ParameterInfo& info) noexcept {
    try {
        const int32_t count = plugin->parameterCount();
        if (index < 0 || index >= count + 2) return api::kInvalidArgument;
        std::memset(&info, 0, sizeof info);
        info.unitId = api::kRootUnitId;
        if (index == count) {
            info.id = kProgramId;
            copyUtf16(info.title, 128, "Program");
            copyUtf16(info.shortTitle, 128, "Program");
            info.stepCount = plugin->programCount() > 0 ? plugin->programCount() - 1 : 0;
            info.defaultNormalizedValue = 0.0;
            info.flags = api::ParameterInfo::kIsProgramChange | api::ParameterInfo::kIsList |
                         api::ParameterInfo::kCanAutomate;
            return api::kResultOk;
        }
        if (index == count + 1) {
            info.id = kBypassId;
            copyUtf16(info.title, 128, "Bypass");
            copyUtf16(info.shortTitle, 128, "Bypass");
            info.stepCount = 1;
            info.defaultNormalizedValue = 0.0;
            info.flags = api::ParameterInfo::kIsBypass | api::ParameterInfo::kCanAutomate;
            return api::kResultOk;
        }
        const Parameter& p = plugin->params[static_cast<size_t>(index)];
        info.id = static_cast<api::ParamID>(index);
        copyUtf16(info.title, 128, p.name);
        copyUtf16(info.shortTitle, 128, p.name);
        copyUtf16(info.units, 128, p.unit);
        info.stepCount = stepCountOf(p);
        info.defaultNormalizedValue = toNormalized(p, p.defaultValue);
        info.flags = p.automatable ? api::ParameterInfo::kCanAutomate : 0;
        if (p.kind == ParameterKind::Choice) info.flags |= api::ParameterInfo::kIsList;
        return api::kResultOk;
    } catch (...) {
        return api::kInternalError;
    }
}

api::tresult Instance::getParamStringByValue(api::ParamID id, api::ParamValue value,
                                             api::String128 string) noexcept {
    try {
        if (!string || !std::isfinite(value)) return api::kInvalidArgument;
        value = clamp01(value);
        if (id == kBypassId) {
            copyUtf16(string, 128, value >= 0.5 ? "On" : "Off");
            return api::kResultOk;
        }
        if (id == kProgramId) {
            const int32_t program = programOf(value);
            if (!plugin->isProgram(program)) return api::kInvalidArgument;
            copyUtf16(string, 128, plugin->programs[static_cast<size_t>(program)].name);
            return api::kResultOk;
        }
        if (id >= static_cast<api::ParamID>(plugin->parameterCount())) return api::kInvalidArgument;
        const auto index = static_cast<int32_t>(id);
        const Parameter& p = plugin->params[id];
        const float plain = toPlain(p, static_cast<float>(value));
        std::string text;
        if (!plugin->formatParameter(index, text, plain)) text = displayText(p, plain);
        copyUtf16(string, 128, text);
        return api::kResultOk;
    } catch (...) {
        return api::kInternalError;
    }
}

api::tresult Instance::getParamValueByString(api::ParamID id, api::TChar* string,
                                             api::ParamValue& value) noexcept {
    try {
        if (!string) return api::kInvalidArgument;
        const std::string text = utf8Of(string, 128);
        if (id == kBypassId) {
            if (text == "On" || text == "on") {
                value = 1.0;
                return api::kResultOk;
            }
            if (text == "Off" || text == "off") {
                value = 0.0;
                return api::kResultOk;
            }
            return api::kResultFalse;
        }
        if (id == kProgramId) {
            const int32_t n = plugin->programCount();
            for (int32_t i = 0; i < n; ++i) {
                if (plugin->programs[static_cast<size_t>(i)].name == text) {
                    value = n > 1 ? static_cast<double>(i) / (n - 1) : 0.0;
                    return api::kResultOk;
                }
            }
            return api::kResultFalse;
        }
        if (id >= static_cast<api::ParamID>(plugin->parameterCount())) return api::kInvalidArgument;
        // The framework's parser stores what it reads: a scratch instance keeps this one unchanged.
        const std::unique_ptr<Plugin> scratch(createPlugin());
        const auto index = static_cast<int32_t>(id);
        if (!scratch || !scratch->parseParameterText(index, text.c_str())) return api::kResultFalse;
        value = scratch->getNormalized(index);
        return api::kResultOk;
    } catch (...) {
        return api::kInternalError;
    }
}

api::ParamValue Instance::normalizedParamToPlain(api::ParamID id, api::ParamValue value) noexcept {
    if (!std::isfinite(value)) return 0.0;
    value = clamp01(value);
    if (id == kProgramId) return programOf(value) < 0 ? 0.0 : programOf(value);
    if (id == kBypassId) return value >= 0.5 ? 1.0 : 0.0;
    if (id >= static_cast<api::ParamID>(plugin->parameterCount())) return 0.0;
    return toPlain(plugin->params[id], static_cast<float>(value));
}

api::ParamValue Instance::plainParamToNormalized(api::ParamID id, api::ParamValue plain) noexcept {
    if (!std::isfinite(plain)) return 0.0;
    if (id == kProgramId) {
        const int32_t n = plugin->programCount();
        return n > 1 ? clamp01(plain / (n - 1)) : 0.0;
    }
    if (id == kBypassId) return plain >= 0.5 ? 1.0 : 0.0;
    if (id >= static_cast<api::ParamID>(plugin->parameterCount())) return 0.0;
    const Parameter& p = plugin->params[id];
    const float clamped = plain < p.min ? p.min : plain > p.max ? p.max : static_cast<float>(plain);
    return toNormalized(p, clamped);
}

api::ParamValue Instance::getParamNormalized(api::ParamID id) noexcept {
    if (id == kBypassId) return plugin->isBypassed() ? 1.0 : 0.0;
    if (id == kProgramId) {
        const int32_t n = plugin->programCount();
        return n > 1
                   ? static_cast<double>(selectedProgram.load(std::memory_order_relaxed)) / (n - 1)
                   : 0.0;
    }
    if (id >= static_cast<api::ParamID>(plugin->parameterCount())) return 0.0;
    return plugin->getNormalized(static_cast<int32_t>(id));
}

api::tresult Instance::setParamNormalized(api::ParamID id, api::ParamValue value) noexcept {
    try {
        if (!std::isfinite(value)) return api::kInvalidArgument;
        value = clamp01(value);
        if (id == kBypassId) {
            plugin->setBypass(value >= 0.5);
            return api::kResultOk;
        }
        if (id == kProgramId) {
            selectProgram(programOf(value));
            return api::kResultOk;
        }
        if (id >= static_cast<api::ParamID>(plugin->parameterCount())) return api::kInvalidArgument;
        plugin->setNormalized(static_cast<int32_t>(id), static_cast<float>(value));
        return api::kResultOk;
    } catch (...) {
        return api::kInternalError;
    }
}

api::tresult Instance::setComponentHandler(api::IComponentHandler* newHandler) noexcept {
    if (newHandler == handler) return api::kResultOk;
    if (newHandler) newHandler->addRef();
    if (handler) handler->release();
    handler = newHandler;
    return api::kResultOk;
}

// No editor: hosts show their own controls.
api::IPlugView* Instance::createView(api::FIDString) noexcept {
    return nullptr;
}

// --- IUnitInfo
int32_t Instance::getUnitCount() noexcept {
    return 1;
}

api::tresult Instance::getUnitInfo(int32_t unitIndex, api::UnitInfo& info) noexcept {
    if (unitIndex != 0) return api::kInvalidArgument;
    std::memset(&info, 0, sizeof info);
    info.id = api::kRootUnitId;
    info.parentUnitId = api::kNoParentUnitId;
    copyUtf16(info.name, 128, "Root");
    info.programListId = kProgramListId;
    return api::kResultOk;
}

int32_t Instance::getProgramListCount() noexcept {
    return 1;
}

api::tresult Instance::getProgramListInfo(int32_t listIndex, api::ProgramListInfo& info) noexcept {
    if (listIndex != 0) return api::kInvalidArgument;
    std::memset(&info, 0, sizeof info);
    info.id = kProgramListId;
    copyUtf16(info.name, 128, "Factory programs");
    info.programCount = plugin->programCount();
    return api::kResultOk;
}

api::tresult Instance::getProgramName(api::ProgramListID listId, int32_t programIndex,
                                      api::String128 name) noexcept {
    if (listId != kProgramListId || !name || !plugin->isProgram(programIndex))
        return api::kInvalidArgument;
    copyUtf16(name, 128, plugin->programs[static_cast<size_t>(programIndex)].name);
    return api::kResultOk;
}

api::tresult Instance::getProgramInfo(api::ProgramListID, int32_t, const char*,
                                      api::String128) noexcept {
    return api::kNotImplemented;
}

api::tresult Instance::hasProgramPitchNames(api::ProgramListID, int32_t) noexcept {
    return api::kResultFalse;
}

api::tresult Instance::getProgramPitchName(api::ProgramListID, int32_t, int16_t,
                                           api::String128) noexcept {
    return api::kNotImplemented;
}

api::UnitID Instance::getSelectedUnit() noexcept {
    return api::kRootUnitId;
}

api::tresult Instance::selectUnit(api::UnitID unitId) noexcept {
    return unitId == api::kRootUnitId ? api::kResultOk : api::kInvalidArgument;
}

api::tresult Instance::getUnitByBus(api::MediaType, api::BusDirection, int32_t, int32_t,
                                    api::UnitID& unitId) noexcept {
    unitId = api::kRootUnitId;
    return api::kResultOk;
}

api::tresult Instance::setUnitProgramData(int32_t, int32_t, api::IBStream*) noexcept {
    return api::kNotImplemented;
}

// --- HostNotifier
// Each change also reaches the host through the reread displayChanged asks for.
void Instance::parameterAutomated(int32_t, float) noexcept {}

void Instance::displayChanged() noexcept {
    if (inBlock.load(std::memory_order_relaxed) || !handler) return;
    handler->restartComponent(api::kParamValuesChanged);
}

} // namespace kvo::vst3
