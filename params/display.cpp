// Value text and typed text.
#include "dsp/choice.h"
#include "dsp/tempo.h"
#include "host/plugin.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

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

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string trimmed(const char* text) {
    while (isBlank(*text)) ++text;
    std::string out(text);
    while (!out.empty() && isBlank(out.back())) out.pop_back();
    return out;
}

bool sameLetters(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// A unit typed beside a number: a quantity and the unit's size in its base, so "2.5 s" reaches a
// parameter in ms as 2500.
struct Unit {
    const char* name;
    int quantity;
    double scale;
};
constexpr Unit kUnits[] = {
    {"s", 1, 1.0},    {"ms", 1, 1e-3}, {"Hz", 2, 1.0}, {"kHz", 2, 1e3},
    {"mHz", 2, 1e-3}, {"dB", 3, 1.0},  {"%", 4, 1.0},  {"st", 5, 1.0},
};

// Exactly, else in any case; but "MHz" is mega, never milli.
const Unit* findUnit(const std::string& text) {
    for (const Unit& unit : kUnits)
        if (text == unit.name) return &unit;
    if (text == "MHz") return nullptr;
    for (const Unit& unit : kUnits)
        if (sameLetters(text, unit.name)) return &unit;
    return nullptr;
}

// A number alone or with a unit of the parameter's own quantity, in the parameter's unit.
bool readQuantity(const Parameter& p, const std::string& text, double& value) {
    const char* begin = text.c_str();
    char* end = nullptr;
    value = std::strtod(begin, &end);
    // strtod reads "nan" and "inf" as numbers; neither is a value.
    if (end == begin || !std::isfinite(value)) return false;
    const std::string unit = trimmed(end);
    if (unit.empty()) return true;
    const Unit* given = findUnit(unit);
    const Unit* own = findUnit(p.unit);
    if (!given || !own || given->quantity != own->quantity) return false;
    value = value * given->scale / own->scale;
    return std::isfinite(value);
}

// Within the range, or past an end by less than the display's last digit shows, so that every
// text the display shows reads back.
bool withinRange(const Parameter& p, double& value) {
    double slack = 0.5;
    if (p.kind == ParameterKind::Float)
        for (int32_t i = 0; i < p.decimals; ++i) slack /= 10.0;
    if (!(value >= p.min - slack && value <= p.max + slack)) return false;
    value = value < p.min ? p.min : value > p.max ? p.max : value;
    return true;
}

bool isIndexText(const std::string& text) {
    if (text.empty() || text.size() > 6) return false;
    for (char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

// A label, exactly, then in any case, then the choice's index, unless the labels are numbers
// themselves and a number names a label.
bool readChoice(const Parameter& p, const std::string& text, int32_t& index) {
    const int32_t count = static_cast<int32_t>(p.choices.size());
    for (int32_t i = 0; i < count; ++i)
        if (p.choices[static_cast<size_t>(i)] == text) return index = i, true;
    for (int32_t i = 0; i < count; ++i)
        if (sameLetters(p.choices[static_cast<size_t>(i)], text)) return index = i, true;
    if (!isIndexText(text)) return false;
    for (const std::string& label : p.choices)
        if (isIndexText(label)) return false;
    index = std::atoi(text.c_str());
    return index < count;
}

} // namespace

bool Plugin::parseValue(int32_t index, const char* text, float& normalized) const {
    if (!isParameter(index) || text == nullptr) return false;
    const Parameter& p = params[static_cast<size_t>(index)];
    const std::string typed = trimmed(text);

    if (p.kind == ParameterKind::Bool) {
        float plain;
        if (sameLetters(typed, "on") || typed == "1")
            plain = 1.0f;
        else if (sameLetters(typed, "off") || typed == "0")
            plain = 0.0f;
        else
            return false;
        normalized = toNormalized(p, plain);
        return true;
    }
    if (p.kind == ParameterKind::Choice) {
        int32_t choice = 0;
        if (!readChoice(p, typed, choice)) return false;
        normalized = toNormalized(p, static_cast<float>(choice));
        return true;
    }
    double number = 0.0;
    if (!readQuantity(p, typed, number) || !withinRange(p, number)) return false;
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
