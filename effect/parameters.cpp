// The effect's 36 parameters, registered from the one table in dsp/controls.h that also gives
// their indices.
#include "effect/tavimor.h"

namespace tavimor {
namespace {

kvo::Parameter rangeParameter(const char* id, const char* name, float min, float max,
                              float defaultValue, bool log, const char* unit, int32_t decimals) {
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
                          {}};
}

kvo::Parameter onParameter(const char* id, const char* name, bool on) {
    kvo::Parameter parameter = rangeParameter(id, name, 0.0f, 1.0f, on ? 1.0f : 0.0f, false, "", 2);
    parameter.kind = kvo::ParameterKind::Bool;
    return parameter;
}

template <class... Label> std::vector<std::string> labels(Label... label) {
    return {label...};
}

} // namespace

void Tavimor::registerParameters() {
    constexpr bool kLog = true;
    constexpr bool kLinear = false;
    using kvo::tempoDivisionLabels;
#define TAVIMOR_ADD_ON(control, id, name, on) addParameter(onParameter(id, name, on));
#define TAVIMOR_ADD_RANGE(control, id, name, min, max, defaultValue, log, unit, decimals)          \
    addParameter(rangeParameter(id, name, min, max, defaultValue, log, unit, decimals));
#define TAVIMOR_ADD_CHOICE(control, id, name, choices, defaultIndex)                               \
    addParameter(kvo::makeChoiceParameter(id, name, choices, defaultIndex));
    TAVIMOR_CONTROLS(TAVIMOR_ADD_ON, TAVIMOR_ADD_RANGE, TAVIMOR_ADD_CHOICE)
#undef TAVIMOR_ADD_ON
#undef TAVIMOR_ADD_RANGE
#undef TAVIMOR_ADD_CHOICE
}

} // namespace tavimor
