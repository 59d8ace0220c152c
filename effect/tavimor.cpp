#include "effect/tavimor.h"

#include <cmath>

namespace kvo {
Plugin* createPlugin() { return new tavimor::Tavimor(); }
} // namespace kvo

namespace tavimor {

Tavimor::Tavimor() {
    name = "Tavimor";
    vendor = "Korvash";
    uniqueId = vst::fourCharCode('T', 'v', 'm', 'r');
    version = 1000;
    isInstrument = false;
    numInputs = 2;
    numOutputs = 2;
    receivesMidi = false;
    sendsMidi = false;
    initialDelay = 0;
    tailSize = 88200;
    registerParameters();
    if (parameterCount() != kParameterCount) kvo::warn("Tavimor: parameter count mismatch");
    registerPrograms();
}

Tavimor::~Tavimor() = default;

void Tavimor::registerParameters() {}
void Tavimor::registerPrograms() {}

float Tavimor::outputGainTarget() const noexcept {
    return std::pow(10.0f, 0.05f * getPlain(kOutput));
}

void Tavimor::prepare(double, int32_t) {}
void Tavimor::reset() {}
void Tavimor::process(const kvo::ProcessContext&) {}

float outputSoftClip(float y) noexcept { return y; }

} // namespace tavimor
