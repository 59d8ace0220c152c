// The VST3 adapter: one object per plug-in instance that is at once the component, its audio
// processor, its edit controller and its unit info, on one kvo::Plugin. One object keeps the host's
// two views of the parameters in the same value cells, so nothing has to pass between a processor
// and a controller; hosts find the controller by asking the component for it. It owns what only
// this interface has: the reference count, the host's component handler and run loop, the ids of
// the program-change and bypass entries and the conversion of the host's records into the
// bridge's, where what CLAP and VST3 share is kept.
#pragma once

#include "host/bridge/bridge.h"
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

class Instance final : public api::IComponent,
                       public api::IAudioProcessor,
                       public api::IEditController,
                       public api::IUnitInfo,
                       public api::IProcessContextRequirements,
                       public api::ITimerHandler,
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

    // IProcessContextRequirements
    uint32_t getProcessContextRequirements() noexcept override;
    // ITimerHandler: the host's run loop, where it offers one [main thread]
    void onTimer() noexcept override;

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
    // later, from its main thread only (the bridge's Notice).
    void parameterAutomated(int32_t index, float normalized) noexcept override;
    void displayChanged() noexcept override;

    std::unique_ptr<Plugin> plugin;

    // The editor's view reads the handler and the run loop the host gave.
    friend class View;

private:
    ~Instance();
    bridge::Entry entryOf(api::ParamID id) const noexcept;
    // A host's normalised value as the core holds it: stepped ones as the host's list parameters
    // read them.
    float toCore(int32_t index, double normalized) const noexcept;
    // The program a normalised value of the program-change parameter selects.
    int32_t programOf(double normalized) const noexcept;
    // Applies a program unless it is the one selected already; true when it did. [either thread]
    bool selectProgram(int32_t program) noexcept;
    // What the host must hear of, told now unless a change is still open (bridge::Notice).
    void tellHost() noexcept;
    api::tresult loadState(api::IBStream* state);
    api::tresult saveState(api::IBStream* state);
    api::tresult processBody(api::ProcessData& data) noexcept;
    api::tresult setProcessingBody(api::TBool state) noexcept;
    // The block's changes from its `queues` queues; `programApplied` set when a program change
    // applied a program.
    void takeChanges(api::IParameterChanges& in, int32_t queues, int32_t frames,
                     bool& programApplied) noexcept;
    // Every value of the table at the block's first sample, for the host to show.
    void reportValues(api::IParameterChanges* out) noexcept;

    std::atomic<uint32_t> references{1};
    api::IComponentHandler* handler = nullptr;
    api::IRunLoop* runLoop = nullptr;
    int32_t initialized = 0;
    bool configured = false;
    bool active = false;
    bool processing = false;
    // The program selected last, by the host or a state; the parameter's value.
    std::atomic<int32_t> selectedProgram{0};
    bridge::Session session;
};

} // namespace kvo::vst3
