// Factory programs: read-only snapshots of plain values, selected by the host by number.
#include "host/plugin.h"

namespace kvo {

void Plugin::addProgram(const char* programName,
                        const std::vector<std::pair<int32_t, float>>& values) {
    Program program;
    program.name = programName != nullptr ? programName : "";
    program.values.reserve(params.size());
    for (const Parameter& p : params) program.values.push_back(p.defaultValue);
    for (const auto& [index, plain] : values) {
        // The table must name registered parameters; a stray pair is dropped, not written past the
        // end.
        if (!isParameter(index)) continue;
        program.values[static_cast<size_t>(index)] = plain;
    }
    programs.push_back(std::move(program));
}

void Plugin::applyProgram(int32_t index) {
    if (!isProgram(index)) return;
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
        if (after != before) notifyAutomated(parameter, after);
    }
    // Raised before the display update: a host may process a block from inside that call.
    raisePendingReset();
    if (notifier) notifier->displayChanged();
}

} // namespace kvo
