// The factory programs: each names only what differs from the parameter defaults.
#include "effect/tavimor.h"

namespace tavimor {
namespace {

// Lists the factory programs and hands them to the framework one by one, in the order written.
// Each is a name with pairs of a control's index and its value, in the same plain units as the
// parameter table. Controls that a program doesn't list are meant to stay at their defaults, so
// changing a default in the table also changes the programs that leave that control out.
struct Program {
    const char* name;
    std::vector<std::pair<int32_t, float>> values;
};

} // namespace

// The chorus is on by default, so programs built around another effect begin by setting kChorusOn
// to 0, while the chorus programs needn't mention it. A pair may also restate a default, as
// kPhaserColor 1 does in Small Stone.
void Tavimor::registerPrograms() {
    // Switches take 0 or 1 and choices a position in their label list: kTremoloShape 3 is "Opto"
    // and 1 is "Tri". Ranges use the table's units, so kVibratoRise 1200 is 1200 ms, and each
    // value should lie within its row's bounds.
    const Program programs[] = {
        {"Chorus I", {{kChorusType, 0}}},
        {"Chorus II", {{kChorusType, 1}}},
        {"Chorus I+II", {{kChorusType, 2}, {kChorusMix, 55}}},
        {"String Ensemble", {{kEnsemble, 1}, {kChorusMix, 60}, {kChorusGrit, 35}}},
        {"Waza Vibrato",
         {{kChorusOn, 0},
          {kVibratoOn, 1},
          {kVibratoMode, 1},
          {kVibratoDepth, 60},
          {kVibratoRise, 500}}},
        {"Rise Vibrato",
         {{kChorusOn, 0},
          {kVibratoOn, 1},
          {kVibratoDepth, 70},
          {kVibratoRate, 4.5f},
          {kVibratoRise, 1200}}},
        {"Small Stone", {{kChorusOn, 0}, {kPhaserOn, 1}, {kPhaserRate, 0.45f}, {kPhaserColor, 1}}},
        {"Slow Phase 8",
         {{kChorusOn, 0},
          {kPhaserOn, 1},
          {kPhaserStages, 2},
          {kPhaserRate, 0.12f},
          {kPhaserDepth, 90},
          {kPhaserColor, 1}}},
        {"Jet Flanger",
         {{kChorusOn, 0},
          {kFlangerOn, 1},
          {kFlangerRate, 0.15f},
          {kFlangerDepth, 85},
          {kFlangerFeedback, 70},
          {kFlangerManual, 35}}},
        {"Through Zero",
         {{kChorusOn, 0},
          {kFlangerOn, 1},
          {kFlangerRate, 0.3f},
          {kFlangerFeedback, -65},
          {kFlangerManual, 20}}},
        {"Opto Tremolo",
         {{kChorusOn, 0},
          {kTremoloOn, 1},
          {kTremoloShape, 3},
          {kTremoloRate, 4.5f},
          {kTremoloDepth, 55}}},
        {"Auto Pan",
         {{kChorusOn, 0},
          {kTremoloOn, 1},
          {kTremoloShape, 1},
          {kTremoloStereo, 100},
          {kTremoloRate, 1.2f},
          {kTremoloDepth, 90}}},
        {"Lush Everything",
         {{kChorusOn, 1},
          {kEnsemble, 1},
          {kChorusMix, 45},
          {kPhaserOn, 1},
          {kPhaserMix, 35},
          {kPhaserRate, 0.2f},
          {kTremoloOn, 1},
          {kTremoloDepth, 20},
          {kTremoloRate, 0.6f}}},
        {"Seasick",
         {{kChorusOn, 0},
          {kVibratoOn, 1},
          {kVibratoRate, 1.1f},
          {kVibratoDepth, 90},
          {kVibratoRise, 5},
          {kFlangerOn, 1},
          {kFlangerRate, 0.08f},
          {kFlangerMix, 35}}},
    };
    for (const Program& program : programs) addProgram(program.name, program.values);
}

} // namespace tavimor
