// The VST3 instance's fixed layout: one audio bus each way of the effect's channels, and the root
// unit with its one list of factory programs.
#include "host/vst3/adapter.h"
#include "host/vst3/text.h"

#include <cstring>

namespace kvo::vst3 {
namespace {

// The arrangement of a bus of `channels`.
api::SpeakerArrangement arrangementOf(int32_t channels) noexcept {
    // A count other than 1 or 2 has no arrangement here and yields 0, the empty one.
    return channels == 1 ? api::kArrMono : channels == 2 ? api::kArrStereo : 0;
}

} // namespace

// --- IComponent's buses
int32_t Instance::getBusCount(api::MediaType type, api::BusDirection dir) noexcept {
    // Event buses count as zero, so the host sees no MIDI input or output.
    return type == api::kAudio && (dir == api::kInput || dir == api::kOutput) ? 1 : 0;
}

api::tresult Instance::getBusInfo(api::MediaType type, api::BusDirection dir, int32_t index,
                                  api::BusInfo& bus) noexcept {
    // Accepts just the bus that getBusCount announces, index 0 of either audio direction, and
    // leaves `bus` untouched otherwise.
    if (type != api::kAudio || index != 0 || (dir != api::kInput && dir != api::kOutput))
        return api::kInvalidArgument;
    std::memset(&bus, 0, sizeof bus);
    bus.mediaType = api::kAudio;
    bus.direction = dir;
    // The two directions can differ: an effect with one input and two outputs reports a mono bus
    // in and a stereo bus out.
    bus.channelCount = dir == api::kInput ? plugin->numInputs : plugin->numOutputs;
    copyUtf16(bus.name, 128, dir == api::kInput ? "Input" : "Output");
    bus.busType = api::kMain;
    // Tells the host to treat the bus as active from the start, without a call to activateBus.
    bus.flags = api::kDefaultActive;
    return api::kResultOk;
}

api::tresult Instance::getRoutingInfo(api::RoutingInfo&, api::RoutingInfo&) noexcept {
    return api::kNotImplemented;
}

api::tresult Instance::activateBus(api::MediaType type, api::BusDirection dir, int32_t index,
                                   api::TBool) noexcept {
    // The requested state is neither looked at nor stored; the answer says no more than whether
    // such a bus exists.
    const bool known =
        type == api::kAudio && index == 0 && (dir == api::kInput || dir == api::kOutput);
    return known ? api::kResultOk : api::kInvalidArgument;
}

// --- IAudioProcessor's arrangements
api::tresult Instance::setBusArrangements(api::SpeakerArrangement* inputs, int32_t numIns,
                                          api::SpeakerArrangement* outputs,
                                          int32_t numOuts) noexcept {
    // The effect's own only; a refused arrangement leaves it for the host to read back.
    const bool own = inputs && outputs && numIns == 1 && numOuts == 1 &&
                     inputs[0] == arrangementOf(plugin->numInputs) &&
                     outputs[0] == arrangementOf(plugin->numOutputs);
    // The pointers and counts are tested before the first elements are read, so a null array or a
    // count of 0 ends in a refusal. For a stereo effect, stereo in and out is accepted, while mono
    // in with stereo out gives kResultFalse and changes nothing.
    return own ? api::kResultTrue : api::kResultFalse;
}

api::tresult Instance::getBusArrangement(api::BusDirection dir, int32_t index,
                                         api::SpeakerArrangement& arr) noexcept {
    if (index != 0 || (dir != api::kInput && dir != api::kOutput)) return api::kInvalidArgument;
    // Derived from the plug-in's channel counts on each call, by the same function
    // setBusArrangements compares with, so what is read back here is what would be accepted there.
    arr = arrangementOf(dir == api::kInput ? plugin->numInputs : plugin->numOutputs);
    return api::kResultOk;
}

// The effect is float: 64-bit samples are refused.
api::tresult Instance::canProcessSampleSize(int32_t symbolicSampleSize) noexcept {
    // kResultFalse and not an error code: the question is valid and the answer is no.
    return symbolicSampleSize == api::kSample32 ? api::kResultTrue : api::kResultFalse;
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
    // Ties the root unit to the list that getProgramListInfo describes. The two must use the same
    // id, or the host cannot match the unit with its programs.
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
    // The host asks getProgramName for indices from 0 to this count less one.
    info.programCount = plugin->programCount();
    return api::kResultOk;
}

api::tresult Instance::getProgramName(api::ProgramListID listId, int32_t programIndex,
                                      api::String128 name) noexcept {
    // isProgram has to pass before the index is cast to an unsigned type below, where a negative
    // one would turn into a huge offset.
    if (listId != kProgramListId || !name || !plugin->isProgram(programIndex))
        return api::kInvalidArgument;
    // 128 is the size of a String128 in UTF-16 units, so a name keeps at most 127 of them and the
    // terminator.
    copyUtf16(name, 128, plugin->programs[static_cast<size_t>(programIndex)].name);
    return api::kResultOk;
}

api::tresult Instance::getProgramInfo(api::ProgramListID, int32_t, const char*,
                                      api::String128) noexcept {
    return api::kNotImplemented;
}

api::tresult Instance::hasProgramPitchNames(api::ProgramListID, int32_t) noexcept {
    // With no pitch names announced for a program, a host has no reason to call
    // getProgramPitchName, which is not implemented.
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
    // The root is the one unit there is, so selecting it changes nothing and another id is an
    // error.
    return unitId == api::kRootUnitId ? api::kResultOk : api::kInvalidArgument;
}

api::tresult Instance::getUnitByBus(api::MediaType, api::BusDirection, int32_t, int32_t,
                                    api::UnitID& unitId) noexcept {
    // With a single unit, every bus and channel belongs to it; the arguments are not checked.
    unitId = api::kRootUnitId;
    return api::kResultOk;
}

api::tresult Instance::setUnitProgramData(int32_t, int32_t, api::IBStream*) noexcept {
    return api::kNotImplemented;
}

} // namespace kvo::vst3
