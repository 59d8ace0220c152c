/*
 * Checks how a plug-in keeps its parameters: the record given at registration stays as it was,
 * while the current value lives in a separate cell as a 0..1 position. Both setters write that
 * cell and report the change to the plug-in's hook as a plain value, which TestPlugin collects in
 * changes. The tests follow this path from registration through valid and invalid writes to
 * reading back. Building a Choice record and the format of warnings are checked apart from the
 * fixture.
 */
#include "test_plugin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace kvo::testing {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Float 0..100, Int 0..10, and a three-label Choice whose default lies past its last label.
struct Model : ::testing::Test {
    // The third default is index 7 although the last label is index 2, which lets the tests tell
    // the stored record from the clamped cell.
    Model() {
        mix = plugin.addParameter(floatParameter("mix", 0, 100, 25));
        steps = plugin.addParameter(intParameter("steps", 0, 10, 4));
        mode = plugin.addParameter(makeChoiceParameter("mode", "Mode", {"I", "II", "I+II"}, 7));
    }
    TestPlugin plugin;
    int32_t mix = -1, steps = -1, mode = -1;
};

// Each cell starts at its default sent through toNormalized: 25 on 0..100 gives 0.25, and index 7
// is held to the last label and gives 1. Registration is not a change, so the hook stays silent.
TEST_F(Model, RegistrationAppendsAndStartsAtTheNormalisedDefault) {
    EXPECT_EQ(mix, 0);
    EXPECT_EQ(steps, 1);
    EXPECT_EQ(mode, 2);
    ASSERT_EQ(plugin.parameterCount(), 3);
    ASSERT_EQ(plugin.valueCells.size(), 3u);
    for (int32_t i = 0; i < plugin.parameterCount(); ++i)
        EXPECT_EQ(plugin.getNormalized(i),
                  toNormalized(plugin.params[static_cast<size_t>(i)],
                               plugin.params[static_cast<size_t>(i)].defaultValue));
    EXPECT_EQ(plugin.getNormalized(mix), 0.25f);
    // The out-of-range default stays in the record; the cell clamps.
    EXPECT_EQ(plugin.params[2].defaultValue, 7.0f);
    EXPECT_EQ(plugin.getNormalized(mode), 1.0f);
    EXPECT_TRUE(plugin.changes.empty());
}

// The range follows from the label count: 17 labels give 0..16. Without labels the maximum is 0
// and does not drop to -1.
TEST(ChoiceParameter, IsBuiltFromItsLabels) {
    Parameter p = makeChoiceParameter("div", "Division", tempoDivisionLabels(), 7);
    EXPECT_EQ(p.kind, ParameterKind::Choice);
    EXPECT_EQ(p.id, "div");
    EXPECT_EQ(p.name, "Division");
    EXPECT_EQ(p.unit, "");
    EXPECT_EQ(p.min, 0.0f);
    EXPECT_EQ(p.max, 16.0f);
    EXPECT_EQ(p.defaultValue, 7.0f);
    EXPECT_EQ(p.skew, 1.0f);
    EXPECT_FALSE(p.log);
    EXPECT_EQ(p.decimals, 2);
    EXPECT_TRUE(p.automatable);
    ASSERT_EQ(p.choices.size(), 17u);
    EXPECT_EQ(p.choices[7], "1/8");

    Parameter empty = makeChoiceParameter("e", "E", {}, 0);
    EXPECT_EQ(empty.min, 0.0f);
    EXPECT_EQ(empty.max, 0.0f);
}

struct SetCase {
    const char* what;
    // Chooses the setter, and with it the scale of value: plain when true, normalised when false.
    bool plainSetter;
    int32_t index;
    float value;
    float storedNormalized;
    float hookPlain;
};

TEST_F(Model, SettersClampStoreAndReportTheQuantisedPlainValue) {
    const SetCase cases[] = {
        {"normalised above 1", false, 0, 1.7f, 1.0f, 100.0f},
        {"normalised below 0", false, 0, -0.2f, 0.0f, 0.0f},
        {"normalised +inf", false, 0, kInf, 1.0f, 100.0f},
        {"normalised inside", false, 0, 0.5f, 0.5f, 50.0f},
        {"int normalised between steps", false, 1, 0.26f, 0.26f, 3.0f},
        {"int plain 2.6 rounds", true, 1, 2.6f, 0.26f, 3.0f},
        {"plain above range", true, 0, 150.0f, 1.0f, 100.0f},
        {"plain -inf", true, 0, -kInf, 0.0f, 0.0f},
        {"choice plain between labels", true, 2, 1.4f, 0.7f, 1.0f},
    };
    for (const SetCase& c : cases) {
        plugin.changes.clear();
        if (c.plainSetter)
            plugin.setPlain(c.index, c.value);
        else
            plugin.setNormalized(c.index, c.value);
        EXPECT_EQ(plugin.getNormalized(c.index), c.storedNormalized) << c.what;
        // Exactly one report per call. The ASSERT also guards the reads of changes[0] that follow.
        ASSERT_EQ(plugin.changes.size(), 1u) << c.what;
        EXPECT_EQ(plugin.changes[0].first, c.index) << c.what;
        EXPECT_EQ(plugin.changes[0].second, c.hookPlain) << c.what;
        EXPECT_EQ(plugin.getPlain(c.index), c.hookPlain) << c.what;
    }
}

// Unlike an infinity, NaN has no end to be clamped to, so both setters drop it and keep the old
// value.
TEST_F(Model, BadIndicesAndNaNChangeNothing) {
    const float before[] = {plugin.getNormalized(0), plugin.getNormalized(1),
                            plugin.getNormalized(2)};
    plugin.setNormalized(-1, 0.5f);
    plugin.setNormalized(3, 0.5f);
    plugin.setPlain(-1, 5.0f);
    plugin.setPlain(3, 5.0f);
    for (int32_t i = 0; i < 3; ++i) {
        plugin.setNormalized(i, kNaN);
        plugin.setPlain(i, kNaN);
    }
    EXPECT_TRUE(plugin.changes.empty());
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(plugin.getNormalized(i), before[i]);
    // Reading with a bad index gives 0 on both scales, which a caller cannot tell from a parameter
    // that stands at 0.
    EXPECT_EQ(plugin.getNormalized(3), 0.0f);
    EXPECT_EQ(plugin.getNormalized(-1), 0.0f);
    EXPECT_EQ(plugin.getPlain(3), 0.0f);
    EXPECT_EQ(plugin.getPlain(-1), 0.0f);
}

// The prefix and the line end come from warn itself, so messages are passed without them.
// Arguments are filled in as printf does. Both lines are read at once because the capture runs
// until it is collected.
TEST(Warn, WritesOnePrefixedLineToStandardError) {
    ::testing::internal::CaptureStderr();
    warn("Tavimor: parameter count mismatch");
    warn("%d of %s", 35, "36");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[plugin] Tavimor: parameter count mismatch\n[plugin] 35 of 36\n");
}

} // namespace
} // namespace kvo::testing
