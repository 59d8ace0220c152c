// Value text and typed text.
#include "dsp/choice.h"
#include "dsp/tempo.h"
#include "host/plugin.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kvo {

std::vector<std::string> tempoDivisionLabels() {
    std::vector<std::string> labels;
    labels.reserve(tavimor::kTempoDivisionCount);
    for (const tavimor::TempoDivision& division : tavimor::kTempoDivisions) {
        labels.emplace_back(division.label);
    }
    return labels;
}

namespace {

// "-0.00" and the like: a value that rounds to zero never shows as negative.
bool isNegativeZeroText(const char* text) {
    if (text[0] != '-' || text[1] == '\0') return false;
    for (const char* c = text + 1; *c != '\0'; ++c)
        if (*c != '0' && *c != '.') return false;
    return true;
}

} // namespace

std::string displayText(const Parameter& p, float plain) {
    char buffer[64];
    switch (p.kind) {
    case ParameterKind::Int:
        std::snprintf(buffer, sizeof buffer, "%d", static_cast<int>(lroundf(plain)));
        return buffer;
    case ParameterKind::Choice: {
        if (p.choices.empty()) return {};
        const int32_t last = static_cast<int32_t>(p.choices.size() - 1);
        return p.choices[static_cast<size_t>(tavimor::choiceIndex(plain, last))];
    }
    case ParameterKind::Bool:
        return plain >= 0.5f ? "On" : "Off";
    case ParameterKind::Float:
    default:
        std::snprintf(buffer, sizeof buffer, "%.*f", static_cast<int>(p.decimals),
                      static_cast<double>(plain));
        if (isNegativeZeroText(buffer)) return buffer + 1;
        return buffer;
    }
}

std::string Plugin::parameterDisplay(int32_t index) {
    if (!isParameter(index)) return {};
    const float plain = getPlain(index);
    std::string text;
    if (formatParameter(index, text, plain)) return text;
    return displayText(params[static_cast<size_t>(index)], plain);
}

bool Plugin::parseParameterText(int32_t index, const char* text) {
    if (!isParameter(index) || text == nullptr) return false;
    const Parameter& p = params[static_cast<size_t>(index)];

    if (p.kind == ParameterKind::Bool) {
        if ((text[0] == 'o' || text[0] == 'O') && text[1] == 'n' && text[2] == '\0') {
            setPlain(index, 1.0f);
            return true;
        }
        if (std::strcmp(text, "Off") == 0 || std::strcmp(text, "off") == 0) {
            setPlain(index, 0.0f);
            return true;
        }
    } else if (p.kind == ParameterKind::Choice) {
        for (size_t i = 0; i < p.choices.size(); ++i) {
            if (p.choices[i] == text) {
                setPlain(index, static_cast<float>(i));
                return true;
            }
        }
        return false;
    }

    char* end = nullptr;
    const double number = std::strtod(text, &end);
    if (end == text) return false;
    // strtod reads "nan" as a number; it must not reach a cell.
    if (std::isnan(number)) return false;
    setPlain(index, static_cast<float>(number));
    return true;
}

} // namespace kvo
