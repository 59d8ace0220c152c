/*
 * Checks how MIDI event lists and MPE requests travel from the host through the dispatcher to the
 * plug-in. effProcessEvents puts events into the adapter's queue, and the next processed block
 * delivers them to TestEffect, which keeps a copy for the test to read. MPE settings go through
 * effVendorSpecific, where value 1 reads and value 2 writes; a write ends in parameter changes,
 * and these must match the automation calls the host receives. Each test makes its own instance,
 * since queue and parameters keep their state between calls.
 */
#include "host_fixture.h"
#include "support/parameters.h"

#include <gtest/gtest.h>

#include <climits>

using hosttest::EventList;
using hosttest::Instance;
using hosttest::RecordingHost;
using hosttest::StereoBlock;
using hosttest::TestEffect;

namespace {

TEST(HostEvents, MessageSizeFollowsTheStatusByte) {
    // The rows sit on the borders where the size changes, such as 0xBF to 0xC0 and 0xDF to 0xE0.
    // The low four bits do not matter below 0xF0, so 0xC0 and 0xC3 both give 2, while from 0xF0 on
    // each status has its own size. Values under 0x80 are no status bytes and count as 3.
    const std::pair<int, int> rows[] = {
        {0x00, 3}, {0x45, 3}, {0x7F, 3}, {0x80, 3}, {0x93, 3}, {0xBF, 3}, {0xC0, 2},
        {0xC3, 2}, {0xD0, 2}, {0xDF, 2}, {0xE0, 3}, {0xEF, 3}, {0xF0, 1}, {0xF1, 2},
        {0xF2, 3}, {0xF3, 2}, {0xF4, 1}, {0xF7, 1}, {0xF8, 1}, {0xFF, 1},
    };
    for (const auto& [status, size] : rows) {
        // The status stays an int for the message, because a uint8_t would be printed as a
        // character even with std::hex.
        EXPECT_EQ(kvo::midiMessageSize(static_cast<uint8_t>(status)), size) << std::hex << status;
    }
}

// Queues a list and hands back what the next block delivers.
std::vector<kvo::MidiEvent> deliver(Instance<>& instance, EventList& list, int32_t frames = 2048) {
    EXPECT_EQ(instance.dispatch(vst::effProcessEvents, 0, 0, list.get()), 1);
    // The default of 2048 frames is longer than the largest offset queued in these tests, 1029, so
    // offsets lie inside the block.
    StereoBlock block(frames);
    instance.process(block.in, block.out, frames);
    // Returned by value, so the result stays as it is when the instance processes again.
    return instance.plugin().events;
}

TEST(HostEvents, QueueCopiesMidiAndSkipsEverythingElse) {
    Instance<> instance;
    EventList list;
    // An offset before the block is moved to its start: -5 arrives as 0.
    list.midi(-5, 0x93, 60, 127);
    // This entry and the null after it must vanish without ending the list, so the two messages
    // that follow them still arrive.
    list.sysex(1);
    list.null();
    list.midi(2, 0xC3, 9);
    list.midi(3, 0xF8);
    const std::vector<kvo::MidiEvent> events = deliver(instance, list);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].deltaFrames, 0);
    EXPECT_EQ(events[0].status, 0x93);
    EXPECT_EQ(events[0].data1, 60);
    EXPECT_EQ(events[0].data2, 127);
    EXPECT_EQ(events[0].size, 3);
    EXPECT_EQ(events[1].status, 0xC3);
    EXPECT_EQ(events[1].size, 2);
    EXPECT_EQ(events[2].size, 1);
}

TEST(HostEvents, QueueHoldsAtMost1024AndDropsTheNewest) {
    Instance<> instance;
    EventList list;
    // Entries 0 to 1023 fit and 1024 to 1029 are dropped. The offset doubles as a serial number,
    // so a last offset of 1023 proves that the oldest were kept.
    for (int i = 0; i < 1030; ++i) list.midi(i, 0x90, static_cast<uint8_t>(i % 128));
    const std::vector<kvo::MidiEvent> events = deliver(instance, list);
    ASSERT_EQ(events.size(), 1024u);
    EXPECT_EQ(events.back().deltaFrames, 1023);

    // A full queue ignores a second list, which the host is still told was taken.
    EventList more;
    // These 1024 entries bring the queue to its limit, so the list after them finds no room.
    for (int i = 0; i < 1024; ++i) more.midi(0, 0x90);
    instance.dispatch(vst::effProcessEvents, 0, 0, more.get());
    EventList last;
    last.midi(0, 0x80, 99);
    EXPECT_EQ(instance.dispatch(vst::effProcessEvents, 0, 0, last.get()), 1);
    EXPECT_EQ(instance.adapter().inEvents.count, 1024);
}

TEST(HostEvents, ListsBeforeOneBlockAccumulateInArrivalOrder) {
    Instance<> instance;
    EventList first, second;
    // All six events share offset 0, so nothing but arrival order can sort them; data1 carries the
    // expected position.
    for (uint8_t i = 0; i < 3; ++i) first.midi(0, 0x90, i);
    for (uint8_t i = 3; i < 6; ++i) second.midi(0, 0x90, i);
    instance.dispatch(vst::effProcessEvents, 0, 0, first.get());
    // The first list was queued without a block after it, so this one block has to deliver both.
    const std::vector<kvo::MidiEvent> events = deliver(instance, second);
    ASSERT_EQ(events.size(), 6u);
    for (uint8_t i = 0; i < 6; ++i) EXPECT_EQ(events[i].data1, i);
}

TEST(HostEvents, EmptyOrMissingListsQueueNothing) {
    Instance<> instance;
    // The pointer defaults to null here, and the call is still answered with 1.
    EXPECT_EQ(instance.dispatch(vst::effProcessEvents), 1);
    EventList list;
    vst::VstEvents* events = list.get();
    // A negative count is treated like an empty list, not as a large unsigned number.
    events->numEvents = -3;
    EXPECT_EQ(instance.dispatch(vst::effProcessEvents, 0, 0, events), 1);
    EXPECT_EQ(instance.adapter().inEvents.count, 0);
}

// An effect with the four MPE parameters and the first lock switch.
class MpeEffect : public TestEffect {
public:
    MpeEffect() {
        // Hands back the result of addParameter, which the lines below store as the parameter's
        // index.
        auto add = [this](kvo::ParameterKind kind, const char* id, float min, float max,
                          float defaultValue) {
            return addParameter(tavimor::testing::makeParameter(kind, id, min, max, defaultValue));
        };
        // Comes first and so has index 0. It has no part in MPE, which lets the tests see that a
        // request leaves other parameters alone.
        add(kvo::ParameterKind::Float, "gain", 0, 1, 0.5f);
        mpeEnableParam = add(kvo::ParameterKind::Bool, "mpe", 0, 1, 0);
        mpeZoneParam = add(kvo::ParameterKind::Bool, "zone", 0, 1, 0);
        // The defaults, 15 members and a bend range of 48, are what a read must report before
        // anything is set.
        mpeMemberChannelsParam = add(kvo::ParameterKind::Int, "members", 1, 15, 15);
        mpePitchBendRangeParam = add(kvo::ParameterKind::Int, "bend", 0, 96, 48);
        lockParam1 = add(kvo::ParameterKind::Bool, "lock", 0, 1, 0);
    }
};

kvo::vst2::MpeSettings request(int32_t enabled, int32_t zone, int32_t first, int32_t last,
                               int32_t bend) {
    // The braces zero the fields not set below, among them valid and the reserved words.
    kvo::vst2::MpeSettings settings{};
    // 64 is accepted and 63 is refused, as the malformed requests below show.
    settings.size = 64;
    settings.enabled = enabled;
    settings.zone = zone;
    settings.firstMemberChannel = first;
    settings.lastMemberChannel = last;
    settings.pitchBendRange = bend;
    return settings;
}

kvo::vst2::MpeSettings get(Instance<MpeEffect>& instance) {
    kvo::vst2::MpeSettings settings;
    // Fills the record with a pattern first, so a field that the answer leaves unwritten shows up
    // as garbage instead of a plausible zero. The size is then set, because the request is refused
    // without a valid one.
    std::memset(&settings, 0xAB, sizeof(settings));
    settings.size = 64;
    EXPECT_EQ(instance.dispatch(vst::effVendorSpecific, kvo::vst2::kSelectorMpe, 1, &settings), 1);
    return settings;
}

TEST(HostMpe, GetAnswersTheDefaultsOfTheParameters) {
    RecordingHost host;
    Instance<MpeEffect> instance(&RecordingHost::callback);
    // The cast is needed because the dispatcher takes a plain void pointer for all its opcodes.
    EXPECT_EQ(instance.dispatch(vst::effCanDo, 0, 0, const_cast<char*>("MPE")), 1);
    const kvo::vst2::MpeSettings settings = get(instance);
    EXPECT_EQ(settings.size, 64);
    EXPECT_EQ(settings.valid, 1);
    EXPECT_EQ(settings.enabled, 0);
    EXPECT_EQ(settings.zone, 0);
    // Channels count from 0. A lower zone starts at channel 1, so 15 members reach from 1 to 15.
    EXPECT_EQ(settings.firstMemberChannel, 1);
    EXPECT_EQ(settings.lastMemberChannel, 15);
    EXPECT_EQ(settings.pitchBendRange, 48);
    for (int32_t word : settings.reserved) EXPECT_EQ(word, 0);
}

TEST(HostMpe, SetLimitsStoresNotifiesAndFollowsWithTheLock) {
    // After the request come the expected plain parameter values, then the channel range that a
    // read must give back.
    struct Row {
        const char* what;
        kvo::vst2::MpeSettings set;
        float members, bend;
        int32_t first, last;
    };
    // An upper zone ends at channel 14, so the first channel sets the size: 10 gives 14 - 10 + 1 =
    // 5 members. A lower zone starts at 1, so the last channel is the size: 7 gives 7. Sizes are
    // held to 1 to 15 and bend to 0 to 96, so a last channel of 0 becomes 1 member and a bend of
    // 200 becomes 96. INT_MIN and INT_MAX must come out at these limits too, without overflow on
    // the way.
    const Row rows[] = {
        {"upper, range too wide", request(1, 1, 10, 0, 200), 5, 96, 10, 14},
        {"lower", request(1, 0, 1, 7, 24), 7, 24, 1, 7},
        {"lower, none", request(1, 0, 1, 0, -4), 1, 0, 1, 1},
        {"upper, extreme", request(5, 1, INT_MIN, 0, INT_MAX), 15, 96, 0, 14},
        {"lower, extreme", request(1, 0, 0, INT_MAX, 0), 15, 0, 1, 15},
    };
    // A new host and instance per row, so each request starts from the defaults and not from the
    // row before.
    for (const Row& row : rows) {
        RecordingHost host;
        Instance<MpeEffect> instance(&RecordingHost::callback);
        MpeEffect& plugin = instance.plugin();
        // The rows are const while the dispatcher takes a writable pointer, so a copy is passed.
        kvo::vst2::MpeSettings settings = row.set;
        SCOPED_TRACE(row.what);
        ASSERT_EQ(instance.dispatch(vst::effVendorSpecific, kvo::vst2::kSelectorMpe, 2, &settings),
                  1);
        // An enabled value of 5 is stored as 1, like any other row's 1.
        EXPECT_EQ(plugin.getPlain(plugin.mpeEnableParam), 1.0f);
        EXPECT_EQ(plugin.getPlain(plugin.mpeZoneParam), static_cast<float>(row.set.zone));
        EXPECT_EQ(plugin.getPlain(plugin.mpeMemberChannelsParam), row.members);
        EXPECT_EQ(plugin.getPlain(plugin.mpePitchBendRangeParam), row.bend);
        // The lock starts at 0, so the 1 is the work of the request.
        EXPECT_EQ(plugin.getPlain(plugin.lockParam1), 1.0f);
        EXPECT_EQ(plugin.getPlain(0), 0.5f) << "other parameters stay";
        // The range is read back from zone and member count, not from the channels that were sent:
        // the first row sends a last channel of 0 and gets 14.
        const kvo::vst2::MpeSettings back = get(instance);
        EXPECT_EQ(back.zone, row.set.zone);
        EXPECT_EQ(back.firstMemberChannel, row.first);
        EXPECT_EQ(back.lastMemberChannel, row.last);
        EXPECT_EQ(back.pitchBendRange, static_cast<int32_t>(row.bend));
        // Every automate names a parameter that changed, with its stored normalised value.
        for (const hosttest::HostCall& call : host.calls) {
            // The log also holds the version question from creation, which is passed over here.
            if (call.opcode != vst::audioMasterAutomate) continue;
            EXPECT_TRUE(call.withEffect);
            EXPECT_EQ(call.opt, plugin.getNormalized(call.index)) << call.index;
        }
        // A parameter that keeps its value causes neither a change nor an automation call. In the
        // last row zone 0 and 15 members equal the defaults, so neither belongs in the two counts.
        EXPECT_EQ(host.count(vst::audioMasterAutomate), static_cast<int>(plugin.changes.size()));
    }
}

TEST(HostMpe, SetEqualToTheCurrentStateChangesNothing) {
    RecordingHost host;
    Instance<MpeEffect> instance(&RecordingHost::callback);
    // Spells out the default state: off, lower zone, channels 1 to 15, bend 48.
    kvo::vst2::MpeSettings settings = request(0, 0, 1, 15, 48);
    EXPECT_EQ(instance.dispatch(vst::effVendorSpecific, kvo::vst2::kSelectorMpe, 2, &settings), 1);
    EXPECT_TRUE(instance.plugin().changes.empty());
    EXPECT_EQ(host.count(vst::audioMasterAutomate), 0);
}

TEST(HostMpe, MalformedRequestsAnswerZeroAndChangeNothing) {
    RecordingHost host;
    Instance<MpeEffect> instance(&RecordingHost::callback);
    kvo::vst2::MpeSettings small = request(1, 1, 3, 14, 12);
    small.size = 63;
    // The record itself is well formed; the request values 3 and 0 used with it below are what
    // must be refused.
    kvo::vst2::MpeSettings wrongType = request(1, 1, 3, 14, 12);
    EXPECT_EQ(instance.dispatch(vst::effVendorSpecific, kvo::vst2::kSelectorMpe, 2, &small), 0);
    EXPECT_EQ(instance.dispatch(vst::effVendorSpecific, kvo::vst2::kSelectorMpe, 1, &small), 0);
    // request() left valid at 0 and a successful read sets it to 1, so 0 shows that the refused
    // read did not fill the record.
    EXPECT_EQ(small.valid, 0);
    EXPECT_EQ(instance.dispatch(vst::effVendorSpecific, kvo::vst2::kSelectorMpe, 3, &wrongType), 0);
    EXPECT_EQ(instance.dispatch(vst::effVendorSpecific, kvo::vst2::kSelectorMpe, 0, &wrongType), 0);
    EXPECT_EQ(instance.dispatch(vst::effVendorSpecific, kvo::vst2::kSelectorMpe, 2, nullptr), 0);
    EXPECT_TRUE(instance.plugin().changes.empty());
    EXPECT_EQ(host.count(vst::audioMasterAutomate), 0);
}

TEST(HostMpe, SetPlainNotifyIgnoresBadIndicesAndUnchangedValues) {
    RecordingHost host;
    Instance<MpeEffect> instance(&RecordingHost::callback);
    MpeEffect& plugin = instance.plugin();
    // Together with the next line this tests the first index outside the range at either end.
    plugin.setPlainNotify(-1, 1.0f);
    plugin.setPlainNotify(plugin.parameterCount(), 1.0f);
    // 0.5 is the default of gain, so writing it again must stay silent.
    plugin.setPlainNotify(0, 0.5f);
    EXPECT_TRUE(plugin.changes.empty());
    plugin.setPlainNotify(0, 0.25f);
    ASSERT_EQ(host.count(vst::audioMasterAutomate), 1);
    // The automation call is the latest thing the host was sent, so it stands last in the log.
    EXPECT_EQ(host.calls.back().index, 0);
    EXPECT_EQ(host.calls.back().value, 0);
    EXPECT_EQ(host.calls.back().opt, plugin.getNormalized(0));
}

} // namespace
