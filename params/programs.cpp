// Factory programs: read-only snapshots of plain values, selected by the host by number.
#include "host/plugin.h"

#include <cstring>
#include <string_view>

namespace kvo {
namespace {

constexpr size_t kProgramNameLimit = 24; // host buffers for program names hold 25 bytes
constexpr const char* kDefaultProgramName = "Default"; // the one program of a plug-in without any

void copyName(std::string_view source, char* destination) {
    const size_t length = source.size() < kProgramNameLimit ? source.size() : kProgramNameLimit;
    std::memcpy(destination, source.data(), length);
    destination[length] = '\0';
}

} // namespace

void Plugin::addProgram(const char* programName,
                        const std::vector<std::pair<int32_t, float>>& values) {
    Program program;
    program.name = programName != nullptr ? programName : "";
    program.values.reserve(params.size());
    for (const Parameter& p : params) program.values.push_back(p.defaultValue);
    for (const auto& [index, plain] : values) {
        // The table must name registered parameters; a stray pair is dropped, not written past the
        // end.
        if (index < 0 || index >= parameterCount()) continue;
        program.values[static_cast<size_t>(index)] = plain;
    }
    programs.push_back(std::move(program));
}

void Plugin::applyProgram(int32_t index) {
    if (index < 0 || index >= programCount()) return;
    currentProgram = index;
    const uint32_t mask = lockMask();
    const Program& program = programs[static_cast<size_t>(index)];
    const size_t count =
        program.values.size() < params.size() ? program.values.size() : params.size();
    for (size_t i = 0; i < count; ++i) {
        const int32_t parameter = static_cast<int32_t>(i);
        if (isLocked(parameter, mask)) continue;
        const float before = valueCells[i]->load(std::memory_order_relaxed);
        storeNormalized(parameter, toNormalized(params[i], program.values[i]));
        const float after = valueCells[i]->load(std::memory_order_relaxed);
        if (after != before) callHost(vst::audioMasterAutomate, parameter, 0, nullptr, after);
    }
    // Raised before the display update: a host may process a block from inside that call.
    raisePendingReset();
    callHost(vst::audioMasterUpdateDisplay, 0, 0, nullptr, 0.0f);
}

void Plugin::writeProgramName(char* text) const {
    if (text == nullptr) return;
    if (programs.empty()) {
        copyName(kDefaultProgramName, text);
    } else if (currentProgram < 0 || currentProgram >= programCount()) {
        text[0] = '\0';
    } else {
        copyName(programs[static_cast<size_t>(currentProgram)].name, text);
    }
}

bool Plugin::writeProgramNameIndexed(int32_t index, char* text) const {
    if (index < 0) return false;
    std::string_view source;
    if (programs.empty()) {
        if (index != 0) return false;
        source = kDefaultProgramName;
    } else {
        if (index >= programCount()) return false;
        source = programs[static_cast<size_t>(index)].name;
    }
    if (text != nullptr) copyName(source, text);
    return true;
}

} // namespace kvo
