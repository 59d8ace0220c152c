// What a parameter is: the record the host sees, and the one mapping between its normalised
// (host) value and its plain value in its own units.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kvo {

enum class ParameterKind : int32_t {
    Float = 0,
    Int = 1,
    Bool = 2,
    Choice = 3,
};

struct Parameter {
    ParameterKind kind = ParameterKind::Float;
    std::string id;   // stable key of the state chunk and the descriptor
    std::string name; // shown by the host
    std::string unit; // shown beside the value; empty for switches and choices
    float min = 0.0f;
    float max = 1.0f;
    float defaultValue = 0.0f; // plain
    float skew = 1.0f;         // exponent of the Float mapping, 1 is linear
    bool log = false;          // Float mapping logarithmic between min and max
    int32_t decimals = 2;      // digits after the point in the Float display
    bool automatable = true;
    std::vector<std::string> choices; // Choice labels, index 0 first
    std::string description;          // one sentence for hosts to show, e.g. as a tooltip
};

// Pure and allocation-free: safe on the audio thread.
float toPlain(const Parameter& parameter, float normalized) noexcept;
float toNormalized(const Parameter& parameter, float plain) noexcept;

Parameter makeChoiceParameter(std::string id, std::string name, std::vector<std::string> labels,
                              int32_t defaultIndex);

// The labels of the tempo divisions, "1/64" to "2/1".
std::vector<std::string> tempoDivisionLabels();

// Value text for a plain value; the unit is never part of it.
std::string displayText(const Parameter& parameter, float plain);

// The framework's one diagnostic line: "[plugin] ", the message, a newline, on standard error.
void warn(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace kvo
