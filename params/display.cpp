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
    return valueText(index, getPlain(index));
}

std::string Plugin::valueText(int32_t index, float plain) {
    if (!isParameter(index)) return {};
    const Parameter& p = params[static_cast<size_t>(index)];
    // Past either end reads as that end, as a stored value would; a NaN as the minimum.
    if (!(plain >= p.min)) plain = p.min;
    if (plain > p.max) plain = p.max;
    std::string text;
    if (formatParameter(index, text, plain)) return text;
    return displayText(p, plain);
}

bool Plugin::parseValue(int32_t index, const char* text, float& normalized) const {
    if (!isParameter(index) || text == nullptr) return false;
    const Parameter& p = params[static_cast<size_t>(index)];

    if (p.kind == ParameterKind::Bool) {
        if ((text[0] == 'o' || text[0] == 'O') && text[1] == 'n' && text[2] == '\0') {
            normalized = toNormalized(p, 1.0f);
            return true;
        }
        if (std::strcmp(text, "Off") == 0 || std::strcmp(text, "off") == 0) {
            normalized = toNormalized(p, 0.0f);
            return true;
        }
    } else if (p.kind == ParameterKind::Choice) {
        for (size_t i = 0; i < p.choices.size(); ++i) {
            if (p.choices[i] == text) {
                normalized = toNormalized(p, static_cast<float>(i));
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
    const float value = toNormalized(p, static_cast<float>(number));
    if (std::isnan(value)) return false;
    normalized = value < 0.0f ? 0.0f : value > 1.0f ? 1.0f : value;
    return true;
}

bool Plugin::parseParameterText(int32_t index, const char* text) {
    float normalized;
    if (!parseValue(index, text, normalized)) return false;
    storeNormalized(index, normalized);
    return true;
}

} // namespace kvo
