// What an LV2 host may rely on beyond the sound of one run: a fresh start on every activate, the
// enabled port's bypass, control values that cannot be used, and the version it is shown.
#include "host/identity.h"
#include "host/lv2/version.h"
#include "lv2_host.h"
#include "support/harness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace {

using namespace lv2test;

const Library& library() {
    static const Library loaded(TAVIMOR_LV2_BINARY);
    return loaded;
}

constexpr double kRate = 44100.0;

using Values = std::vector<std::pair<const char*, float>>;

// Every module alone (the defaults have the chorus on and the rest off), and all of them at once
// at their heaviest.
const struct Setting {
    const char* what;
    Values values;
} kSettings[] = {
    {"chorus", {}},
    {"ensemble", {{"ens", 1.0f}}},
    {"vibrato", {{"chon", 0.0f}, {"vbon", 1.0f}}},
    {"phaser", {{"chon", 0.0f}, {"phon", 1.0f}}},
    {"flanger", {{"chon", 0.0f}, {"flon", 1.0f}}},
    {"tremolo", {{"chon", 0.0f}, {"tron", 1.0f}}},
    {"everything",
     {{"chtype", 2.0f},
      {"ens", 1.0f},
      {"vbon", 1.0f},
      {"phon", 1.0f},
      {"phstg", 2.0f},
      {"flon", 1.0f},
      {"tron", 1.0f}}},
};

void apply(Instance& instance, const Values& values) {
    for (const auto& [id, value] : values) instance.set(id, value);
}

bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

size_t firstDifference(const std::vector<float>& a, const std::vector<float>& b) {
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0) return i;
    return std::min(a.size(), b.size());
}

// A second of sound, other values, then a deactivate and an activate: what follows must be a new
// instance's render with the values the ports hold now, smoothers included.
TEST(Lv2Activate, AfterASecondOfSoundStartsAsANewInstance) {
    const std::vector<float> signal = tavimor::testing::testSignal(kRate, 1.0);
    for (const Setting& setting : kSettings) {
        Instance used(library(), kRate);
        ASSERT_NE(used.handle, nullptr);
        apply(used, setting.values);
        used.set("out", -9.0f);
        used.set("chmix", 90.0f);
        used.activate();
        used.process(signal, {512});
        used.deactivate();
        apply(used, setting.values);
        used.set("out", 0.0f);
        used.set("chmix", 50.0f);
        used.activate();
        const std::vector<float> again = used.process(signal, {512});

        Instance fresh(library(), kRate);
        apply(fresh, setting.values);
        fresh.activate();
        const std::vector<float> want = fresh.process(signal, {512});
        EXPECT_EQ(firstDifference(again, want), want.size()) << setting.what;
    }
}

// A low stereo sine: its own steps are small, so a switch's jump stands out.
std::vector<float> sine(double seconds) {
    const size_t frames = static_cast<size_t>(seconds * kRate);
    std::vector<float> out(frames * 2);
    for (size_t i = 0; i < frames; ++i) {
        out[2 * i] = static_cast<float>(0.5 * std::sin(2.0 * M_PI * 220.0 * i / kRate));
        out[2 * i + 1] = static_cast<float>(0.4 * std::sin(2.0 * M_PI * 330.0 * i / kRate));
    }
    return out;
}

float largestStep(const std::vector<float>& interleaved) {
    float largest = 0.0f;
    for (size_t i = 2; i < interleaved.size(); ++i)
        largest = std::max(largest, std::fabs(interleaved[i] - interleaved[i - 2]));
    return largest;
}

// Switched off and on again while sounding: no jump larger than the steady signal's own, the dry
// input bit for bit once the fade is over, and the effect back after it.
TEST(Lv2Bypass, SwitchesWithoutAClickAndPassesTheDryInputExactly) {
    const std::vector<float> signal = sine(1.0);
    const uint32_t run = 256;
    const size_t offRun = 40, onRun = 100;
    const size_t fade = static_cast<size_t>(kRate * 0.01 + 0.5);
    for (const Setting& setting : kSettings) {
        Instance steady(library(), kRate);
        apply(steady, setting.values);
        steady.connectEnabled(true);
        steady.activate();
        const std::vector<float> wet = steady.process(signal, {run});

        Instance switched(library(), kRate);
        apply(switched, setting.values);
        switched.connectEnabled(true);
        switched.activate();
        const std::vector<float> got = switched.process(signal, {run}, [&](size_t index) {
            if (index == offRun) switched.enabled = 0.0f;
            if (index == onRun) switched.enabled = 1.0f;
        });

        const float allowed = 1.5f * std::max(largestStep(wet), largestStep(signal));
        EXPECT_LE(largestStep(got), allowed) << setting.what;
        const size_t dryFrom = 2 * (offRun * run + fade), dryTo = 2 * onRun * run;
        const std::vector<float> dry(got.begin() + dryFrom, got.begin() + dryTo);
        EXPECT_TRUE(sameBits(dry, {signal.begin() + dryFrom, signal.begin() + dryTo}))
            << setting.what;
        EXPECT_NE(firstDifference(got, signal), got.size()) << setting.what;
        const std::vector<float> back(got.end() - 2 * run, got.end());
        EXPECT_FALSE(sameBits(back, {signal.end() - 2 * run, signal.end()})) << setting.what;
    }
}

// At activation the port's word holds from the first frame: 0 is the dry input throughout, and
// an unconnected port leaves the effect on. A NaN, at first or later, leaves the state as it was.
TEST(Lv2Bypass, TheEnabledPortAtActivation) {
    const std::vector<float> signal = tavimor::testing::testSignal(kRate, 0.5);
    const Values& everything = kSettings[std::size(kSettings) - 1].values;
    Instance reference(library(), kRate);
    apply(reference, everything);
    reference.activate();
    const std::vector<float> on = reference.process(signal, {512});
    ASSERT_FALSE(sameBits(on, signal));
    const struct {
        const char* what;
        bool connected;
        float enabled;
        float fromRun5;
        bool dry;
    } cases[] = {
        {"unconnected", false, 0.0f, 0.0f, false},
        {"1", true, 1.0f, 1.0f, false},
        {"NaN", true, std::nanf(""), std::nanf(""), false},
        {"0", true, 0.0f, 0.0f, true},
        {"0, then NaN", true, 0.0f, std::nanf(""), true},
        {"1, then NaN", true, 1.0f, std::nanf(""), false},
    };
    for (const auto& c : cases) {
        Instance instance(library(), kRate);
        apply(instance, everything);
        instance.enabled = c.enabled;
        instance.connectEnabled(c.connected);
        instance.activate();
        const std::vector<float> got = instance.process(signal, {512}, [&](size_t index) {
            if (index == 5) instance.enabled = c.fromRun5;
        });
        EXPECT_TRUE(sameBits(got, c.dry ? signal : on)) << c.what;
    }
}

std::vector<float> render(const Values& values, const std::vector<float>& signal) {
    Instance instance(library(), kRate);
    apply(instance, values);
    instance.activate();
    return instance.process(signal, {512});
}

// A NaN on any kind of port leaves the value as it was: on the first run the new instance's
// default, later the value before it. A switch stays on, a choice keeps its entry.
TEST(Lv2Ports, NanOnAnyPortChangesNothing) {
    const std::vector<float> signal = tavimor::testing::testSignal(kRate, 0.3);
    const Values& everything = kSettings[std::size(kSettings) - 1].values;
    const std::vector<float> want = render(everything, signal);
    const struct {
        const char* id;
        float defaultValue;
    } ports[] = {{"chon", 1.0f},    {"tron", 0.0f},   {"ens", 0.0f},   {"phcol", 1.0f},
                 {"trsync", 0.0f},  {"chtype", 0.0f}, {"phstg", 0.0f}, {"trdiv", 7.0f},
                 {"chrate", 50.0f}, {"vbrate", 5.5f}, {"flfb", 45.0f}, {"out", 0.0f}};
    for (const auto& port : ports) {
        Values atDefault = everything;
        atDefault.emplace_back(port.id, port.defaultValue);
        const std::vector<float> wantFirst = render(atDefault, signal);
        for (const size_t fromRun : {size_t{0}, size_t{5}}) {
            Instance instance(library(), kRate);
            apply(instance, everything);
            if (fromRun == 0) instance.set(port.id, std::nanf(""));
            instance.activate();
            const std::vector<float> got = instance.process(signal, {512}, [&](size_t index) {
                if (index == fromRun) instance.set(port.id, std::nanf(""));
            });
            const std::vector<float>& expected = fromRun == 0 ? wantFirst : want;
            EXPECT_EQ(firstDifference(got, expected), expected.size())
                << port.id << " NaN from run " << fromRun;
        }
    }
}

// A control port the host never connects holds the parameter's default; one it disconnects keeps
// the value it last read, whatever its old buffer says after, until it is connected again.
TEST(Lv2Ports, UnconnectedPortsKeepTheirValue) {
    const std::vector<float> signal = tavimor::testing::testSignal(kRate, 0.3);
    const Values& everything = kSettings[std::size(kSettings) - 1].values;
    const std::vector<float> atDefaults = render(everything, signal);
    const struct {
        const char* id;
        float value; // not the default
    } ports[] = {{"chon", 0.0f}, {"out", -12.0f}, {"flfb", 90.0f}};
    for (const auto& port : ports) {
        Values withValue = everything;
        withValue.emplace_back(port.id, port.value);
        const Values& moved = withValue;
        const std::vector<float> want = render(moved, signal);
        const auto connect = [&port](Instance& instance, float* buffer) {
            const auto index = static_cast<uint32_t>(instance.parameter(port.id));
            instance.descriptor.connect_port(instance.handle, instance.layout.firstControl + index,
                                             buffer);
        };

        Instance never(library(), kRate);
        apply(never, moved);
        connect(never, nullptr);
        never.activate();
        EXPECT_TRUE(sameBits(never.process(signal, {512}), atDefaults)) << port.id << " never";

        // Back to the default from run 5 on: what a host that keeps the port connected hears.
        Instance kept(library(), kRate);
        const size_t index = static_cast<size_t>(kept.parameter(port.id));
        const float defaultValue = kept.reference->params[index].defaultValue;
        apply(kept, moved);
        kept.activate();
        const std::vector<float> reconnected = kept.process(signal, {512}, [&](size_t run) {
            if (run == 5) kept.controls[index] = defaultValue;
        });

        Instance dropped(library(), kRate);
        apply(dropped, moved);
        dropped.activate();
        float& buffer = dropped.controls[index];
        const std::vector<float> got = dropped.process(signal, {512}, [&](size_t run) {
            if (run == 2) {
                connect(dropped, nullptr);
                buffer = std::nanf("");
            }
            if (run == 3) buffer = defaultValue;
            if (run == 5) connect(dropped, &buffer);
        });
        EXPECT_TRUE(sameBits(got, reconnected)) << port.id << " disconnected";
        // Not a render that never heard the port again.
        EXPECT_FALSE(sameBits(got, want)) << port.id << " disconnected";
    }
}

// A host that keeps its control values apart, not in one array by port, is heard alike: from the
// first run and as they move between runs.
TEST(Lv2Ports, ValuesKeptApartSoundAsValuesInOneArray) {
    const std::vector<float> signal = tavimor::testing::testSignal(kRate, 0.3);
    const Values& everything = kSettings[std::size(kSettings) - 1].values;
    const struct {
        const char* id;
        float value;
    } changes[] = {{"chon", 0.0f}, {"out", -12.0f}, {"flfb", 90.0f}};
    for (const auto& change : changes) {
        Instance together(library(), kRate);
        const auto index = static_cast<size_t>(together.parameter(change.id));
        apply(together, everything);
        together.activate();
        const std::vector<float> want = together.process(signal, {512}, [&](size_t run) {
            if (run == 5) together.controls[index] = change.value;
        });

        Instance apart(library(), kRate);
        apply(apart, everything);
        // Every other float: no two ports next to each other.
        std::vector<float> values(2 * apart.controls.size());
        for (size_t i = 0; i < apart.controls.size(); ++i) {
            values[2 * i] = apart.controls[i];
            apart.descriptor.connect_port(
                apart.handle, apart.layout.firstControl + static_cast<uint32_t>(i), &values[2 * i]);
        }
        apart.activate();
        const std::vector<float> got = apart.process(signal, {512}, [&](size_t run) {
            if (run == 5) values[2 * index] = change.value;
        });
        EXPECT_TRUE(sameBits(got, want)) << change.id;
    }
}

// LV2 shows a release only with an even, non-zero minor version; every release must get one, and
// a later release a larger one.
TEST(Lv2Version, EveryReleaseIsStableAndNewerThanTheOneBefore) {
    const struct {
        int32_t version; // the identity's: thousands major, hundreds minor, the patch in tens
        int32_t minor;
        int32_t micro;
    } cases[] = {
        {1000, 20, 0}, {1010, 20, 1}, {1090, 20, 9}, {1100, 22, 0},
        {1990, 38, 9}, {2000, 40, 0}, {2310, 46, 1}, {9990, 198, 9},
    };
    int32_t before = 0;
    for (const auto& c : cases) {
        const int32_t minor = kvo::lv2::minorVersion(c.version);
        EXPECT_EQ(minor, c.minor) << c.version;
        EXPECT_EQ(kvo::lv2::microVersion(c.version), c.micro) << c.version;
        EXPECT_TRUE(minor > 0 && minor % 2 == 0) << c.version;
        EXPECT_GE(minor * 100 + kvo::lv2::microVersion(c.version), before) << c.version;
        before = minor * 100 + kvo::lv2::microVersion(c.version);
    }
    const int32_t ours = kvo::pluginIdentity().version;
    EXPECT_TRUE(kvo::lv2::minorVersion(ours) > 0 && kvo::lv2::minorVersion(ours) % 2 == 0);
}

} // namespace
