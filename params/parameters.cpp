// STUB
#include "host/plugin.h"
namespace kvo {
float toPlain(const Parameter& p, float) noexcept { return p.min; }
float toNormalized(const Parameter&, float) noexcept { return 0.0f; }
Parameter makeChoiceParameter(std::string id, std::string name, std::vector<std::string> labels, int32_t d) {
    Parameter p; p.kind = ParameterKind::Choice; p.id = std::move(id); p.name = std::move(name);
    p.max = labels.empty() ? 0.0f : static_cast<float>(labels.size() - 1); p.defaultValue = static_cast<float>(d);
    p.choices = std::move(labels); return p;
}
const TempoDivision kTempoDivisions[kTempoDivisionCount] = {};
std::vector<std::string> tempoDivisionLabels() { return std::vector<std::string>(17, "x"); }
std::string displayText(const Parameter&, float) { return {}; }
void warn(const char*, ...) {}
int32_t Plugin::addParameter(const Parameter& p) {
    params.push_back(p); valueCells.push_back(std::make_unique<std::atomic<float>>(0.0f));
    return static_cast<int32_t>(params.size()) - 1;
}
void Plugin::addProgram(const char* n, const std::vector<std::pair<int32_t, float>>&) { programs.push_back({n, {}}); }
void Plugin::setNormalized(int32_t, float) {}
void Plugin::setPlain(int32_t, float) {}
float Plugin::getNormalized(int32_t) const { return 0.0f; }
float Plugin::getPlain(int32_t) const { return 0.0f; }
std::string Plugin::parameterDisplay(int32_t) { return {}; }
bool Plugin::parseParameterText(int32_t, const char*) { return false; }
void Plugin::writeParameterName(int32_t, char*) const {}
void Plugin::writeParameterLabel(int32_t, char*) const {}
void Plugin::writeParameterDisplay(int32_t, char*) {}
bool Plugin::canBeAutomated(int32_t) const { return false; }
bool Plugin::writeParameterProperties(int32_t, vst::VstParameterProperties*) const { return false; }
void Plugin::applyProgram(int32_t) {}
void Plugin::writeProgramName(char*) const {}
bool Plugin::writeProgramNameIndexed(int32_t, char*) const { return false; }
const std::vector<uint8_t>& Plugin::writeStateChunk() { return stateChunk; }
bool Plugin::readStateChunk(const uint8_t*, size_t) { return false; }
intptr_t Plugin::descriptorCall(intptr_t, void*) { return 0; }
uint32_t Plugin::lockMask() const { return 0; }
bool Plugin::isLocked(int32_t, uint32_t) const { return false; }
void Plugin::storeNormalized(int32_t, float) {}
} // namespace kvo
