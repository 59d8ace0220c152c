// The parameter registry and the value cells: registration, value access and the one diagnostic.
#include "host/plugin.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>

namespace kvo {

// The default is an index into the labels, kept as a plain value like any other default.
Parameter makeChoiceParameter(std::string id, std::string name, std::vector<std::string> labels,
                              int32_t defaultIndex) {
    Parameter p;
    p.kind = ParameterKind::Choice;
    p.id = std::move(id);
    p.name = std::move(name);
    p.min = 0.0f;
    // The empty case is separate because size() - 1 would wrap around in unsigned arithmetic.
    p.max = labels.empty() ? 0.0f : static_cast<float>(labels.size() - 1);
    p.defaultValue = static_cast<float>(defaultIndex);
    p.choices = std::move(labels);
    return p;
}

void warn(const char* format, ...) {
    std::fputs("[plugin] ", stderr);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
}

// Grows params, valueCells and modulation together, so one index fits all three. That index is
// returned, and it is what every other method here takes.
int32_t Plugin::addParameter(const Parameter& parameter) {
    params.push_back(parameter);
    // An atomic can be neither copied nor moved, so each cell sits behind a pointer and the vector
    // can still grow.
    valueCells.push_back(
        std::make_unique<std::atomic<float>>(toNormalized(parameter, parameter.defaultValue)));
    modulation.push_back(0.0f);
    noteAllMoved();
    return static_cast<int32_t>(params.size()) - 1;
}

// The index is valid here; every caller has checked it.
void Plugin::storeNormalized(int32_t index, float normalized) {
    // A NaN would slip through the comparisons and poison every later read of the cell.
    if (std::isnan(normalized)) return;
    // The cell holds only 0 to 1, whatever the caller passed.
    if (normalized > 1.0f) normalized = 1.0f;
    if (normalized < 0.0f) normalized = 0.0f;
    // The value is stored before it is marked. The mark is set with release order, so a thread
    // that reads it with acquire also sees this value.
    valueCells[static_cast<size_t>(index)]->store(normalized, std::memory_order_relaxed);
    noteMoved(index);
    parameterChanged(index, toPlain(params[static_cast<size_t>(index)], normalized));
}

void Plugin::setNormalized(int32_t index, float normalized) {
    if (!isParameter(index)) return;
    storeNormalized(index, normalized);
}

void Plugin::setPlain(int32_t index, float plain) {
    if (!isParameter(index)) return;
    // Checked before the conversion, because toNormalized turns a NaN into 0 for a Bool and
    // storeNormalized would then accept it.
    if (std::isnan(plain)) return;
    storeNormalized(index, toNormalized(params[static_cast<size_t>(index)], plain));
}

float Plugin::getPlain(int32_t index) const {
    if (!isParameter(index)) return 0.0f;
    return toPlain(params[static_cast<size_t>(index)], getNormalized(index));
}

// The amount is an offset in the parameter's own units and leaves the stored value alone. The
// offsets are ordinary floats, not atomics, so this must not run while another thread reads them.
void Plugin::setModulation(int32_t index, float plainAmount) noexcept {
    if (!isParameter(index) || !std::isfinite(plainAmount)) return;
    modulation[static_cast<size_t>(index)] = plainAmount;
    noteMoved(index);
}

void Plugin::clearModulation() noexcept {
    for (float& amount : modulation) amount = 0.0f;
    noteAllMoved();
}

// Indices beyond kMovedBits wrap around and share bits, so a set bit means that one of several
// parameters may have moved. Bit 37 is bit 5 of word 1. The counter goes up last, so a reader that
// acquires the new count also finds the mark.
void Plugin::noteMoved(int32_t index) noexcept {
    const auto bit = static_cast<uint32_t>(index) % static_cast<uint32_t>(kMovedBits);
    movedIndices[bit / 32].fetch_or(uint32_t{1} << (bit % 32), std::memory_order_release);
    valueChanges.fetch_add(1, std::memory_order_release);
}

void Plugin::noteAllMoved() noexcept {
    for (std::atomic<uint32_t>& marks : movedIndices) marks.store(~0u, std::memory_order_release);
    valueChanges.fetch_add(1, std::memory_order_release);
}

// With a range of 0 to 10, a stored 0.8 and an amount of 5, the sum 13 is held at 10 and the
// result is 1.
float Plugin::soundingNormalized(int32_t index) const noexcept {
    if (!isParameter(index)) return 0.0f;
    const float stored = valueCells[static_cast<size_t>(index)]->load(std::memory_order_relaxed);
    const float amount = modulation[static_cast<size_t>(index)];
    // Without modulation the stored value is returned as it is, with no rounding from a trip
    // through the plain value.
    if (amount == 0.0f) return stored;
    const Parameter& p = params[static_cast<size_t>(index)];
    float plain = toPlain(p, stored) + amount;
    if (plain > p.max) plain = p.max;
    if (plain < p.min) plain = p.min;
    return toNormalized(p, plain);
}

float Plugin::soundingPlain(int32_t index) const noexcept {
    if (!isParameter(index)) return 0.0f;
    return toPlain(params[static_cast<size_t>(index)], soundingNormalized(index));
}

// Bit 0 stands for lockParam1 and bit 1 for lockParam2, the same bits that isLocked tests in
// lockGroups.
uint32_t Plugin::lockMask() const {
    // The program locks belong to the MPE setup; without it lockGroups means nothing.
    if (mpeEnableParam == -1) return 0;
    uint32_t mask = 0;
    if (isParameter(lockParam1) && getPlain(lockParam1) >= 0.5f) mask |= 1u;
    if (isParameter(lockParam2) && getPlain(lockParam2) >= 0.5f) mask |= 2u;
    return mask;
}

void Plugin::setPlainNotify(int32_t index, float plain) {
    if (!isParameter(index)) return;
    if (getPlain(index) == plain) return; // unchanged: no hook, no host call
    setPlain(index, plain);
    // Read back after the store, so the host hears the clamped value and not the requested one.
    notifyAutomated(index, getNormalized(index));
}

// A wrong count changes nothing. A NaN leaves its parameter as it was, and the reset is raised
// once, after the last value.
bool Plugin::setAllPlain(const float* values, int32_t count) {
    if (count != parameterCount()) return false;
    for (int32_t i = 0; i < count; ++i) {
        if (std::isnan(values[i])) continue;
        storeNormalized(i, toNormalized(params[static_cast<size_t>(i)], values[i]));
    }
    raisePendingReset();
    return true;
}

// Parameters past the end of lockGroups count as unlocked, so that table may be shorter than
// params.
bool Plugin::isLocked(int32_t index, uint32_t mask) const {
    if (mask == 0 || index < 0 || static_cast<size_t>(index) >= lockGroups.size()) return false;
    return (lockGroups[static_cast<size_t>(index)] & mask) != 0;
}

} // namespace kvo
