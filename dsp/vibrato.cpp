// STUB
#include "dsp/vibrato.h"

namespace tavimor {

void Vibrato::prepare(float) {}
void Vibrato::reset() noexcept {}
void Vibrato::updateControls(const ControlReader&) noexcept {}
void Vibrato::processSample(float&, float&) noexcept {}

} // namespace tavimor
