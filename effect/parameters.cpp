// The effect's parameters, registered row by row from effect/parameter_table.h, whose order is
// their indices.
#include "effect/parameter_table.h"
#include "effect/tavimor.h"

namespace tavimor {
namespace {

// Turns each table row into a framework parameter and adds it to the plugin. One function picks
// the way by the row's kind: a range is filled in directly, a switch is a range from 0 to 1 with
// its kind changed, and a choice goes through the framework's own maker with a list of labels. The
// plugin's constructor runs the registration before it adds the programs, then compares the
// parameter count with the table's.
kvo::Parameter rangeParameter(const char* id, const char* name, float min, float max,
                              float defaultValue, bool log, const char* unit, int32_t decimals,
                              const char* description) {
    // Linear (skew 1) or logarithmic, automatable, no choices.
    return kvo::Parameter{kvo::ParameterKind::Float,
                          id,
                          name,
                          unit,
                          min,
                          max,
                          defaultValue,
                          1.0f,
                          log,
                          decimals,
                          true,
                          {},
                          description};
}

kvo::Parameter onParameter(const char* id, const char* name, bool on, const char* description) {
    kvo::Parameter parameter =
        rangeParameter(id, name, 0.0f, 1.0f, on ? 1.0f : 0.0f, false, "", 2, description);
    parameter.kind = kvo::ParameterKind::Bool;
    return parameter;
}

// The tempo test must come first, because names is null in that row and the loop would follow it.
// The loop leaves out the closing nullptr, so kVibratoModes gives two labels.
std::vector<std::string> choiceLabels(const RowLabels& labels) {
    if (labels.tempoDivisions) return kvo::tempoDivisionLabels();
    std::vector<std::string> out;
    for (const char* const* name = labels.names; *name != nullptr; ++name) out.emplace_back(*name);
    return out;
}

kvo::Parameter parameterOf(const ParameterRow& row) {
    switch (row.kind) {
    case RowKind::On:
        return onParameter(row.id, row.name, row.defaultValue >= 0.5f, row.description);
    case RowKind::Choice: {
        // The maker is given no description, so it is set afterwards.
        kvo::Parameter parameter = kvo::makeChoiceParameter(
            row.id, row.name, choiceLabels(row.labels), static_cast<int32_t>(row.defaultValue));
        parameter.description = row.description;
        return parameter;
    }
    // Shares its branch with default, so that every path returns a parameter.
    case RowKind::Range:
    default:
        return rangeParameter(row.id, row.name, row.min, row.max, row.defaultValue, row.log,
                              row.unit, row.decimals, row.description);
    }
}

} // namespace

void Tavimor::registerParameters() {
    // Adds in table order: readMovedControls uses one index for both the control and its entry in
    // params.
    for (const ParameterRow& row : kParameterTable) addParameter(parameterOf(row));
}

} // namespace tavimor
