/*
 * Exercises the vendor-specific calls by which a host reads a plug-in's JSON descriptor and gets
 * or sets the plain values in bulk. Requests go through an adapter's dispatch, as a selector, a
 * command and a data pointer, and the answer is a length or a count, with 0 for a refused call.
 * Descriptor text is checked twice: parsed, for its content and member order, and as raw text, for
 * its exact number and escape forms. The bulk tests then look at the plug-in's stored values, its
 * recorded changes and its reset flag.
 */
#include "test_plugin.h"

#include "host/vst2/adapter.h"
#include "host/vst2/vendor.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace kvo::testing {
namespace {

using vst2::kDescribe;
using vst2::kGetValues;
using vst2::kSetValues;

// The descriptor calls as a VST 2.4 host makes them; the answer's text lives in the adapter.
intptr_t vendorCall(vst2::Adapter& adapter, intptr_t command, void* data) {
    // The selector travels as the index, the command as the value and the data as the pointer; the
    // float argument is unused.
    return adapter.dispatch(vst::effVendorSpecific, vst2::kSelectorDescriptor, command, data, 0);
}
// The adapter ends with this call, so this overload suits the bulk calls, whose results are a
// count and the caller's own buffer. A descriptor pointer obtained this way would dangle.
intptr_t vendorCall(Plugin& plugin, intptr_t command, void* data) {
    vst2::Adapter adapter(plugin);
    return vendorCall(adapter, command, data);
}

// Copies the text into a string while the adapter that owns it is still alive. The returned length
// does not include the terminating zero, which is checked separately.
std::string describe(Plugin& plugin) {
    vst2::Adapter adapter(plugin);
    const char* text = nullptr;
    const intptr_t length = vendorCall(adapter, kDescribe, &text);
    EXPECT_NE(text, nullptr);
    // EXPECT_NE records a failure but carries on, and the ASSERT form cannot be used in a function
    // returning a value, so this return prevents reading through a null pointer.
    if (text == nullptr) return {};
    EXPECT_EQ(text[length], '\0');
    return std::string(text, static_cast<size_t>(length));
}

// Float, Int, Bool and Choice parameters and two programs, with identity fields set.
struct Descriptor : ::testing::Test {
    Descriptor() {
        plugin.name = "Test \"FX\"";
        plugin.vendor = "Tab\there";
        plugin.uniqueId = static_cast<int32_t>(0xF0000001u); // negative as a signed number
        plugin.version = 1000;
        plugin.numInputs = 2;
        plugin.numOutputs = 2;
        // 0.1f has no exact binary form, so this default shows how many digits the descriptor
        // prints; the text test expects 0.100000001.
        Parameter level = floatParameter("level", -24, 12, 0.1f);
        level.name = "Level";
        level.unit = "dB";
        level.skew = 0.5f;
        level.decimals = 1;
        plugin.addParameter(level);
        Parameter freq = floatParameter("freq", 20, 20000, 1000);
        freq.log = true;
        plugin.addParameter(freq);
        plugin.addParameter(intParameter("steps", 0, 10, 5));
        plugin.addParameter(boolParameter("on", 1));
        plugin.addParameter(makeChoiceParameter("mode", "Mode", {"I", "II", "I+II"}, 1));
        plugin.addProgram("Init", {});
        // Pairs of parameter index and plain value. Parameters not listed appear at their
        // defaults, so this program reads -6.5, 1000, 5, 1, 2 and the empty one before it holds
        // the defaults alone.
        plugin.addProgram("Line\nBreak", {{0, -6.5f}, {4, 2}});
    }
    TestPlugin plugin;
};

TEST_F(Descriptor, ParsesAsJsonWithEveryMemberInOrder) {
    const std::string text = describe(plugin);
    // ordered_json keeps members in the order of the text. The ordinary json type sorts its keys
    // and would make the order checks below meaningless.
    const nlohmann::ordered_json json = nlohmann::ordered_json::parse(text);

    std::vector<std::string> keys;
    for (const auto& item : json.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"sdkTools", "name", "vendor", "uniqueId", "version",
                                              "isInstrument", "mpe", "numInputs", "numOutputs",
                                              "params", "programs"}));
    EXPECT_EQ(json["sdkTools"], 1);
    EXPECT_EQ(json["name"], "Test \"FX\"");
    EXPECT_EQ(json["vendor"], "Tab\there");
    // The id must appear as an unsigned number, 4026531841, although the field is a negative
    // int32_t.
    EXPECT_EQ(json["uniqueId"], 0xF0000001u);
    EXPECT_EQ(json["version"], 1000);
    EXPECT_EQ(json["isInstrument"], false);
    EXPECT_EQ(json["mpe"], false);
    EXPECT_EQ(json["numInputs"], 2);
    EXPECT_EQ(json["numOutputs"], 2);

    const auto& params = json["params"];
    ASSERT_EQ(params.size(), 5u);
    std::vector<std::string> parameterKeys;
    for (const auto& item : params[0].items()) parameterKeys.push_back(item.key());
    EXPECT_EQ(parameterKeys,
              (std::vector<std::string>{"index", "id", "name", "unit", "kind", "min", "max",
                                        "default", "skew", "log", "decimals", "choices"}));
    const char* kinds[] = {"float", "float", "int", "bool", "choice"};
    for (size_t i = 0; i < params.size(); ++i) {
        EXPECT_EQ(params[i]["index"], i);
        EXPECT_EQ(params[i]["id"], plugin.params[i].id);
        EXPECT_EQ(params[i]["kind"], kinds[i]);
        EXPECT_EQ(params[i]["min"].get<double>(), plugin.params[i].min);
        EXPECT_EQ(params[i]["max"].get<double>(), plugin.params[i].max);
        // Narrowed to float before comparing: the text 0.100000001 parsed as a double is not equal
        // to 0.1f widened to one, but nine significant digits do lead back to the same float. The
        // minimum, maximum and skew used here are exact and need no narrowing.
        EXPECT_EQ(static_cast<float>(params[i]["default"].get<double>()),
                  plugin.params[i].defaultValue);
        EXPECT_EQ(params[i]["skew"].get<double>(), plugin.params[i].skew);
        EXPECT_EQ(params[i]["log"], plugin.params[i].log);
        EXPECT_EQ(params[i]["decimals"], plugin.params[i].decimals);
    }
    EXPECT_EQ(params[0]["name"], "Level");
    EXPECT_EQ(params[0]["unit"], "dB");
    // A parameter without choices still has the member, as an empty array.
    EXPECT_EQ(params[0]["choices"], nlohmann::ordered_json::array());
    EXPECT_EQ(params[4]["choices"], (nlohmann::ordered_json{"I", "II", "I+II"}));

    const auto& programs = json["programs"];
    ASSERT_EQ(programs.size(), 2u);
    EXPECT_EQ(programs[1]["name"], "Line\nBreak");
    ASSERT_EQ(programs[1]["values"].size(), 5u);
    EXPECT_EQ(programs[1]["values"][0], -6.5);
    EXPECT_EQ(programs[1]["values"][4], 2);
}

TEST_F(Descriptor, UsesTheExactNumberAndStringForms) {
    const std::string text = describe(plugin);
    const auto contains = [&](const std::string& piece) {
        return text.find(piece) != std::string::npos;
    };
    // rfind with position 0 can match at the start alone, so this tests for a prefix.
    EXPECT_EQ(
        text.rfind("{\"sdkTools\":1,\"name\":\"Test \\\"FX\\\"\",\"vendor\":\"Tab\\u0009here\","
                   "\"uniqueId\":4026531841,\"version\":1000,\"isInstrument\":false,"
                   "\"mpe\":false,\"numInputs\":2,\"numOutputs\":2,\"params\":[{\"index\":0,",
                   0),
        0u)
        << text;
    EXPECT_TRUE(contains("\"min\":-24,\"max\":12,\"default\":0.100000001,\"skew\":0.5,"
                         "\"log\":false,\"decimals\":1,\"choices\":[]},{\"index\":1,"))
        << text;
    EXPECT_TRUE(contains("\"kind\":\"float\",\"min\":20,\"max\":20000,\"default\":1000,\"skew\":1,"
                         "\"log\":true,"))
        << text;
    EXPECT_TRUE(contains("\"choices\":[\"I\",\"II\",\"I+II\"]}],\"programs\":[{\"name\":\"Init\","
                         "\"values\":[0.100000001,1000,5,1,1]},{\"name\":\"Line\\u000aBreak\","
                         "\"values\":[-6.5,1000,5,1,2]}]}"))
        << text;
    EXPECT_EQ(text.back(), '}');
    // Control characters in names must show up as escapes, so the raw text is a single line
    // without tabs.
    EXPECT_EQ(text.find_first_of("\n\t\r"), std::string::npos) << text;
}

// The raw string becomes a parameter name; the escaped form includes the surrounding quotes.
struct EscapeCase {
    std::string raw;
    std::string escaped;
};

// Bytes from 0x20 up, apart from the quote and the backslash, pass through unchanged. That
// includes 0x7f and a lone byte 200, so the output is valid UTF-8 only if the names are.
TEST(DescriptorStrings, EscapeOnlyQuotesBackslashesAndControlBytes) {
    const EscapeCase cases[] = {
        {"a\"b", "\"a\\\"b\""},
        {"a\\b", "\"a\\\\b\""},
        {"\t", "\"\\u0009\""},
        {"\n", "\"\\u000a\""},
        {std::string(1, '\x1f'), "\"\\u001f\""},
        {std::string(1, '\x01'), "\"\\u0001\""},
        {"/", "\"/\""},
        {std::string(1, '\x7f'), std::string("\"\x7f\"")},
        {std::string(1, static_cast<char>(200)), std::string("\"") + static_cast<char>(200) + "\""},
    };
    for (const EscapeCase& c : cases) {
        TestPlugin plugin;
        Parameter p = floatParameter("x", 0, 1, 0);
        p.name = c.raw;
        plugin.addParameter(p);
        const std::string text = describe(plugin);
        // The trailing unit member ties the match to the parameter's name, since the plug-in
        // itself also has a name member.
        EXPECT_NE(text.find("\"name\":" + c.escaped + ",\"unit\""), std::string::npos)
            << c.escaped << " in " << text;
    }
    // An embedded zero byte of an id is a control byte too.
    TestPlugin plugin;
    Parameter p = floatParameter("x", 0, 1, 0);
    // The explicit length is needed because construction from a plain C string would stop at the
    // zero and leave just "a".
    p.id = std::string("a\0b", 3);
    plugin.addParameter(p);
    EXPECT_NE(describe(plugin).find("\"id\":\"a\\u0000b\""), std::string::npos);
}

TEST(DescriptorNumbers, SmallAndLargeValuesUseTheExponentForm) {
    TestPlugin plugin;
    // Nine significant digits expose the float rounding: 1e-7f prints as 1.00000001e-07 and 3e12f
    // as 3.00000005e+12.
    plugin.addParameter(floatParameter("x", 1e-7f, 3e12f, 1e-7f));
    const std::string text = describe(plugin);
    EXPECT_NE(text.find("\"min\":1.00000001e-07,\"max\":3.00000005e+12,"), std::string::npos)
        << text;
}

TEST(DescriptorEmpty, EndsWithEmptyArrays) {
    TestPlugin plugin;
    plugin.mpeEnableParam = 0; // any index 0 or more reports MPE
    plugin.isInstrument = true;
    const std::string text = describe(plugin);
    EXPECT_EQ(text, "{\"sdkTools\":1,\"name\":\"\",\"vendor\":\"\",\"uniqueId\":0,\"version\":0,"
                    "\"isInstrument\":true,\"mpe\":true,\"numInputs\":0,\"numOutputs\":0,"
                    "\"params\":[],\"programs\":[]}");
    // The old content has to be replaced, not extended, and the text must equal what the adapter
    // hands out.
    std::string direct = "stale";
    plugin.writeDescriptor(direct);
    EXPECT_EQ(text, direct);
}

TEST_F(Descriptor, IsRebuiltOnEveryCall) {
    const std::string first = describe(plugin);
    EXPECT_EQ(describe(plugin), first);
}

// The bulk calls carry a 32-bit count and then the floats; the buffer needs no more alignment
// than a float's.
struct Bulk {
    // The count is separate from the number of values so that a test can send a wrong one. this->
    // is needed where a parameter hides the member of the same name.
    explicit Bulk(int32_t count, std::vector<float> values) : values(std::move(values)) {
        this->count = count;
    }
    // Lays out the count and then the floats in the machine's own byte order; five values take 24
    // bytes. The pointer stays valid until the object goes or data() resizes the buffer again.
    void* data() {
        bytes.resize(4 + 4 * values.size());
        std::memcpy(bytes.data(), &count, 4);
        // An empty vector may return a null pointer, which memcpy does not allow even for zero
        // bytes.
        if (!values.empty()) std::memcpy(bytes.data() + 4, values.data(), 4 * values.size());
        return bytes.data();
    }
    int32_t count;
    std::vector<float> values;
    std::vector<uint8_t> bytes;
};

TEST_F(Descriptor, BulkSetStoresEveryValueAndAsksForAReset) {
    // -30 is clamped to -24. 632.455532 is the square root of 20 * 20000, the middle of the
    // logarithmic range, hence 0.5. 7.4 reads back as 7. 1.6 on the 0..2 choice is stored as 0.8
    // unrounded and reads back as 2.
    Bulk bulk(5, {-30.0f, 632.455532f, 7.4f, 0.0f, 1.6f});
    EXPECT_EQ(vendorCall(plugin, kSetValues, bulk.data()), 5);
    EXPECT_EQ(plugin.getPlain(0), -24.0f);
    EXPECT_NEAR(plugin.getNormalized(1), 0.5f, 1e-6f);
    EXPECT_EQ(plugin.getPlain(2), 7.0f);
    EXPECT_EQ(plugin.getPlain(3), 0.0f);
    EXPECT_EQ(plugin.getNormalized(4), 0.8f);
    EXPECT_EQ(plugin.getPlain(4), 2.0f);
    EXPECT_EQ(plugin.changes.size(), 5u);
    EXPECT_TRUE(plugin.pendingReset.load());
}

TEST_F(Descriptor, BulkSetLeavesANaNParameterAlone) {
    const float before = plugin.getNormalized(2);
    Bulk bulk(5, {12.0f, 20.0f, std::numeric_limits<float>::quiet_NaN(), 0.0f, 0.0f});
    // The answer is still the full count of 5, so a skipped NaN is not reported to the caller;
    // four recorded changes show that it was left out.
    EXPECT_EQ(vendorCall(plugin, kSetValues, bulk.data()), 5);
    EXPECT_EQ(plugin.getNormalized(2), before);
    EXPECT_EQ(plugin.getNormalized(0), 1.0f);
    EXPECT_EQ(plugin.getNormalized(4), 0.0f);
    EXPECT_EQ(plugin.changes.size(), 4u);
}

TEST_F(Descriptor, RefusedCallsChangeNothing) {
    vst2::Adapter adapter(plugin);
    for (int32_t count : {4, 6, 0, -1}) {
        // The plug-in has five parameters, and any other count is refused outright instead of
        // setting some of them. Six floats are supplied so that even the count of 6 is backed by
        // real data.
        Bulk bulk(count, {1, 1, 1, 1, 1, 1});
        EXPECT_EQ(vendorCall(adapter, kSetValues, bulk.data()), 0) << count;
    }
    for (intptr_t command :
         {intptr_t{kDescribe}, intptr_t{kSetValues}, intptr_t{kGetValues}, intptr_t{4}})
        EXPECT_EQ(vendorCall(adapter, command, nullptr), 0) << command;
    // A valid buffer with unknown commands: these must be refused because of the command, not
    // because of a null pointer.
    float values[5] = {};
    EXPECT_EQ(vendorCall(adapter, 4, values), 0);
    EXPECT_EQ(vendorCall(adapter, 0, values), 0);
    EXPECT_EQ(vendorCall(adapter, -1, values), 0);
    EXPECT_TRUE(plugin.changes.empty());
    EXPECT_FALSE(plugin.pendingReset.load());
    // One adapter served the whole test, so this also shows that the null describe request was
    // refused before any text was built.
    EXPECT_TRUE(adapter.descriptorText.empty());
}

TEST(DescriptorBulk, NoParametersAndCountZeroStillResets) {
    TestPlugin plugin;
    Bulk bulk(0, {});
    // Here 0 is the number of values set, the same answer as a refusal. The reset flag is what
    // tells the two apart.
    EXPECT_EQ(vendorCall(plugin, kSetValues, bulk.data()), 0);
    EXPECT_TRUE(plugin.pendingReset.load());
}

TEST_F(Descriptor, BulkGetWritesEveryPlainValue) {
    plugin.setNormalized(1, 0.0f);
    // The sixth element lies beyond the five parameters and must keep its -99, which would reveal
    // a write too many.
    float values[6] = {0, 0, 0, 0, 0, -99.0f};
    EXPECT_EQ(vendorCall(plugin, kGetValues, values), 5);
    for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(values[i], plugin.getPlain(i)) << i;
    EXPECT_EQ(values[1], 20.0f);
    EXPECT_EQ(values[4], 1.0f);
    EXPECT_EQ(values[5], -99.0f);

    TestPlugin half;
    half.addParameter(floatParameter("x", 0, 100, 50));
    float one = 0;
    // The value returned is the plain 50, not the normalised 0.5.
    EXPECT_EQ(vendorCall(half, kGetValues, &one), 1);
    EXPECT_EQ(one, 50.0f);
}

} // namespace
} // namespace kvo::testing
