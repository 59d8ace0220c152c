// The one conversion between a parameter's normalised (host) value and its plain value. Pure and
// allocation-free: it runs for every control on every block.
#include "dsp/choice.h"
#include "params/parameter.h"

#include "dsp/math.h"

#include <cmath>

namespace kvo {
namespace {

// Comparisons, not fminf/fmaxf: a NaN passes through unchanged and is refused by the callers.
float clampUnit(float value) noexcept {
    if (value > 1.0f) value = 1.0f;
    if (value < 0.0f) value = 0.0f;
    return value;
}

// The logarithmic mapping divides by min and takes the logarithm of max / min. A range touching
// zero or below therefore uses the skew mapping even with log set.
bool isPositiveLogRange(const Parameter& p) noexcept {
    return p.log && p.min > 0.0f && p.max > 0.0f;
}

} // namespace

// For a logarithmic range of 20 to 20000, 0.5 gives 20 * 1000^0.5, about 632.
float toPlain(const Parameter& p, float normalized) noexcept {
    const float u = clampUnit(normalized);
    switch (p.kind) {
    case ParameterKind::Int:
        return roundf(fmaf(u, p.max - p.min, p.min));
    case ParameterKind::Choice: {
        const size_t count = p.choices.size();
        if (count < 2) return 0.0f;
        const int32_t last = static_cast<int32_t>(count - 1);
        return static_cast<float>(tavimor::choiceIndex(u * static_cast<float>(last), last));
    }
    case ParameterKind::Bool:
        return u >= 0.5f ? 1.0f : 0.0f;
    case ParameterKind::Float:
    default:
        if (isPositiveLogRange(p)) return p.min * tavimor::math::pow(p.max / p.min, u);
        if (p.skew == 1.0f) return fmaf(u, p.max - p.min, p.min);
        // The exponent is the inverse of the one in toNormalized. With skew 0.5 and a range of 0
        // to 100, 0.5 becomes 0.25 and so 25; on the way back 0.25^0.5 is 0.5 again.
        return fmaf(p.max - p.min, tavimor::math::pow(u, 1.0f / p.skew), p.min);
    }
}

float toNormalized(const Parameter& p, float plain) noexcept {
    switch (p.kind) {
    case ParameterKind::Choice: {
        const size_t count = p.choices.size();
        if (count < 2) return 0.0f;
        return clampUnit(plain / static_cast<float>(count - 1));
    }
    case ParameterKind::Bool:
        return plain >= 0.5f ? 1.0f : 0.0f;
    case ParameterKind::Int:
    case ParameterKind::Float:
    default: {
        // An empty range would divide by zero below.
        if (p.max == p.min) return 0.0f;
        // Sorted ends let the clamp work when min is above max. From 10 down to 0, a plain 2 gives
        // -8 / -10 = 0.8, which toPlain turns back into 2.
        const float lo = p.min < p.max ? p.min : p.max;
        const float hi = p.min < p.max ? p.max : p.min;
        float y = plain;
        if (y > hi) y = hi;
        if (y < lo) y = lo;
        // Int stays linear even with log set, as it does in toPlain.
        if (p.kind != ParameterKind::Int && isPositiveLogRange(p))
            return clampUnit(tavimor::math::log(y / p.min) / tavimor::math::log(p.max / p.min));
        const float t = (y - p.min) / (p.max - p.min);
        if (p.kind == ParameterKind::Int || p.skew == 1.0f) return clampUnit(t);
        return clampUnit(tavimor::math::pow(t, p.skew));
    }
    }
}

} // namespace kvo
