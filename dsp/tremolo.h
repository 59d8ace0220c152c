// STUB
#pragma once

#include "dsp/primitives.h"

namespace tavimor {

class Tremolo {
public:
    void prepare(float sampleRate);
    void reset() noexcept;
    void updateControls(const ControlReader& controls, double tempo) noexcept;
    void processSample(float& left, float& right) noexcept;
};

} // namespace tavimor
