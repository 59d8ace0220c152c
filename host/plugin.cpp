#include "host/plugin.h"

namespace kvo {

Plugin::Plugin() = default;

Plugin::~Plugin() {
    // Cells first, then the containers in reverse order of declaration.
    for (auto& cell : valueCells) cell.reset();
    descriptorText.clear();
    descriptorText.shrink_to_fit();
    stateChunk.clear();
    stateChunk.shrink_to_fit();
    lockGroups.clear();
    lockGroups.shrink_to_fit();
    programs.clear();
    programs.shrink_to_fit();
    valueCells.clear();
    valueCells.shrink_to_fit();
    params.clear();
    params.shrink_to_fit();
}

void Plugin::prepare(double, int32_t) {}
void Plugin::reset() {}
float Plugin::outputGain() {
    return 1.0f;
}
void Plugin::parameterChanged(int32_t, float) {}
void Plugin::saveExtraState(std::vector<uint8_t>&) {}
void Plugin::loadExtraState(const uint8_t*, uint32_t) {}
bool Plugin::formatParameter(int32_t, std::string&, float) {
    return false;
}

} // namespace kvo
