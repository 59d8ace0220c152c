// STUB
#include "dsp/phaser.h"

namespace tavimor {

void Phaser::prepare(float) {}
void Phaser::reset() noexcept {}
void Phaser::updateControls(const ControlReader&) noexcept {}
void Phaser::processSample(float&, float&) noexcept {}

} // namespace tavimor
