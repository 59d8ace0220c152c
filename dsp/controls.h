// The effect's controls as the modules read them: plain values by fixed index, once per block.
#pragma once

#include <cstdint>

namespace tavimor {

// The effect's parameters by the index that is theirs everywhere: host, programs, state chunk,
// descriptor, and the modules' reads. effect/parameter_table.h describes each for the host, one row
// per control in this order, and proves it at compile time.
enum Control : int32_t {
    kChorusOn,
    kChorusType,
    kChorusRate,
    kChorusDepth,
    kChorusMix,
    kChorusGrit,
    kEnsemble,
    kEnsembleSpeed,
    kEnsembleDepth,
    kVibratoOn,
    kVibratoRate,
    kVibratoDepth,
    kVibratoRise,
    kVibratoMode,
    kVibratoLevel,
    kPhaserOn,
    kPhaserRate,
    kPhaserDepth,
    kPhaserColor,
    kPhaserStages,
    kPhaserMix,
    kFlangerOn,
    kFlangerRate,
    kFlangerDepth,
    kFlangerManual,
    kFlangerFeedback,
    kFlangerMix,
    kFlangerShape,
    kTremoloOn,
    kTremoloRate,
    kTremoloDepth,
    kTremoloShape,
    kTremoloStereo,
    kTremoloSync,
    kTremoloDivision,
    kOutput,
    kParameterCount
};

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
