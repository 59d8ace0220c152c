// What a host reads of Tavimor before and after choosing programs, and who it is to each format.
#include "effect/tavimor.h"
#include "host/fourcc.h"
#include "host/identity.h"
#include "support/harness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tavimor::testing {
namespace {

// Compares what the effect tells a host against tables written out by hand: parameter texts and
// defaults, factory programs, and the names and ids of each plug-in format. Each Vocabulary test
// builds its own Harness and goes through its host calls, or reads host.plugin() directly where it
// needs ids, stored program values or the text functions. The two tables are matched by position,
// so their row order must be the effect's parameter and program order. The Identity tests need no
// Harness: they read the record from kvo::pluginIdentity() and hold the effect's factories to it.
struct Expected {
    const char* id;
    const char* name;
    // The unit a host shows after the value; empty for switches and choices, and for nothing else
    // in the table.
    const char* label;
    // Where the default sits on the host's 0 to 1 scale, not the plain value.
    float normalized;
    const char* display;
};

// The logarithms place a value on a control that moves by ratio. For vbrate, 0.5 Hz times 11 is
// 5.5 and times 24 is 12, so 5.50 sits at log 11 / log 24. Choices count in equal steps instead:
// trdiv at 7/16 is choice 7 where the last one is 16.
const std::vector<Expected> kDefaults = {
    {"chon", "Chorus On", "", 1.0f, "On"},
    {"chtype", "Chorus Type", "", 0.0f, "I"},
    {"chrate", "Chorus Rate", "%", 0.5f, "50"},
    {"chdep", "Chorus Depth", "%", 0.5f, "50"},
    {"chmix", "Chorus Mix", "%", 0.5f, "50"},
    {"chgrit", "BBD Grit", "%", 0.3f, "30"},
    {"ens", "Ensemble", "", 0.0f, "Off"},
    {"ensspd", "Ens Speed", "%", 0.5f, "50"},
    {"ensdep", "Ens Depth", "%", 0.5f, "50"},
    {"vbon", "Vibrato On", "", 0.0f, "Off"},
    {"vbrate", "Vib Rate", "Hz", std::log(11.0f) / std::log(24.0f), "5.50"},
    {"vbdep", "Vib Depth", "%", 0.5f, "50"},
    {"vbrise", "Rise Time", "ms", std::log(70.0f) / std::log(600.0f), "350"},
    {"vbmode", "Vib Mode", "", 0.0f, "Standard"},
    {"vblvl", "Vib Level", "dB", 0.5f, "0.0"},
    {"phon", "Phaser On", "", 0.0f, "Off"},
    {"phrate", "Phase Rate", "Hz", std::log(8.0f) / std::log(200.0f), "0.40"},
    {"phdep", "Phase Depth", "%", 0.7f, "70"},
    {"phcol", "Phase Color", "", 1.0f, "On"},
    {"phstg", "Phase Stages", "", 0.0f, "4"},
    {"phmix", "Phase Mix", "%", 0.5f, "50"},
    {"flon", "Flanger On", "", 0.0f, "Off"},
    {"flrate", "Flange Rate", "Hz", std::log(5.0f) / std::log(200.0f), "0.25"},
    {"fldep", "Flange Depth", "%", 0.7f, "70"},
    {"flman", "Flange Manual", "%", 0.4f, "40"},
    {"flfb", "Flange FB", "%", 0.725f, "45"},
    {"flmix", "Flange Mix", "%", 0.5f, "50"},
    {"flshp", "Flange Shape", "", 0.0f, "Sine"},
    {"tron", "Tremolo On", "", 0.0f, "Off"},
    {"trrate", "Trem Rate", "Hz", std::log(40.0f) / std::log(200.0f), "4.00"},
    {"trdep", "Trem Depth", "%", 0.6f, "60"},
    {"trshp", "Trem Shape", "", 0.0f, "Sine"},
    {"trpha", "Trem Stereo", "%", 0.0f, "0"},
    {"trsync", "Trem Sync", "", 0.0f, "Off"},
    {"trdiv", "Trem Div", "", 7.0f / 16.0f, "1/8"},
    {"out", "Output", "dB", 2.0f / 3.0f, "0.0"},
};

TEST(Vocabulary, FreshEffectShowsTheDefaultsThroughTheDispatcher) {
    Harness host;
    ASSERT_NE(host.effect, nullptr);
    // Must stop the test on a mismatch, because the loop below runs to the effect's count and uses
    // it to index kDefaults.
    ASSERT_EQ(host.effect->numParams, static_cast<int32_t>(kDefaults.size()));
    EXPECT_EQ(host.effect->numPrograms, 14);
    for (int32_t i = 0; i < host.effect->numParams; ++i) {
        const Expected& want = kDefaults[static_cast<size_t>(i)];
        SCOPED_TRACE(want.id);
        // The id is read from the plugin itself; the texts after it come through the dispatcher,
        // as a host would ask for them.
        EXPECT_EQ(host.plugin().params[static_cast<size_t>(i)].id, want.id);
        EXPECT_EQ(host.text(vst::effGetParamName, i), want.name);
        EXPECT_EQ(host.text(vst::effGetParamLabel, i), want.label);
        EXPECT_EQ(host.text(vst::effGetParamDisplay, i), want.display);
        // A small tolerance, since the expected positions are themselves computed and rounded in
        // float.
        EXPECT_NEAR(host.getParameter(i), want.normalized, 1e-6f);
        EXPECT_EQ(host.dispatch(vst::effCanBeAutomated, i), 1);
    }
    EXPECT_EQ(host.dispatch(vst::effGetProgram), 0);
    EXPECT_EQ(host.text(vst::effGetProgramName, 0), "Chorus I");
}

// All cases run on one instance in order, so a refused text is checked against what an earlier
// case left. "9999" for vbrise must leave the 2500 set by "2.5s", and "7junk" for vbrate must
// leave 12.00, neither of them the default.
TEST(Vocabulary, TypedTextReachesTheValues) {
    Harness host;
    struct Case {
        const char* id;
        const char* typed;
        const char* display; // nullptr: refused, the value left as it was
    };
    // Accepted texts may differ in letter case or carry a prefixed unit, so 500mHz becomes 0.50
    // Hz. Out of range is refused and not clamped, as with 150 for chmix, and so is a wrong unit.
    // A bare number can pick a choice by index, but "2" is refused for phstg, although Slow Phase
    // 8 stores 2 there: its choices are shown as numbers, and "8" is taken as the shown text.
    const Case cases[] = {
        {"out", "-6 dB", "-6.0"},     {"trdiv", "1/4", "1/4"},     {"trdiv", "1/8t", "1/8T"},
        {"trdiv", "10", "1/4"}, // by index
        {"chtype", "I+II", "I+II"},   {"chtype", "i+ii", "I+II"},  {"vbrate", "12", "12.00"},
        {"flfb", "-65", "-65"},       {"phcol", "Off", "Off"},     {"tron", "ON", "On"},
        {"phstg", "8", "8"},          {"vbmode", "waza", "Waza"},  {"vbrise", "2.5s", "2500"},
        {"trrate", "500mHz", "0.50"}, {"vbrise", "9999", nullptr}, {"vbrate", "7junk", nullptr},
        {"chmix", "150", nullptr},    {"tron", "0.6", nullptr},    {"phstg", "2", nullptr},
        {"out", "-6 Hz", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.id) + "=" + c.typed);
        // Stays -1 when no parameter has the id, which ends the test before the index is used.
        int32_t index = -1;
        for (size_t i = 0; i < host.plugin().params.size(); ++i)
            if (host.plugin().params[i].id == c.id) index = static_cast<int32_t>(i);
        ASSERT_GE(index, 0);
        const std::string before = host.text(vst::effGetParamDisplay, index);
        // The dispatcher takes a pointer to non-const data, hence the cast. It must answer 1 for a
        // text it took and 0 for one it refused.
        EXPECT_EQ(host.dispatch(vst::effString2Parameter, index, 0, const_cast<char*>(c.typed)),
                  c.display ? 1 : 0);
        EXPECT_EQ(host.text(vst::effGetParamDisplay, index), c.display ? c.display : before);
    }
}

// Hosts store and show the effect's own texts: each reads back as the value it showed, alone and
// with its unit, for every parameter across its range.
TEST(Vocabulary, EveryShownTextReadsBack) {
    Harness host;
    kvo::Plugin& plugin = host.plugin();
    for (int32_t i = 0; i < static_cast<int32_t>(plugin.params.size()); ++i) {
        const kvo::Parameter& p = plugin.params[static_cast<size_t>(i)];
        SCOPED_TRACE(p.id);
        // 1001 positions, both ends included. The plain value goes straight into valueText, so no
        // parameter has to be set on the way.
        for (int step = 0; step <= 1000; ++step) {
            const std::string text =
                plugin.valueText(i, kvo::toPlain(p, static_cast<float>(step) / 1000.0f));
            // For a parameter without a unit the second form is the text with a trailing space,
            // which must still parse.
            for (const std::string& typed : {text, text + " " + p.unit, text + p.unit}) {
                float normalized = -1.0f;
                ASSERT_TRUE(plugin.parseValue(i, typed.c_str(), normalized)) << "'" << typed << "'";
                // Texts are compared, not positions, because showing a value rounds it. On a 0 to
                // 100 control, 0.333 shows as 33 and reads back as 0.33; that is right as long as
                // it shows 33 again.
                EXPECT_EQ(plugin.valueText(i, kvo::toPlain(p, normalized)), text);
            }
        }
    }
}

// Every program as a list of what it changes, by id, over the defaults. The effect code names the
// parameters by index; naming them by id here catches an index that points at the wrong one.
struct ProgramCase {
    const char* name;
    // Plain values in the parameter's own unit, with switches and choices as indexes: chtype 2 is
    // I+II and vbrise 500 is 500 ms.
    std::map<std::string, float> overrides;
};

// An entry may repeat a default, as phcol 1 does in Small Stone; the result is the same as leaving
// it out.
const std::vector<ProgramCase> kPrograms = {
    {"Chorus I", {}},
    {"Chorus II", {{"chtype", 1}}},
    {"Chorus I+II", {{"chtype", 2}, {"chmix", 55}}},
    {"String Ensemble", {{"ens", 1}, {"chmix", 60}, {"chgrit", 35}}},
    {"Waza Vibrato", {{"chon", 0}, {"vbon", 1}, {"vbmode", 1}, {"vbdep", 60}, {"vbrise", 500}}},
    {"Rise Vibrato", {{"chon", 0}, {"vbon", 1}, {"vbdep", 70}, {"vbrate", 4.5f}, {"vbrise", 1200}}},
    {"Small Stone", {{"chon", 0}, {"phon", 1}, {"phrate", 0.45f}, {"phcol", 1}}},
    {"Slow Phase 8",
     {{"chon", 0}, {"phon", 1}, {"phstg", 2}, {"phrate", 0.12f}, {"phdep", 90}, {"phcol", 1}}},
    {"Jet Flanger",
     {{"chon", 0}, {"flon", 1}, {"flrate", 0.15f}, {"fldep", 85}, {"flfb", 70}, {"flman", 35}}},
    {"Through Zero", {{"chon", 0}, {"flon", 1}, {"flrate", 0.3f}, {"flfb", -65}, {"flman", 20}}},
    {"Opto Tremolo", {{"chon", 0}, {"tron", 1}, {"trshp", 3}, {"trrate", 4.5f}, {"trdep", 55}}},
    {"Auto Pan",
     {{"chon", 0}, {"tron", 1}, {"trshp", 1}, {"trpha", 100}, {"trrate", 1.2f}, {"trdep", 90}}},
    {"Lush Everything",
     {{"chon", 1},
      {"ens", 1},
      {"chmix", 45},
      {"phon", 1},
      {"phmix", 35},
      {"phrate", 0.2f},
      {"tron", 1},
      {"trdep", 20},
      {"trrate", 0.6f}}},
    {"Seasick",
     {{"chon", 0},
      {"vbon", 1},
      {"vbrate", 1.1f},
      {"vbdep", 90},
      {"vbrise", 5},
      {"flon", 1},
      {"flrate", 0.08f},
      {"flmix", 35}}},
};

TEST(Vocabulary, FactoryProgramsStoreAllValues) {
    Harness host;
    const kvo::Plugin& plugin = host.plugin();
    // The loop indexes both lists by the same number, so a difference in length has to end the
    // test here.
    ASSERT_EQ(plugin.programs.size(), kPrograms.size());
    for (size_t p = 0; p < kPrograms.size(); ++p) {
        SCOPED_TRACE(kPrograms[p].name);
        EXPECT_EQ(plugin.programs[p].name, kPrograms[p].name);
        char name[32] = {};
        EXPECT_EQ(host.dispatch(vst::effGetProgramNameIndexed, static_cast<int32_t>(p), 0, name),
                  1);
        EXPECT_STREQ(name, kPrograms[p].name);
        ASSERT_EQ(plugin.programs[p].values.size(), plugin.params.size());
        for (size_t i = 0; i < plugin.params.size(); ++i) {
            // A parameter the row does not name must hold its default, so an unintended change in
            // a program fails as surely as a missing one.
            const auto found = kPrograms[p].overrides.find(plugin.params[i].id);
            const float want = found != kPrograms[p].overrides.end()
                                   ? found->second
                                   : plugin.params[i].defaultValue;
            // Exact equality works here because programs hold plain values, which have not been
            // through the 0 to 1 scale.
            EXPECT_EQ(plugin.programs[p].values[i], want) << plugin.params[i].id;
        }
    }
    // Program 0 is the defaults, so choosing it on a fresh effect changes nothing.
    for (size_t i = 0; i < plugin.params.size(); ++i)
        EXPECT_EQ(plugin.programs[0].values[i], plugin.params[i].defaultValue);
}

TEST(Vocabulary, SelectingAProgramSetsEveryValueAndTellsTheHost) {
    Harness host;
    host.dispatch(vst::effSetProgram, 0, 12); // Lush Everything
    // Drops the calls made while choosing program 12, so that only the switch to 13 is counted
    // below.
    host.calls.clear();
    host.dispatch(vst::effSetProgram, 0, 13); // Seasick switches chorus, phaser, tremolo off
    EXPECT_EQ(host.dispatch(vst::effGetProgram), 13);
    EXPECT_EQ(host.text(vst::effGetProgramName, 0), "Seasick");
    const kvo::Plugin& plugin = host.plugin();
    // The live values may differ from the stored ones by rounding, so the tolerance grows with the
    // value: about 0.0091 at 90, and close to 0.0001 near zero.
    for (size_t i = 0; i < plugin.params.size(); ++i)
        EXPECT_NEAR(plugin.getPlain(static_cast<int32_t>(i)), plugin.programs[13].values[i],
                    1e-4f * (1.0f + std::fabs(plugin.programs[13].values[i])))
            << plugin.params[i].id;
    // back() on an empty list is undefined, so this must hold first. The display update has to be
    // the last call, after the values have been announced.
    ASSERT_FALSE(host.calls.empty());
    EXPECT_EQ(host.calls.back().opcode, vst::audioMasterUpdateDisplay);
    // One automation call is expected for each value that differs between the two programs. chmix
    // counts although Seasick does not name it, since it goes from 45 back to 50; chtype is the
    // same in both and must stay silent.
    size_t automated = 0;
    for (const HostCall& call : host.calls)
        if (call.opcode == vst::audioMasterAutomate) ++automated;
    // Lush -> Seasick changes: chon, ens, chmix, vbon, vbrate, vbdep, vbrise, phon, phmix, phrate,
    // flon, flrate, flmix, tron, trdep, trrate.
    EXPECT_EQ(automated, 16u);
}

// Hosts keep these in their sessions and saved settings: a changed one orphans the user's work.
TEST(Identity, EveryFormatsIdsStayAsReleased) {
    const kvo::Identity& identity = kvo::pluginIdentity();
    EXPECT_EQ(identity.vst2.uniqueId, kvo::fourCharCode('T', 'v', 'm', 'r'));
    // Expected texts are written out as literals, so an edit to the record cannot change both
    // sides at once.
    const struct {
        const char* what;
        const char* got;
        const char* want;
    } texts[] = {
        {"name", identity.name, "Tavimor"},
        {"maker", identity.maker, "Korvash"},
        {"LV2 URI", identity.lv2.uri, "urn:kvo:tavimor"},
        {"LV2 class", identity.lv2.pluginClass, "ModulatorPlugin"},
        {"LV2 preset prefix", identity.lv2.presetUriPrefix, "urn:kvo:tavimor:preset:"},
        {"LV2 file stem", identity.lv2.fileStem, "tavimor"},
        {"CLAP id", identity.clap.id, "com.korvash.tavimor"},
        {"VST3 subcategories", identity.vst3.subcategories, "Fx|Modulation"},
        {"label", identity.label, "Tavimor"},
        {"mono name", identity.mono.name, "Tavimor Mono"},
        {"mono label", identity.mono.label, "Tavimor Mono"},
        {"mono LV2 URI", identity.mono.lv2Uri, "urn:kvo:tavimor:mono"},
        {"mono LV2 preset prefix", identity.mono.presetUriPrefix, "urn:kvo:tavimor:mono:preset:"},
        {"mono CLAP id", identity.mono.clapId, "com.korvash.tavimor.mono"},
    };
    for (const auto& t : texts) {
        ASSERT_NE(t.got, nullptr) << t.what;
        EXPECT_STREQ(t.got, t.want) << t.what;
    }

    // The list ends with a null pointer; a missing one would run past it.
    std::vector<std::string> features;
    // The limit of 32, far above the seven expected entries, ends the walk if the closing null is
    // not found.
    for (const char* const* f = identity.clap.features; *f != nullptr && features.size() < 32; ++f)
        features.emplace_back(*f);
    // Compares order as well as content.
    EXPECT_EQ(features, (std::vector<std::string>{"audio-effect", "stereo", "phaser", "flanger",
                                                  "chorus", "tremolo", "vibrato"}));

    const uint8_t processor[16] = {0xf5, 0x70, 0xb8, 0x6b, 0x91, 0x9b, 0xc3, 0xd6,
                                   0x48, 0x22, 0xfc, 0xdb, 0xa8, 0x21, 0xd6, 0x81};
    const uint8_t controller[16] = {0xf3, 0xc9, 0x8d, 0xa2, 0x77, 0xc2, 0x74, 0x79,
                                    0xdd, 0x4a, 0xa6, 0xa0, 0xff, 0x18, 0xcf, 0x54};
    EXPECT_EQ(std::memcmp(identity.vst3.processorClassId, processor, 16), 0);
    EXPECT_EQ(std::memcmp(identity.vst3.controllerClassId, controller, 16), 0);
    // The mono variant's: the stereo one's, one more in the last byte.
    uint8_t monoProcessor[16], monoController[16];
    std::memcpy(monoProcessor, processor, 16);
    std::memcpy(monoController, controller, 16);
    // Written as literals: 0x81 becomes 0x82 here and 0x54 becomes 0x55 below, while the other
    // fifteen bytes stay shared.
    monoProcessor[15] = 0x82;
    monoController[15] = 0x55;
    EXPECT_EQ(std::memcmp(identity.mono.processorClassId, monoProcessor, 16), 0);
    EXPECT_EQ(std::memcmp(identity.mono.controllerClassId, monoController, 16), 0);
    // The vector is reused; without this the mono entries would follow the stereo ones.
    features.clear();
    for (const char* const* f = identity.mono.clapFeatures; *f != nullptr && features.size() < 32;
         ++f)
        features.emplace_back(*f);
    EXPECT_EQ(features, (std::vector<std::string>{"audio-effect", "mono", "phaser", "flanger",
                                                  "chorus", "tremolo", "vibrato"}));
}

// Both builds of the effect are the one plug-in to hosts, and a correct build's count guard stays
// silent.
TEST(Identity, EveryBuildOfTheEffectReportsTheRecord) {
    const kvo::Identity& identity = kvo::pluginIdentity();
    // Factories are listed, not plugins, so that each one is constructed inside the loop while
    // stderr is being captured.
    std::vector<kvo::Plugin* (*)()> builds = {&tavimor::newTavimor};
#if defined(TAVIMOR_HAS_WIDE_BUILD)
    builds.push_back(&tavimor_wide::newTavimor);
#endif
    for (size_t b = 0; b < builds.size(); ++b) {
        SCOPED_TRACE(b == 0 ? "first build" : "wide build");
        ::testing::internal::CaptureStderr();
        // Only construction falls between the start and end of the capture, so any text comes from
        // building the plugin. The pointer owns it and frees it before the next build.
        const std::unique_ptr<kvo::Plugin> plugin(builds[b]());
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        EXPECT_STREQ(plugin->name, identity.name);
        EXPECT_STREQ(plugin->vendor, identity.maker);
        EXPECT_EQ(plugin->uniqueId, identity.vst2.uniqueId);
        // Checked against the record and not a literal, so a new version number needs no edit
        // here.
        EXPECT_EQ(plugin->version, identity.version);
        EXPECT_EQ(plugin->parameterCount(), kParameterCount);
    }
}

} // namespace
} // namespace tavimor::testing
