// STUB
#include "host/plugin.h"
namespace kvo {
uint8_t midiMessageSize(uint8_t) { return 3; }
void Plugin::queueEvents(const vst::VstEvents*) {}
int32_t Plugin::handleMpeSettings(intptr_t, void*) { return 0; }
MpeConfig Plugin::readMpeSettings() const { return {false, false, 15, 48}; }
void Plugin::applyMpeSettings(const MpeConfig&) {}
void Plugin::setPlainNotify(int32_t, float) {}
} // namespace kvo
