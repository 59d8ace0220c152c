// What a host reads of Tavimor before and after choosing programs.
#include "support/harness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace tavimor::testing {
namespace {

struct Expected {
    const char* id;
    const char* name;
    const char* label;
    float normalized;
    const char* display;
};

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
    ASSERT_EQ(host.effect->numParams, static_cast<int32_t>(kDefaults.size()));
    EXPECT_EQ(host.effect->numPrograms, 14);
    for (int32_t i = 0; i < host.effect->numParams; ++i) {
        const Expected& want = kDefaults[static_cast<size_t>(i)];
        SCOPED_TRACE(want.id);
        EXPECT_EQ(host.plugin().params[static_cast<size_t>(i)].id, want.id);
        EXPECT_EQ(host.text(vst::effGetParamName, i), want.name);
        EXPECT_EQ(host.text(vst::effGetParamLabel, i), want.label);
        EXPECT_EQ(host.text(vst::effGetParamDisplay, i), want.display);
        EXPECT_NEAR(host.getParameter(i), want.normalized, 1e-6f);
        EXPECT_EQ(host.dispatch(vst::effCanBeAutomated, i), 1);
    }
    EXPECT_EQ(host.dispatch(vst::effGetProgram), 0);
    EXPECT_EQ(host.text(vst::effGetProgramName, 0), "Chorus I");
}

TEST(Vocabulary, TypedTextReachesTheValues) {
    Harness host;
    struct Case {
        const char* id;
        const char* typed;
        const char* display;
    };
    const Case cases[] = {
        {"out", "-6 dB", "-6.0"},   {"trdiv", "1/4", "1/4"}, {"chtype", "I+II", "I+II"},
        {"vbrate", "12", "12.00"},  {"flfb", "-65", "-65"},  {"phcol", "Off", "Off"},
        {"vbrise", "9999", "3000"}, {"phstg", "8", "8"},     {"vbmode", "Waza", "Waza"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        int32_t index = -1;
        for (size_t i = 0; i < host.plugin().params.size(); ++i)
            if (host.plugin().params[i].id == c.id) index = static_cast<int32_t>(i);
        ASSERT_GE(index, 0);
        EXPECT_EQ(host.dispatch(vst::effString2Parameter, index, 0, const_cast<char*>(c.typed)), 1);
        EXPECT_EQ(host.text(vst::effGetParamDisplay, index), c.display);
    }
}

// Every program as a list of what it changes, by id, over the defaults. The effect code names the
// parameters by index; naming them by id here catches an index that points at the wrong one.
struct ProgramCase {
    const char* name;
    std::map<std::string, float> overrides;
};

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
            const auto found = kPrograms[p].overrides.find(plugin.params[i].id);
            const float want = found != kPrograms[p].overrides.end()
                                   ? found->second
                                   : plugin.params[i].defaultValue;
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
    host.calls.clear();
    host.dispatch(vst::effSetProgram, 0, 13); // Seasick switches chorus, phaser, tremolo off
    EXPECT_EQ(host.dispatch(vst::effGetProgram), 13);
    EXPECT_EQ(host.text(vst::effGetProgramName, 0), "Seasick");
    const kvo::Plugin& plugin = host.plugin();
    for (size_t i = 0; i < plugin.params.size(); ++i)
        EXPECT_NEAR(plugin.getPlain(static_cast<int32_t>(i)), plugin.programs[13].values[i],
                    1e-4f * (1.0f + std::fabs(plugin.programs[13].values[i])))
            << plugin.params[i].id;
    ASSERT_FALSE(host.calls.empty());
    EXPECT_EQ(host.calls.back().opcode, vst::audioMasterUpdateDisplay);
    size_t automated = 0;
    for (const HostCall& call : host.calls)
        if (call.opcode == vst::audioMasterAutomate) ++automated;
    // Lush -> Seasick changes: chon, ens, chmix, vbon, vbrate, vbdep, vbrise, phon, phmix, phrate,
    // flon, flrate, flmix, tron, trdep, trrate.
    EXPECT_EQ(automated, 16u);
}

} // namespace
} // namespace tavimor::testing
