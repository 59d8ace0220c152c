/*
 * Checks programs, the named lists of plain values that a plug-in can switch between. addProgram
 * builds such a list from the parameter defaults and the given pairs, and applyProgram writes it
 * to the parameters, calls the plug-in's hook, asks for a reset and informs the host through the
 * notifier. HostRecorder stands in for the host where the calls matter, and a temporary adapter is
 * used where the names are read by opcode. Bad indices, lists that are too short, locked
 * parameters and a plug-in without programs are covered as well.
 */
#include "test_plugin.h"

#include "host/vst2/adapter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace kvo::testing {
namespace {

// Float 0..100 (default 10), Int 0..10 (default 5), Choice I/II/I+II (default 0), and programs
// "A" and "B" that differ in the first and third parameter only.
struct Programs : ::testing::Test {
    // The parameters come before the programs because a program's list starts from their defaults.
    // "B" holds 150, which is out of range, and 1.4, which lies between two labels, so applying it
    // shows both clamping and rounding.
    Programs() {
        plugin.addParameter(floatParameter("mix", 0, 100, 10));
        plugin.addParameter(intParameter("steps", 0, 10, 5));
        plugin.addParameter(makeChoiceParameter("mode", "Mode", {"I", "II", "I+II"}, 0));
        plugin.addProgram("A", {{0, 20.0f}});
        plugin.addProgram("B", {{0, 150.0f}, {2, 1.4f}});
    }
    TestPlugin plugin;
};

TEST_F(Programs, StartFromDefaultsAndLaterPairsWin) {
    TestPlugin p;
    // The defaults are compared exactly below. That works because 0.1f doubled or quadrupled is
    // exact in float, and index 3, where it is not a doubling, is overwritten.
    for (int i = 0; i < 5; ++i) p.addParameter(floatParameter("x", 0, 1, 0.1f * i));
    p.addProgram("P", {{3, 0.5f}, {3, 0.8f}});
    ASSERT_EQ(p.programCount(), 1);
    EXPECT_EQ(p.programs[0].name, "P");
    EXPECT_EQ(p.programs[0].values, (std::vector<float>{0.0f, 0.1f, 0.2f, 0.8f, 0.4f}));
    ASSERT_EQ(plugin.programs[1].values.size(), 3u);
    // "B" has no pair for index 1, so its list holds the default.
    EXPECT_EQ(plugin.programs[1].values[1], 5.0f);
}

// Program 0 is current from the start, but its value of 20 is not loaded: the first parameter
// still stands at its default of 10.
TEST_F(Programs, RegistrationAppliesNothing) {
    EXPECT_EQ(plugin.currentProgram, 0);
    EXPECT_EQ(plugin.getPlain(0), 10.0f);
    EXPECT_TRUE(plugin.changes.empty());
}

TEST_F(Programs, ApplyStoresClampedValuesAndTellsTheHostOnlyAboutChanges) {
    HostRecorder host(plugin);
    plugin.applyProgram(1);

    EXPECT_EQ(plugin.currentProgram, 1);
    EXPECT_EQ(plugin.getNormalized(0), 1.0f); // 150 on 0..100
    EXPECT_EQ(plugin.getPlain(1), 5.0f);
    EXPECT_EQ(plugin.getNormalized(2), 0.7f); // 1.4 is stored unrounded
    EXPECT_EQ(plugin.getPlain(2), 1.0f);
    EXPECT_TRUE(plugin.pendingReset.load());

    // Every applied parameter reaches the hook, changed or not.
    ASSERT_EQ(plugin.changes.size(), 3u);
    EXPECT_EQ(plugin.changes[0], std::make_pair(0, 100.0f));
    EXPECT_EQ(plugin.changes[1], std::make_pair(1, 5.0f));
    EXPECT_EQ(plugin.changes[2], std::make_pair(2, 1.0f));

    // Both programs leave "steps" at 5, so the host hears of indices 0 and 2 alone, in order, and
    // then of one display update for the whole program.
    const auto& calls = host.calls;
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].kind, HostRecorder::Automated);
    EXPECT_EQ(calls[0].index, 0);
    EXPECT_EQ(calls[0].normalized, 1.0f);
    EXPECT_EQ(calls[1].kind, HostRecorder::Automated);
    EXPECT_EQ(calls[1].index, 2);
    EXPECT_EQ(calls[1].normalized, 0.7f);
    EXPECT_EQ(calls[2].kind, HostRecorder::DisplayChanged);
}

// The host may process from inside the display update; the reset must already be asked for.
TEST_F(Programs, ResetIsRaisedBeforeTheDisplayUpdate) {
    struct Watcher final : HostNotifier {
        Plugin* target = nullptr;
        bool raisedAtUpdate = false;
        void parameterAutomated(int32_t, float) noexcept override {}
        // Samples the flag at the moment of the call, as looking after applyProgram would not show
        // which came first.
        void displayChanged() noexcept override { raisedAtUpdate = target->pendingReset.load(); }
    } watcher;
    watcher.target = &plugin;
    plugin.notifier = &watcher;
    plugin.applyProgram(0);
    // The watcher is a local and the plug-in belongs to the fixture, so the pointer is cleared
    // before it can dangle.
    plugin.notifier = nullptr;
    EXPECT_TRUE(watcher.raisedAtUpdate);
}

TEST_F(Programs, ReapplyingCallsEveryHookButAutomatesNothing) {
    plugin.applyProgram(0);
    // Attached after the first apply, so that nothing but the second one is recorded.
    HostRecorder host(plugin);
    plugin.changes.clear();
    plugin.applyProgram(0);
    EXPECT_EQ(plugin.changes.size(), 3u);
    ASSERT_EQ(host.calls.size(), 1u);
    EXPECT_EQ(host.calls[0].kind, HostRecorder::DisplayChanged);
}

TEST_F(Programs, InvalidIndicesChangeNothingAndCallNothing) {
    // Starting from program 1 makes an unwanted fall back to program 0 visible.
    plugin.applyProgram(1);
    HostRecorder host(plugin);
    plugin.changes.clear();
    // The apply above raised the flag, so it is lowered to show whether a bad index raises it
    // again.
    plugin.pendingReset.store(false);
    const float before[] = {plugin.getNormalized(0), plugin.getNormalized(1),
                            plugin.getNormalized(2)};
    for (int32_t index : {-1, 2, 1000}) {
        plugin.applyProgram(index);
        EXPECT_EQ(plugin.currentProgram, 1) << index;
    }
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(plugin.getNormalized(i), before[i]);
    EXPECT_TRUE(plugin.changes.empty());
    EXPECT_TRUE(host.calls.empty());
    EXPECT_FALSE(plugin.pendingReset.load());
}

TEST_F(Programs, AnUnlinkedAdapterCallsNoHost) {
    // A callback but no effect record: the host may not be called.
    static int hostCalls;
    // A static keeps its value when the test is run again in the same process, so it starts from
    // zero here.
    hostCalls = 0;
    vst2::Adapter adapter(plugin);
    // A lambda without captures can serve as the callback and still count, because hostCalls is
    // static.
    adapter.hostCallback = [](vst::AEffect*, int32_t, int32_t, intptr_t, void*, float) -> intptr_t {
        ++hostCalls;
        return 0;
    };
    plugin.applyProgram(1);
    EXPECT_EQ(hostCalls, 0);
    // The program is applied in full even though nobody could be told about it.
    EXPECT_EQ(plugin.getPlain(0), 100.0f);
}

TEST_F(Programs, AShortValueListLeavesTheRestAlone) {
    // With one value left, indices 1 and 2 have nothing to take. They are neither reset to their
    // defaults nor reported to the hook.
    plugin.programs[1].values.resize(1);
    plugin.setNormalized(2, 1.0f);
    plugin.changes.clear();
    plugin.applyProgram(1);
    EXPECT_EQ(plugin.changes.size(), 1u);
    EXPECT_EQ(plugin.getNormalized(2), 1.0f);
}

TEST(ProgramLocks, ApplyOnlyWithMpeSupport) {
    TestPlugin plugin;
    plugin.addParameter(floatParameter("a", 0, 1, 0));
    plugin.addParameter(floatParameter("b", 0, 1, 0));
    const int32_t lock = plugin.addParameter(boolParameter("lock", 1));
    const int32_t mpe = plugin.addParameter(boolParameter("mpe", 0));
    plugin.lockParam1 = lock;
    // A parameter beyond the end of this list belongs to no group and is never locked here.
    plugin.lockGroups = {1}; // only "a" is in group 1; "b" has no byte
    plugin.addProgram("P", {{0, 0.5f}, {1, 0.5f}});

    plugin.applyProgram(0); // mpeEnableParam is -1: the locks mean nothing
    EXPECT_EQ(plugin.getNormalized(0), 0.5f);

    // Both values are moved away from the program's 0.5, so it shows which of them the next apply
    // writes.
    plugin.setNormalized(0, 0.0f);
    plugin.setNormalized(1, 0.0f);
    // What counts is that an index is set: the "mpe" switch itself stays at 0 in this test, and
    // the lock holds all the same.
    plugin.mpeEnableParam = mpe;
    plugin.applyProgram(0);
    EXPECT_EQ(plugin.getNormalized(0), 0.0f);
    EXPECT_EQ(plugin.getNormalized(1), 0.5f);

    plugin.setNormalized(lock, 0.0f); // switch off: applies again
    plugin.applyProgram(0);
    EXPECT_EQ(plugin.getNormalized(0), 0.5f);
}

// The names as a VST 2.4 host reads them, through an adapter around the plug-in.
intptr_t askName(Plugin& plugin, int32_t opcode, int32_t index, char* buffer) {
    // The tests may have a HostRecorder attached, and an adapter around the same plug-in can take
    // its place. The inner block ends the adapter's life before the notifier is put back, so the
    // recorder is in place again afterwards.
    HostNotifier* const kept = plugin.notifier;
    intptr_t answer;
    {
        vst2::Adapter adapter(plugin);
        answer = adapter.dispatch(opcode, index, 0, buffer, 0.0f);
    }
    plugin.notifier = kept;
    return answer;
}

std::string programName(Plugin& plugin) {
    char buffer[40];
    std::memset(buffer, '#', sizeof buffer);
    askName(plugin, vst::effGetProgramName, 0, buffer);
    return buffer;
}

std::string indexedName(Plugin& plugin, int32_t index, bool* answered) {
    char buffer[40];
    std::memset(buffer, '#', sizeof buffer);
    // A refused index writes nothing, so the buffer needs a zero of its own to be read as a
    // string. Untouched, it reads as 39 '#' characters, which the tests compare with.
    buffer[39] = '\0';
    *answered = askName(plugin, vst::effGetProgramNameIndexed, index, buffer) == 1;
    return buffer;
}

TEST_F(Programs, NamesAreCutAfter24Bytes) {
    plugin.addProgram("abcdefghijklmnopqrstuvwxyz0123", {});
    plugin.applyProgram(2);
    EXPECT_EQ(programName(plugin), "abcdefghijklmnopqrstuvwx");
    bool answered = false;
    EXPECT_EQ(indexedName(plugin, 2, &answered), "abcdefghijklmnopqrstuvwx");
    EXPECT_TRUE(answered);
    EXPECT_EQ(indexedName(plugin, 1, &answered), "B");
    EXPECT_TRUE(answered);
    // The answer depends on the index and not on the buffer: without one, a valid index is still
    // answered with 1.
    EXPECT_EQ(askName(plugin, vst::effGetProgramNameIndexed, 0, nullptr), 1);
    EXPECT_EQ(indexedName(plugin, 3, &answered), std::string(39, '#'));
    EXPECT_FALSE(answered);
    EXPECT_EQ(indexedName(plugin, -1, &answered), std::string(39, '#'));
    EXPECT_FALSE(answered);

    // Set directly because applyProgram refuses such an index.
    plugin.currentProgram = 7; // not a program: empty text
    EXPECT_EQ(programName(plugin), "");
    askName(plugin, vst::effGetProgramName, 0, nullptr);
}

// An empty list is presented as one program at index 0, and index 1 is refused. The name is all
// there is to it: applying it calls no hook, tells the host nothing and asks for no reset.
TEST(NoPrograms, TheHostSeesOneCalledDefault) {
    TestPlugin plugin;
    plugin.addParameter(floatParameter("a", 0, 1, 0.25f));
    HostRecorder host(plugin);
    EXPECT_EQ(programName(plugin), "Default");
    bool answered = false;
    EXPECT_EQ(indexedName(plugin, 0, &answered), "Default");
    EXPECT_TRUE(answered);
    EXPECT_EQ(indexedName(plugin, 1, &answered), std::string(39, '#'));
    EXPECT_FALSE(answered);
    plugin.applyProgram(0);
    EXPECT_EQ(plugin.getNormalized(0), 0.25f);
    EXPECT_TRUE(plugin.changes.empty());
    EXPECT_TRUE(host.calls.empty());
    EXPECT_FALSE(plugin.pendingReset.load());
}

} // namespace
} // namespace kvo::testing
