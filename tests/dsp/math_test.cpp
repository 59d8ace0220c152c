#include "support/bits.h"
#include "tests/dsp/math_reference.h"

#include "dsp/phaser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>
#include <vector>

namespace tavimor {
namespace {

using namespace mathcheck;

using floatbits::bitsOfFloat;
using floatbits::floatOfBits;

constexpr float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kDenormMin = std::numeric_limits<float>::denorm_min();
constexpr float kMaxFloat = std::numeric_limits<float>::max();

// 2^24 arguments of magnitude up to `limit`'s, both signs, spread evenly over the bit patterns
// (so over every exponent) with a pseudo-random mantissa offset in each step; consecutive indices
// are scattered, so the lanes of a vector meet different branches. NaNs lie beyond ∞'s pattern.
constexpr uint32_t kSampleCount = 1u << 24;
float sampleArgument(uint32_t index, float limit) {
    const uint32_t i = (index * 0x9e3779b1u) & (kSampleCount - 1); // a bijection of [0, 2^24)
    const uint64_t span = std::isinf(limit) ? uint64_t{1} << 31 : uint64_t{bitsOfFloat(limit)} + 1;
    const uint64_t step = span >> 23;
    uint32_t h = i * 0x85ebca6bu;
    h ^= h >> 13;
    h *= 0xc2b2ae35u;
    h ^= h >> 16;
    const uint64_t magnitude = ((i >> 1) * span >> 23) + (step > 1 ? h % step : 0);
    return floatOfBits(static_cast<uint32_t>(magnitude) | (i & 1u) << 31);
}

// A form and the part of the sample it takes. pow is one function in several forms (a base or an
// exponent per caller): with at least four forms, a quarter each gives it its 2^24 arguments.
struct Sampling {
    Form form;
    uint32_t begin;
    uint32_t end;
};

std::vector<Sampling> samplings() {
    std::vector<Sampling> all;
    uint32_t quarter = 0;
    for (const Form& form : forms()) {
        if (form.name.rfind("pow", 0) == 0) {
            const uint32_t begin = (quarter++ % 4) * (kSampleCount / 4);
            all.push_back({form, begin, begin + kSampleCount / 4});
        } else {
            all.push_back({form, 0, kSampleCount});
        }
    }
    return all;
}

void PrintTo(const Sampling& sampling, std::ostream* out) {
    *out << sampling.form.name;
}

// Each form's worst error over every float it serves, as the exhaustive check (bench/math_check)
// measured it, and a little room above: a change that makes a form worse shows here even while it
// stays inside 2 ulp.
struct ErrorBound {
    const char* name;
    double worst;
};
constexpr double kErrorRoom = 0.05;
constexpr ErrorBound kMeasuredWorst[] = {
    {"exp", 0.952},
    {"exp2", 0.764},
    {"log", 0.840},
    {"tanh", 1.437},
    {"tan", 1.122},
    {"pow(30.90909, y)", 0.783},
    {"pow(10, y)", 0.787},
    {"pow(24, y)", 0.793},
    {"pow(600, y)", 0.781},
    {"pow(200, y)", 0.793},
    {"pow(x, 1.60000002)", 0.804},
};

double errorBound(const std::string& name) {
    for (const ErrorBound& bound : kMeasuredWorst) {
        if (name == bound.name) return bound.worst + kErrorRoom;
    }
    ADD_FAILURE() << "no measured worst error for " << name;
    return 0.0;
}

class Sampled : public testing::TestWithParam<Sampling> {};

// Within 2 ulp of the correctly rounded result and within the form's measured worst error, and the
// Pair and Quad forms give the float form's bits lane for lane.
TEST_P(Sampled, WithinTwoUlpAndLanesAgree) {
    const Form& form = GetParam().form;
    const float limit = std::isinf(form.limit) ? kInf : form.limit;
    int64_t worst = 0;
    float worstArgument = 0.0f;
    double worstError = 0.0;
    float worstErrorArgument = 0.0f;
    uint32_t laneMismatches = 0;
    float firstMismatch = 0.0f;
    for (uint32_t start = GetParam().begin; start < GetParam().end; start += 4) {
        float x[4];
        for (uint32_t k = 0; k < 4; ++k) x[k] = sampleArgument(start + k, limit);
        const Quad quad = form.quad(load<Quad>(x));
        const Pair low = form.pair(load<Pair>(x));
        const Pair high = form.pair(load<Pair>(x + 2));
        const float lanes[2][4] = {{quad[0], quad[1], quad[2], quad[3]},
                                   {low[0], low[1], high[0], high[1]}};
        for (uint32_t k = 0; k < 4; ++k) {
            const float y = form.scalar(x[k]);
            for (const auto& lane : lanes) {
                if (bitsOfFloat(lane[k]) != bitsOfFloat(y) && laneMismatches++ == 0) {
                    firstMismatch = x[k];
                }
            }
            const double reference = form.reference(x[k]);
            const int64_t distance = ulpDistance(y, reference);
            if (distance > worst) {
                worst = distance;
                worstArgument = x[k];
            }
            const double error = ulpError(y, reference);
            if (error > worstError) {
                worstError = error;
                worstErrorArgument = x[k];
            }
        }
    }
    EXPECT_LE(worst, 2) << form.name << " at " << worstArgument << " (0x" << std::hex
                        << bitsOfFloat(worstArgument) << ")";
    EXPECT_LE(worstError, errorBound(form.name))
        << form.name << " at " << worstErrorArgument << " (0x" << std::hex
        << bitsOfFloat(worstErrorArgument) << ")";
    EXPECT_EQ(laneMismatches, 0u) << form.name << " first at " << firstMismatch;
}

INSTANTIATE_TEST_SUITE_P(MathKit, Sampled, testing::ValuesIn(samplings()),
                         [](const testing::TestParamInfo<Sampling>& info) {
                             std::string name;
                             for (char c : info.param.form.name) {
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             }
                             return name;
                         });

// Special values bit for bit, and exact results where the value is exactly representable.
struct Special {
    const char* what;
    float actual;
    float expected;
};

void expectSameBits(const Special* cases, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const Special& c = cases[i];
        if (std::isnan(c.expected)) {
            EXPECT_TRUE(std::isnan(c.actual)) << c.what << ": " << c.actual;
        } else {
            EXPECT_EQ(bitsOfFloat(c.actual), bitsOfFloat(c.expected))
                << c.what << ": " << c.actual << " instead of " << c.expected;
        }
    }
}

TEST(MathKitSpecials, Exp) {
    const Special cases[] = {
        {"NaN", math::exp(kNaN), kNaN},
        {"+inf", math::exp(kInf), kInf},
        {"-inf", math::exp(-kInf), 0.0f},
        {"+0", math::exp(0.0f), 1.0f},
        {"-0", math::exp(-0.0f), 1.0f},
        {"denormal", math::exp(-kDenormMin), 1.0f},
        {"first overflow", math::exp(88.7228394f), kInf},
        {"far overflow", math::exp(1e30f), kInf},
        {"rounds to 0", math::exp(-104.0f), 0.0f},
        {"far underflow", math::exp(-1e30f), 0.0f},
    };
    expectSameBits(cases, std::size(cases));
}

TEST(MathKitSpecials, Exp2) {
    const Special cases[] = {
        {"NaN", math::exp2(kNaN), kNaN},
        {"+inf", math::exp2(kInf), kInf},
        {"-inf", math::exp2(-kInf), 0.0f},
        {"-0", math::exp2(-0.0f), 1.0f},
        {"128 overflows", math::exp2(128.0f), kInf},
        {"half the smallest denormal rounds to even", math::exp2(-150.0f), 0.0f},
        {"above half the smallest denormal", math::exp2(-149.5f), kDenormMin},
    };
    expectSameBits(cases, std::size(cases));
    // Every power of two a float holds, exactly: the scaling must not round.
    for (int32_t k = -149; k <= 127; ++k) {
        const float x = static_cast<float>(k);
        EXPECT_EQ(math::exp2(x), std::ldexp(1.0f, k)) << k;
    }
}

TEST(MathKitSpecials, Log) {
    const Special cases[] = {
        {"NaN", math::log(kNaN), kNaN},
        {"+inf", math::log(kInf), kInf},
        {"-inf", math::log(-kInf), kNaN},
        {"+0", math::log(0.0f), -kInf},
        {"-0", math::log(-0.0f), -kInf},
        {"negative", math::log(-1.0f), kNaN},
        {"negative denormal", math::log(-kDenormMin), kNaN},
        {"1", math::log(1.0f), 0.0f},
    };
    expectSameBits(cases, std::size(cases));
}

TEST(MathKitSpecials, Tanh) {
    const Special cases[] = {
        {"NaN", math::tanh(kNaN), kNaN},
        {"+inf", math::tanh(kInf), 1.0f},
        {"-inf", math::tanh(-kInf), -1.0f},
        {"+0", math::tanh(0.0f), 0.0f},
        {"-0", math::tanh(-0.0f), -0.0f},
        {"denormal", math::tanh(-kDenormMin), -kDenormMin},
        {"tiny", math::tanh(1e-20f), 1e-20f},
        {"rounds to 1", math::tanh(9.2f), 1.0f},
        {"large negative", math::tanh(-1e30f), -1.0f},
    };
    expectSameBits(cases, std::size(cases));
}

TEST(MathKitSpecials, Tan) {
    const Special cases[] = {
        {"NaN", math::tan(kNaN), kNaN},        {"+inf", math::tan(kInf), kNaN},
        {"-inf", math::tan(-kInf), kNaN},      {"+0", math::tan(0.0f), 0.0f},
        {"-0", math::tan(-0.0f), -0.0f},       {"denormal", math::tan(kDenormMin), kDenormMin},
        {"tiny", math::tan(-1e-20f), -1e-20f},
    };
    expectSameBits(cases, std::size(cases));
}

// Where a function turns: its overflow and underflow thresholds, the denormals, the ends of its
// branches. Held to 2 ulp like the sample, whose stride may step over each of them.
TEST(MathKitEdges, WithinTwoUlp) {
    const struct {
        const char* name;
        float x;
    } edges[] = {
        {"exp", 88.7228317f},   {"exp", 88.7228394f},     {"exp", -87.3365479f},
        {"exp", -103.278931f},  {"exp", -103.972084f},    {"exp", 0.346573591f},
        {"exp2", 127.99999f},   {"exp2", -126.0f},        {"exp2", -149.99998f},
        {"exp2", 0.5f},         {"exp2", -0.5f},          {"log", kDenormMin},
        {"log", kMaxFloat},     {"log", 1.17549435e-38f}, {"log", 0.707106769f},
        {"log", 1.41421354f},   {"log", 0.99999994f},     {"log", 1.00000012f},
        {"tanh", 0.549999952f}, {"tanh", 0.55f},          {"tanh", 9.1f},
        {"tanh", 9.00000095f},  {"tan", 0.785398185f},    {"tan", 0.785398245f},
        {"tan", 1.57079637f},   {"tan", 1.57079625f},     {"tan", 2.35f},
        {"tan", -1.25663710f},
    };
    const std::vector<Form> all = forms();
    for (const auto& edge : edges) {
        for (const Form& form : all) {
            if (form.name != edge.name) continue;
            for (const float x : {edge.x, -edge.x}) {
                if (!serves(form, x)) continue;
                EXPECT_LE(ulpDistance(form.scalar(x), form.reference(x)), 2)
                    << edge.name << "(" << x << ") = " << form.scalar(x);
            }
        }
    }
}

// The points where each form's implementation changes course: its range reductions' rounding
// boundaries, near and far splits, clamps, the onset of denormal results and of overflow. Each is
// mirrored to its negative too.
std::vector<double> branchPoints(const Form& form) {
    constexpr double kLn2 = 0.69314718055994531;
    const std::string& name = form.name;
    if (name == "exp") {
        // k = round(x / ln 2) steps at the half-way points; overflow, the denormals, 0, the clamps.
        return {0.0,  0.5 * kLn2, 1.5 * kLn2, 127.5 * kLn2, 88.7228394,
                89.0, 87.336548,  103.278931, 103.972084,   104.0};
    }
    if (name == "exp2") {
        return {0.0, 0.5, 1.5, 127.5, 128.0, 129.0, 126.0, 149.0, 149.5, 150.0, 151.0};
    }
    if (name == "log") {
        // The mantissa's reduction to [√½, √2) at several exponents, 1, the smallest normal (below
        // it the argument is scaled), the denormals, the largest float.
        const double sqrtHalf = 0.70710678118654752;
        return {1.0,
                sqrtHalf,
                2.0 * sqrtHalf,
                std::ldexp(sqrtHalf, -60),
                std::ldexp(sqrtHalf, 100),
                std::ldexp(1.0, -126),
                std::ldexp(sqrtHalf, -126),
                std::ldexp(1.0, -140),
                static_cast<double>(kMaxFloat)};
    }
    if (name == "tanh") {
        // The near form's end, the exponential's reduction steps in 2|x|, where the result rounds
        // to 1, the clamp.
        return {0.0, 0.55, 1.25 * kLn2, 1.75 * kLn2, 9.0109133, 9.1};
    }
    if (name == "tan") {
        // The near form's end at π/4, the pole at π/2, the phaser's largest angle, the limit.
        const double pi = 3.14159265358979324;
        return {0.0, pi / 4.0, pi / 2.0, 0.4 * pi, static_cast<double>(math::kTanLimit)};
    }
    if (name.rfind("pow(x, ", 0) == 0) {
        // y log2 x at the exponential's steps and ends, and log2's own reduction points.
        double y = 0.0;
        for (const float e : kPowerExponents) {
            if (name == powerName("pow(x, %.9g)", e)) y = e;
        }
        std::vector<double> points = {1.0, 0.70710678118654752, 1.41421356237309505,
                                      std::ldexp(1.0, -126)};
        for (const double v : {0.5, 1.5, 127.5, 128.0, 129.0, -126.0, -149.0, -150.0, -151.0}) {
            points.push_back(std::exp2(v / y));
        }
        return points;
    }
    if (name.rfind("pow(", 0) == 0) {
        // base^y: y log2 base at the exponential's steps and ends.
        double log2Base = 0.0;
        for (const float b : kPowerBases) {
            if (name == powerName("pow(%.9g, y)", b)) log2Base = std::log2(static_cast<double>(b));
        }
        std::vector<double> points = {0.0};
        for (const double v : {0.5, 1.5, 127.5, 128.0, 129.0, 126.0, 149.0, 150.0, 151.0}) {
            points.push_back(v / log2Base);
        }
        return points;
    }
    ADD_FAILURE() << "no branch points for " << name;
    return {};
}

// Every float within 2^16 of each branch point, in the order of their bit patterns, held to the
// form's measured worst error: a branch moved or a boundary's result worsened shows here.
class AroundBranchPoints : public testing::TestWithParam<Form> {};

} // namespace
} // namespace tavimor

namespace tavimor::mathcheck {
void PrintTo(const Form& form, std::ostream* out) {
    *out << form.name;
}
} // namespace tavimor::mathcheck

namespace tavimor {
namespace {

TEST_P(AroundBranchPoints, WithinMeasuredWorstError) {
    const Form& form = GetParam();
    constexpr int64_t kReach = int64_t{1} << 16;
    const double bound = errorBound(form.name);
    for (const double point : branchPoints(form)) {
        for (const float centre : {static_cast<float>(point), -static_cast<float>(point)}) {
            const int64_t middle = orderedBits(centre);
            double worst = 0.0;
            float worstArgument = 0.0f;
            for (int64_t at = middle - kReach; at <= middle + kReach; ++at) {
                const int64_t b = at < 0 ? int64_t{INT32_MIN} - at : at;
                const float x = floatOfBits(static_cast<uint32_t>(b));
                if (!serves(form, x)) continue;
                const double error = ulpError(form.scalar(x), form.reference(x));
                if (error > worst) {
                    worst = error;
                    worstArgument = x;
                }
            }
            EXPECT_LE(worst, bound) << form.name << " around " << centre << ": at " << worstArgument
                                    << " (0x" << std::hex << bitsOfFloat(worstArgument) << ")";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(MathKit, AroundBranchPoints, testing::ValuesIn(forms()),
                         [](const testing::TestParamInfo<Form>& info) {
                             std::string name;
                             for (char c : info.param.name) {
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             }
                             return name;
                         });

// The C library's special cases of pow, one row each.
TEST(MathKitSpecials, Pow) {
    const struct {
        float x;
        float y;
        float expected;
    } cases[] = {
        {kNaN, 0.0f, 1.0f},       {kNaN, -0.0f, 1.0f},         {1.0f, kNaN, 1.0f},
        {1.0f, kInf, 1.0f},       {-1.0f, kInf, 1.0f},         {-1.0f, -kInf, 1.0f},
        {kNaN, 1.6f, kNaN},       {2.0f, kNaN, kNaN},          {0.0f, 1.6f, 0.0f},
        {-0.0f, 1.6f, 0.0f},      {-0.0f, 3.0f, -0.0f},        {0.0f, -1.6f, kInf},
        {-0.0f, -3.0f, -kInf},    {-0.0f, -2.0f, kInf},        {kInf, 1.6f, kInf},
        {kInf, -1.6f, 0.0f},      {-kInf, 3.0f, -kInf},        {-kInf, 2.0f, kInf},
        {-kInf, -3.0f, -0.0f},    {-kInf, 1.6f, kInf},         {-2.0f, 1.6f, kNaN},
        {-2.0f, 3.0f, -8.0f},     {-2.0f, 2.0f, 4.0f},         {-2.0f, 1e30f, kInf},
        {0.5f, kInf, 0.0f},       {0.5f, -kInf, kInf},         {2.0f, kInf, kInf},
        {2.0f, -kInf, 0.0f},      {30.90909f, 0.0f, 1.0f},     {10.0f, 1.0f, 10.0f},
        {10.0f, 2.0f, 100.0f},    {2.0f, -149.0f, kDenormMin}, {2.0f, 128.0f, kInf},
        {10.0f, 39.0f, kInf},     {10.0f, -46.0f, 0.0f},       {4.0f, 0.5f, 2.0f},
        {kDenormMin, 1.6f, 0.0f}, {kMaxFloat, 1.6f, kInf},
    };
    for (const auto& c : cases) {
        const float actual = math::pow(c.x, c.y);
        if (std::isnan(c.expected)) {
            EXPECT_TRUE(std::isnan(actual)) << "pow(" << c.x << ", " << c.y << ") = " << actual;
        } else {
            EXPECT_EQ(bitsOfFloat(actual), bitsOfFloat(c.expected))
                << "pow(" << c.x << ", " << c.y << ") = " << actual << " instead of " << c.expected;
        }
    }
}

// Every pairing of awkward operands against the C library's double pow, which has the same
// special cases: zeros, infinities and NaN bit for bit (the sign of a zero included), the rest
// within 2 ulp. Odd and even integers, the last odd float, halves and the callers' 1.6 meet
// negative bases, bases near 1 and the ends of the range.
TEST(MathKitSpecials, PowMatchesTheCLibraryOnAwkwardOperands) {
    const float values[] = {0.0f,        kDenormMin, 1e-30f,    0.5f, 0.99999994f, 1.0f,
                            1.00000012f, 1.6f,       2.0f,      3.0f, 10.0f,       16777215.0f,
                            16777216.0f, 1e30f,      kMaxFloat, kInf, kNaN};
    for (const float a : values) {
        for (const float b : values) {
            for (const float x : {a, -a}) {
                for (const float y : {b, -b}) {
                    const float ours = math::pow(x, y);
                    const double reference =
                        std::pow(static_cast<double>(x), static_cast<double>(y));
                    const float rounded = static_cast<float>(reference);
                    if (std::isnan(reference)) {
                        EXPECT_TRUE(std::isnan(ours)) << "pow(" << x << ", " << y << ") = " << ours;
                    } else if (rounded == 0.0f || std::isinf(rounded)) {
                        EXPECT_EQ(bitsOfFloat(ours), bitsOfFloat(rounded))
                            << "pow(" << x << ", " << y << ") = " << ours << " instead of "
                            << rounded;
                    } else {
                        EXPECT_LE(ulpDistance(ours, reference), 2)
                            << "pow(" << x << ", " << y << ") = " << ours << " instead of "
                            << rounded;
                    }
                }
            }
        }
    }
}

// A base worked out once gives what pow gives, so callers may choose either form.
TEST(MathKitPower, ConstantBaseMatchesPow) {
    for (const float base : kPowerBases) {
        const math::PowerBase b = math::powerBase(base);
        uint32_t mismatches = 0;
        for (uint32_t i = 0; i < kSampleCount; i += 61) {
            const float y = sampleArgument(i, kInf);
            if (bitsOfFloat(math::power(b, y)) != bitsOfFloat(math::pow(base, y))) ++mismatches;
        }
        EXPECT_EQ(mismatches, 0u) << base;
    }
}

// The bases the blocks take powers of are written out as constants; they must be what powerBase
// works out, or power would no longer give pow's bits.
TEST(MathKitPower, WrittenOutBasesAreWhatPowerBaseGives) {
    const struct {
        math::PowerBase written;
        float base;
    } cases[] = {{math::kTen, 10.0f}, {Phaser::kSweepBase, 30.90909f}};
    for (const auto& c : cases) {
        const math::PowerBase worked = math::powerBase(c.base);
        EXPECT_EQ(bitsOfFloat(c.written.log2Hi), bitsOfFloat(worked.log2Hi)) << c.base;
        EXPECT_EQ(bitsOfFloat(c.written.log2Lo), bitsOfFloat(worked.log2Lo)) << c.base;
    }
}

// The colour's fused form, input + c tanh(k y) read from y, against double precision over the
// near range at the phaser's k, for inputs that cancel the tanh's part, leave it alone or
// outweigh it: within 3 × 2^-24 of |input| + |c k y|, where input + tanh(k y) c reaches 2.47.
TEST(MathKitTanh, ScaledNearFormFollowsTanh) {
    constexpr math::ScaledTanh kScaled = math::scaledTanh(1.2f);
    const double k = kScaled.k;
    double worst = 0.0;
    for (const float c : {0.62f, 1.0f, 1e-3f}) {
        for (const float input : {0.0f, 0.25f, -0.4f, 3.0f}) {
            for (int32_t i = -2000; i <= 2000; ++i) {
                const float y = static_cast<float>(0.55 / k * i / 2000.5);
                const double got = math::addScaledTanh(input, y, c, kScaled.k * c, kScaled);
                const double want = input + c * std::tanh(k * y);
                const double scale = std::fabs(double{input}) + std::fabs(c * k * y);
                if (scale == 0.0) {
                    ASSERT_EQ(got, 0.0);
                    continue;
                }
                const double ulps = std::fabs(got - want) / (scale * 0x1p-24);
                worst = std::max(worst, ulps);
                ASSERT_LE(ulps, 3.0) << "c " << c << ", input " << input << ", y " << y;
            }
        }
    }
    EXPECT_GT(worst, 0.0); // the check sees roundings at all
}

// The phaser's sweep exponent is 0.5 plus half a triangle in [-1, 1] times a depth in [0, 1], so
// in [0, 1], and its angle grows with it. Every sample rate the host accepts, 1 kHz to 10 MHz,
// must keep the angle inside what tan serves, also for a NaN exponent.
TEST(MathKitTan, PhaserSweepStaysInServedRange) {
    float smallest = kInf;
    float largest = 0.0f;
    // Every integer rate to 100 kHz, then steps of a thousandth up to 10 MHz, and the ends.
    std::vector<float> rates;
    for (float r = 1000.0f; r < 100000.0f; r += 1.0f) rates.push_back(r);
    for (float r = 100000.0f; r < 1.0e7f; r *= 1.001f) rates.push_back(r);
    rates.push_back(1.0e7f);
    rates.push_back(std::nextafter(1000.0f, kInf));
    Phaser phaser;
    for (const float rate : rates) {
        phaser.prepare(rate);
        for (const float exponent : {0.0f, 1.0f, kNaN}) {
            const float a = phaser.sweepAngle(exponent);
            // Written so that a NaN angle fails too.
            ASSERT_TRUE(a > 0.0f && a <= math::kTanLimit) << rate << " Hz, exponent " << exponent;
            smallest = std::min(smallest, a);
            largest = std::max(largest, a);
        }
    }
    EXPECT_GT(smallest, 0.0f);
    EXPECT_LE(largest, math::kTanLimit);
    // The bound itself: 0.4 π, reached below 8.5 kHz.
    EXPECT_NEAR(largest, 0.4 * 3.14159265358979, 1e-6);
}

} // namespace
} // namespace tavimor
