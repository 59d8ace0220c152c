// What the kit's functions are held to: each form a caller uses, its double-precision reference
// from the C library, the arguments it serves, and the distance in ulp. The sampled test and the
// exhaustive bench command share it, so they check the same forms against the same references.
#pragma once

#include "dsp/math.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace tavimor::mathcheck {

// Floats in order as integers: adjacent floats differ by 1, both zeros are 0, ∞ follows the
// largest finite float.
inline int64_t orderedBits(float x) noexcept {
    int32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits < 0 ? int64_t{INT32_MIN} - bits : bits;
}

// Whole ulps between our result and the reference rounded to float, the correctly rounded result
// (a double reference is so far beyond float precision that its rounding is that of the exact
// value); a NaN on one side only is as far as it gets.
inline int64_t ulpDistance(float ours, double reference) noexcept {
    const bool ourNaN = std::isnan(ours);
    if (ourNaN || std::isnan(reference)) return ourNaN == std::isnan(reference) ? 0 : INT64_MAX;
    return std::llabs(orderedBits(ours) - orderedBits(static_cast<float>(reference)));
}

// The error in ulp of the float nearest the reference, as a real number: what the exhaustive
// check prints. ∞ counts as 2^128, one ulp beyond the largest float.
inline double ulpError(float ours, double reference) noexcept {
    const bool ourNaN = std::isnan(ours);
    if (ourNaN || std::isnan(reference)) return ourNaN == std::isnan(reference) ? 0.0 : INFINITY;
    const double limit = std::ldexp(1.0, 128);
    const double o = std::isinf(ours) ? std::copysign(limit, ours) : ours;
    const double r = std::fabs(reference) >= limit ? std::copysign(limit, reference) : reference;
    if (o == r) return 0.0;
    int exponent;
    std::frexp(r, &exponent); // |r| = m 2^exponent with m in [0.5, 1)
    if (exponent > 128) exponent = 128;
    if (exponent < -125) exponent = -125; // the denormals' ulp is that of the smallest normals
    return std::fabs(o - r) / std::ldexp(1.0, exponent - 24);
}

// One form of a function as its callers use it. `limit`: the largest magnitude it serves.
struct Form {
    std::string name;
    float (*scalar)(float);
    Pair (*pair)(Pair);
    Quad (*quad)(Quad);
    double (*reference)(float);
    float limit;
};

template <class T> T kitExp(T x) {
    return math::exp(x);
}
template <class T> T kitExp2(T x) {
    return math::exp2(x);
}
template <class T> T kitLog(T x) {
    return math::log(x);
}
template <class T> T kitTanh(T x) {
    return math::tanh(x);
}
template <class T> T kitTan(T x) {
    return math::tan(x);
}

// The constants callers pass to pow: the bases whose powers they take (the phaser's sweep,
// decibels, and max / min of each logarithmic parameter range, computed as the mapping computes
// it) and the exponents of varying bases.
inline const float kPowerBases[] = {30.90909f,      10.0f,         12.0f / 0.5f,
                                    3000.0f / 5.0f, 10.0f / 0.05f, 20.0f / 0.1f};
inline const float kPowerExponents[] = {1.6f};
constexpr int32_t kPowerBaseCount = sizeof kPowerBases / sizeof kPowerBases[0];
constexpr int32_t kPowerExponentCount = sizeof kPowerExponents / sizeof kPowerExponents[0];

template <int32_t I, class T> T kitPowerOfBase(T y) {
    static const math::PowerBase base = math::powerBase(kPowerBases[I]);
    return math::power(base, y);
}
template <int32_t I> double referencePowerOfBase(float y) {
    return std::pow(static_cast<double>(kPowerBases[I]), static_cast<double>(y));
}
template <int32_t I, class T> T kitPowerWithExponent(T x) {
    return math::pow(x, splat<T>(kPowerExponents[I]));
}
template <int32_t I> double referencePowerWithExponent(float x) {
    return std::pow(static_cast<double>(x), static_cast<double>(kPowerExponents[I]));
}

inline std::string powerName(const char* form, float constant) {
    char text[64];
    std::snprintf(text, sizeof text, form, static_cast<double>(constant));
    return text;
}

// Ranges with the same ratio (10 / 0.05 and 20 / 0.1 are both 200) give one form.
template <int32_t I> void addPowerOfBase(std::vector<Form>& forms) {
    bool repeated = false;
    for (int32_t j = 0; j < I; ++j) repeated = repeated || kPowerBases[j] == kPowerBases[I];
    if (!repeated)
        forms.push_back({powerName("pow(%.9g, y)", kPowerBases[I]), kitPowerOfBase<I, float>,
                         kitPowerOfBase<I, Pair>, kitPowerOfBase<I, Quad>, referencePowerOfBase<I>,
                         INFINITY});
    if constexpr (I + 1 < kPowerBaseCount) addPowerOfBase<I + 1>(forms);
}
template <int32_t I> void addPowerWithExponent(std::vector<Form>& forms) {
    forms.push_back({powerName("pow(x, %.9g)", kPowerExponents[I]), kitPowerWithExponent<I, float>,
                     kitPowerWithExponent<I, Pair>, kitPowerWithExponent<I, Quad>,
                     referencePowerWithExponent<I>, INFINITY});
    if constexpr (I + 1 < kPowerExponentCount) addPowerWithExponent<I + 1>(forms);
}

inline std::vector<Form> forms() {
    std::vector<Form> all = {
        {"exp", kitExp<float>, kitExp<Pair>, kitExp<Quad>,
         [](float x) { return std::exp(static_cast<double>(x)); }, INFINITY},
        {"exp2", kitExp2<float>, kitExp2<Pair>, kitExp2<Quad>,
         [](float x) { return std::exp2(static_cast<double>(x)); }, INFINITY},
        {"log", kitLog<float>, kitLog<Pair>, kitLog<Quad>,
         [](float x) { return std::log(static_cast<double>(x)); }, INFINITY},
        {"tanh", kitTanh<float>, kitTanh<Pair>, kitTanh<Quad>,
         [](float x) { return std::tanh(static_cast<double>(x)); }, INFINITY},
        {"tan", kitTan<float>, kitTan<Pair>, kitTan<Quad>,
         [](float x) { return std::tan(static_cast<double>(x)); }, math::kTanLimit},
    };
    addPowerOfBase<0>(all);
    addPowerWithExponent<0>(all);
    return all;
}

// Whether a form serves an argument: every NaN and ∞ (their results are checked too) and the
// finite floats up to its limit.
inline bool serves(const Form& form, float x) noexcept {
    return !std::isfinite(x) || std::fabs(x) <= form.limit;
}

} // namespace tavimor::mathcheck
