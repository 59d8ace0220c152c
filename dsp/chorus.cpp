// STUB
#include "dsp/chorus.h"

namespace tavimor {

void Chorus::prepare(float) {}
void Chorus::reset() noexcept {}
void Chorus::updateControls(const ControlReader&) noexcept {}
void Chorus::processSample(float&, float&) noexcept {}

} // namespace tavimor
