// STUB
#include "dsp/tremolo.h"

namespace tavimor {

void Tremolo::prepare(float) {}
void Tremolo::reset() noexcept {}
void Tremolo::updateControls(const ControlReader&, double) noexcept {}
void Tremolo::processSample(float&, float&) noexcept {}

} // namespace tavimor
