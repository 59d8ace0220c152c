// STUB
#include "dsp/flanger.h"

namespace tavimor {

void Flanger::prepare(float) {}
void Flanger::reset() noexcept {}
void Flanger::updateControls(const ControlReader&) noexcept {}
void Flanger::processSample(float&, float&) noexcept {}

} // namespace tavimor
