// The effect's controls as the modules read them: plain values by fixed index, once per block.
#pragma once

#include <cstdint>

namespace tavimor {

// The effect's parameters, one row each in the order that is their index everywhere (host,
// programs, state chunk, descriptor, and the fixed indices the modules read): this list yields both
// the Control enum and the registration in effect/parameters.cpp, so the two cannot drift apart.
//   ON(control, id, name, default on)
//   RANGE(control, id, name, min, max, default, log, unit, decimals)
//   CHOICE(control, id, name, labels, default index)
#define TAVIMOR_CONTROLS(ON, RANGE, CHOICE)                                                        \
    ON(kChorusOn, "chon", "Chorus On", true)                                                       \
    CHOICE(kChorusType, "chtype", "Chorus Type", labels("I", "II", "I+II"), 0)                     \
    RANGE(kChorusRate, "chrate", "Chorus Rate", 0, 100, 50, kLinear, "%", 0)                       \
    RANGE(kChorusDepth, "chdep", "Chorus Depth", 0, 100, 50, kLinear, "%", 0)                      \
    RANGE(kChorusMix, "chmix", "Chorus Mix", 0, 100, 50, kLinear, "%", 0)                          \
    RANGE(kChorusGrit, "chgrit", "BBD Grit", 0, 100, 30, kLinear, "%", 0)                          \
    ON(kEnsemble, "ens", "Ensemble", false)                                                        \
    RANGE(kEnsembleSpeed, "ensspd", "Ens Speed", 0, 100, 50, kLinear, "%", 0)                      \
    RANGE(kEnsembleDepth, "ensdep", "Ens Depth", 0, 100, 50, kLinear, "%", 0)                      \
    ON(kVibratoOn, "vbon", "Vibrato On", false)                                                    \
    RANGE(kVibratoRate, "vbrate", "Vib Rate", 0.5f, 12, 5.5f, kLog, "Hz", 2)                       \
    RANGE(kVibratoDepth, "vbdep", "Vib Depth", 0, 100, 50, kLinear, "%", 0)                        \
    RANGE(kVibratoRise, "vbrise", "Rise Time", 5, 3000, 350, kLog, "ms", 0)                        \
    CHOICE(kVibratoMode, "vbmode", "Vib Mode", labels("Standard", "Waza"), 0)                      \
    RANGE(kVibratoLevel, "vblvl", "Vib Level", -12, 12, 0, kLinear, "dB", 1)                       \
    ON(kPhaserOn, "phon", "Phaser On", false)                                                      \
    RANGE(kPhaserRate, "phrate", "Phase Rate", 0.05f, 10, 0.4f, kLog, "Hz", 2)                     \
    RANGE(kPhaserDepth, "phdep", "Phase Depth", 0, 100, 70, kLinear, "%", 0)                       \
    ON(kPhaserColor, "phcol", "Phase Color", true)                                                 \
    CHOICE(kPhaserStages, "phstg", "Phase Stages", labels("4", "6", "8"), 0)                       \
    RANGE(kPhaserMix, "phmix", "Phase Mix", 0, 100, 50, kLinear, "%", 0)                           \
    ON(kFlangerOn, "flon", "Flanger On", false)                                                    \
    RANGE(kFlangerRate, "flrate", "Flange Rate", 0.05f, 10, 0.25f, kLog, "Hz", 2)                  \
    RANGE(kFlangerDepth, "fldep", "Flange Depth", 0, 100, 70, kLinear, "%", 0)                     \
    RANGE(kFlangerManual, "flman", "Flange Manual", 0, 100, 40, kLinear, "%", 0)                   \
    RANGE(kFlangerFeedback, "flfb", "Flange FB", -100, 100, 45, kLinear, "%", 0)                   \
    RANGE(kFlangerMix, "flmix", "Flange Mix", 0, 100, 50, kLinear, "%", 0)                         \
    CHOICE(kFlangerShape, "flshp", "Flange Shape", labels("Sine", "Triangle"), 0)                  \
    ON(kTremoloOn, "tron", "Tremolo On", false)                                                    \
    RANGE(kTremoloRate, "trrate", "Trem Rate", 0.1f, 20, 4, kLog, "Hz", 2)                         \
    RANGE(kTremoloDepth, "trdep", "Trem Depth", 0, 100, 60, kLinear, "%", 0)                       \
    CHOICE(kTremoloShape, "trshp", "Trem Shape", labels("Sine", "Tri", "Square", "Opto"), 0)       \
    RANGE(kTremoloStereo, "trpha", "Trem Stereo", 0, 100, 0, kLinear, "%", 0)                      \
    ON(kTremoloSync, "trsync", "Trem Sync", false)                                                 \
    CHOICE(kTremoloDivision, "trdiv", "Trem Div", tempoDivisionLabels(), 7)                        \
    RANGE(kOutput, "out", "Output", -24, 12, 0, kLinear, "dB", 1)

#define TAVIMOR_CONTROL_NAME(control, ...) control,

// clang-format off
enum Control : int32_t {
    TAVIMOR_CONTROLS(TAVIMOR_CONTROL_NAME, TAVIMOR_CONTROL_NAME, TAVIMOR_CONTROL_NAME)
    kParameterCount
};
// clang-format on

#undef TAVIMOR_CONTROL_NAME

// Saved states and programs hold values by these indices.
static_assert(kChorusOn == 0 && kVibratoOn == 9 && kPhaserOn == 15 && kFlangerOn == 21 &&
                  kTremoloOn == 28 && kOutput == 35 && kParameterCount == 36,
              "a parameter's index is part of every saved state");

// Where a module reads its controls from. The effect answers with the parameter's plain value;
// tests answer from a table.
class ControlReader {
public:
    virtual float plain(int32_t index) const noexcept = 0;

protected:
    ~ControlReader() = default;
};

} // namespace tavimor
