/*
 * Checks toPlain and toNormalized, the two functions that carry a value between the 0..1 scale and
 * a parameter's own range. Most checks are rows of one table: each names a parameter, a direction,
 * an input and the expected result, and a single parameterised test runs them all. Two separate
 * tests cover what a single row cannot show, namely that positions outside 0..1 act as the nearest
 * end and that whole numbers survive the way there and back. Nothing is shared between the tests,
 * since both functions take the parameter as an argument.
 */
#include "test_plugin.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <limits>
#include <ostream>
#include <string>

namespace kvo::testing {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

// A skew of 0.5 makes the curve quadratic: on 0..1000 the position 0.25 gives 1000 * 0.25^(1 /
// 0.5) = 62.5. The inverse takes the power 0.5 of 62.5 / 1000 and returns to 0.25.
Parameter skewed(float min, float max, float skew) {
    Parameter p = floatParameter("x", min, max, min);
    p.skew = skew;
    return p;
}

// Equal steps of the position multiply the value by equal factors: halfway on 20..20000 is 20 *
// 1000^0.5, about 632.46. That needs a ratio of two positive ends, so on -10..10 the flag has no
// effect and 0.25 gives the linear -5.
Parameter logarithmic(float min, float max) {
    Parameter p = floatParameter("x", min, max, min);
    p.log = true;
    return p;
}

// The label text does not matter to the mapping, only how many there are: n labels span the
// indices 0 to n - 1.
Parameter choice(size_t labels) {
    return makeChoiceParameter("x", "X", std::vector<std::string>(labels, "l"), 0);
}

enum class Direction { ToPlain, ToNormalized };

struct MappingCase {
    const char* what;
    Parameter parameter;
    Direction direction;
    float input;
    float expected;
    float tolerance; // 0: bit-exact
};

// Named by what they show, so the test names stay the same from build to build.
void PrintTo(const MappingCase& c, std::ostream* out) {
    *out << c.what;
}

// Google Test wants unique names made of letters, digits and underscores. Signs become words
// because dropping them would make two rows collide: "int 2.5 rounds away" gives
// int_2_5_rounds_away, and "int -2.5 rounds away" gives int_minus_2_5_rounds_away.
std::string caseName(const ::testing::TestParamInfo<MappingCase>& info) {
    std::string name;
    for (const char* c = info.param.what; *c; ++c) {
        // The cast is needed because isalnum is undefined for negative values, which a plain char
        // can hold.
        if (std::isalnum(static_cast<unsigned char>(*c)))
            name += *c;
        else if (*c == '+')
            name += "plus_";
        else if (*c == '-')
            name += "minus_";
        else if (name.empty() || name.back() != '_')
            name += '_';
    }
    return name;
}

class Mapping : public ::testing::TestWithParam<MappingCase> {};

// The rows with a tolerance are those where a logarithm or a power of a non-trivial ratio is
// involved; the others must match exactly.
TEST_P(Mapping, MapsAsDocumented) {
    const MappingCase& c = GetParam();
    const float result = c.direction == Direction::ToPlain ? toPlain(c.parameter, c.input)
                                                           : toNormalized(c.parameter, c.input);
    if (c.tolerance == 0.0f)
        EXPECT_EQ(result, c.expected) << c.what;
    else
        EXPECT_NEAR(result, c.expected, c.tolerance) << c.what;
}

// In the P rows the input is a position and the expected number a plain value; in the N rows it is
// the other way round.
const Direction P = Direction::ToPlain;
const Direction N = Direction::ToNormalized;

// Rounding belongs to the way to plain alone: with three labels 0.75 * 2 = 1.5 becomes index 2,
// but index 1.4 goes back as 0.7 and is not rounded first. A Bool is the exception and snaps to 0
// or 1 both ways. A reversed range needs no special rule: 10 + 0.25 * (0 - 10) = 7.5. A range
// without width has nothing to divide by, so its position is 0 whatever the input, and its plain
// value is the one value it has.
INSTANTIATE_TEST_SUITE_P(
    Examples, Mapping,
    ::testing::Values(
        MappingCase{"linear half", floatParameter("x", 0, 100, 0), P, 0.5f, 50.0f, 0},
        MappingCase{"linear inverse", floatParameter("x", 0, 100, 0), N, 50.0f, 0.5f, 0},
        MappingCase{"above range", floatParameter("x", 0, 100, 0), N, 150.0f, 1.0f, 0},
        MappingCase{"below range", floatParameter("x", 0, 100, 0), N, -3.0f, 0.0f, 0},
        MappingCase{"+inf plain clamps", floatParameter("x", 0, 100, 0), N, kInf, 1.0f, 0},
        MappingCase{"-inf plain clamps", floatParameter("x", 0, 100, 0), N, -kInf, 0.0f, 0},
        MappingCase{"+inf normalised clamps", floatParameter("x", 0, 100, 0), P, kInf, 100.0f, 0},
        // fmaf(0.3, 20, -10) is -3.99999976; multiply then add would give -4.
        MappingCase{"linear is fused", floatParameter("x", -10, 10, 0), P, 0.3f, -0x1.fffffep+1f,
                    0},
        MappingCase{"skew 0.5", skewed(0, 1000, 0.5f), P, 0.25f, 62.5f, 0},
        MappingCase{"skew 0.5 inverse", skewed(0, 1000, 0.5f), N, 62.5f, 0.25f, 0},
        MappingCase{"log half", logarithmic(20, 20000), P, 0.5f, 632.455532f, 1e-3f},
        MappingCase{"log inverse", logarithmic(20, 20000), N, 632.455532f, 0.5f, 1e-6f},
        MappingCase{"log bottom", logarithmic(20, 20000), P, 0.0f, 20.0f, 0},
        MappingCase{"log top", logarithmic(20, 20000), P, 1.0f, 20000.0f, 0},
        MappingCase{"log over a signed range is linear", logarithmic(-10, 10), P, 0.25f, -5.0f, 0},
        MappingCase{"log over a signed range inverse", logarithmic(-10, 10), N, 5.0f, 0.75f, 0},
        MappingCase{"reversed range", floatParameter("x", 10, 0, 0), P, 0.25f, 7.5f, 0},
        MappingCase{"reversed range inverse", floatParameter("x", 10, 0, 0), N, 2.5f, 0.75f, 0},
        MappingCase{"empty float range", floatParameter("x", 3, 3, 3), N, 7.0f, 0.0f, 0},
        MappingCase{"empty float range plain", floatParameter("x", 3, 3, 3), P, 0.6f, 3.0f, 0},
        MappingCase{"empty int range", intParameter("x", 3, 3, 3), N, -7.0f, 0.0f, 0},
        MappingCase{"empty int range plain", intParameter("x", 3, 3, 3), P, 0.6f, 3.0f, 0},
        MappingCase{"int 2.5 rounds away", intParameter("x", 0, 10, 0), P, 0.25f, 3.0f, 0},
        MappingCase{"int 2.4 rounds down", intParameter("x", 0, 10, 0), P, 0.24f, 2.0f, 0},
        MappingCase{"int inverse", intParameter("x", 0, 10, 0), N, 3.0f, 0.3f, 0},
        MappingCase{"int -2.5 rounds away", intParameter("x", -5, 5, 0), P, 0.25f, -3.0f, 0},
        MappingCase{"choice 0.7", choice(3), P, 0.7f, 1.0f, 0},
        MappingCase{"choice 1.5 rounds up", choice(3), P, 0.75f, 2.0f, 0},
        MappingCase{"choice index", choice(3), N, 1.0f, 0.5f, 0},
        MappingCase{"choice between indices", choice(3), N, 1.4f, 0.7f, 0},
        MappingCase{"choice beyond last", choice(3), N, 5.0f, 1.0f, 0},
        MappingCase{"choice one label", choice(1), P, 0.9f, 0.0f, 0},
        MappingCase{"choice one label inverse", choice(1), N, 1.0f, 0.0f, 0},
        MappingCase{"choice no labels", choice(0), P, 1.0f, 0.0f, 0},
        MappingCase{"choice no labels inverse", choice(0), N, 3.0f, 0.0f, 0},
        MappingCase{"bool half is on", boolParameter("x", 0), P, 0.5f, 1.0f, 0},
        MappingCase{"bool below half is off", boolParameter("x", 0), P, 0.4999f, 0.0f, 0},
        MappingCase{"bool plain half", boolParameter("x", 0), N, 0.5f, 1.0f, 0},
        MappingCase{"bool plain 0.3", boolParameter("x", 0), N, 0.3f, 0.0f, 0},
        MappingCase{"bool plain 7", boolParameter("x", 0), N, 7.0f, 1.0f, 0}),
    caseName);

// The edges are compared with the function's own results at 0 and 1, so the test holds for each
// curve without repeating its numbers.
TEST(Mapping, NormalisedOutsideUnitActsAsItsEdgeForEveryKind) {
    const Parameter kinds[] = {floatParameter("x", -10, 10, 0),
                               skewed(0, 1000, 0.5f),
                               logarithmic(20, 20000),
                               intParameter("x", -5, 5, 0),
                               choice(3),
                               boolParameter("x", 0)};
    for (const Parameter& p : kinds) {
        EXPECT_EQ(toPlain(p, 1.5f), toPlain(p, 1.0f)) << static_cast<int>(p.kind);
        EXPECT_EQ(toPlain(p, -2.0f), toPlain(p, 0.0f)) << static_cast<int>(p.kind);
    }
}

// A position such as 1 / 24 for -11 has no exact float, so the trip relies on toPlain rounding to
// the nearest whole number. The sixteenths of the 17 labels are exact.
TEST(Mapping, IntegersAndIndicesRoundTrip) {
    const Parameter ints = intParameter("x", -12, 12, 0);
    for (int v = -12; v <= 12; ++v)
        EXPECT_EQ(toPlain(ints, toNormalized(ints, static_cast<float>(v))), static_cast<float>(v));
    const Parameter labels = choice(17);
    for (int i = 0; i < 17; ++i)
        EXPECT_EQ(toPlain(labels, toNormalized(labels, static_cast<float>(i))),
                  static_cast<float>(i));
}

} // namespace
} // namespace kvo::testing
