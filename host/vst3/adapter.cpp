// The VST3 instance's members: its interfaces, its parameters with the program change and the
// bypass, the block with its timed changes and the state; its buses and program list are in
// layout.cpp. Every entry point is noexcept and catches at the boundary.
#include "host/vst3/adapter.h"

#include "host/cancel.h"
#include "host/identity.h"
#include "host/vst3/text.h"
#include "host/vst3/view.h"

#include <cmath>
#include <cstring>
#include <string>

namespace kvo::vst3 {
namespace {

double clamp01(double value) noexcept {
    return value < 0.0 ? 0.0 : value > 1.0 ? 1.0 : value;
}

// All of a transport but its positions, which move from block to block while the rest stays.
// The tempo counts quarter notes a minute.
Transport steadyPartOf(const api::ProcessContext& context) noexcept {
    using C = api::ProcessContext;
    const uint32_t state = context.state;
    return bridge::steadyTransport(state & C::kPlaying, state & C::kRecording,
                                   state & C::kCycleActive, state & C::kTempoValid, context.tempo,
                                   state & C::kTimeSigValid, context.timeSigNumerator,
                                   context.timeSigDenominator);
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

// What stays put of a context while the host plays on.
[[gnu::always_inline]] inline bridge::SteadyKey
steadyKeyOf(const api::ProcessContext& context) noexcept {
    uint64_t signature; // numerator and denominator side by side
    std::memcpy(&signature, &context.timeSigNumerator, sizeof signature);
    return {{context.state, bridge::bitsOf(context.tempo), signature, 0}};
}

// A stepped value as the host's list parameters read it: p / steps and p / (steps + 1) alike. The
// nudge takes a host that computed p / (steps + 1) in float, a hair below the step, to its step.
int32_t stepOf(double normalized, int32_t steps) noexcept {
    const double step = std::floor(clamp01(normalized) * (steps + 1) + 1e-6);
    return step >= steps ? steps : static_cast<int32_t>(step);
}

// Until the stream ends: hosts hand over what is left of their own record, a piece at a time.
auto readerOf(api::IBStream* stream) noexcept {
    return [stream](uint8_t* piece, size_t size, bool& end) {
        int32_t got = 0;
        end = stream->read(piece, static_cast<int32_t>(size), &got) != api::kResultOk;
        return static_cast<int64_t>(got);
    };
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

} // namespace

Instance::Instance(std::unique_ptr<Plugin> created) : plugin(std::move(created)), session(*plugin) {
    const api::ProcessContext zeros{};
    session.steady.start(steadyKeyOf(zeros), [&] { return steadyPartOf(zeros); });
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
    } else if (api::sameUid(iid, api::kIProcessContextRequirementsIid)) {
        *obj = static_cast<api::IProcessContextRequirements*>(this);
    } else if (api::sameUid(iid, api::kITimerHandlerIid)) {
        *obj = static_cast<api::ITimerHandler*>(this);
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
    // The destructor is noexcept: nothing can leave here.
    if (left == 0) delete this;
    return left;
}

// --- IPluginBase: hosts initialise the component and may initialise the controller too; here
// they are one, so each initialise is answered by one terminate. A host context with a run loop
// gets a timer, from which the host hears what it must.
api::tresult Instance::initialize(api::FUnknown* context) noexcept {
    if (++initialized == 1 && context && !runLoop) {
        void* loop = nullptr;
        if (context->queryInterface(api::kIRunLoopIid.bytes, &loop) == api::kResultOk && loop) {
            runLoop = static_cast<api::IRunLoop*>(loop);
            if (runLoop->registerTimer(this, 30) != api::kResultOk) {
                runLoop->release();
                runLoop = nullptr;
            }
        }
    }
    return api::kResultOk;
}

api::tresult Instance::terminate() noexcept {
    if (initialized > 0) --initialized;
    if (initialized == 0) {
        active = false;
        processing = false;
        if (runLoop) {
            runLoop->unregisterTimer(this);
            runLoop->release();
            runLoop = nullptr;
        }
        setComponentHandler(nullptr);
    }
    return api::kResultOk;
}

void Instance::onTimer() noexcept {
    tellHost();
}

void Instance::tellHost() noexcept {
    if (!handler || !session.notice.take()) return;
    const bridge::Notice::Scope telling(session.notice);
    handler->restartComponent(api::kParamValuesChanged);
}

// --- IComponent
// No controller class of its own: the component is the controller.
api::tresult Instance::getControllerClassId(api::TUID) noexcept {
    return api::kNotImplemented;
}

api::tresult Instance::setIoMode(int32_t) noexcept {
    return api::kResultOk;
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

api::tresult Instance::setState(api::IBStream* state) noexcept try {
    return loadState(state);
} catch (...) {
    return api::kInternalError;
}

api::tresult Instance::getState(api::IBStream* state) noexcept try {
    return saveState(state);
} catch (...) {
    return api::kInternalError;
}

api::tresult Instance::saveState(api::IBStream* stream) {
    if (!stream) return api::kInvalidArgument;
    const bool written = session.save([stream](const uint8_t* data, size_t size) -> int64_t {
        const int32_t ask = size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(size);
        int32_t done = 0;
        if (stream->write(const_cast<uint8_t*>(data), ask, &done) != api::kResultOk) return -1;
        return done;
    });
    return written ? api::kResultOk : api::kResultFalse;
}

// The host set it: it hears of the values later, from its main thread (bridge::Notice).
api::tresult Instance::loadState(api::IBStream* stream) {
    if (!stream) return api::kInvalidArgument;
    const bridge::Notice::Scope change(session.notice);
    if (!session.load(readerOf(stream))) return api::kResultFalse;
    selectedProgram.store(plugin->currentProgram, std::memory_order_relaxed);
    session.notice.raise();
    return api::kResultOk;
}

// --- IAudioProcessor (its buses and arrangements in layout.cpp)
uint32_t Instance::getLatencySamples() noexcept {
    return plugin->initialDelay > 0 ? static_cast<uint32_t>(plugin->initialDelay) : 0;
}

uint32_t Instance::getTailSamples() noexcept {
    return bridge::tailFrames(*plugin, plugin->sampleRate);
}

// What the block reads of the context: steadyPartOf and addPositions.
uint32_t Instance::getProcessContextRequirements() noexcept {
    using R = api::IProcessContextRequirements;
    return R::kNeedProjectTimeMusic | R::kNeedBarPositionMusic | R::kNeedCycleMusic |
           R::kNeedTempo | R::kNeedTimeSignature | R::kNeedTransportState;
}

api::tresult Instance::setupProcessing(api::ProcessSetup& setup) noexcept {
    if (active) return api::kResultFalse;
    if (setup.symbolicSampleSize != api::kSample32 || setup.maxSamplesPerBlock < 1)
        return api::kResultFalse;
    if (!plugin->setSampleRate(setup.sampleRate)) return api::kResultFalse;
    plugin->setBlockSize(setup.maxSamplesPerBlock);
    // Longer blocks than the host promised still run, in pieces the effect was prepared for.
    session.block.maxPiece = setup.maxSamplesPerBlock;
    configured = true;
    return api::kResultOk;
}

// [audio thread in most hosts] Each entry point on the audio thread holds off a cancel of its
// thread while its body runs (host/cancel.h).
api::tresult Instance::setProcessing(api::TBool state) noexcept {
    const CancelDeferral deferral;
    return setProcessingBody(state);
}

KVO_OUT_OF_LINE api::tresult Instance::setProcessingBody(api::TBool state) noexcept {
    if (state && !active) return api::kNotInitialized;
    processing = state != 0;
    return api::kResultOk;
}

int32_t Instance::programOf(double normalized) const noexcept {
    const int32_t count = plugin->programCount();
    if (count < 1 || !std::isfinite(normalized)) return -1;
    return stepOf(normalized, count - 1);
}

float Instance::toCore(int32_t index, double normalized) const noexcept {
    const int32_t steps = bridge::entryInfo(*plugin, bridge::Entry::Parameter, index).steps;
    if (steps < 1) return static_cast<float>(clamp01(normalized));
    return static_cast<float>(stepOf(normalized, steps)) / static_cast<float>(steps);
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
    for (int32_t i = 0, at = 0; i < parameters; ++i)
        if (api::IParamValueQueue* queue = out->addParameterData(static_cast<api::ParamID>(i), at))
            queue->addPoint(0, plugin->getNormalized(i), at);
}

bridge::Entry Instance::entryOf(api::ParamID id) const noexcept {
    if (id < static_cast<api::ParamID>(plugin->parameterCount())) return bridge::Entry::Parameter;
    if (id == kBypassId) return bridge::Entry::Bypass;
    return id == kProgramId ? bridge::Entry::Program : bridge::Entry::None;
}

// A queue's points in order, each from its offset on; a point past the block's end waits for no
// later block and is dropped. A program change takes the block's start.
void Instance::takeChanges(api::IParameterChanges& in, int32_t queues, int32_t frames,
                           bool& programApplied) noexcept {
    for (int32_t q = 0; q < queues; ++q) {
        api::IParamValueQueue* queue = in.getParameterData(q);
        if (!queue) continue;
        const api::ParamID id = queue->getParameterId();
        const bridge::Entry entry = entryOf(id);
        if (entry == bridge::Entry::None) continue;
        const int32_t points = queue->getPointCount();
        for (int32_t p = 0; p < points; ++p) {
            int32_t offset = 0;
            api::ParamValue value = 0.0;
            if (queue->getPoint(p, offset, value) != api::kResultOk) continue;
            if (!std::isfinite(value) || offset >= frames) continue;
            if (entry == bridge::Entry::Program) {
                if (selectProgram(programOf(value))) programApplied = true;
                continue;
            }
            ParameterChange change{offset < 0 ? 0 : offset, kBypassIndex,
                                   value >= 0.5 ? 1.0f : 0.0f};
            if (entry == bridge::Entry::Parameter) {
                change.index = static_cast<int32_t>(id);
                change.normalized = toCore(change.index, value);
            }
            session.changes.add(change);
        }
    }
}

api::tresult Instance::process(api::ProcessData& data) noexcept {
    const CancelDeferral deferral;
    return processBody(data);
}

// [audio thread] no allocation, no locks. Hosts tend to send the same context but for its
// positions, and no parameter changes: a block then takes the positions and asks the list its
// count, and sets no field of the block the last one left as this one needs it.
KVO_OUT_OF_LINE api::tresult Instance::processBody(api::ProcessData& data) noexcept {
    try {
        if (data.symbolicSampleSize != api::kSample32) return api::kInvalidArgument;
        if (!active || !processing) {
            silence(data);
            return api::kNotInitialized;
        }
        const int32_t frames = data.numSamples > 0 ? data.numSamples : 0;
        // A host flushes parameters with a block of no samples: they apply at once.
        // Most blocks carry no automation: the queues are only looked through when there are any.
        bool programApplied = false;
        bridge::ChangeList& changes = session.changes;
        changes.clear();
        api::IParameterChanges* in = data.inputParameterChanges;
        const int32_t queues = in ? in->getParameterCount() : 0;
        if (queues > 0) takeChanges(*in, queues, frames > 0 ? frames : 1, programApplied);
        // A program the host's automation selected, or a change from elsewhere it is still to
        // hear of: it hears of the values from here, without a call back into it.
        if (session.notice.takeForBlock() || programApplied)
            reportValues(data.outputParameterChanges);

        if (frames == 0) {
            for (int32_t i = 0; i < changes.count(); ++i)
                bridge::applyNow(*plugin, changes.data()[i]);
            return api::kResultOk;
        }

        Block& block = session.block;
        const api::AudioBusBuffers* inBus = data.inputs;
        const api::AudioBusBuffers* out = data.outputs;
        block.inputs = inBus && data.numInputs > 0
                           ? session.inputsOf(inBus->channelBuffers32, inBus->numChannels)
                           : nullptr;
        block.outputs = out && data.numOutputs > 0
                            ? session.outputsOf(out->channelBuffers32, out->numChannels)
                            : nullptr;
        block.frames = frames;
        if (const api::ProcessContext* context = data.processContext) {
            block.transport = session.steady.of(steadyKeyOf(*context),
                                                [context] { return steadyPartOf(*context); });
            addPositions(*context, block.transport);
        } else {
            block.transport = Transport{};
        }
        session.run();
        if (block.outputs) data.outputs[0].silenceFlags = 0;
        return api::kResultOk;
    } catch (...) {
        return api::kInternalError;
    }
}

// --- IEditController
// The component's state is this object's own: a state that differs from it is read, so the
// controller's values are the ones the host hands over.
api::tresult Instance::setComponentState(api::IBStream* state) noexcept {
    try {
        if (!state) return api::kInvalidArgument;
        const bridge::Notice::Scope change(session.notice);
        if (!bridge::readStream(session.stateBytes, readerOf(state))) return api::kResultFalse;
        const std::vector<uint8_t>& given = session.stateBytes;
        std::vector<uint8_t> own;
        bridge::writeState(*plugin, own);
        if (own == given) return api::kResultOk;
        if (!bridge::readState(*plugin, given.data(), given.size())) return api::kResultFalse;
        selectedProgram.store(plugin->currentProgram, std::memory_order_relaxed);
        return api::kResultOk;
    } catch (...) {
        return api::kInternalError;
    }
}

int32_t Instance::getParameterCount() noexcept {
    return plugin->parameterCount() + 2;
}

api::tresult Instance::getParameterInfo(int32_t index, api::ParameterInfo& info) noexcept {
    const int32_t count = plugin->parameterCount();
    if (index < 0 || index >= count + 2) return api::kInvalidArgument;
    std::memset(&info, 0, sizeof info);
    info.id = index < count    ? static_cast<api::ParamID>(index)
              : index == count ? kProgramId
                               : kBypassId;
    const bridge::Entry entry = entryOf(info.id);
    const bridge::EntryInfo e = bridge::entryInfo(*plugin, entry, index);
    info.unitId = api::kRootUnitId;
    copyUtf16(info.title, 128, e.name);
    copyUtf16(info.shortTitle, 128, e.name);
    copyUtf16(info.units, 128, e.unit);
    info.stepCount = e.steps;
    info.defaultNormalizedValue = plainParamToNormalized(info.id, e.defaultValue);
    info.flags = e.automatable ? api::ParameterInfo::kCanAutomate : 0;
    if (e.isList) info.flags |= api::ParameterInfo::kIsList;
    if (entry == bridge::Entry::Program) info.flags |= api::ParameterInfo::kIsProgramChange;
    if (entry == bridge::Entry::Bypass) info.flags |= api::ParameterInfo::kIsBypass;
    return api::kResultOk;
}

api::tresult Instance::getParamStringByValue(api::ParamID id, api::ParamValue value,
                                             api::String128 string) noexcept {
    try {
        const bridge::Entry entry = entryOf(id);
        if (!string || !std::isfinite(value) || entry == bridge::Entry::None)
            return api::kInvalidArgument;
        const std::string text = bridge::entryText(*plugin, entry, static_cast<int32_t>(id),
                                                   normalizedParamToPlain(id, value));
        if (entry == bridge::Entry::Program && text.empty()) return api::kInvalidArgument;
        copyUtf16(string, 128, text);
        return api::kResultOk;
    } catch (...) {
        return api::kInternalError;
    }
}

api::tresult Instance::getParamValueByString(api::ParamID id, api::TChar* string,
                                             api::ParamValue& value) noexcept {
    try {
        const bridge::Entry entry = entryOf(id);
        if (!string || entry == bridge::Entry::None) return api::kInvalidArgument;
        const std::string text = utf8Of(string, 128);
        double plain = 0.0;
        if (!bridge::entryParse(*plugin, entry, static_cast<int32_t>(id), text.c_str(), plain))
            return api::kResultFalse;
        value = plainParamToNormalized(id, plain);
        return api::kResultOk;
    } catch (...) {
        return api::kInternalError;
    }
}

api::ParamValue Instance::normalizedParamToPlain(api::ParamID id, api::ParamValue value) noexcept {
    const bridge::Entry entry = entryOf(id);
    if (!std::isfinite(value) || entry == bridge::Entry::None) return 0.0;
    if (entry == bridge::Entry::Program) return programOf(value) < 0 ? 0.0 : programOf(value);
    if (entry == bridge::Entry::Bypass) return value >= 0.5 ? 1.0 : 0.0;
    return toPlain(plugin->params[id], toCore(static_cast<int32_t>(id), value));
}

api::ParamValue Instance::plainParamToNormalized(api::ParamID id, api::ParamValue plain) noexcept {
    const bridge::Entry entry = entryOf(id);
    if (!std::isfinite(plain) || entry == bridge::Entry::None) return 0.0;
    if (entry == bridge::Entry::Parameter) {
        const Parameter& p = plugin->params[id];
        return toNormalized(p, plain < p.min   ? p.min
                               : plain > p.max ? p.max
                                               : static_cast<float>(plain));
    }
    const double steps = bridge::entryInfo(*plugin, entry, 0).steps;
    return steps > 0 ? clamp01(plain / steps) : 0.0;
}

api::ParamValue Instance::getParamNormalized(api::ParamID id) noexcept {
    tellHost();
    const bridge::Entry entry = entryOf(id);
    if (entry == bridge::Entry::Parameter) return plugin->getNormalized(static_cast<int32_t>(id));
    const int32_t program = selectedProgram.load(std::memory_order_relaxed);
    return plainParamToNormalized(id, bridge::entryValue(*plugin, entry, 0, program));
}

// The host set it: a program's other values reach it later, from its main thread (bridge::Notice).
api::tresult Instance::setParamNormalized(api::ParamID id, api::ParamValue value) noexcept {
    try {
        const bridge::Entry entry = entryOf(id);
        if (!std::isfinite(value) || entry == bridge::Entry::None) return api::kInvalidArgument;
        const bridge::Notice::Scope change(session.notice);
        if (entry == bridge::Entry::Bypass)
            plugin->setBypass(value >= 0.5);
        else if (entry == bridge::Entry::Program)
            selectProgram(programOf(value));
        else
            plugin->setNormalized(static_cast<int32_t>(id),
                                  toCore(static_cast<int32_t>(id), value));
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
// Only now is the editor library looked for; without it there is no view.
api::IPlugView* Instance::createView(api::FIDString name) noexcept {
    if (!name || std::strcmp(name, api::kEditorViewName) != 0) return nullptr;
    return View::create(*this);
}

// --- HostNotifier
// Each change also reaches the host through the reread displayChanged asks for.
void Instance::parameterAutomated(int32_t, float) noexcept {}

// [any thread] Kept for the host's main thread (bridge::Notice).
void Instance::displayChanged() noexcept {
    session.notice.raise();
}

} // namespace kvo::vst3
