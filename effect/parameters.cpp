// The effect's 36 parameters, registered from the one table in dsp/controls.h that also gives
// their indices.
#include "effect/tavimor.h"

namespace tavimor {
namespace {

struct Row {
    kvo::ParameterKind kind;
    const char* id;
    const char* name;
    float min;
    float max;
    float defaultValue;
    bool log;
    const char* unit;
    int32_t decimals;
};

constexpr kvo::ParameterKind kFloat = kvo::ParameterKind::Float;
constexpr kvo::ParameterKind kBool = kvo::ParameterKind::Bool;

kvo::Parameter fromRow(const Row& row) {
    kvo::Parameter parameter;
    parameter.kind = row.kind;
    parameter.id = row.id;
    parameter.name = row.name;
    parameter.unit = row.unit;
    parameter.min = row.min;
    parameter.max = row.max;
    parameter.defaultValue = row.defaultValue;
    parameter.log = row.log;
    parameter.decimals = row.decimals;
    return parameter;
}

Row floatRow(const char* id, const char* name, float min, float max, float defaultValue, bool log,
             const char* unit, int32_t decimals) {
    return {kFloat, id, name, min, max, defaultValue, log, unit, decimals};
}

Row boolRow(const char* id, const char* name, bool on) {
    return {kBool, id, name, 0.0f, 1.0f, on ? 1.0f : 0.0f, false, "", 2};
}

template <class... Label> std::vector<std::string> labels(Label... label) {
    return {label...};
}

} // namespace

void Tavimor::registerParameters() {
    constexpr bool kLog = true;
    constexpr bool kLinear = false;
    using kvo::tempoDivisionLabels;
#define TAVIMOR_ADD_ON(control, id, name, on) addParameter(fromRow(boolRow(id, name, on)));
#define TAVIMOR_ADD_RANGE(control, id, name, min, max, defaultValue, log, unit, decimals)          \
    addParameter(fromRow(floatRow(id, name, min, max, defaultValue, log, unit, decimals)));
#define TAVIMOR_ADD_CHOICE(control, id, name, choices, defaultIndex)                               \
    addParameter(kvo::makeChoiceParameter(id, name, choices, defaultIndex));
    TAVIMOR_CONTROLS(TAVIMOR_ADD_ON, TAVIMOR_ADD_RANGE, TAVIMOR_ADD_CHOICE)
#undef TAVIMOR_ADD_ON
#undef TAVIMOR_ADD_RANGE
#undef TAVIMOR_ADD_CHOICE
}

} // namespace tavimor
