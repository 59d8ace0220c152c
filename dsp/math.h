// Transcendental functions of our own, in plain IEEE float arithmetic: no C library call, no fused
// multiply-add, so every target and every C library gives the same bits. Each is one template over
// the lane types of lanes.h, so each lane of a Pair or a Quad gives exactly the bits of the float
// form. Branches only ever pick between lane-wise results, never change one.
//
// Accuracy: within 2 ulp of the correctly rounded result (the exhaustive check, bench/math_check,
// measures it on every argument). Special values are those of the C library.
//
// The polynomials are fits to the correction terms on Chebyshev nodes, each coefficient rounded to
// float with the ones above it refitted to what the rounding left (tools/fit-math-kit prints them).
#pragma once

#include "dsp/bits.h"
#include "dsp/lanes.h"

#include <type_traits>

namespace tavimor::math {

namespace detail {

// Masks combined the same way for a bool and for a vector comparison's answer.
template <class T> inline MaskOf<T> both(MaskOf<T> a, MaskOf<T> b) noexcept {
    if constexpr (kLaneCount<T> == 1) {
        return a && b;
    } else {
        return a & b;
    }
}
template <class T> inline MaskOf<T> either(MaskOf<T> a, MaskOf<T> b) noexcept {
    if constexpr (kLaneCount<T> == 1) {
        return a || b;
    } else {
        return a | b;
    }
}
template <class T> inline MaskOf<T> negate(MaskOf<T> a) noexcept {
    if constexpr (kLaneCount<T> == 1) {
        return !a;
    } else {
        return ~a;
    }
}
template <class T> inline IntOf<T> selectInt(MaskOf<T> mask, IntOf<T> a, IntOf<T> b) noexcept {
    return mask ? a : b;
}
template <class T> inline MaskOf<T> isNaN(T x) noexcept {
    return (bitsOf(x) & kMagnitudeBits) > kInfinityBits;
}

// The nearest integer, ties to even, for |x| < 2^22: adding 1.5 × 2^23 leaves no fraction bits.
template <class T> inline T roundToInteger(T x) noexcept {
    constexpr float kShifter = 12582912.0f; // 1.5 × 2^23
    return (x + kShifter) - kShifter;
}

// The float bits of 2^(e - 127), for e in [1, 254]. A NaN's exponent reaches here as INT_MIN on
// x86 and makes e negative; the shift is unsigned so that stays a defined (and unused) value.
template <class I> inline I exponentBits(I e) noexcept {
    if constexpr (std::is_integral_v<I>) {
        return static_cast<I>(static_cast<std::make_unsigned_t<I>>(e) << 23);
    } else {
        return e << 23;
    }
}

// p × 2^k for k in [-152, 130]: two normal factors, so only the last product rounds, which gives
// denormal results one rounding and overflow where the true product overflows.
template <class T> inline T scaleByPowerOfTwo(T p, IntOf<T> k) noexcept {
    const IntOf<T> k1 = k >> 1;
    const IntOf<T> k2 = k - k1;
    return (p * fromBits<T>(exponentBits(k1 + 127))) * fromBits<T>(exponentBits(k2 + 127));
}

// A value carried in two floats, hi + lo with |lo| at most about half an ulp of hi: about 48 bits.
template <class T> struct Wide {
    T hi;
    T lo;
};

// a + b exactly, when |a| >= |b| or a is 0.
template <class T> inline Wide<T> fastTwoSum(T a, T b) noexcept {
    const T s = a + b;
    return {s, b - (s - a)};
}
template <class T> inline Wide<T> twoSum(T a, T b) noexcept {
    const T s = a + b;
    const T bb = s - a;
    return {s, (a - (s - bb)) + (b - bb)};
}
// a × b exactly (Dekker), for products and factors far from overflow and underflow.
template <class T> inline Wide<T> twoProduct(T a, T b) noexcept {
    constexpr float kSplitter = 4097.0f; // 2^12 + 1: halves of 12 bits each
    const T p = a * b;
    const T ta = a * kSplitter;
    const T ah = ta - (ta - a);
    const T al = a - ah;
    const T tb = b * kSplitter;
    const T bh = tb - (tb - b);
    const T bl = b - bh;
    return {p, ((ah * bh - p) + ah * bl + al * bh) + al * bl};
}
template <class T> inline Wide<T> multiply(Wide<T> a, Wide<T> b) noexcept {
    const Wide<T> p = twoProduct(a.hi, b.hi);
    return fastTwoSum(p.hi, p.lo + (a.hi * b.lo + a.lo * b.hi));
}
template <class T> inline Wide<T> multiply(Wide<T> a, float hi, float lo) noexcept {
    return multiply(a, Wide<T>{splat<T>(hi), splat<T>(lo)});
}

constexpr float kLn2Hi = 0.693145751953125f;  // ln 2 to 15 bits: k × kLn2Hi is exact for |k| < 2^9
constexpr float kLn2Lo = 1.42860677e-06f;     // ln 2 − kLn2Hi
constexpr float kLog2EHi = 1.44269502f;       // 1 / ln 2 as hi + lo
constexpr float kLog2ELo = 1.92596303e-08f;   //
constexpr float kHalfPiHi = 1.57079637f;      // π/2 as hi + lo; hi is above π/2
constexpr float kHalfPiLo = -4.37113883e-08f; //
constexpr int32_t kSqrtHalfBits = 0x3f3504f3; // bits of √½: mantissas are reduced to [√½, √2)

// 2^(hi + lo) for hi in [-151, 129] (beyond it the result is 0 or ∞ anyway) and |lo| below an ulp
// of hi; hi - k is exact, so a wide hi loses nothing before the polynomial.
template <class T> inline T exp2Reduced(T hi, T lo) noexcept {
    const T k = roundToInteger(hi);
    const Wide<T> r = twoSum(hi - k, lo);
    // 2^r on |r| <= 0.5 as 1 + r P(r). The linear term is taken exactly and with r's low part, so
    // only the terms from r² on round before the last sum: that keeps the result near the correct
    // rounding, which a control on a resonant path (the flanger's delay) needs to keep its sound.
    const T q =
        0.240226507f +
        r.hi *
            (0.0555040464f +
             r.hi * (0.00961808302f +
                     r.hi * (0.00133385474f + r.hi * (0.000154538808f + r.hi * 1.41384344e-05f))));
    constexpr float kC1 = 0.693147182f;
    const Wide<T> linear = twoProduct(r.hi, splat<T>(kC1));
    const Wide<T> sum = fastTwoSum(splat<T>(1.0f), linear.hi);
    const T p = sum.hi + (sum.lo + (linear.lo + (r.lo * kC1 + r.hi * (r.hi * q))));
    return scaleByPowerOfTwo(p, truncateToInt(k));
}

// 2^(hi + lo) with hi clamped to where the result is neither 0 nor ∞; a clamped hi drops lo,
// which could be large beside a huge hi.
template <class T> inline T exp2Clamped(T hi, T lo) noexcept {
    const MaskOf<T> over = hi > 129.0f;
    const MaskOf<T> under = hi < -151.0f;
    const T h = select<T>(over, splat<T>(129.0f), select<T>(under, splat<T>(-151.0f), hi));
    return exp2Reduced(h, select<T>(either<T>(over, under), splat<T>(0.0f), lo));
}

// log2 of a finite positive float (normal or denormal) to about 44 bits, for pow: a power's error
// is the error of y × log2 x times ln 2, and y × log2 x reaches ±150 before it overflows.
template <class T> inline Wide<T> log2Wide(T x) noexcept {
    const MaskOf<T> tiny = x < 1.17549435e-38f; // below the smallest normal: scaled by 2^24
    const T xs = select<T>(tiny, x * 16777216.0f, x);
    // Without the sign bit, so a negative x cannot overflow the subtraction; its lane is replaced.
    const IntOf<T> bits = (bitsOf(xs) & 0x7fffffff) - kSqrtHalfBits;
    const IntOf<T> e = (bits >> 23) - selectInt<T>(tiny, splatInt<T>(24), splatInt<T>(0));
    const T m = fromBits<T>((bits & 0x007fffff) + kSqrtHalfBits);
    const T f = m - 1.0f; // exact: m is within a factor 2 of 1
    // s = f / (2 + f), |s| <= 0.1716, carried wide: ln m = 2 atanh s = 2s + 2s(s²/3 + s⁴/5 + ...)
    const Wide<T> d = fastTwoSum(splat<T>(2.0f), f);
    const T sh = f / d.hi;
    const Wide<T> q = twoProduct(sh, d.hi);
    const Wide<T> s = {sh, (((f - q.hi) - q.lo) - sh * d.lo) / d.hi};
    Wide<T> s2 = twoProduct(s.hi, s.hi);
    s2 = fastTwoSum(s2.hi, s2.lo + 2.0f * s.hi * s.lo);
    // The series after s²/3, to s¹²/13: what it leaves is below 2^-40 of ln m.
    const T z = s2.hi;
    const T rest =
        z * z *
        (0.2f + z * (0.142857149f + z * (0.111111112f + z * (0.0909090936f + z * 0.0769230798f))));
    const Wide<T> third = multiply(s2, 0.333333343f, -9.93410776e-09f); // 1/3 as hi + lo
    Wide<T> w = fastTwoSum(third.hi, rest);
    w = fastTwoSum(w.hi, w.lo + third.lo);
    const Wide<T> tail = multiply(s, w);
    Wide<T> lnm = fastTwoSum(2.0f * s.hi, 2.0f * tail.hi);
    lnm = fastTwoSum(lnm.hi, lnm.lo + (2.0f * s.lo + 2.0f * tail.lo));
    const Wide<T> log2m = multiply(lnm, kLog2EHi, kLog2ELo);
    Wide<T> sum = twoSum(toFloat<T>(e), log2m.hi);
    return fastTwoSum(sum.hi, sum.lo + log2m.lo);
}

// |x|^y from log2 |x| for finite positive x, y not NaN: exp2 of y × log2 |x| taken wide. Beyond
// 2^40 every y gives 0 or ∞ for x ≠ 1 (|log2 x| > 2^-24), and the clamp keeps the split finite.
template <class T> inline T powFromLog2(Wide<T> log2x, T y) noexcept {
    constexpr float kLimit = 1099511627776.0f; // 2^40
    const T ys = select<T>(magnitudeAbove(y, kLimit),
                           fromBits<T>(bitsOf(splat<T>(kLimit)) | (bitsOf(y) & kSignBit)), y);
    const Wide<T> z = twoProduct(ys, log2x.hi);
    return exp2Clamped(z.hi, z.lo + ys * log2x.lo);
}

// e^x for x in [-104, 89], not NaN, as p × 2^k: the reduced argument's polynomial and the
// power of two it is to be scaled by.
template <class T> struct Scaled {
    T p;
    IntOf<T> k;
};
template <class T> inline Scaled<T> expReduced(T x) noexcept {
    const T k = roundToInteger(x * kLog2EHi);
    // x - k ln 2 with k × kLn2Hi exact and the subtraction exact (|r| <= 0.35 keeps its bits)
    const T r = (x - k * kLn2Hi) - k * kLn2Lo;
    // e^r on |r| <= 0.347 as 1 + r + r² P(r)
    const T p =
        1.0f +
        (r +
         r * r *
             (0.5f + r * (0.166666672f +
                          r * (0.0416665077f +
                               r * (0.00833318103f + r * (0.00139309245f + r * 0.00019968678f))))));
    return {p, truncateToInt(k)};
}

// e^x for x in [-104, 89], not NaN: what exp clamps to.
template <class T> inline T expInRange(T x) noexcept {
    const Scaled<T> e = expReduced(x);
    return scaleByPowerOfTwo(e.p, e.k);
}

} // namespace detail

// e^x. Overflows to ∞ above 88.72284 and reaches 0 below -103.97 as the C library's expf does,
// through the denormals on the way.
template <class T> inline T exp(T x) noexcept {
    using namespace detail;
    const MaskOf<T> nan = isNaN(x);
    T xc = select<T>(x > 89.0f, splat<T>(89.0f), x);
    xc = select<T>(xc < -104.0f, splat<T>(-104.0f), xc);
    xc = select<T>(nan, splat<T>(0.0f), xc);
    return select<T>(nan, x + x, expInRange(xc));
}

// 2^x. Overflows to ∞ from 128 on; 0 at and below -150.
template <class T> inline T exp2(T x) noexcept {
    using namespace detail;
    const MaskOf<T> nan = isNaN(x);
    const T y = exp2Clamped(select<T>(nan, splat<T>(0.0f), x), splat<T>(0.0f));
    return select<T>(nan, x + x, y);
}

// ln x: -∞ at ±0, NaN below 0, ∞ at ∞.
template <class T> inline T log(T x) noexcept {
    using namespace detail;
    const MaskOf<T> tiny = x < 1.17549435e-38f; // below the smallest normal: scaled by 2^24
    const T xs = select<T>(tiny, x * 16777216.0f, x);
    // Without the sign bit, so a negative x cannot overflow the subtraction; its lane is replaced.
    const IntOf<T> bits = (bitsOf(xs) & 0x7fffffff) - kSqrtHalfBits;
    const IntOf<T> e = (bits >> 23) - selectInt<T>(tiny, splatInt<T>(24), splatInt<T>(0));
    const T m = fromBits<T>((bits & 0x007fffff) + kSqrtHalfBits);
    // ln(1 + f) = f - f²/2 + s (f²/2 + R(s²)) with s = f / (2 + f): f is exact and f²/2 carries
    // the largest correction, so the rounding errors land on small terms.
    const T f = m - 1.0f;
    const T s = f / (2.0f + f);
    const T z = s * s;
    const T rz = z * (0.666666687f + z * (0.399995506f + z * (0.28589651f + z * 0.22576578f)));
    const T halfSquare = 0.5f * f * f;
    const T k = toFloat<T>(e);
    T y = k * kLn2Hi - ((halfSquare - (s * (halfSquare + rz) + k * kLn2Lo)) - f);
    // The scaled value of a negative number or 0 is meaningless; these lanes are replaced here.
    y = select<T>(x == 0.0f, splat<T>(-__builtin_inff()), y);
    y = select<T>(x < 0.0f, splat<T>(__builtin_nanf("")), y);
    y = select<T>(x == __builtin_inff(), x, y);
    return select<T>(isNaN(x), x + x, y);
}

#if defined(__x86_64__)
namespace detail {

// e^2|x| for |x| in [0.55, 9.1] from its reduced form: 2|x| lies in [1.1, 18.2], so the power is
// normal and its power of two one exact product, one step less for the feedback path to wait on.
template <class T> inline T expOfTwiceInTanhRange(T ac) noexcept {
    const Scaled<T> e = expReduced(ac + ac);
    return e.p * fromBits<T>(exponentBits(e.k + 127));
}

// tanh x for |x| >= 0.55 (NaN too) from x and |x|, signed: ±1 - ±2 / (e^2|x| + 1). Out of line:
// inlined among a feedback loop's other values, its registers ran short and the compiler moved
// the exponent's steps through general registers and back, on the very path the loop waits on.
template <class T> [[gnu::noinline]] T tanhFar(T x, T a) noexcept {
    const IntOf<T> sign = bitsOf(x) & kSignBit;
    const T ac = select<T>(a <= 9.1f, a, splat<T>(9.1f));
    const T one = fromBits<T>(bitsOf(splat<T>(1.0f)) | sign);
    const T quotient = (one + one) / (expOfTwiceInTanhRange(ac) + 1.0f);
    return select<T>(isNaN(a), fromBits<T>(bitsOf(a + a) | sign), one - quotient);
}

} // namespace detail
#endif

namespace detail {
// tanh x = x + x s P(s) on |x| < 0.55, s = x²: P's terms.
constexpr float kTanhNear[6] = {-0.333333343f, 0.133333921f,    -0.0539772622f,
                                0.021913318f,  -0.00883987918f, 0.002903271f};
} // namespace detail

// tanh x: ±1 from |x| > 9.1 on, the sign of a zero kept. On x86-64 each form is worked on x
// itself, both being odd and their operations rounding alike for x and -x: there the sign's
// removal and return are integer operations, each a step of the feedback path that waits on
// tanh and a crossing between the integer and float units. Elsewhere, on |x| with the sign put
// back last, in fewer instructions.
template <class T> inline T tanh(T x) noexcept {
    using namespace detail;
    const T a = magnitude(x);
    const MaskOf<T> small = a < 0.55f; // NaN is not small
#if defined(__x86_64__)
    const T u = x;
#else
    const T u = a;
#endif
    const T s = u * u;
    // u + u s P(s) on |x| < 0.55, P's terms taken in pairs side by side (s², s⁴ beside them):
    // half the steps one after another of Horner's form, where a feedback path waits on each.
    const T s2 = s * s;
    const T s4 = s2 * s2;
    const T p = ((kTanhNear[0] + s * kTanhNear[1]) + s2 * (kTanhNear[2] + s * kTanhNear[3])) +
                s4 * (kTanhNear[4] + s * kTanhNear[5]);
#if defined(__x86_64__)
    // At -0 the sum is +0: the zero itself is the answer. Zeros are rare and a feedback path
    // waits on the sum, so the test is a branch beside it rather than a select after it.
    T near = u + u * s * p;
    const MaskOf<T> zero = x == 0.0f;
    if (__builtin_expect(anyLane(zero), 0)) near = select<T>(zero, x, near);
    if (allLanes(small)) return near;
    const T far = tanhFar(x, a);
    if (!anyLane(small)) return far;
    return select<T>(small, near, far);
#else
    const IntOf<T> sign = bitsOf(x) & kSignBit;
    const T near = u + u * s * p;
    if (allLanes(small)) return fromBits<T>(bitsOf(near) | sign);
    // 1 - 2 / (e^2|x| + 1): the quotient is at most 0.5 here, so its rounding weighs at most half.
    // tanh rounds to 1 beyond 9.1, so the exponent stays where exp needs no clamp; a NaN takes
    // 9.1 there and its own value back after.
    const T ac = select<T>(a <= 9.1f, a, splat<T>(9.1f));
    const T far = select<T>(isNaN(a), a + a, 1.0f - 2.0f / (expInRange(ac + ac) + 1.0f));
    if (!anyLane(small)) return fromBits<T>(bitsOf(far) | sign);
    return fromBits<T>(bitsOf(select<T>(small, near, far)) | sign);
#endif
}

// tanh's near form read in y for tanh(k y): k y + y s Q(s) with s = y², Q(s) = k³ P(k² s).
struct ScaledTanh {
    float k;
    float q[6];
};
constexpr ScaledTanh scaledTanh(float k) noexcept {
    ScaledTanh t = {k, {}};
    const double k2 = double{k} * k;
    double scale = k2 * k;
    for (int32_t j = 0; j < 6; ++j, scale *= k2)
        t.q[j] = static_cast<float>(scale * detail::kTanhNear[j]);
    return t;
}

// input + c tanh(k y) for |k y| < 0.55, given c and k c: a feedback path through y waits on s, Q
// and two steps after it, while c y s and input + k c y are worked beside Q. Rounds otherwise
// than input + tanh(k y) c: the caller tests |k y| and keeps to one form.
template <class T> inline T addScaledTanh(T input, T y, T c, T kc, const ScaledTanh& t) noexcept {
    const T s = y * y;
    const T s2 = s * s;
    const T s4 = s2 * s2;
    const T q = ((t.q[0] + s * t.q[1]) + s2 * (t.q[2] + s * t.q[3])) + s4 * (t.q[4] + s * t.q[5]);
    return (input + kc * y) + c * y * s * q;
}

// tan x for |x| <= kTanLimit, the range its callers keep to (the phaser's sweep reaches at most
// 0.4 π, and a test holds it there); NaN at ±∞ and NaN. Beyond the limit the value is not tan x.
constexpr float kTanLimit = 2.35f;
template <class T> inline T tan(T x) noexcept {
    using namespace detail;
    const T a = magnitude(x);
    const MaskOf<T> near = a <= 0.785398185f; // π/4 rounded up
    const T s = x * x;
    // x + x s P(s) on |x| <= π/4
    const T t =
        x + x * s *
                (0.333333343f +
                 s * (0.133332118f +
                      s * (0.0539972931f +
                           s * (0.0216038283f +
                                s * (0.0100123929f + s * (0.00111636287f + s * 0.00387913897f))))));
    if (allLanes(near)) return t;
    // tan a = cot r with r = π/2 - a carried wide (kHalfPiHi - a is exact), and cot r = 1/r - r
    // Q(r²) with 1/r wide too, so only the final sum rounds a large term.
    const Wide<T> r = fastTwoSum(kHalfPiHi - a, splat<T>(kHalfPiLo));
    const T q = 1.0f / r.hi;
    const Wide<T> qr = twoProduct(q, r.hi);
    const T reciprocalError = q * (((1.0f - qr.hi) - qr.lo) - r.lo * q); // 1/(r.hi + r.lo) - q
    const T rs = r.hi * r.hi;
    const T cotQ =
        r.hi * (0.333333343f +
                rs * (0.0222219806f +
                      rs * (0.00211806665f + rs * (0.000206971541f + rs * 2.6960759e-05f))));
    const T cot = q + (reciprocalError - cotQ);
    T far = fromBits<T>(bitsOf(cot) ^ (bitsOf(x) & kSignBit));
    far = select<T>(isNonFinite(x), x - x, far);
    if (!anyLane(near)) return far;
    return select<T>(near, t, far);
}

// log2 of a positive finite constant, worked out once for the powers of it a caller takes.
struct PowerBase {
    float log2Hi;
    float log2Lo;
};
inline PowerBase powerBase(float base) noexcept {
    const detail::Wide<float> l = detail::log2Wide(base);
    return {l.hi, l.lo};
}

// powerBase(10.0f) written out, for the decibel conversions of the blocks; a test holds the two
// equal.
constexpr PowerBase kTen = {0x1.a934fp+1f, 0x1.2f34ecp-24f};

// base^y for the base of powerBase: bit for bit what pow(base, y) gives.
template <class T> inline T power(const PowerBase& base, T y) noexcept {
    using namespace detail;
    const Wide<T> l = {splat<T>(base.log2Hi), splat<T>(base.log2Lo)};
    const T p = powFromLog2(l, select<T>(isNaN(y), splat<T>(0.0f), y));
    const T r = select<T>(isNaN(y), y + y, p);
    return select<T>(either<T>(y == 0.0f, l.hi == 0.0f), splat<T>(1.0f), r);
}

// x^y with the C library's special values: 1 for y = ±0 or x = 1 (even against a NaN), a negative
// x only with an integer y (the sign of an odd one kept), 0 and ∞ by the sign of y, and for
// y = ±∞ the limits.
template <class T> inline T pow(T x, T y) noexcept {
    using namespace detail;
    const T ax = magnitude(x);
    const MaskOf<T> finitePositive = both<T>(ax > 0.0f, ax < __builtin_inff());
    const MaskOf<T> yNaN = isNaN(y);
    const Wide<T> l = log2Wide(select<T>(finitePositive, ax, splat<T>(1.0f)));
    T r = powFromLog2(l, select<T>(yNaN, splat<T>(0.0f), y));
    // 0^y and ∞^y
    const T zero = splat<T>(0.0f);
    const T infinity = splat<T>(__builtin_inff());
    r = select<T>(ax == 0.0f, select<T>(y > 0.0f, zero, infinity), r);
    r = select<T>(ax == __builtin_inff(), select<T>(y > 0.0f, infinity, zero), r);
    // A negative x: an integer y keeps the power (negated for an odd one); any other y is NaN,
    // but for x = -0 and -∞, whose powers are those of +0 and +∞.
    constexpr float kAllEven = 16777216.0f; // 2^24: from here on every float is an even integer
    const MaskOf<T> big = magnitudeAbove(y, kAllEven);
    const IntOf<T> yi = truncateToInt(select<T>(big, zero, y));
    const MaskOf<T> integer = either<T>(big, toFloat<T>(yi) == y);
    const MaskOf<T> odd = both<T>(negate<T>(big), (yi & 1) != 0);
    const MaskOf<T> negative = (bitsOf(x) & kSignBit) != 0;
    r = select<T>(both<T>(negative, both<T>(integer, odd)), -r, r);
    r = select<T>(both<T>(negative, both<T>(finitePositive, negate<T>(integer))),
                  splat<T>(__builtin_nanf("")), r);
    r = select<T>(either<T>(isNaN(x), yNaN), x + y, r);
    return select<T>(either<T>(x == 1.0f, y == 0.0f), splat<T>(1.0f), r);
}

} // namespace tavimor::math
