// A parameter record for the small test effects: the kind, an id that is also its name, a range
// and a default; everything else keeps the record's initial values.
#pragma once

#include "params/parameter.h"

namespace tavimor::testing {

inline kvo::Parameter makeParameter(kvo::ParameterKind kind, const char* id, float min, float max,
                                    float defaultValue) {
    kvo::Parameter parameter;
    parameter.kind = kind;
    parameter.id = parameter.name = id; // named after its id
    parameter.min = min;
    parameter.max = max;
    parameter.defaultValue = defaultValue;
    return parameter;
}

} // namespace tavimor::testing
