/*
 * Drives an effect through its host-facing calls and checks what reaches it for each audio block:
 * preparation, events, transport data, buffers, gain, resets and the floating-point mode. Most
 * tests build an Instance around a TestEffect, send settings or events through dispatch, run a
 * StereoBlock through process, and then read what the effect recorded. Settings and events have to
 * be sent before the block that should see them, because the recorded fields describe the calls
 * already made. The last test uses the plugin from kvo::createPlugin instead and calls it from two
 * threads at once.
 */
#include "host_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <thread>

using hosttest::Instance;
using hosttest::RecordingHost;
using hosttest::StereoBlock;
using hosttest::TestEffect;

namespace {

// The event queued at frame 3 has to survive the calls with 0 and -5 frames and arrive with the
// 16-frame block. If an empty call took the queue, a host that sends one between two real blocks
// would lose notes.
TEST(HostBlockLoop, ZeroFramesDoNothingAndKeepTheQueue) {
    Instance<> instance;
    TestEffect& plugin = instance.plugin();
    hosttest::EventList list;
    list.midi(3, 0x90, 60, 100);
    instance.dispatch(vst::effProcessEvents, 0, 0, list.get());
    StereoBlock block(16);
    instance.process(block.in, block.out, 0);
    instance.process(block.in, block.out, -5);
    EXPECT_TRUE(plugin.prepares.empty());
    EXPECT_EQ(plugin.resets, 0);
    EXPECT_EQ(plugin.processes, 0);
    // The outputs of a StereoBlock start at 7, so a 7 here shows that the empty calls did not even
    // clear the buffer.
    EXPECT_EQ(block.outL[0], 7.0f);
    instance.process(block.in, block.out, 16);
    ASSERT_EQ(plugin.events.size(), 1u);
    EXPECT_EQ(plugin.events[0].deltaFrames, 3);
}

TEST(HostBlockLoop, FirstBlockPreparesWithTheStoredOrTheBlockLength) {
    // blockSize is sent only when setBlockSize is true. preparedMax is the length that prepare
    // receives, and blockSizeAfter is the stored length once the block is done; the two differ
    // when the block is longer than the stored length.
    struct Row {
        bool setBlockSize;
        intptr_t blockSize;
        int32_t frames;
        int32_t preparedMax;
        int32_t blockSizeAfter;
    };
    // A positive stored length wins for the preparation, otherwise the block's own length is used.
    // With the default of 128, a 752-frame block prepares with 128 and then leaves 752 stored. A
    // stored -8 with 40 frames prepares with 40, and a stored 512 stays 512 after a 256-frame
    // block.
    const Row rows[] = {
        {false, 0, 64, 128, 128},  // defaults
        {false, 0, 752, 128, 752}, // raised, not re-prepared
        {true, 0, 300, 300, 300},  // a host that says 0
        {true, -8, 40, 40, 40},    {true, 512, 256, 512, 512},
    };
    for (const Row& row : rows) {
        Instance<> instance;
        TestEffect& plugin = instance.plugin();
        if (row.setBlockSize) instance.dispatch(vst::effSetBlockSize, 0, row.blockSize);
        StereoBlock block(row.frames);
        instance.process(block.in, block.out, row.frames);
        SCOPED_TRACE(testing::Message() << "block size " << row.blockSize << ", " << row.frames);
        ASSERT_EQ(plugin.prepares.size(), 1u);
        EXPECT_EQ(plugin.prepares[0].sampleRate, 44100.0);
        EXPECT_EQ(plugin.prepares[0].maxBlockSize, row.preparedMax);
        EXPECT_EQ(plugin.blockSize, row.blockSizeAfter);
        EXPECT_EQ(plugin.resets, 0) << "a first block needs no reset";
        EXPECT_EQ(plugin.lastContext.numFrames, row.frames);
        EXPECT_EQ(plugin.lastContext.numInputs, 2);
        EXPECT_EQ(plugin.lastContext.numOutputs, 2);
        EXPECT_EQ(plugin.lastContext.inputs, block.in);
        EXPECT_EQ(plugin.lastContext.outputs, block.out);
    }
}

TEST(HostBlockLoop, SplitHostBlocksRaiseTheBlockSizeWithoutPreparingAgain) {
    Instance<> instance;
    TestEffect& plugin = instance.plugin();
    instance.dispatch(vst::effSetSampleRate, 0, 0, nullptr, 48000.0f);
    instance.dispatch(vst::effSetBlockSize, 0, 512);
    // Resuming prepares here, with 48000 and 512, so none of the four blocks below has to.
    instance.dispatch(vst::effMainsChanged, 0, 1);
    for (int32_t frames : {752, 272, 1000, 272}) {
        StereoBlock block(frames);
        instance.process(block.in, block.out, frames);
        EXPECT_EQ(plugin.lastContext.numFrames, frames);
        EXPECT_EQ(plugin.lastContext.sampleRate, 48000.0);
    }
    // The stored length only grows: 512 becomes 752 at the first block, stays there for 272,
    // becomes 1000 and stays there for the last 272.
    EXPECT_EQ(plugin.blockSize, 1000);
    ASSERT_EQ(plugin.prepares.size(), 1u);
    // The next preparation gets the longest block seen.
    instance.dispatch(vst::effSetSampleRate, 0, 0, nullptr, 96000.0f);
    // No resume follows the rate change, so this block itself has to notice that the preparation
    // is out of date. It has only 64 frames, which shows that the 1000 below comes from the stored
    // length.
    StereoBlock block(64);
    instance.process(block.in, block.out, 64);
    ASSERT_EQ(plugin.prepares.size(), 2u);
    EXPECT_EQ(plugin.prepares[1].sampleRate, 96000.0);
    EXPECT_EQ(plugin.prepares[1].maxBlockSize, 1000);
    EXPECT_EQ(plugin.processes, 5);
}

// The first data byte, 1 to 7, numbers the events in the order they were queued, so the result
// shows both the order and which event went where.
TEST(HostBlockLoop, EventsArriveSortedStablyInsideTheBlock) {
    Instance<> instance;
    hosttest::EventList list;
    list.midi(40, 0x90, 1);
    list.midi(10, 0x90, 2);
    list.midi(300, 0x90, 3);
    list.midi(10, 0x80, 4);
    list.midi(256, 0x90, 5);
    list.midi(255, 0x90, 6);
    list.midi(0, 0xC0, 7);
    instance.dispatch(vst::effProcessEvents, 0, 0, list.get());
    StereoBlock block(256);
    instance.process(block.in, block.out, 256);
    // Sorting goes by the offset the host sent, and offsets beyond the block end up on its last
    // frame. The events sent at 255, 256 and 300 therefore arrive as 6, 5, 3, all at 255; limiting
    // the offsets before a stable sort would give 3, 5, 6. Events 2 and 4, both at 10, keep their
    // queued order.
    const std::pair<int32_t, uint8_t> expected[] = {{0, 7},   {10, 2},  {10, 4}, {40, 1},
                                                    {255, 6}, {255, 5}, {255, 3}};
    const std::vector<kvo::MidiEvent>& events = instance.plugin().events;
    ASSERT_EQ(events.size(), std::size(expected));
    for (size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i].deltaFrames, expected[i].first) << i;
        EXPECT_EQ(events[i].data1, expected[i].second) << i;
    }
    // The effect reads the adapter's own event array through this pointer, not a copy of it.
    EXPECT_EQ(instance.plugin().lastContext.events, instance.adapter().inEvents.events);

    instance.process(block.in, block.out, 256);
    EXPECT_TRUE(instance.plugin().events.empty()) << "a block consumes its events";
}

// withHost decides whether the instance gets a callback, answers whether that host returns a time
// record, and flags which of its fields are marked valid. All fields from playing onwards are the
// values expected in the effect's transport.
struct TimeRow {
    const char* what;
    bool withHost;
    bool answers;
    int32_t flags;
    bool playing, recording, cycle, tempoValid, ppqValid;
    double tempo, ppq, barStart, cycleStart, cycleEnd, samplePosition;
    int32_t numerator, denominator;
};

// The host fills in the same numbers for each row and only the flags change, so a field without
// its flag has to show the default. In the "playing, ppq only" row the host holds tempo 90 and
// 3/8, yet the effect gets 120 and 4/4. The sample position of 1000 needs no flag.
TEST(HostBlockLoop, TimeInfoTakesOnlyWhatTheHostMarksValid) {
    constexpr int32_t kAll = vst::kVstTransportPlaying | vst::kVstTransportRecording |
                             vst::kVstTransportCycleActive | vst::kVstPpqPosValid |
                             vst::kVstTempoValid | vst::kVstBarsValid | vst::kVstCyclePosValid |
                             vst::kVstTimeSigValid;
    const TimeRow rows[] = {
        {"no host", false, false, 0, false, false, false, false, false, 120, 0, 0, 0, 0, 0, 4, 4},
        {"no answer", true, false, 0, false, false, false, false, false, 120, 0, 0, 0, 0, 0, 4, 4},
        {"playing, ppq only", true, true, vst::kVstTransportPlaying | vst::kVstPpqPosValid, true,
         false, false, false, true, 120, 8.5, 0, 0, 0, 1000, 4, 4},
        {"all", true, true, kAll, true, true, true, true, true, 90, 8.5, 8, 4, 12, 1000, 3, 8},
    };
    for (const TimeRow& row : rows) {
        RecordingHost host;
        host.answerTime = row.answers;
        host.time.samplePos = 1000;
        host.time.sampleRate = 44100;
        host.time.ppqPos = 8.5;
        host.time.tempo = 90;
        host.time.barStartPos = 8;
        host.time.cycleStartPos = 4;
        host.time.cycleEndPos = 12;
        host.time.timeSigNumerator = 3;
        host.time.timeSigDenominator = 8;
        host.time.flags = row.flags;
        // Without a host the callback is null, and the block still has to run with the default
        // transport.
        Instance<> instance(row.withHost ? &RecordingHost::callback : nullptr);
        StereoBlock block(32);
        instance.process(block.in, block.out, 32);
        const kvo::ProcessContext& c = instance.plugin().lastContext;
        SCOPED_TRACE(row.what);
        EXPECT_EQ(c.transport.hasTimeInfo, row.answers);
        EXPECT_EQ(c.transport.isPlaying, row.playing);
        EXPECT_EQ(c.transport.isRecording, row.recording);
        EXPECT_EQ(c.transport.isCycleActive, row.cycle);
        EXPECT_EQ(c.transport.tempoValid, row.tempoValid);
        EXPECT_EQ(c.transport.ppqValid, row.ppqValid);
        EXPECT_EQ(c.transport.tempo, row.tempo);
        EXPECT_EQ(c.transport.ppqPosition, row.ppq);
        EXPECT_EQ(c.transport.barStartPosition, row.barStart);
        EXPECT_EQ(c.transport.cycleStart, row.cycleStart);
        EXPECT_EQ(c.transport.cycleEnd, row.cycleEnd);
        EXPECT_EQ(c.transport.samplePosition, row.samplePosition);
        EXPECT_EQ(c.transport.timeSigNumerator, row.numerator);
        EXPECT_EQ(c.transport.timeSigDenominator, row.denominator);
        if (row.withHost) {
            ASSERT_EQ(host.count(vst::audioMasterGetTime), 1);
            // The time request is expected to be the last call the host received, which is why it
            // is taken from the back. A new host call later in the block would break this lookup.
            const hosttest::HostCall& call = host.calls.back();
            EXPECT_TRUE(call.withEffect);
            EXPECT_EQ(call.index, 0);
            EXPECT_EQ(call.value, 15872);
        }
    }
}

// The values are captured inside the callback, because the point is what the effect finds in its
// outputs before it writes anything.
TEST(HostBlockLoop, ClearsSeparateOutputsButKeepsInPlaceInput) {
    Instance<> instance;
    TestEffect& plugin = instance.plugin();
    float seen[2] = {};
    plugin.onProcess = [&](const kvo::ProcessContext& c) {
        seen[0] = c.outputs[0][5];
        seen[1] = c.outputs[1][5];
    };
    StereoBlock separate(16);
    instance.process(separate.in, separate.out, 16);
    EXPECT_EQ(seen[0], 0.0f);
    EXPECT_EQ(seen[1], 0.0f);

    // Left in place, right separate.
    StereoBlock shared(16);
    // The left output is also the left input, so clearing it would wipe the 0.25 the effect still
    // has to read. The choice is made for each channel: the right output is a separate buffer and
    // is cleared in the same call.
    float* outputs[2] = {shared.inL.data(), shared.outR.data()};
    instance.process(shared.in, outputs, 16);
    EXPECT_EQ(seen[0], 0.25f);
    EXPECT_EQ(seen[1], 0.0f);
}

// Bit patterns a multiplication by 1 would still change: a signalling NaN gets quieted, a
// denormal is flushed while the block runs.
constexpr uint32_t kSignallingNan = 0x7F800001u;
constexpr uint32_t kDenormal = 0x00000001u;

// Compares by bits because a NaN is unequal even to itself, so a float comparison could not show
// that it came through unchanged. The memcpy reads the bits without breaking the aliasing rules.
uint32_t bitsOf(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

TEST(HostBlockLoop, UnitGainLeavesTheOutputUntouched) {
    Instance<> instance;
    instance.plugin().onProcess = [](const kvo::ProcessContext& c) {
        // The patterns are copied as bytes, so no float operation in the test can alter them
        // before the adapter sees them.
        std::memcpy(&c.outputs[0][0], &kSignallingNan, sizeof(float));
        std::memcpy(&c.outputs[1][0], &kDenormal, sizeof(float));
        c.outputs[0][1] = 0.5f;
    };
    StereoBlock block(4);
    instance.process(block.in, block.out, 4);
    EXPECT_EQ(bitsOf(block.outL[0]), kSignallingNan);
    EXPECT_EQ(bitsOf(block.outR[0]), kDenormal);
    EXPECT_EQ(block.outL[1], 0.5f);
}

TEST(HostBlockLoop, OtherGainsScaleEveryOutputOnce) {
    Instance<> instance;
    instance.plugin().gain = 1.5488200187683105f;
    instance.plugin().onProcess = [](const kvo::ProcessContext& c) {
        for (int32_t ch = 0; ch < c.numOutputs; ++ch) {
            for (int32_t i = 0; i < c.numFrames; ++i) {
                // Adding instead of assigning makes the result depend on the outputs having been
                // cleared first.
                if (c.outputs[ch]) c.outputs[ch][i] += 0.5f;
            }
        }
    };
    StereoBlock block(8);
    instance.process(block.in, block.out, 8);
    for (float sample : block.outL) EXPECT_EQ(sample, 0.5f * 1.5488200187683105f);
    for (float sample : block.outR) EXPECT_EQ(sample, 0.5f * 1.5488200187683105f);

    // A mono host may hand one buffer as both outputs: the effect writes it twice (0 + 0.5 +
    // 0.5), the gain must still be applied once.
    std::vector<float> mono(8, 3.0f);
    float* outputs[2] = {mono.data(), mono.data()};
    instance.process(block.in, outputs, 8);
    // The buffer goes from 3 to 0 when cleared, to 1 after both channels add their 0.5, and to
    // about 1.549 after the gain. Scaling once per channel would give about 2.399.
    for (float sample : mono) EXPECT_EQ(sample, 1.0f * 1.5488200187683105f);
}

// Each call leaves out another part of the buffers. The callback checks both the array and its
// channels, so the same one serves all four calls. Where an output exists, it goes from 0 to 1
// and, with a gain of 2, ends at 2.
TEST(HostBlockLoop, SurvivesMissingArraysAndChannels) {
    Instance<> instance;
    TestEffect& plugin = instance.plugin();
    plugin.gain = 2.0f;
    plugin.onProcess = [](const kvo::ProcessContext& c) {
        if (!c.outputs) return;
        for (int32_t ch = 0; ch < c.numOutputs; ++ch) {
            if (!c.outputs[ch]) continue;
            for (int32_t i = 0; i < c.numFrames; ++i) c.outputs[ch][i] += 1.0f;
        }
    };
    StereoBlock block(8);
    float* noLeftOutput[2] = {nullptr, block.outR.data()};
    float* noInputs[2] = {nullptr, nullptr};

    instance.process(nullptr, block.out, 8);
    EXPECT_EQ(block.outL[7], 2.0f) << "cleared, processed and scaled without an input array";
    instance.process(noInputs, block.out, 8);
    // The right output still held 2 from the call before; without clearing it would now be (2 + 1)
    // * 2 = 6.
    EXPECT_EQ(block.outR[0], 2.0f);
    instance.process(block.in, noLeftOutput, 8);
    EXPECT_EQ(block.outR[3], 2.0f);
    // With no buffers at all the effect is still called, so the count below reaches 4.
    instance.process(nullptr, nullptr, 8);
    EXPECT_EQ(plugin.processes, 4);
}

TEST(HostBlockLoop, PendingResetGivesExactlyOneReset) {
    Instance<> instance;
    TestEffect& plugin = instance.plugin();
    StereoBlock block(16);
    instance.process(block.in, block.out, 16);
    // Raised in the middle of a block, as a program change from the main thread would.
    plugin.onProcess = [&](const kvo::ProcessContext&) {
        // The effect counts a block before it runs this callback, so 2 means the block now in
        // progress.
        if (plugin.processes == 2) plugin.raisePendingReset();
    };
    instance.process(block.in, block.out, 16);
    // The request came after the start of block 2, so it waits. Block 3 serves it and clears the
    // flag, and block 4 finds nothing left to do.
    EXPECT_EQ(plugin.resets, 0);
    instance.process(block.in, block.out, 16);
    instance.process(block.in, block.out, 16);
    EXPECT_EQ(plugin.resets, 1);
    EXPECT_FALSE(plugin.pendingReset.load());
}

TEST(HostBlockLoop, FlushToZeroHoldsDuringTheBlockAndIsRestoredAfter) {
    const kvo::FloatControlState before = kvo::readFloatControl();
    Instance<> instance;
    TestEffect& plugin = instance.plugin();
    StereoBlock block(16);
    instance.process(block.in, block.out, 16);
    // Read first: the arithmetic below raises sticky status flags of its own.
    EXPECT_EQ(kvo::readFloatControl(), before);
    if (kvo::kFlushToZeroBits != 0) {
        EXPECT_TRUE(plugin.flushToZeroSet);
        EXPECT_TRUE(plugin.flushedDenormal);
    }
    // volatile keeps the compiler from working out the product in advance, so the multiplication
    // runs in the thread's current mode. Half of the smallest normal float is a denormal, which
    // would come out as 0 if flushing were still on.
    volatile float smallestNormal = 1.17549435e-38f;
    EXPECT_NE(smallestNormal * 0.5f, 0.0f) << "the host's mode is back";

    // An exception leaving process must neither reach the host nor keep the mode.
    plugin.onProcess = [](const kvo::ProcessContext&) { throw std::runtime_error("process"); };
    // The state is read again instead of reusing the first reading, since the multiplication above
    // may have set status flags.
    const kvo::FloatControlState beforeThrow = kvo::readFloatControl();
    instance.process(block.in, block.out, 16);
    EXPECT_EQ(kvo::readFloatControl(), beforeThrow);
    EXPECT_EQ(plugin.processes, 2);
}

// Declares outgoing MIDI in its constructor and pushes two events in each block. The base process
// runs first, so recording and onProcess work as in TestEffect.
class SendingEffect : public TestEffect {
public:
    SendingEffect() { sendsMidi = true; }
    void process(const kvo::ProcessContext& context) override {
        TestEffect::process(context);
        context.outEvents->push({5, 0x91, 64, 90, 3});
        context.outEvents->push({9, 0xC2, 7, 0, 2});
    }
};

// Events travel from the effect's outEvents queue into host records. Both go out in a single call
// after the block, and the queue is then emptied so that the next block does not send them again.
TEST(HostBlockLoop, SendsQueuedOutgoingEventsAfterTheBlock) {
    RecordingHost host;
    Instance<SendingEffect> instance(&RecordingHost::callback);
    StereoBlock block(16);
    instance.process(block.in, block.out, 16);
    ASSERT_EQ(host.count(vst::audioMasterProcessEvents), 1);
    ASSERT_EQ(host.sent.size(), 2u);
    const vst::VstMidiEvent& first = host.sent[0];
    EXPECT_EQ(first.type, vst::kVstMidiType);
    EXPECT_EQ(first.byteSize, 32);
    EXPECT_EQ(first.deltaFrames, 5);
    // midiData holds plain chars, which may be signed; 0x91 would then read as -111 without the
    // cast.
    EXPECT_EQ(static_cast<uint8_t>(first.midiData[0]), 0x91);
    EXPECT_EQ(first.midiData[1], 64);
    EXPECT_EQ(first.midiData[2], 90);
    EXPECT_EQ(first.midiData[3], 0);
    EXPECT_EQ(host.sent[1].deltaFrames, 9);
    EXPECT_EQ(instance.adapter().outEvents.count, 0);

    // Without the declaration nothing is sent.
    instance.plugin().sendsMidi = false;
    // The effect still pushes its two events here, but the changed declaration already applies to
    // this block, so the host's count stays at 1.
    instance.process(block.in, block.out, 16);
    EXPECT_EQ(host.count(vst::audioMasterProcessEvents), 1);
}

// The real effect with program changes, chunk loads and wild parameter values from the main
// thread while the audio thread processes all the time, also with the transport stopped.
intptr_t stoppedHost(vst::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
    // The host hands out the address of this record, so it has to outlive the call. Being static,
    // it is set up once even if both threads ask at the same time. Only the tempo is marked valid
    // and no playing flag is set, which makes the transport stopped.
    static vst::VstTimeInfo time = [] {
        vst::VstTimeInfo t{};
        t.tempo = 133.0;
        t.flags = vst::kVstTempoValid;
        return t;
    }();
    if (opcode == vst::audioMasterVersion) return 2400;
    if (opcode == vst::audioMasterGetTime) return reinterpret_cast<intptr_t>(&time);
    return 0;
}

TEST(HostBlockLoop, MainThreadChangesWhileTheAudioThreadRuns) {
    vst::AEffect* effect = kvo::vst2::createEffect(&stoppedHost, &kvo::createPlugin);
    ASSERT_NE(effect, nullptr);
    effect->dispatcher(effect, vst::effSetSampleRate, 0, 0, nullptr, 48000.0f);
    effect->dispatcher(effect, vst::effSetBlockSize, 0, 512, nullptr, 0.0f);
    effect->dispatcher(effect, vst::effMainsChanged, 0, 1, nullptr, 0.0f);
    effect->dispatcher(effect, vst::effMainsChanged, 0, 1, nullptr, 0.0f);

    std::atomic<bool> stop{false};
    std::atomic<bool> finite{true};
    std::atomic<int> blocks{0};
    // No ASSERT may stand between here and the join: it would return early and destroy a thread
    // that can still be joined, which ends the whole program.
    std::thread audio([&] {
        std::vector<float> inL(752), inR(752), outL(752), outR(752);
        float* in[2] = {inL.data(), inR.data()};
        float* out[2] = {outL.data(), outR.data()};
        uint32_t noise = 12345;
        while (!stop.load()) {
            // 752 frames is more than the 512 announced above, so blocks longer than the announced
            // size are part of the run. The buffers are sized for the longer one.
            for (int32_t frames : {752, 272}) {
                for (int32_t i = 0; i < frames; ++i) {
                    noise = noise * 1664525u + 1013904223u;
                    // The shift leaves 24 bits, which a float holds exactly. Dividing by 2^24
                    // gives 0 up to just below 1, so the noise lies between -0.5 and 0.5.
                    inL[i] = static_cast<float>(noise >> 8) / 16777216.0f - 0.5f;
                    inR[i] = -inL[i];
                }
                effect->processReplacing(effect, in, out, frames);
                for (int32_t i = 0; i < frames; ++i) {
                    if (!std::isfinite(outL[i]) || !std::isfinite(outR[i])) finite = false;
                }
                ++blocks;
            }
        }
    });
    // Runs at least 200 rounds and goes on until 50 blocks are done, so a slowly starting audio
    // thread still overlaps with the changes.
    for (int round = 0; round < 200 || blocks.load() < 50; ++round) {
        // The remainder also reaches numPrograms itself, one past the last program, so an invalid
        // index is sent regularly.
        effect->dispatcher(effect, vst::effSetProgram, 0, round % (effect->numPrograms + 1),
                           nullptr, 0.0f);
        void* data = nullptr;
        const intptr_t size = effect->dispatcher(effect, vst::effGetChunk, 0, 0, &data, 0.0f);
        // The pointer leads into a buffer the effect owns, so the bytes are copied before they are
        // handed back to it.
        const std::vector<uint8_t> chunk(static_cast<uint8_t*>(data),
                                         static_cast<uint8_t*>(data) + size);
        effect->dispatcher(effect, vst::effSetChunk, 0, size, const_cast<uint8_t*>(chunk.data()),
                           0.0f);
        for (int32_t index = -1; index <= effect->numParams; ++index) {
            // The indices run from one below the first parameter to one past the last. The values
            // step through -0.6, -0.2, 0.2, 0.6, 1.0, 1.4 and 1.8, so they leave the range 0 to 1
            // on both sides.
            effect->setParameter(effect, index, static_cast<float>(round % 7) * 0.4f - 0.6f);
            (void)effect->getParameter(effect, index);
        }
    }
    stop = true;
    // The audio thread has to be finished before effClose, because it calls into the effect until
    // it sees the stop flag.
    audio.join();
    EXPECT_TRUE(finite.load());
    effect->dispatcher(effect, vst::effClose, 0, 0, nullptr, 0.0f);
}

} // namespace
