// The effect's 36 parameters, in the order that is their index everywhere (host, programs, chunk,
// descriptor, and the fixed indices the modules read).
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

} // namespace

void Tavimor::registerParameters() {
    constexpr bool kLog = true;
    constexpr bool kLinear = false;
    auto add = [this](const Row& row) { addParameter(fromRow(row)); };
    auto addChoice = [this](const char* id, const char* label, std::vector<std::string> labels,
                            int32_t defaultIndex) {
        addParameter(kvo::makeChoiceParameter(id, label, std::move(labels), defaultIndex));
    };

    add(boolRow("chon", "Chorus On", true));
    addChoice("chtype", "Chorus Type", {"I", "II", "I+II"}, 0);
    add(floatRow("chrate", "Chorus Rate", 0, 100, 50, kLinear, "%", 0));
    add(floatRow("chdep", "Chorus Depth", 0, 100, 50, kLinear, "%", 0));
    add(floatRow("chmix", "Chorus Mix", 0, 100, 50, kLinear, "%", 0));
    add(floatRow("chgrit", "BBD Grit", 0, 100, 30, kLinear, "%", 0));
    add(boolRow("ens", "Ensemble", false));
    add(floatRow("ensspd", "Ens Speed", 0, 100, 50, kLinear, "%", 0));
    add(floatRow("ensdep", "Ens Depth", 0, 100, 50, kLinear, "%", 0));

    add(boolRow("vbon", "Vibrato On", false));
    add(floatRow("vbrate", "Vib Rate", 0.5f, 12, 5.5f, kLog, "Hz", 2));
    add(floatRow("vbdep", "Vib Depth", 0, 100, 50, kLinear, "%", 0));
    add(floatRow("vbrise", "Rise Time", 5, 3000, 350, kLog, "ms", 0));
    addChoice("vbmode", "Vib Mode", {"Standard", "Waza"}, 0);
    add(floatRow("vblvl", "Vib Level", -12, 12, 0, kLinear, "dB", 1));

    add(boolRow("phon", "Phaser On", false));
    add(floatRow("phrate", "Phase Rate", 0.05f, 10, 0.4f, kLog, "Hz", 2));
    add(floatRow("phdep", "Phase Depth", 0, 100, 70, kLinear, "%", 0));
    add(boolRow("phcol", "Phase Color", true));
    addChoice("phstg", "Phase Stages", {"4", "6", "8"}, 0);
    add(floatRow("phmix", "Phase Mix", 0, 100, 50, kLinear, "%", 0));

    add(boolRow("flon", "Flanger On", false));
    add(floatRow("flrate", "Flange Rate", 0.05f, 10, 0.25f, kLog, "Hz", 2));
    add(floatRow("fldep", "Flange Depth", 0, 100, 70, kLinear, "%", 0));
    add(floatRow("flman", "Flange Manual", 0, 100, 40, kLinear, "%", 0));
    add(floatRow("flfb", "Flange FB", -100, 100, 45, kLinear, "%", 0));
    add(floatRow("flmix", "Flange Mix", 0, 100, 50, kLinear, "%", 0));
    addChoice("flshp", "Flange Shape", {"Sine", "Triangle"}, 0);

    add(boolRow("tron", "Tremolo On", false));
    add(floatRow("trrate", "Trem Rate", 0.1f, 20, 4, kLog, "Hz", 2));
    add(floatRow("trdep", "Trem Depth", 0, 100, 60, kLinear, "%", 0));
    addChoice("trshp", "Trem Shape", {"Sine", "Tri", "Square", "Opto"}, 0);
    add(floatRow("trpha", "Trem Stereo", 0, 100, 0, kLinear, "%", 0));
    add(boolRow("trsync", "Trem Sync", false));
    addChoice("trdiv", "Trem Div", kvo::tempoDivisionLabels(), 7);

    add(floatRow("out", "Output", -24, 12, 0, kLinear, "dB", 1));
}

} // namespace tavimor
