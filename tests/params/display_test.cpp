/*
 * Checks the texts that parameter values are shown as and read from, on the plug-in directly and
 * through VST 2.4 opcodes. Going out, a plain value goes to displayText, or through
 * parameterDisplay and valueText, which offer it to the formatParameter hook first. Coming in,
 * parseValue turns typed text into a normalised value, and parseParameterText also stores it,
 * which adds an entry to the plug-in's list of changes. The Parsing tests share one set of eight
 * parameters, addressed by their order of registration. The later tests send opcodes through a
 * short-lived adapter and prefill most buffers, so that stray or missing writes show.
 */
#include "test_plugin.h"

#include "host/vst2/adapter.h"

#include <gtest/gtest.h>

#include <limits>

#include <cstring>
#include <string>

namespace kvo::testing {
namespace {

// A per-parameter query as a VST 2.4 host makes it, through an adapter around the plug-in.
intptr_t ask(Plugin& plugin, int32_t opcode, int32_t index, void* ptr) {
    // The adapter lives for this one call and is gone before the caller looks at its buffer, so
    // whatever a test checks must already be in the buffer or in the returned number.
    vst2::Adapter adapter(plugin);
    return adapter.dispatch(opcode, index, 0, ptr, 0.0f);
}

// The range reaches below zero so that the sign of small negative values can be tested together
// with the rounding.
Parameter withDecimals(int32_t decimals) {
    Parameter p = floatParameter("x", -100, 100, 0);
    p.decimals = decimals;
    return p;
}

Parameter threeLabels() {
    return makeChoiceParameter("x", "X", {"I", "II", "I+II"}, 0);
}

struct DisplayCase {
    Parameter parameter;
    // Passed to displayText as it stands, so it may lie outside the range, as 7.0f does on three
    // labels.
    float plain;
    const char* expected;
};

// A Float is rounded to its decimals and loses the sign when nothing but zeros is left: -0.001 at
// two decimals gives "0.00", while -0.01 keeps its minus. An Int rounds halves away from zero, so
// 2.5 gives "3" and -2.5 gives "-3". A Choice rounds to an index and is held to the label list:
// 1.4 shows label 1, 7 the last label and -1 the first, and with no labels the text is empty. A
// Bool is on from 0.5 upwards.
TEST(DisplayText, FollowsTheRulesOfEachKind) {
    const DisplayCase cases[] = {
        {withDecimals(2), 12.345f, "12.35"},
        {withDecimals(2), -0.001f, "0.00"}, // no negative zero
        {withDecimals(2), -0.01f, "-0.01"},
        {withDecimals(0), -0.4f, "0"},
        {withDecimals(0), -0.6f, "-1"},
        {withDecimals(1), -0.0f, "0.0"},
        {withDecimals(3), 0.1f, "0.100"},
        {intParameter("x", -10, 10, 0), 2.5f, "3"},
        {intParameter("x", -10, 10, 0), -2.5f, "-3"},
        {intParameter("x", -10, 10, 0), 2.4f, "2"},
        {threeLabels(), 1.4f, "II"},
        {threeLabels(), 7.0f, "I+II"},
        {threeLabels(), -1.0f, "I"},
        {makeChoiceParameter("x", "X", {}, 0), 0.0f, ""},
        {boolParameter("x", 0), 0.5f, "On"},
        {boolParameter("x", 0), 0.49f, "Off"},
    };
    for (const DisplayCase& c : cases)
        EXPECT_EQ(displayText(c.parameter, c.plain), c.expected)
            << "kind " << static_cast<int>(c.parameter.kind) << " plain " << c.plain;
}

// A formatParameter override takes precedence; the base answer falls back to displayText.
class FormattingPlugin : public TestPlugin {
public:
    bool formatParameter(int32_t index, std::string& text, float plain) override {
        // Returning false leaves the text to displayText. With the hook answering for index 1
        // alone, one plug-in shows both paths.
        if (index != 1) return false;
        text = "custom " + std::to_string(static_cast<int>(plain));
        return true;
    }
};

// Both parameters still hold their defaults, so the texts come from 50 and 4. Index 2 is one past
// the last parameter and gives an empty text, not an error.
TEST(ParameterDisplay, OffersTheHookFirst) {
    FormattingPlugin plugin;
    plugin.addParameter(floatParameter("a", 0, 100, 50));
    plugin.addParameter(intParameter("b", 0, 10, 4));
    EXPECT_EQ(plugin.parameterDisplay(0), "50.00");
    EXPECT_EQ(plugin.parameterDisplay(1), "custom 4");
    EXPECT_EQ(plugin.parameterDisplay(2), "");
}

// The value is brought into the range before any text is made, for the built-in format and for the
// hook alike. The lower end is -60 and not 0, so a fallback to zero could not pass for the
// minimum.
TEST(ValueText, ReadsAValuePastEitherEndAsThatEnd) {
    FormattingPlugin plugin;
    plugin.addParameter(floatParameter("a", -60, 100, 50));
    plugin.addParameter(intParameter("b", 0, 10, 4));
    EXPECT_EQ(plugin.valueText(0, 250.0f), plugin.valueText(0, 100.0f));
    EXPECT_EQ(plugin.valueText(0, -1e9f), "-60.00");
    // NaN has no nearest end; it is read as the minimum.
    EXPECT_EQ(plugin.valueText(0, std::numeric_limits<float>::quiet_NaN()), "-60.00");
    // The hook is given 10, not 11, so an override never sees this value outside the range.
    EXPECT_EQ(plugin.valueText(1, 11.0f), "custom 10");
    EXPECT_EQ(plugin.valueText(2, 1.0f), "");
}

// One parameter of each kind, and units of each quantity: Float -60..100 dB, Int -12..12 st, Bool,
// Choice I/II/I+II, Float 5..3000 ms shown without decimals, Float 0.1..20 Hz, a Choice whose
// labels are numbers, and a Float without a unit.
struct Parsing : ::testing::Test {
    // The order here fixes the indices 0 to 7 that the case table and the other Parsing tests use.
    // A parameter added anywhere but at the end shifts them, and index 8 must stay unused for the
    // bad index test.
    Parsing() {
        plugin.addParameter(withUnit(floatParameter("level", -60, 100, 0), "dB", 2));
        plugin.addParameter(withUnit(intParameter("semi", -12, 12, 0), "st", 0));
        plugin.addParameter(boolParameter("on", 0));
        plugin.addParameter(threeLabels());
        plugin.addParameter(withUnit(floatParameter("rise", 5, 3000, 350), "ms", 0));
        plugin.addParameter(withUnit(floatParameter("rate", 0.1f, 20, 4), "Hz", 2));
        plugin.addParameter(makeChoiceParameter("stages", "Stages", {"4", "6", "8"}, 0));
        plugin.addParameter(floatParameter("amount", 0, 1, 0));
    }
    // Works on its own copy and returns it, so the calls can be nested inside addParameter.
    static Parameter withUnit(Parameter p, const char* unit, int32_t decimals) {
        p.unit = unit;
        p.decimals = decimals;
        return p;
    }
    TestPlugin plugin;
};

struct ParseCase {
    int32_t index;
    const char* text;
    bool accepted;
    float plainAfter; // when accepted
};

// A number is converted to the parameter's unit first and checked against the range afterwards:
// "2.5s" becomes 2500 ms and fits 5..3000, while "4 s" becomes 4000 and is refused. What would be
// shown as the end still counts as the end, so "100.004" passes at two decimals and "100.01" does
// not; likewise "12.4" rounds to 12 on the Int. Units match in any case, as "4 HZ" shows, yet "500
// MHz" must not be taken for "500mHz", which would be 0.5 Hz and within range. A Choice index must
// be a bare integer, so "1.0" is refused.
TEST_F(Parsing, AcceptsWhatTheRulesAllowAndRefusesTheRest) {
    const ParseCase cases[] = {
        // Numbers, with the parameter's own unit or without, blanks around.
        {0, "-6", true, -6.0f},
        {0, "-6 dB", true, -6.0f},
        {0, "-6dB", true, -6.0f},
        {0, "-6 db", true, -6.0f},
        {0, "  12.5  ", true, 12.5f},
        {0, "1e1", true, 10.0f},
        {0, "100", true, 100.0f},
        {0, "100.004", true, 100.0f}, // within the display's last digit of the end
        {1, "-7 st", true, -7.0f},
        {1, "2.6", true, 3.0f},
        {1, "12.4", true, 12.0f},
        {7, "0.25", true, 0.25f},
        // Another unit of the same quantity is converted.
        {4, "2.5s", true, 2500.0f},
        {4, "2.5 s", true, 2500.0f},
        {4, "350 ms", true, 350.0f},
        {5, "500mHz", true, 0.5f},
        {5, "0.01 kHz", true, 10.0f},
        {5, "4 HZ", true, 4.0f},
        // Out of the range: refused, not held to an end.
        {0, "1e3", false, 0},
        {0, "100.01", false, 0},
        {0, "-61", false, 0},
        {0, "inf", false, 0},
        {0, "-inf", false, 0},
        {1, "13", false, 0},
        {4, "9999", false, 0},
        {4, "4 s", false, 0},
        {5, "20 kHz", false, 0},
        // Trailing text, another quantity's unit, a unit where the parameter has none.
        {0, "12.5xyz", false, 0},
        {0, "7junk", false, 0},
        {0, "-6 dB x", false, 0},
        {0, "50 %", false, 0},
        {4, "2.5 Hz", false, 0},
        {5, "500 MHz", false, 0},
        {7, "0.5 dB", false, 0},
        {0, "abc", false, 0},
        {0, "", false, 0},
        {0, "nan", false, 0},
        {0, "-NaN", false, 0},
        // Switches: On, Off, 1 or 0, in any case.
        {2, "On", true, 1.0f},
        {2, "Off", true, 0.0f},
        {2, "on", true, 1.0f},
        {2, "OFF", true, 0.0f},
        {2, "oN", true, 1.0f},
        {2, "1", true, 1.0f},
        {2, "0", true, 0.0f},
        {2, " on ", true, 1.0f},
        {2, "0.6", false, 0},
        {2, "2", false, 0},
        {2, "yes", false, 0},
        {2, "nan", false, 0},
        // Choices: a label in any case, or its index.
        {3, "II", true, 1.0f},
        {3, "I+II", true, 2.0f},
        {3, "I", true, 0.0f},
        {3, "ii", true, 1.0f},
        {3, "i+ii", true, 2.0f},
        {3, "1", true, 1.0f},
        {3, "2", true, 2.0f},
        {3, "II ", true, 1.0f},
        {3, "3", false, 0},
        {3, "-1", false, 0},
        {3, "1.0", false, 0},
        {3, "IV", false, 0},
        // Labels that are numbers are read as labels only.
        {6, "6", true, 1.0f},
        {6, "8", true, 2.0f},
        {6, "2", false, 0},
        {6, "0", false, 0},
    };
    for (const ParseCase& c : cases) {
        // Start each case from a value the text would change.
        plugin.setNormalized(c.index, 0.5f);
        // Read back from the plug-in and not assumed to be 0.5, as this is what a refused text
        // must leave in place.
        const float before = plugin.getNormalized(c.index);
        // The setNormalized call above was itself recorded, so the list is emptied before the
        // parse is watched.
        plugin.changes.clear();
        // The parse alone answers the same and stores nothing.
        float parsed = -1.0f;
        // The return value must agree with parseParameterText below. The start value of -1 lies
        // outside 0..1, so a parse that accepts without writing a result fails the later
        // comparison.
        EXPECT_EQ(plugin.parseValue(c.index, c.text, parsed), c.accepted) << '"' << c.text << '"';
        EXPECT_EQ(plugin.getNormalized(c.index), before) << '"' << c.text << '"';
        EXPECT_TRUE(plugin.changes.empty()) << '"' << c.text << '"';
        EXPECT_EQ(plugin.parseParameterText(c.index, c.text), c.accepted) << '"' << c.text << '"';
        if (c.accepted) {
            // Compared exactly: the storing call must arrive at the very number the plain parse
            // gave.
            EXPECT_EQ(plugin.getNormalized(c.index), parsed) << '"' << c.text << '"';
            // Float values pass through the normalised cell, so allow its rounding.
            EXPECT_NEAR(plugin.getPlain(c.index), c.plainAfter, 1e-4f) << '"' << c.text << '"';
            // One entry is expected even where the text gives the value already held: "II" on
            // index 3 stores 0.5, which is also the starting value.
            EXPECT_EQ(plugin.changes.size(), 1u) << '"' << c.text << '"';
        } else {
            EXPECT_EQ(plugin.getNormalized(c.index), before) << '"' << c.text << '"';
            EXPECT_TRUE(plugin.changes.empty()) << '"' << c.text << '"';
        }
    }
}

TEST_F(Parsing, ChoiceTextSetsTheIndexPosition) {
    // "II" is index 1 of 0..2, so the stored position is 1 / 2 = 0.5.
    ASSERT_TRUE(plugin.parseParameterText(3, "II"));
    EXPECT_EQ(plugin.getNormalized(3), 0.5f);
}

// What the display shows reads back as a value that shows the same, with its unit or without.
TEST_F(Parsing, EveryDisplayedTextReadsBack) {
    for (int32_t i = 0; i < static_cast<int32_t>(plugin.params.size()); ++i) {
        const Parameter& p = plugin.params[static_cast<size_t>(i)];
        // 201 evenly spaced positions, both ends included, so the texts of the minimum and the
        // maximum must be accepted too.
        for (int step = 0; step <= 200; ++step) {
            const float plain = toPlain(p, static_cast<float>(step) / 200.0f);
            const std::string text = plugin.valueText(i, plain);
            // Where the unit is empty, the second form is the text with a trailing blank and the
            // third is the text itself.
            for (const std::string& typed : {text, text + " " + p.unit, text + p.unit}) {
                float normalized = -1.0f;
                ASSERT_TRUE(plugin.parseValue(i, typed.c_str(), normalized))
                    << p.id << " '" << typed << "'";
                // Texts are compared, not values, because showing a value drops digits. On "rise",
                // step 1 is 5 + 2995 / 200 = 19.975, which is shown as "20" and read back as 20;
                // the value has moved but the text has not.
                EXPECT_EQ(plugin.valueText(i, toPlain(p, normalized)), text) << p.id;
            }
        }
    }
}

// Index 8 is the number of parameters, so it is the first one out of range.
TEST_F(Parsing, BadIndexOrNullTextIsRefused) {
    EXPECT_FALSE(plugin.parseParameterText(-1, "1"));
    EXPECT_FALSE(plugin.parseParameterText(8, "1"));
    EXPECT_FALSE(plugin.parseParameterText(0, nullptr));
    TestPlugin empty;
    empty.addParameter(makeChoiceParameter("x", "X", {}, 0));
    // A Choice without labels is shown as an empty text, but that text does not read back. Index
    // "0" is refused too, since there is no label for it to pick.
    EXPECT_FALSE(empty.parseParameterText(0, ""));
    EXPECT_FALSE(empty.parseParameterText(0, "0"));
    EXPECT_TRUE(plugin.changes.empty());
}

// The host's buffers: 31 bytes of text and a zero; anything past that must stay untouched.
TEST(ParameterTexts, AreCutAfter31Bytes) {
    TestPlugin plugin;
    Parameter p = floatParameter("x", 0, 100, 0);
    p.name = std::string(40, 'n');
    p.unit = "dB";
    p.decimals = 40; // a display text of 43 characters
    plugin.addParameter(p);

    char buffer[64];
    // The fill makes a write past the end visible, and it is renewed before each query so that no
    // earlier answer is mistaken for a new one.
    std::memset(buffer, '#', sizeof buffer);
    ask(plugin, vst::effGetParamName, 0, buffer);
    EXPECT_EQ(std::string(buffer), std::string(31, 'n'));
    // The 31 characters take indices 0 to 30 and the zero takes 31, which makes 32 the first byte
    // that must not change.
    EXPECT_EQ(buffer[32], '#');

    std::memset(buffer, '#', sizeof buffer);
    ask(plugin, vst::effGetParamLabel, 0, buffer);
    EXPECT_STREQ(buffer, "dB");
    // "dB" and its zero take indices 0 to 2. A short text is therefore not padded with zeros up to
    // the limit.
    EXPECT_EQ(buffer[3], '#');

    std::memset(buffer, '#', sizeof buffer);
    ask(plugin, vst::effGetParamDisplay, 0, buffer);
    // The cut falls inside the decimals: two characters for "0." and 29 zeros make 31.
    EXPECT_EQ(std::string(buffer), std::string("0.") + std::string(29, '0'));
    EXPECT_EQ(buffer[32], '#');

    // Bad index or null buffer: nothing written.
    std::memset(buffer, '#', sizeof buffer);
    // The plug-in has one parameter, so index 1 is just past the end and -1 just before the start.
    // One look at the first byte covers the three calls.
    ask(plugin, vst::effGetParamName, 1, buffer);
    ask(plugin, vst::effGetParamLabel, -1, buffer);
    ask(plugin, vst::effGetParamDisplay, 1, buffer);
    EXPECT_EQ(buffer[0], '#');
    // These three calls have nothing to compare; they pass by returning.
    ask(plugin, vst::effGetParamName, 0, nullptr);
    ask(plugin, vst::effGetParamLabel, 0, nullptr);
    ask(plugin, vst::effGetParamDisplay, 0, nullptr);
}

// An empty text still has to end the string, or the host would read whatever the buffer held
// before. The byte after the zero stays as it was.
TEST(ParameterTexts, EmptyUnitIsASingleZero) {
    TestPlugin plugin;
    plugin.addParameter(boolParameter("x", 0));
    char buffer[4] = {'#', '#', '#', '#'};
    ask(plugin, vst::effGetParamLabel, 0, buffer);
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_EQ(buffer[1], '#');
}

struct PropertiesCase {
    Parameter parameter;
    int32_t flags;
    int32_t minInteger;
    int32_t maxInteger;
    int32_t step;
};

// Int and Choice fill the integer limits and a step of 1, while Float and Bool leave these fields
// at zero and differ in their flags. The limits of a Choice are its first and last index, so three
// labels give 0 and 2. An Int range of -12.7..12.7 is reported as -12..12.
TEST(ParameterProperties, AreFilledPerKind) {
    Parameter negativeInt = intParameter("x", -12.7f, 12.7f, 0); // truncation toward zero
    const PropertiesCase cases[] = {
        {floatParameter("x", -10, 10, 0), 0, 0, 0, 0},
        {negativeInt, 10, -12, 12, 1},
        {threeLabels(), 10, 0, 2, 1},
        {boolParameter("x", 0), 1, 0, 0, 0},
    };
    for (const PropertiesCase& c : cases) {
        TestPlugin plugin;
        Parameter p = c.parameter;
        p.name = std::string(40, 'q');
        plugin.addParameter(p);
        vst::VstParameterProperties props;
        // The record starts with a non-zero byte everywhere, so the zeros expected below prove
        // that the fields were written and not just left alone.
        std::memset(&props, 0x5a, sizeof props);
        ASSERT_TRUE(ask(plugin, vst::effGetParameterProperties, 0, &props));
        const int kind = static_cast<int>(p.kind);
        EXPECT_EQ(props.flags, c.flags) << kind;
        EXPECT_EQ(props.minInteger, c.minInteger) << kind;
        EXPECT_EQ(props.maxInteger, c.maxInteger) << kind;
        EXPECT_EQ(props.stepInteger, c.step) << kind;
        // The large step is the same as the small one for each kind in the table.
        EXPECT_EQ(props.largeStepInteger, c.step) << kind;
        EXPECT_EQ(std::string(props.label), std::string(40, 'q')) << kind;
        // The same 40-character name fits the long label whole and is cut to seven characters in
        // the short one.
        EXPECT_EQ(std::string(props.shortLabel), std::string(7, 'q')) << kind;
        EXPECT_EQ(props.stepFloat, 0.0f) << kind;
        EXPECT_EQ(props.displayIndex, 0) << kind;
        EXPECT_EQ(props.category, 0) << kind;
        for (char byte : props.categoryLabel) EXPECT_EQ(byte, 0) << kind;
        for (char byte : props.future) EXPECT_EQ(byte, 0) << kind;
    }
}

TEST(ParameterProperties, LongNameFillsTheLabelToItsLimit) {
    TestPlugin plugin;
    Parameter p = floatParameter("x", 0, 1, 0);
    p.name = std::string(80, 'w');
    plugin.addParameter(p);
    vst::VstParameterProperties props;
    ASSERT_TRUE(ask(plugin, vst::effGetParameterProperties, 0, &props));
    // 63 characters remain of the 80, and the zero follows them.
    EXPECT_EQ(std::string(props.label), std::string(63, 'w'));
    // Index 1 is one past the last parameter. A bad index or a missing record is answered with
    // zero, so the host can tell that nothing was filled in.
    EXPECT_FALSE(ask(plugin, vst::effGetParameterProperties, 1, &props));
    EXPECT_FALSE(ask(plugin, vst::effGetParameterProperties, -1, &props));
    EXPECT_FALSE(ask(plugin, vst::effGetParameterProperties, 0, nullptr));
}

// A floatParameter can be automated unless the flag is cleared, as the first parameter shows.
// Indices outside the list answer no as well.
TEST(CanBeAutomated, AnswersTheRecordsFlag) {
    TestPlugin plugin;
    plugin.addParameter(floatParameter("a", 0, 1, 0));
    Parameter fixed = floatParameter("b", 0, 1, 0);
    fixed.automatable = false;
    plugin.addParameter(fixed);
    EXPECT_TRUE(ask(plugin, vst::effCanBeAutomated, 0, nullptr));
    EXPECT_FALSE(ask(plugin, vst::effCanBeAutomated, 1, nullptr));
    EXPECT_FALSE(ask(plugin, vst::effCanBeAutomated, 2, nullptr));
    EXPECT_FALSE(ask(plugin, vst::effCanBeAutomated, -1, nullptr));
}

} // namespace
} // namespace kvo::testing
