// The effect's parameters as hosts see them: one row per control, in the order of the Control
// enum the modules read by. Each row names its control, and the checks below fail the build if a
// row is missing, extra or out of place, so the table and the enum cannot drift apart.
#pragma once

#include "dsp/controls.h"

#include <cstddef>
#include <cstdint>

namespace tavimor {

// Builds the list of the effect's controls while compiling. Each row starts as the same neutral
// one, and a helper for its kind then overwrites only the fields that kind uses, so a row stays
// one short call. The finished array is constant data that points at string literals. Registration
// later walks it from front to back and branches on the row's kind, and a row's position becomes
// the index by which programs and modules address that control.
enum class RowKind : int32_t { On, Range, Choice };

// A choice's labels: a null-terminated list, or the framework's tempo divisions.
struct RowLabels {
    // Stays null in rows that aren't choices and in the tempo division row, so it may be followed
    // only for a choice whose tempoDivisions is false.
    const char* const* names;
    // Tested before names: when true, the list comes from the framework and names is not read.
    bool tempoDivisions;
};

// An aggregate that row() fills by position. Swapping two neighbouring fields of one type, such as
// min and max, would still compile but put values in the wrong place, so change the order here and
// in row() together.
struct ParameterRow {
    // Read only by the order check at the end; registration goes by the row's position instead.
    Control control;
    RowKind kind;
    const char* id; // the state chunk's key and the LV2 symbol
    const char* name;
    float min; // a range's; a switch and a choice take theirs from the kind
    float max;
    float defaultValue; // plain: 0 or 1 for a switch, the index for a choice
    // Needs a min above 0, since zero has no logarithm. The logarithmic rows keep to this, the
    // lowest starting at 0.05 Hz.
    bool log;
    const char* unit;
    int32_t decimals;
    RowLabels labels;
    const char* description; // one sentence: what it does, in the units shown
};

// Names for rangeRow's bool argument, which would be hard to read as a bare true or false among
// ten arguments.
constexpr bool kLog = true;
constexpr bool kLinear = false;

// The common start of the three helpers below: bounds 0 to 1, default 0, linear, no unit, no
// labels. A field added to ParameterRow gets its neutral value here, and only the helpers that
// need another one change.
constexpr ParameterRow row(Control control, RowKind kind, const char* id, const char* name,
                           const char* description) {
    return {control, kind, id, name, 0.0f, 1.0f, 0.0f, false, "", 2, {nullptr, false}, description};
}

// Keeps the 0 to 1 bounds from row(). The bool is stored as exactly 1 or 0, and registration turns
// it back with a threshold at 0.5.
constexpr ParameterRow onRow(Control control, const char* id, const char* name, bool on,
                             const char* description) {
    ParameterRow r = row(control, RowKind::On, id, name, description);
    r.defaultValue = on ? 1.0f : 0.0f;
    return r;
}

// Bounds and default are in the units shown, not normalized: Vib Rate passes 0.5, 12 and 5.5 in
// hertz. The default has to lie within the bounds, and the build checks below look only at the
// number and order of rows.
constexpr ParameterRow rangeRow(Control control, const char* id, const char* name, float min,
                                float max, float defaultValue, bool log, const char* unit,
                                int32_t decimals, const char* description) {
    ParameterRow r = row(control, RowKind::Range, id, name, description);
    r.min = min;
    r.max = max;
    r.defaultValue = defaultValue;
    r.log = log;
    r.unit = unit;
    r.decimals = decimals;
    return r;
}

// The default is a position counted from 0, so 0 for Chorus Type means "I". It travels as a float,
// which holds such small whole numbers exactly, and registration casts it back. The bounds stay at
// row()'s 0 and 1 and are not read for a choice.
constexpr ParameterRow choiceRow(Control control, const char* id, const char* name,
                                 RowLabels labels, int32_t defaultIndex, const char* description) {
    ParameterRow r = row(control, RowKind::Choice, id, name, description);
    r.defaultValue = static_cast<float>(defaultIndex);
    r.labels = labels;
    return r;
}

// A label's position is the control's value: 2 is "I+II", as the Chorus I+II program sets it.
// Reordering labels, here or in the lists below, would change what the programs and defaults
// select. The closing nullptr is the only mark of the end.
constexpr const char* kChorusTypes[] = {"I", "II", "I+II", nullptr};
constexpr const char* kVibratoModes[] = {"Standard", "Waza", nullptr};
// The control holds the position, not the number of stages: "8" is value 2, which Slow Phase 8
// uses.
constexpr const char* kPhaserStageCounts[] = {"4", "6", "8", nullptr};
constexpr const char* kFlangerShapes[] = {"Sine", "Triangle", nullptr};
constexpr const char* kTremoloShapes[] = {"Sine", "Tri", "Square", "Opto", nullptr};
// Has no list of its own, so the default of 7 in the Trem Div row counts into the framework's
// labels.
constexpr RowLabels kTempoDivisionChoices = {nullptr, true};

// Stores the pointer without copying the list. That works because the arrays above have static
// storage and outlive every row.
constexpr RowLabels labels(const char* const* names) {
    return {names, false};
}

// clang-format off
constexpr ParameterRow kParameterTable[] = {
    onRow(kChorusOn, "chon", "Chorus On", true,
        "Switches the chorus on."),
    choiceRow(kChorusType, "chtype", "Chorus Type", labels(kChorusTypes), 0,
        "Chooses chorus I, chorus II or both at once."),
    rangeRow(kChorusRate, "chrate", "Chorus Rate", 0, 100, 50, kLinear, "%", 0,
        "Speed of the chorus sweep, in percent of its range."),
    rangeRow(kChorusDepth, "chdep", "Chorus Depth", 0, 100, 50, kLinear, "%", 0,
        "Depth of the chorus sweep, in percent."),
    rangeRow(kChorusMix, "chmix", "Chorus Mix", 0, 100, 50, kLinear, "%", 0,
        "Share of the chorus in the output, in percent."),
    rangeRow(kChorusGrit, "chgrit", "BBD Grit", 0, 100, 30, kLinear, "%", 0,
        "Filtering, drive and noise of the bucket-brigade delay, in percent."),
    onRow(kEnsemble, "ens", "Ensemble", false,
        "Switches the ensemble, a fuller three-tap chorus, on."),
    rangeRow(kEnsembleSpeed, "ensspd", "Ens Speed", 0, 100, 50, kLinear, "%", 0,
        "Speed of the ensemble's sweep, in percent of its range."),
    rangeRow(kEnsembleDepth, "ensdep", "Ens Depth", 0, 100, 50, kLinear, "%", 0,
        "Depth of the ensemble's sweep, in percent."),
    onRow(kVibratoOn, "vbon", "Vibrato On", false,
        "Switches the pitch vibrato on."),
    rangeRow(kVibratoRate, "vbrate", "Vib Rate", 0.5f, 12, 5.5f, kLog, "Hz", 2,
        "Speed of the vibrato, in hertz."),
    rangeRow(kVibratoDepth, "vbdep", "Vib Depth", 0, 100, 50, kLinear, "%", 0,
        "Depth of the vibrato, in percent."),
    rangeRow(kVibratoRise, "vbrise", "Rise Time", 5, 3000, 350, kLog, "ms", 0,
        "Time the vibrato takes to reach full depth after a pause, in milliseconds."),
    choiceRow(kVibratoMode, "vbmode", "Vib Mode", labels(kVibratoModes), 0,
        "Standard vibrato, or Waza: a darker, saturated sweep with a triangle blended in."),
    rangeRow(kVibratoLevel, "vblvl", "Vib Level", -12, 12, 0, kLinear, "dB", 1,
        "Level of the vibrato's output, in decibels."),
    onRow(kPhaserOn, "phon", "Phaser On", false,
        "Switches the phaser on."),
    rangeRow(kPhaserRate, "phrate", "Phase Rate", 0.05f, 10, 0.4f, kLog, "Hz", 2,
        "Speed of the phaser sweep, in hertz."),
    rangeRow(kPhaserDepth, "phdep", "Phase Depth", 0, 100, 70, kLinear, "%", 0,
        "Depth of the phaser sweep, in percent."),
    onRow(kPhaserColor, "phcol", "Phase Color", true,
        "Switches the phaser's saturating colour feedback on."),
    choiceRow(kPhaserStages, "phstg", "Phase Stages", labels(kPhaserStageCounts), 0,
        "Number of phaser stages: 4, 6 or 8."),
    rangeRow(kPhaserMix, "phmix", "Phase Mix", 0, 100, 50, kLinear, "%", 0,
        "Share of the phaser in the output, in percent."),
    onRow(kFlangerOn, "flon", "Flanger On", false,
        "Switches the flanger on."),
    rangeRow(kFlangerRate, "flrate", "Flange Rate", 0.05f, 10, 0.25f, kLog, "Hz", 2,
        "Speed of the flanger sweep, in hertz."),
    rangeRow(kFlangerDepth, "fldep", "Flange Depth", 0, 100, 70, kLinear, "%", 0,
        "Depth of the flanger sweep, in percent."),
    rangeRow(kFlangerManual, "flman", "Flange Manual", 0, 100, 40, kLinear, "%", 0,
        "Centre of the flanger sweep, in percent of its range."),
    rangeRow(kFlangerFeedback, "flfb", "Flange FB", -100, 100, 45, kLinear, "%", 0,
        "Flanger feedback, in percent; below zero it is inverted."),
    rangeRow(kFlangerMix, "flmix", "Flange Mix", 0, 100, 50, kLinear, "%", 0,
        "Share of the flanger in the output, in percent."),
    choiceRow(kFlangerShape, "flshp", "Flange Shape", labels(kFlangerShapes), 0,
        "Shape of the flanger sweep: sine or triangle."),
    onRow(kTremoloOn, "tron", "Tremolo On", false,
        "Switches the tremolo on."),
    rangeRow(kTremoloRate, "trrate", "Trem Rate", 0.1f, 20, 4, kLog, "Hz", 2,
        "Speed of the tremolo when not synced, in hertz."),
    rangeRow(kTremoloDepth, "trdep", "Trem Depth", 0, 100, 60, kLinear, "%", 0,
        "Depth of the tremolo, in percent."),
    choiceRow(kTremoloShape, "trshp", "Trem Shape", labels(kTremoloShapes), 0,
        "Shape of the tremolo: sine, triangle, square or opto."),
    rangeRow(kTremoloStereo, "trpha", "Trem Stereo", 0, 100, 0, kLinear, "%", 0,
        "Phase lead of one side's tremolo over the other's, in percent."),
    onRow(kTremoloSync, "trsync", "Trem Sync", false,
        "Locks the tremolo to the host's tempo."),
    choiceRow(kTremoloDivision, "trdiv", "Trem Div", kTempoDivisionChoices, 7,
        "Note length of one tremolo cycle when synced to the host's tempo."),
    rangeRow(kOutput, "out", "Output", -24, 12, 0, kLinear, "dB", 1,
        "Output level, in decibels."),
};
// clang-format on

constexpr bool rowsFollowTheControls() {
    // Swapping the Chorus Rate and Chorus Depth rows, for example, would put control 3 at index 2,
    // and the loop would return false there.
    for (size_t i = 0; i < sizeof kParameterTable / sizeof kParameterTable[0]; ++i)
        if (kParameterTable[i].control != static_cast<int32_t>(i)) return false;
    return true;
}
// Needed beside the order check: with the last row left out, the remaining rows would still be in
// order, and only the count would show it.
static_assert(sizeof kParameterTable / sizeof kParameterTable[0] == kParameterCount,
              "one row per control");
static_assert(rowsFollowTheControls(), "row i describes control i");

} // namespace tavimor
