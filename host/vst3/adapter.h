// The VST3 adapter: one object per plug-in instance that is at once the component, its audio
// processor, its edit controller and its unit info, on one kvo::Plugin. One object keeps the host's
// two views of the parameters in the same value cells, so nothing has to pass between a processor
// and a controller; hosts find the controller by asking the component for it. It owns what only
// this interface has: the reference count, the host's component handler, the program-change and
// bypass parameters, the timed changes of a block and the buffers a state passes through.
#pragma once

#include "host/plugin.h"
#include "host/vst3/vst3.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace kvo::vst3 {

namespace api = ::vst3;

// Both outside the table, which only grows at its end.
constexpr api::ParamID kProgramId = 0x70726f67; // 'prog'
constexpr api::ParamID kBypassId = 0x62797073;  // 'byps'
constexpr api::ProgramListID kProgramListId = 1;
// Changes one block holds; more in one block are dropped.
constexpr int32_t kMaxChanges = 4096;
// The largest state a load reads before refusing it.
constexpr size_t kMaxStateBytes = 1u << 24;

class Instance final : public api::IComponent,
                       public api::IAudioProcessor,
                       public api::IEditController,
                       public api::IUnitInfo,
                       public HostNotifier {
public:
    explicit Instance(std::unique_ptr<Plugin> plugin);
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    // FUnknown
    api::tresult queryInterface(const api::TUID iid, void** obj) noexcept override;
    uint32_t addRef() noexcept override;
    uint32_t release() noexcept override;

    // IPluginBase, for the component and the controller alike [main thread]
    api::tresult initialize(api::FUnknown* context) noexcept override;
    api::tresult terminate() noexcept override;

    // IComponent [main thread]
    api::tresult getControllerClassId(api::TUID classId) noexcept override;
    api::tresult setIoMode(int32_t mode) noexcept override;
    int32_t getBusCount(api::MediaType type, api::BusDirection dir) noexcept override;
    api::tresult getBusInfo(api::MediaType type, api::BusDirection dir, int32_t index,
                            api::BusInfo& bus) noexcept override;
    api::tresult getRoutingInfo(api::RoutingInfo& inInfo,
                                api::RoutingInfo& outInfo) noexcept override;
    api::tresult activateBus(api::MediaType type, api::BusDirection dir, int32_t index,
                             api::TBool state) noexcept override;
    api::tresult setActive(api::TBool state) noexcept override;
    // The component's state and the controller's: the framework's chunk, one for both.
    api::tresult setState(api::IBStream* state) noexcept override;
    api::tresult getState(api::IBStream* state) noexcept override;

    // IAudioProcessor [main thread but setProcessing and process: audio thread]
    api::tresult setBusArrangements(api::SpeakerArrangement* inputs, int32_t numIns,
                                    api::SpeakerArrangement* outputs,
                                    int32_t numOuts) noexcept override;
    api::tresult getBusArrangement(api::BusDirection dir, int32_t index,
                                   api::SpeakerArrangement& arr) noexcept override;
    api::tresult canProcessSampleSize(int32_t symbolicSampleSize) noexcept override;
    uint32_t getLatencySamples() noexcept override;
    api::tresult setupProcessing(api::ProcessSetup& setup) noexcept override;
    api::tresult setProcessing(api::TBool state) noexcept override;
    api::tresult process(api::ProcessData& data) noexcept override;
    uint32_t getTailSamples() noexcept override;

    // IEditController [main thread]
    api::tresult setComponentState(api::IBStream* state) noexcept override;
    int32_t getParameterCount() noexcept override;
    api::tresult getParameterInfo(int32_t paramIndex, api::ParameterInfo& info) noexcept override;
    api::tresult getParamStringByValue(api::ParamID id, api::ParamValue valueNormalized,
                                       api::String128 string) noexcept override;
    api::tresult getParamValueByString(api::ParamID id, api::TChar* string,
                                       api::ParamValue& valueNormalized) noexcept override;
    api::ParamValue normalizedParamToPlain(api::ParamID id,
                                           api::ParamValue valueNormalized) noexcept override;
    api::ParamValue plainParamToNormalized(api::ParamID id,
                                           api::ParamValue plainValue) noexcept override;
    api::ParamValue getParamNormalized(api::ParamID id) noexcept override;
    api::tresult setParamNormalized(api::ParamID id, api::ParamValue value) noexcept override;
    api::tresult setComponentHandler(api::IComponentHandler* handler) noexcept override;
    api::IPlugView* createView(api::FIDString name) noexcept override;

    // IUnitInfo [main thread]: the root unit with the one list of factory programs
    int32_t getUnitCount() noexcept override;
    api::tresult getUnitInfo(int32_t unitIndex, api::UnitInfo& info) noexcept override;
    int32_t getProgramListCount() noexcept override;
    api::tresult getProgramListInfo(int32_t listIndex,
                                    api::ProgramListInfo& info) noexcept override;
    api::tresult getProgramName(api::ProgramListID listId, int32_t programIndex,
                                api::String128 name) noexcept override;
    api::tresult getProgramInfo(api::ProgramListID listId, int32_t programIndex,
                                const char* attributeId,
                                api::String128 attributeValue) noexcept override;
    api::tresult hasProgramPitchNames(api::ProgramListID listId,
                                      int32_t programIndex) noexcept override;
    api::tresult getProgramPitchName(api::ProgramListID listId, int32_t programIndex,
                                     int16_t midiPitch, api::String128 name) noexcept override;
    api::UnitID getSelectedUnit() noexcept override;
    api::tresult selectUnit(api::UnitID unitId) noexcept override;
    api::tresult getUnitByBus(api::MediaType type, api::BusDirection dir, int32_t busIndex,
                              int32_t channel, api::UnitID& unitId) noexcept override;
    api::tresult setUnitProgramData(int32_t listOrUnitId, int32_t programIndex,
                                    api::IBStream* data) noexcept override;

    // HostNotifier: what the plug-in changed itself reaches the host as a reread of the values,
    // from the main thread only.
    void parameterAutomated(int32_t index, float normalized) noexcept override;
    void displayChanged() noexcept override;

    std::unique_ptr<Plugin> plugin;

private:
    ~Instance();
    // The program a normalised value of the program-change parameter selects.
    int32_t programOf(double normalized) const noexcept;
    // Applies a program unless it is the one selected already; true when it did. [either thread]
    bool selectProgram(int32_t program) noexcept;
    api::tresult loadState(api::IBStream* state);
    api::tresult saveState(api::IBStream* state);
    // The block's changes from its `queues` queues into `changes`; `programApplied` set when a
    // program change applied a program.
    int32_t takeChanges(api::IParameterChanges& in, int32_t queues, int32_t frames,
                        bool& programApplied) noexcept;
    // Every value of the table at the block's first sample, for the host to show.
    void reportValues(api::IParameterChanges* out) noexcept;
    // A context whose steady fields differ from the last one's: they, and what they make.
    void takeSteady(const api::ProcessContext& context) noexcept;

    // What of the host's context stays put while it plays on: all but the positions, as it last
    // came, and the transport made of it with the positions still unset.
    struct SteadyTransport {
        uint32_t state = 0;
        uint64_t tempoBits = 0;
        int32_t timeSigNumerator = 0;
        int32_t timeSigDenominator = 0;
        Transport transport;
    };

    std::atomic<uint32_t> references{1};
    api::IComponentHandler* handler = nullptr;
    int32_t initialized = 0;
    bool configured = false;
    bool active = false;
    bool processing = false;
    int32_t maxFrames = 0;
    // The program selected last, by the host or a state; the parameter's value.
    std::atomic<int32_t> selectedProgram{0};
    // While a block runs, the plug-in's own changes are not passed to the host from there.
    std::atomic<bool> inBlock{false};
    // Kept from block to block, so a block sets only what the host's call changes: the fields
    // no block sets stay as made.
    Block block;
    // What a mono bus's one channel is handed on as: the same channel on both sides.
    float* monoInputs[2] = {nullptr, nullptr};
    float* monoOutputs[2] = {nullptr, nullptr};
    SteadyTransport steady;
    std::vector<ParameterChange> changes;
    std::vector<uint8_t> stateChunk;
};

} // namespace kvo::vst3
