// The effect's controls as the modules read them: plain values by fixed index, once per block.
#pragma once

#include <cstdint>

namespace tavimor {

enum Control : int32_t {
    kChorusOn = 0,
    kChorusType = 1,
    kChorusRate = 2,
    kChorusDepth = 3,
    kChorusMix = 4,
    kChorusGrit = 5,
    kEnsemble = 6,
    kEnsembleSpeed = 7,
    kEnsembleDepth = 8,
    kVibratoOn = 9,
    kVibratoRate = 10,
    kVibratoDepth = 11,
    kVibratoRise = 12,
    kVibratoMode = 13,
    kVibratoLevel = 14,
    kPhaserOn = 15,
    kPhaserRate = 16,
    kPhaserDepth = 17,
    kPhaserColor = 18,
    kPhaserStages = 19,
    kPhaserMix = 20,
    kFlangerOn = 21,
    kFlangerRate = 22,
    kFlangerDepth = 23,
    kFlangerManual = 24,
    kFlangerFeedback = 25,
    kFlangerMix = 26,
    kFlangerShape = 27,
    kTremoloOn = 28,
    kTremoloRate = 29,
    kTremoloDepth = 30,
    kTremoloShape = 31,
    kTremoloStereo = 32,
    kTremoloSync = 33,
    kTremoloDivision = 34,
    kOutput = 35,
    kParameterCount = 36,
};

// Where a module reads its controls from. The effect answers with the parameter's plain value;
// tests answer from a table.
class ControlReader {
public:
    virtual float plain(int32_t index) const noexcept = 0;

protected:
    ~ControlReader() = default;
};

} // namespace tavimor
