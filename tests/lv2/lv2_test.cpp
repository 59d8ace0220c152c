// The bundle's binary as a host loads it, held against the VST 2.4 adapter: the same settings and
// the same block sequence must give the same samples, bit for bit, on every target.
#include "lv2_host.h"
#include "support/harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstring>
#include <map>
#include <sstream>

namespace {

using namespace lv2test;
using tavimor::testing::Harness;

const Library& library() {
    static const Library loaded(TAVIMOR_LV2_BINARY);
    return loaded;
}

struct Change {
    size_t run;
    const char* id;
    float value;
};

int32_t indexOf(const kvo::Plugin& plugin, const char* id) {
    for (int32_t i = 0; i < plugin.parameterCount(); ++i)
        if (plugin.params[static_cast<size_t>(i)].id == id) return i;
    throw std::runtime_error(std::string("no parameter ") + id);
}

std::vector<float> programValues(int32_t program) {
    const std::unique_ptr<kvo::Plugin> plugin(kvo::createPlugin());
    return plugin->programs[static_cast<size_t>(program)].values;
}

std::vector<float> withValue(std::vector<float> values, const char* id, float value) {
    const std::unique_ptr<kvo::Plugin> plugin(kvo::createPlugin());
    values[static_cast<size_t>(indexOf(*plugin, id))] = value;
    return values;
}

// The VST 2.4 adapter, resumed, then given every value at once the way a tool's bulk set does,
// then the signal in the given blocks with the changes stored before their block.
std::vector<float> vstRender(double rate, const std::vector<float>& values,
                             const std::vector<float>& signal, const std::vector<uint32_t>& blocks,
                             const std::vector<Change>& changes = {}, double tempo = 120.0) {
    Harness harness;
    harness.tempo = tempo;
    harness.dispatch(vst::effSetSampleRate, 0, 0, nullptr, static_cast<float>(rate));
    harness.dispatch(vst::effSetBlockSize, 0, 1024);
    harness.dispatch(vst::effMainsChanged, 0, 1);
    harness.plugin().setAllPlain(values.data(), static_cast<int32_t>(values.size()));
    std::vector<float> output;
    size_t position = 0;
    const size_t frames = signal.size() / 2;
    for (size_t block = 0; position < frames; ++block) {
        for (const Change& change : changes)
            if (change.run == block)
                harness.plugin().setPlain(indexOf(harness.plugin(), change.id), change.value);
        const size_t n = std::min<size_t>(blocks[block % blocks.size()], frames - position);
        const std::vector<float> part(signal.begin() + 2 * position,
                                      signal.begin() + 2 * (position + n));
        const std::vector<float> out = harness.process(part, {static_cast<int32_t>(n)});
        output.insert(output.end(), out.begin(), out.end());
        position += n;
    }
    return output;
}

std::vector<float> lv2Render(double rate, const std::vector<float>& values,
                             const std::vector<float>& signal, const std::vector<uint32_t>& runs,
                             const std::vector<Change>& changes = {}, HostOptions options = {}) {
    Instance instance(library(), rate, options);
    EXPECT_NE(instance.handle, nullptr);
    if (!instance.handle) return {};
    instance.controls = values;
    instance.activate();
    return instance.process(signal, runs, [&](size_t run) {
        for (const Change& change : changes)
            if (change.run == run) instance.set(change.id, change.value);
    });
}

// Where two renders first differ, or the length when they do not.
size_t firstDifference(const std::vector<float>& a, const std::vector<float>& b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i)
        if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0) return i;
    return a.size() == b.size() ? n : n;
}

void expectSameBits(const std::vector<float>& got, const std::vector<float>& want,
                    const std::string& what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    const size_t at = firstDifference(got, want);
    EXPECT_EQ(at, got.size()) << what << ": first difference at interleaved sample " << at;
}

TEST(Lv2Library, OffersTheStereoAndMonoPluginsAndRefusesRatesNoDeviceRuns) {
    ASSERT_NE(library().descriptor, nullptr);
    EXPECT_STREQ(library().descriptor->URI, "urn:kvo:tavimor");
    ASSERT_NE(library().second, nullptr);
    EXPECT_STREQ(library().second->URI, "urn:kvo:tavimor:mono");
    EXPECT_EQ(library().past, nullptr);
    const struct {
        double rate;
        bool usable;
    } cases[] = {{0.0, false},   {999.0, false}, {std::nan(""), false}, {-44100.0, false},
                 {2.0e7, false}, {1000.0, true}, {44100.0, true},       {192000.0, true}};
    for (const auto& c : cases) {
        Instance instance(library(), c.rate);
        EXPECT_EQ(instance.handle != nullptr, c.usable) << c.rate << " Hz";
    }
}

// The golden renders through the bundle: the ports set to each program before the first run, the
// time port left unconnected, the golden block sequence as runs.
TEST(Lv2Render, EveryFactoryProgramEqualsTheVstRenderAndTheArmReference) {
    const std::map<std::string, uint64_t> hashes =
        tavimor::testing::readGoldenHashes(TAVIMOR_TEST_DATA "/golden_hashes.txt");
    ASSERT_EQ(hashes.size(), 28u);
    const std::vector<uint32_t> runs(tavimor::testing::kGoldenBlocks.begin(),
                                     tavimor::testing::kGoldenBlocks.end());
    for (double rate : tavimor::testing::kGoldenRates) {
        const std::vector<float> signal =
            tavimor::testing::testSignal(rate, tavimor::testing::kGoldenSeconds);
        for (int32_t program = 0; program < 14; ++program) {
            std::ostringstream key;
            key << static_cast<int>(rate) << " " << program;
            const std::vector<float> got = lv2Render(rate, programValues(program), signal, runs);
            expectSameBits(got, tavimor::testing::renderGolden(program, rate), key.str());
#if defined(__arm__) || defined(__aarch64__)
            // Both ARM targets hold the same reference, so they equal each other.
            EXPECT_EQ(tavimor::testing::hashSamples(got), hashes.at(key.str())) << key.str();
#endif
        }
    }
}

// A run longer than the longest block is worked in slices of it; the sound is that of the VST
// blocks the slices make.
TEST(Lv2Render, RunsOfAnyLengthEqualTheBlocksTheyAreSlicedInto) {
    const struct {
        int32_t maxBlock; // 0: the host names none
        std::vector<uint32_t> runs;
        std::vector<uint32_t> blocks;
    } cases[] = {
        {0, {10000}, {4096, 4096, 1808}},
        {1000, {2500}, {1000, 1000, 500}},
        {1000, {1000, 999, 1}, {1000, 999, 1}},
        {0, {1}, {1}},
    };
    const std::vector<float> signal = tavimor::testing::testSignal(48000.0, 0.25);
    const std::vector<float> values = programValues(12);
    for (const auto& c : cases) {
        HostOptions options;
        options.maxBlock = c.maxBlock;
        std::ostringstream what;
        what << "longest block " << c.maxBlock << ", first run " << c.runs[0];
        expectSameBits(lv2Render(48000.0, values, signal, c.runs, {}, options),
                       vstRender(48000.0, values, signal, c.blocks), what.str());
    }
}

TEST(Lv2Ports, AutomationReachesTheSoundAtTheNextRun) {
    const std::vector<float> signal = tavimor::testing::testSignal(44100.0, 0.5);
    const std::vector<float> values = programValues(12);
    const std::vector<Change> changes = {{10, "out", -12.0f}, {10, "chmix", 100.0f}};
    const std::vector<float> moved = lv2Render(44100.0, values, signal, {256}, changes);
    expectSameBits(moved, vstRender(44100.0, values, signal, {256}, changes), "changes at run 10");
    // Nothing of it before that run, something from its first frame on.
    const std::vector<float> still = lv2Render(44100.0, values, signal, {256});
    EXPECT_EQ(firstDifference(moved, still), 2u * 256u * 10u);
}

// From the first run and between runs alike, a value no parameter can hold acts as the nearest it
// can, and a NaN leaves the value as it was.
TEST(Lv2Ports, UnusableValuesActAsTheNearestUsableOne) {
    const struct {
        const char* id;
        float given;
        float meant;
    } cases[] = {
        {"out", std::nanf(""), 0.0f},   {"out", INFINITY, 12.0f}, {"out", -INFINITY, -24.0f},
        {"phmix", 1.0e9f, 100.0f},      {"phrate", 0.0f, 0.05f},  {"chtype", 1.6f, 2.0f},
        {"chtype", 1.4f, 1.0f},         {"chtype", -3.0f, 0.0f},  {"tron", 0.7f, 1.0f},
        {"trshp", std::nanf(""), 0.0f},
    };
    const std::vector<float> signal = tavimor::testing::testSignal(44100.0, 0.3);
    const std::vector<float> values = programValues(12); // out 0 dB, Trem Shape Sine
    for (const auto& c : cases) {
        const std::string what = std::string(c.id) + " = " + std::to_string(c.given);
        expectSameBits(lv2Render(44100.0, withValue(values, c.id, c.given), signal, {512}),
                       lv2Render(44100.0, withValue(values, c.id, c.meant), signal, {512}),
                       what + " from the first run");
        expectSameBits(lv2Render(44100.0, values, signal, {512}, {{5, c.id, c.given}}),
                       lv2Render(44100.0, values, signal, {512}, {{5, c.id, c.meant}}),
                       what + " from run 5");
    }
}

// A host that connects the LFO ports reads every LFO's phase after every run, also after it has
// let them go and connected them again: the same phases as an instance that kept them all along.
TEST(Lv2Ports, ConnectedLfoPortsCarryThePhasesOfEveryRun) {
    const std::vector<float> signal = tavimor::testing::testSignal(44100.0, 0.2);
    Instance kept(library(), 44100.0), again(library(), 44100.0);
    ASSERT_NE(kept.handle, nullptr);
    ASSERT_NE(again.handle, nullptr);
    const uint32_t lfos = kept.layout.count - kept.layout.firstLfo;
    ASSERT_GT(lfos, 0u);
    std::vector<float> keptPhases(lfos, -5.0f), againPhases(lfos, -5.0f);
    auto connect = [lfos](Instance& instance, float* phases) {
        for (uint32_t m = 0; m < lfos; ++m)
            instance.descriptor.connect_port(instance.handle, instance.layout.firstLfo + m,
                                             phases ? phases + m : nullptr);
    };
    for (Instance* instance : {&kept, &again}) {
        for (const char* on : {"phon", "flon", "chon", "vbon", "tron"}) instance->set(on, 1.0f);
        instance->activate();
    }
    connect(kept, keptPhases.data());
    connect(again, againPhases.data());
    size_t moved = 0;
    for (size_t run = 0; run < 12; ++run) {
        if (run == 4) connect(again, nullptr);
        if (run == 8) {
            std::fill(againPhases.begin(), againPhases.end(), -5.0f);
            connect(again, againPhases.data());
        }
        const std::vector<float> part(signal.begin() + 2 * 256 * run,
                                      signal.begin() + 2 * 256 * (run + 1));
        const std::vector<float> before = keptPhases;
        kept.process(part, {256});
        again.process(part, {256});
        for (uint32_t m = 0; m < lfos; ++m) {
            EXPECT_GE(keptPhases[m], 0.0f) << "LFO " << m << ", run " << run;
            EXPECT_LT(keptPhases[m], 1.0f) << "LFO " << m << ", run " << run;
            moved += keptPhases[m] != before[m];
        }
        if (run < 4 || run >= 8) {
            EXPECT_EQ(againPhases, keptPhases) << "run " << run;
        }
    }
    EXPECT_GE(moved, 11u * lfos) << "the phases stood still";
}

// Trem Sync follows the tempo of the time port, an atom:Object or the older atom:Blank, whatever
// the sequence's unit says but beats; without the port, without urid:map or without a position
// in the run, the tempo is 120.
TEST(Lv2Time, SyncedTremoloFollowsTheTimePort) {
    enum class Port { Unconnected, Position, Blank, PastTheRun };
    const uint32_t kGarbage = 0xdeadbeefu; // a unit a host left uninitialised
    const struct {
        const char* what;
        Port port;
        const char* unit; // the sequence's unit URI; null for 0
        uint32_t rawUnit; // or this raw value, when not 0
        bool map;
        double heard;
    } cases[] = {
        {"unconnected", Port::Unconnected, nullptr, 0, true, 120.0},
        {"a position at 90", Port::Position, nullptr, 0, true, 90.0},
        {"a blank position at 90", Port::Blank, nullptr, 0, true, 90.0},
        {"a position at 90 stamped in frames", Port::Position, LV2_ATOM__frameTime, 0, true, 90.0},
        {"a position at 90, the unit left as garbage", Port::Position, nullptr, kGarbage, true,
         90.0},
        {"a position at 90, the unit another URID", Port::Position, LV2_ATOM__Int, 0, true, 90.0},
        {"a position at 90 stamped in beats", Port::Position, LV2_ATOM__beatTime, 0, true, 120.0},
        {"a position at 90 for a host without urid:map", Port::Position, nullptr, 0, false, 120.0},
        {"a position at 90 past the run's end", Port::PastTheRun, nullptr, 0, true, 120.0},
    };
    const std::vector<float> signal = tavimor::testing::testSignal(44100.0, 1.0);
    const std::vector<float> values = withValue(programValues(10), "trsync", 1.0f);
    const uint32_t run = 512;
    for (const auto& c : cases) {
        HostOptions options;
        options.map = c.map;
        Instance instance(library(), 44100.0, options);
        ASSERT_NE(instance.handle, nullptr);
        instance.controls = values;
        instance.connectTime(false);
        instance.activate();
        const uint32_t unit = c.unit != nullptr ? instance.urids.id(c.unit) : c.rawUnit;
        const std::vector<float> got = instance.process(signal, {run}, [&](size_t index) {
            if (c.port == Port::Unconnected) return;
            // The host tells the position once; later runs carry empty sequences.
            instance.sequence.clear(unit);
            if (index == 0)
                instance.sequence.tempo(c.port == Port::PastTheRun ? run : 0, 90.0,
                                        c.port == Port::Blank);
            instance.connectTime(true);
        });
        expectSameBits(got, vstRender(44100.0, values, signal, {run}, {}, c.heard), c.what);
    }
    EXPECT_NE(firstDifference(vstRender(44100.0, values, signal, {run}, {}, 90.0),
                              vstRender(44100.0, values, signal, {run}, {}, 120.0)),
              signal.size())
        << "90 bpm must move the synced tremolo";
}

// A host's tempo means the same in LV2 as in VST 2.4, where the host flags it valid: the number
// reaches the tremolo as it is, and the tremolo's own range decides (outside (1, 999), or a NaN,
// it hears 120). Neither adapter clamps it.
TEST(Lv2Time, AnyHostTempoSoundsAsInVst2) {
    const struct {
        double bpm;
        bool followed; // inside the range the tremolo follows
    } cases[] = {
        {1500.0, false}, {999.0, false}, {0.0, false},  {-5.0, false}, {std::nan(""), false},
        {1e300, false},  {1.0, false},   {998.5, true}, {1.5, true},
    };
    const std::vector<float> signal = tavimor::testing::testSignal(44100.0, 1.0);
    const std::vector<float> values = withValue(programValues(10), "trsync", 1.0f);
    const uint32_t run = 512;
    const std::vector<float> at120 = vstRender(44100.0, values, signal, {run}, {}, 120.0);
    for (const auto& c : cases) {
        std::ostringstream what;
        what << "at " << c.bpm << " bpm";
        Instance instance(library(), 44100.0);
        ASSERT_NE(instance.handle, nullptr);
        instance.controls = values;
        instance.activate();
        const std::vector<float> got = instance.process(signal, {run}, [&](size_t index) {
            instance.sequence.clear();
            if (index == 0) instance.sequence.tempo(0, c.bpm);
            instance.connectTime(true);
        });
        const std::vector<float> vst = vstRender(44100.0, values, signal, {run}, {}, c.bpm);
        expectSameBits(got, vst, what.str() + ": LV2 against VST 2.4");
        if (c.followed) {
            EXPECT_NE(firstDifference(vst, at120), vst.size()) << what.str() << " must be followed";
        } else {
            expectSameBits(vst, at120, what.str() + " in VST 2.4 against 120 bpm");
        }
    }
}

} // namespace
