// STUB
#pragma once

#include "dsp/primitives.h"

namespace tavimor {

class Vibrato {
public:
    void prepare(float sampleRate);
    void reset() noexcept;
    void updateControls(const ControlReader& controls) noexcept;
    void processSample(float& left, float& right) noexcept;
};

} // namespace tavimor
