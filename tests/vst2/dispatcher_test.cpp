/*
 * Checks the answers an effect gives to a host's dispatcher calls, including calls with null
 * pointers, bad indices and opcodes it does not know. Each test creates an Instance, often changes
 * the declarations of the TestEffect behind it, and compares the returned number and any buffer
 * written. Buffers are filled with a known pattern beforehand, so that a write too many, or one
 * that should not have happened, shows up. Later tests follow the state that calls leave behind:
 * preparation, resets, queued events and the saved chunk.
 */
#include "host_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using hosttest::Instance;
using hosttest::TestEffect;

namespace {

TEST(HostDispatcher, RecordWithoutObjectAnswersZeroEverywhere) {
    Instance<> instance;
    // A copy of a live record with the object gone: every entry point must leave it alone
    // (effClose included: freeing this stack copy would crash).
    vst::AEffect orphan = *instance.effect;
    // The entry points find the adapter through this field, so with null they have nothing to work
    // on and must answer 0 without touching the buffers. The instance keeps its own record and
    // still cleans up normally.
    orphan.object = nullptr;
    char text[80] = "untouched";
    for (int32_t opcode : {vst::effClose, vst::effGetVstVersion, vst::effGetTailSize,
                           vst::effGetEffectName, vst::effCanDo, vst::effMainsChanged}) {
        EXPECT_EQ(orphan.dispatcher(&orphan, opcode, 0, 1, text, 0.0f), 0) << opcode;
    }
    EXPECT_STREQ(text, "untouched");
    orphan.setParameter(&orphan, 0, 0.5f);
    EXPECT_EQ(orphan.getParameter(&orphan, 0), 0.0f);
    hosttest::StereoBlock block(16);
    orphan.processReplacing(&orphan, block.in, block.out, 16);
    EXPECT_EQ(block.outL[0], 7.0f);
    EXPECT_EQ(instance.plugin().processes, 0);
    // A null record is the step before that: it has to be caught before its object field is read.
    EXPECT_EQ(orphan.dispatcher(nullptr, vst::effGetVstVersion, 0, 0, nullptr, 0.0f), 0);
}

struct Answer {
    const char* what;
    int32_t opcode;
    intptr_t value;
    intptr_t expected;
};

TEST(HostDispatcher, AnswersPlainQueries) {
    // Requests that are refused and opcodes that are unknown, 9999 and -3 among them, answer 0
    // alike. The rows share one instance, so no query may change what a later one answers.
    const Answer answers[] = {
        {"vst version", vst::effGetVstVersion, 0, 2400},
        {"category", vst::effGetPlugCategory, 0, vst::kPlugCategEffect},
        {"tail unscaled", vst::effGetTailSize, 0, 1234},
        {"vendor version", vst::effGetVendorVersion, 0, 7},
        {"program", vst::effGetProgram, 0, 0},
        {"32-bit precision", vst::effSetProcessPrecision, vst::kVstProcessPrecision32, 1},
        {"64-bit precision", vst::effSetProcessPrecision, vst::kVstProcessPrecision64, 0},
        {"midi in", vst::effGetNumMidiInputChannels, 0, 0},
        {"midi out", vst::effGetNumMidiOutputChannels, 0, 0},
        {"open", vst::effOpen, 0, 0},
        {"editor rect", vst::effEditGetRect, 0, 0},
        {"identify", vst::effIdentify, 0, 0},
        {"start", vst::effStartProcess, 0, 0},
        {"program name set", vst::effSetProgramName, 0, 0},
        {"unknown opcode", 9999, 0, 0},
        {"negative opcode", -3, 0, 0},
    };
    Instance<> instance;
    // The rate differs from the default to show that the tail of 1234 is returned as declared and
    // not converted with the sample rate.
    instance.dispatch(vst::effSetSampleRate, 0, 0, nullptr, 96000.0f);
    for (const Answer& a : answers) {
        EXPECT_EQ(instance.dispatch(a.opcode, 0, a.value), a.expected) << a.what;
    }
}

// The three flags are set on the effect and the rest are the expected answers. In the can-do
// columns 1 is yes and -1 is a definite no, unlike the 0 given for unknown texts.
struct MidiDeclaration {
    bool isInstrument, receivesMidi, sendsMidi;
    intptr_t category, midiIn, midiOut, receiveCanDo, sendCanDo;
};

// An instrument counts as receiving MIDI even if receivesMidi is false: the second row expects 16
// input channels and a yes. An effect that only receives MIDI keeps category 1.
TEST(HostDispatcher, MidiAndInstrumentAnswersFollowTheDeclarations) {
    const MidiDeclaration rows[] = {
        {false, false, false, 1, 0, 0, -1, -1},
        {true, false, false, 2, 16, 0, 1, -1},
        {false, true, false, 1, 16, 0, 1, -1},
        {false, false, true, 1, 0, 16, -1, 1},
    };
    for (const MidiDeclaration& row : rows) {
        Instance<> instance;
        TestEffect& plugin = instance.plugin();
        // The flags change after the instance exists, so the answers have to be worked out at each
        // query and not stored at creation.
        plugin.isInstrument = row.isInstrument;
        plugin.receivesMidi = row.receivesMidi;
        plugin.sendsMidi = row.sendsMidi;
        SCOPED_TRACE(testing::Message() << row.isInstrument << row.receivesMidi << row.sendsMidi);
        EXPECT_EQ(instance.dispatch(vst::effGetPlugCategory), row.category);
        EXPECT_EQ(instance.dispatch(vst::effGetNumMidiInputChannels), row.midiIn);
        EXPECT_EQ(instance.dispatch(vst::effGetNumMidiOutputChannels), row.midiOut);
        for (const char* text : {"receiveVstEvents", "receiveVstMidiEvent"}) {
            EXPECT_EQ(instance.dispatch(vst::effCanDo, 0, 0, const_cast<char*>(text)),
                      row.receiveCanDo);
        }
        for (const char* text : {"sendVstEvents", "sendVstMidiEvent"}) {
            EXPECT_EQ(instance.dispatch(vst::effCanDo, 0, 0, const_cast<char*>(text)),
                      row.sendCanDo);
        }
    }
}

TEST(HostDispatcher, CanDoComparesExactly) {
    // A different case, a trailing space or a missing last letter makes a text unknown:
    // "sendVstEvent" gets 0 although "sendVstEvents" is known. "bypass" and "offline" are known
    // but refused, hence -1 and not 0.
    const std::pair<const char*, intptr_t> rows[] = {
        {"receiveVstTimeInfo", 1},
        {"ReceiveVstTimeInfo", 0},
        {"receiveVstTimeInfo ", 0},
        {"MPE", 0},
        {"kvoMPESettings", 0},
        {"mpe", 0},
        {"bypass", -1},
        {"offline", -1},
        {"Bypass", 0},
        {"", 0},
        {"sendVstEvent", 0},
    };
    Instance<> instance;
    for (const auto& [text, expected] : rows) {
        EXPECT_EQ(instance.dispatch(vst::effCanDo, 0, 0, const_cast<char*>(text)), expected)
            << '"' << text << '"';
    }
    EXPECT_EQ(instance.dispatch(vst::effCanDo), 0);
    // Only the index matters for the MPE answer.
    instance.plugin().mpeEnableParam = 0;
    // Index 0 is a valid parameter, so the check has to be for a negative index and not for zero.
    EXPECT_EQ(instance.dispatch(vst::effCanDo, 0, 0, const_cast<char*>("MPE")), 1);
    EXPECT_EQ(instance.dispatch(vst::effCanDo, 0, 0, const_cast<char*>("kvoMPESettings")), 1);
    instance.plugin().mpeEnableParam = -1;
}

// The 63 characters of the name exceed the limit of 32 but fit into 64, so one string covers both
// the cut and the full copy. The vendor, with 70, is cut at 64.
class NamedEffect : public TestEffect {
public:
    NamedEffect() {
        name = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789!";          // 63
        vendor = "0123456789012345678901234567890123456789012345678901234567890123456789"; // 70
    }
};

// The limit counts characters without the closing zero, so a buffer needs one byte more than the
// limit. The effect name fills bytes 0 to 31, has its zero at 32, and byte 33 must still be '#'.
TEST(HostDispatcher, NameQueriesCopyUpToTheirLimitAndAZero) {
    struct Row {
        int32_t opcode;
        size_t limit;
        const char* source;
    };
    Instance<NamedEffect> instance;
    const Row rows[] = {
        {vst::effGetEffectName, 32, instance.plugin().name},
        {vst::effGetProductString, 64, instance.plugin().name},
        {vst::effGetVendorString, 64, instance.plugin().vendor},
    };
    for (const Row& row : rows) {
        char buffer[100];
        std::memset(buffer, '#', sizeof(buffer));
        EXPECT_EQ(instance.dispatch(row.opcode, 0, 0, buffer), 1);
        const std::string expected = std::string(row.source).substr(0, row.limit);
        EXPECT_EQ(std::string(buffer), expected) << row.opcode;
        EXPECT_EQ(buffer[expected.size() + 1], '#') << "wrote past the terminator";
        EXPECT_EQ(instance.dispatch(row.opcode), 1) << "a null buffer still answers 1";
    }

    Instance<> plain;
    // A null vendor has to behave like an empty string. In both cases just the closing zero is
    // written and the rest of the buffer is not padded.
    plain.plugin().vendor = nullptr;
    plain.plugin().name = "";
    char buffer[8] = "xxxxxxx";
    EXPECT_EQ(plain.dispatch(vst::effGetVendorString, 0, 0, buffer), 1);
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_EQ(buffer[1], 'x');
    std::memcpy(buffer, "xxxxxxx", 8);
    EXPECT_EQ(plain.dispatch(vst::effGetEffectName, 0, 0, buffer), 1);
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_EQ(buffer[1], 'x');
}

TEST(HostDispatcher, PinPropertiesNameAndPairChannels) {
    struct Row {
        int32_t opcode;
        int32_t channels;
        int32_t index;
        intptr_t answer;
        const char* label;
        const char* shortLabel;
        int32_t flags;
    };
    // Flags are 3 for a channel at an even index that has a neighbour after it, and 1 otherwise.
    // With 3 channels index 2 stands alone and gets 1. Labels count from 1, so index 12344 becomes
    // "Out 12345", while the short form "Out12345" has 8 characters and loses its last one.
    const Row rows[] = {
        {vst::effGetInputProperties, 2, 0, 1, "In 1", "In1", 3},
        {vst::effGetInputProperties, 2, 1, 1, "In 2", "In2", 1},
        {vst::effGetInputProperties, 2, 2, 0, nullptr, nullptr, 0},
        {vst::effGetInputProperties, 2, -1, 0, nullptr, nullptr, 0},
        {vst::effGetOutputProperties, 2, 0, 1, "Out 1", "Out1", 3},
        {vst::effGetOutputProperties, 2, 1, 1, "Out 2", "Out2", 1},
        {vst::effGetOutputProperties, 3, 2, 1, "Out 3", "Out3", 1}, // no partner after it
        {vst::effGetOutputProperties, 20000, 12344, 1, "Out 12345", "Out1234", 3}, // cut to 7
        {vst::effGetOutputProperties, 0, 0, 0, nullptr, nullptr, 0},
    };
    for (const Row& row : rows) {
        Instance<> instance;
        instance.plugin().numInputs = row.opcode == vst::effGetInputProperties ? row.channels : 2;
        instance.plugin().numOutputs = row.opcode == vst::effGetOutputProperties ? row.channels : 2;
        SCOPED_TRACE(testing::Message() << row.opcode << " index " << row.index);
        vst::VstPinProperties pin;
        // The filler shows two things: a refused query leaves the record as it was, and an
        // answered one also clears the reserved bytes and the end of the label.
        std::memset(&pin, 0xAB, sizeof(pin));
        ASSERT_EQ(instance.dispatch(row.opcode, row.index, 0, &pin), row.answer);
        if (row.answer == 0) {
            EXPECT_EQ(static_cast<unsigned char>(pin.label[0]), 0xAB) << "nothing written";
            continue;
        }
        EXPECT_STREQ(pin.label, row.label);
        EXPECT_STREQ(pin.shortLabel, row.shortLabel);
        EXPECT_EQ(pin.flags, row.flags);
        EXPECT_EQ(pin.arrangementType, 0);
        for (char byte : pin.future) EXPECT_EQ(byte, 0);
        EXPECT_EQ(pin.label[63], 0);
        EXPECT_EQ(instance.dispatch(row.opcode, row.index), 0) << "null record";
    }
}

TEST(HostDispatcher, VendorSpecificAnswersZeroForUnknownSelectorsAndForAnEffectWithoutMpe) {
    Instance<> instance;
    kvo::vst2::MpeSettings settings;
    std::memset(&settings, 0xAB, sizeof(settings));
    settings.size = 64;
    const kvo::vst2::MpeSettings before = settings;
    for (int32_t selector : {0, kvo::fourCharCode('M', 'P', 'E', 'S'), -1, 12345}) {
        EXPECT_EQ(instance.dispatch(vst::effVendorSpecific, selector, 1, &settings), 0);
        EXPECT_EQ(instance.dispatch(vst::effVendorSpecific, selector, 1, nullptr), 0);
    }
    // Even the right selector answers 0 here, because the effect names no MPE parameter. The
    // comparison below then shows that the record was not written to either.
    for (intptr_t type : {1, 2}) {
        EXPECT_EQ(
            instance.dispatch(vst::effVendorSpecific, kvo::vst2::kSelectorMpe, type, &settings), 0);
    }
    EXPECT_EQ(std::memcmp(&settings, &before, sizeof(settings)), 0);
}

// A resume prepares only if nothing valid is left from before, but it resets each time. Four
// resumes with one rate change and one block size change in between give 3 preparations and 4
// resets.
TEST(HostDispatcher, ResumePreparesOnceAndResetsEveryTime) {
    Instance<> instance;
    TestEffect& plugin = instance.plugin();
    instance.dispatch(vst::effMainsChanged, 0, 0); // throw-away instances get only this
    EXPECT_TRUE(plugin.prepares.empty());
    EXPECT_EQ(plugin.resets, 0);

    instance.dispatch(vst::effMainsChanged, 0, 1);
    instance.dispatch(vst::effMainsChanged, 0, 1);
    ASSERT_EQ(plugin.prepares.size(), 1u);
    EXPECT_EQ(plugin.prepares[0].sampleRate, 44100.0);
    EXPECT_EQ(plugin.prepares[0].maxBlockSize, 128);
    EXPECT_EQ(plugin.resets, 2);

    instance.dispatch(vst::effMainsChanged, 0, 0);
    // Keeping the preparation lets a host suspend and resume without a new one; it is the new rate
    // below that makes the next resume prepare again.
    EXPECT_TRUE(plugin.prepared) << "suspending keeps the preparation";
    instance.dispatch(vst::effSetSampleRate, 0, 0, nullptr, 48000.0f);
    instance.dispatch(vst::effMainsChanged, 0, 1);
    instance.dispatch(vst::effSetBlockSize, 0, 512);
    instance.dispatch(vst::effMainsChanged, 0, 1);
    ASSERT_EQ(plugin.prepares.size(), 3u);
    EXPECT_EQ(plugin.prepares[1].sampleRate, 48000.0);
    EXPECT_EQ(plugin.prepares[2].maxBlockSize, 512);
    EXPECT_EQ(plugin.resets, 4);
    EXPECT_EQ(plugin.processes, 0);
}

TEST(HostDispatcher, UnusableSampleRatesAreIgnored) {
    // The values lie just outside both ends of the range as well as far off: 999.99994 is refused
    // while 1000 is taken at the end. NaN compares false with everything, so a test for "too low
    // or too high" would let it through; the rate has to be shown to lie inside the range.
    const float rates[] = {0.0f,
                           1.0f,
                           89.76f,
                           999.99994f,
                           1.0e7f * 1.0001f,
                           -44100.0f,
                           std::numeric_limits<float>::quiet_NaN(),
                           std::numeric_limits<float>::infinity(),
                           -std::numeric_limits<float>::infinity()};
    Instance<> instance;
    TestEffect& plugin = instance.plugin();
    // This is not the default rate, so falling back to 44100 after a bad value would be noticed
    // too.
    instance.dispatch(vst::effSetSampleRate, 0, 0, nullptr, 88200.0f);
    instance.dispatch(vst::effMainsChanged, 0, 1);
    for (float rate : rates) {
        EXPECT_EQ(instance.dispatch(vst::effSetSampleRate, 0, 0, nullptr, rate), 0);
        EXPECT_EQ(plugin.sampleRate, 88200.0) << rate;
        EXPECT_TRUE(plugin.prepared) << rate;
    }
    // The resume finds the preparation still valid, so ignoring a rate also means not forcing a
    // new prepare.
    instance.dispatch(vst::effMainsChanged, 0, 1);
    EXPECT_EQ(plugin.prepares.size(), 1u);
    // The lowest rate taken.
    instance.dispatch(vst::effSetSampleRate, 0, 0, nullptr, 1000.0f);
    EXPECT_EQ(plugin.sampleRate, 1000.0);
}

// The event is accepted, as the 1 shows, but the resume empties the queue. Otherwise a note from
// before the pause would sound in the first block after it.
TEST(HostDispatcher, ResumeDropsEventsQueuedWhileSuspended) {
    Instance<> instance;
    hosttest::EventList list;
    list.midi(0, 0x90, 60, 100);
    EXPECT_EQ(instance.dispatch(vst::effProcessEvents, 0, 0, list.get()), 1);
    instance.dispatch(vst::effMainsChanged, 0, 1);
    hosttest::StereoBlock block(32);
    instance.process(block.in, block.out, 32);
    EXPECT_TRUE(instance.plugin().events.empty());
}

TEST(HostDispatcher, ChunkCallsRefuseNullPointersAndNegativeSizes) {
    Instance<> instance;
    EXPECT_EQ(instance.dispatch(vst::effGetChunk), 0);

    void* data = nullptr;
    const intptr_t size = instance.dispatch(vst::effGetChunk, 0, 0, &data);
    // The host gets a pointer into the adapter's vector and does not own it, so the bytes have to
    // be copied if they are needed after the vector changes.
    EXPECT_EQ(data, static_cast<void*>(instance.adapter().stateChunk.data()));
    EXPECT_EQ(size, static_cast<intptr_t>(instance.adapter().stateChunk.size()));
    const std::vector<uint8_t> chunk = instance.adapter().stateChunk;

    // A negative size read as an unsigned length would let the reader run past the chunk.
    EXPECT_EQ(instance.dispatch(vst::effSetChunk, 0, -1, const_cast<uint8_t*>(chunk.data())), 0);
    // A loaded chunk asks for a reset, so an unset flag shows that the call was refused before it
    // changed anything.
    EXPECT_FALSE(instance.plugin().pendingReset.load());
    EXPECT_EQ(instance.dispatch(vst::effSetChunk, 0, 16, nullptr), 0);
}

TEST(HostDispatcher, ChunkRoundTripRaisesOneReset) {
    Instance<> instance;
    void* data = nullptr;
    const intptr_t size = instance.dispatch(vst::effGetChunk, 0, 0, &data);
    ASSERT_GT(size, 0);
    const std::vector<uint8_t> chunk(static_cast<uint8_t*>(data),
                                     static_cast<uint8_t*>(data) + size);
    EXPECT_EQ(instance.dispatch(vst::effSetChunk, 0, size, const_cast<uint8_t*>(chunk.data())), 1);
    hosttest::StereoBlock block(8);
    instance.process(block.in, block.out, 8);
    instance.process(block.in, block.out, 8);
    // The first block prepares without a reset of its own, so the one counted here comes from the
    // chunk. The second block shows that the request was used up.
    EXPECT_EQ(instance.plugin().resets, 1);
}

} // namespace
