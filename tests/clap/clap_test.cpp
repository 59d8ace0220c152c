// tavimor.clap as a host loads it, held against the VST 2.4 adapter and against itself: the same
// settings and the same blocks must give the same samples, bit for bit, on every target.
#include "clap_host.h"
#include "dsp/controls.h"
#include "support/compare.h"
#include "support/harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <sstream>

namespace {

using claptest::EventList;
using claptest::Instance;
using claptest::MemoryStream;
using tavimor::testing::chunkOfRecord;
using tavimor::testing::expectEachBlockAtItsTempo;
using tavimor::testing::expectSameBits;
using tavimor::testing::Harness;
using tavimor::testing::sameBits;
using tavimor::testing::syncTremoloToTheTempo;
using tavimor::testing::vstProgramRender;

// The bypass sits outside the framework's parameter table. Its index is kParameters, one past the
// table's last entry, but its id is this number. For the table's own entries index and id are
// equal, so code that treats the two as interchangeable breaks on the bypass.
constexpr clap::Id kBypassId = 0x62797073;
constexpr double kRate = 44100.0;
constexpr int32_t kParameters = tavimor::kParameterCount;

// Built on first use and then shared by reference, so the renders compared below read the same
// input. The samples are interleaved stereo: frame i has its left sample at 2 * i and its right at
// 2 * i + 1, which is why sample offsets in these tests are twice the frame count.
const std::vector<float>& signal() {
    static const std::vector<float> s = tavimor::testing::testSignal(kRate, 1.0);
    return s;
}

// A new framework plug-in with neither adapter around it, used as the source of expected names,
// ranges, values and programs. The caller owns it, and a test that applies a program to its own
// copy does not disturb what another test expects.
std::unique_ptr<kvo::Plugin> core() {
    return std::unique_ptr<kvo::Plugin>(kvo::createPlugin());
}

// Every value of a program, through flush before activate.
void flushProgram(Instance& instance, int32_t program) {
    EventList events;
    // The values are copied because the plug-in from core() is a temporary that is destroyed at
    // the end of this statement; a reference into its programs would dangle. The index is not
    // checked, so program must be one the plug-in has.
    const std::vector<float> values = core()->programs[static_cast<size_t>(program)].values;
    // A value's position in the program serves as its CLAP id. That holds because the table's ids
    // run from 0 in table order, which the parameter test checks. No event here names the bypass,
    // so a program leaves it as it was.
    for (size_t i = 0; i < values.size(); ++i) events.value(0, static_cast<clap::Id>(i), values[i]);
    instance.flush(events);
}

// A setting where the flanger and tremolo sound, for the tests of changes inside a block.
void flushFlangerAndTremolo(Instance& instance) {
    // Parameters not named here keep what they had, which on a new instance is their default. The
    // reactivation test relies on this when it takes 40 as the flanger manual's starting value.
    EventList events;
    events.value(0, tavimor::kFlangerOn, 1.0);
    events.value(0, tavimor::kTremoloOn, 1.0);
    events.value(0, tavimor::kTremoloDepth, 80.0);
    instance.flush(events);
}

// --- the entry, the descriptor and the factories

TEST(ClapEntry, InitIsCountedAndTheFactoryAnswersOnlyWhileInitialised) {
    // The count traced through the test: the library's own init makes it 1, "second" makes it 2,
    // and the first deinit brings it back to 1, so both factories still answer. The next deinit
    // makes it 0 and the factory is gone.
    const clap::PluginEntry& entry = *claptest::library().entry;
    EXPECT_GE(entry.clapVersion.major, 1u);
    ASSERT_TRUE(entry.init("second"));
    entry.deinit();
    // The library's own init still holds.
    EXPECT_NE(entry.getFactory(clap::kPluginFactoryId), nullptr);
    EXPECT_NE(entry.getFactory(clap::kPresetDiscoveryFactoryId), nullptr);
    EXPECT_EQ(entry.getFactory("clap.no-such-factory"), nullptr);
    EXPECT_EQ(entry.getFactory(nullptr), nullptr);
    entry.deinit();
    EXPECT_EQ(entry.getFactory(clap::kPluginFactoryId), nullptr);
    entry.deinit(); // one too many: the count stays at none
    // Were the extra deinit to take the count to -1, this init would only bring it to 0 and the
    // factory would stay null. It also restores the library's own init, which later tests in the
    // same process need, and the factory pointer must be the one they already hold.
    ASSERT_TRUE(entry.init("again"));
    EXPECT_EQ(entry.getFactory(clap::kPluginFactoryId), claptest::library().factory);
}

TEST(ClapEntry, TheDescriptorsAreTheIdentityRecords) {
    const clap::PluginFactory& factory = *claptest::library().factory;
    ASSERT_EQ(factory.getPluginCount(&factory), 2u);
    EXPECT_EQ(factory.getPluginDescriptor(&factory, 2), nullptr);
    // Listed in the factory's own order, since the loop pairs entry v with descriptor v. A new
    // variant needs an entry here, the count above raised, and the out-of-range index moved on by
    // one.
    const struct {
        const char* id;
        const char* name;
        const char* channels; // the feature hosts offer it by
    } variants[] = {{"com.korvash.tavimor", "Tavimor", "stereo"},
                    {"com.korvash.tavimor.mono", "Tavimor Mono", "mono"}};
    for (uint32_t v = 0; v < 2; ++v) {
        const auto& want = variants[v];
        const clap::PluginDescriptor* d = factory.getPluginDescriptor(&factory, v);
        ASSERT_NE(d, nullptr) << want.id;
        EXPECT_STREQ(d->id, want.id);
        EXPECT_STREQ(d->name, want.name);
        EXPECT_STREQ(d->vendor, "Korvash");
        EXPECT_STREQ(d->version, "1.0.0");
        EXPECT_NE(std::strlen(d->description), 0u);
        std::vector<std::string> features;
        // The feature list has no length; a null pointer ends it. The strings are copied so that
        // std::find compares text, where raw pointers would be compared by address.
        for (const char* const* f = d->features; *f; ++f) features.emplace_back(*f);
        for (const char* wanted :
             {"audio-effect", want.channels, "phaser", "flanger", "chorus", "tremolo"})
            EXPECT_NE(std::find(features.begin(), features.end(), wanted), features.end())
                << want.id << " " << wanted;
        // A plug-in cannot be made without a host, so a null host must be refused even with a
        // valid id. The Instance made next uses the same id with a real host, which shows that the
        // missing host was the reason for the refusal.
        EXPECT_EQ(factory.createPlugin(&factory, nullptr, d->id), nullptr) << want.id;
        Instance made(claptest::library(), d->id);
        EXPECT_NE(made.plugin, nullptr) << want.id;
    }

    Instance wrong(claptest::library(), "com.korvash.other");
    EXPECT_EQ(wrong.plugin, nullptr);
}

// One channel in, two out: a port pair of unequal widths is no in-place pair.
TEST(ClapEntry, TheMonoVariantHasAMonoInputAndAStereoOutput) {
    Instance instance(claptest::library(), "com.korvash.tavimor.mono");
    const auto* ports = instance.extension<clap::PluginAudioPorts>(clap::kExtAudioPorts);
    ASSERT_NE(ports, nullptr);
    const struct {
        bool input;
        uint32_t channels;
        const char* type;
    } cases[] = {{true, 1, clap::kPortMono}, {false, 2, clap::kPortStereo}};
    for (const auto& c : cases) {
        ASSERT_EQ(ports->count(instance.plugin, c.input), 1u);
        clap::AudioPortInfo info{};
        ASSERT_TRUE(ports->get(instance.plugin, 0, c.input, &info));
        EXPECT_EQ(info.channelCount, c.channels);
        EXPECT_STREQ(info.portType, c.type);
        // A host may hand paired ports the same memory. The invalid id tells it not to do so here,
        // where the output has a channel that the input has no room for.
        EXPECT_EQ(info.inPlacePair, clap::kInvalidId);
    }
}

TEST(ClapEntry, PortsLatencyTailAndRender) {
    Instance instance;
    const auto* ports = instance.extension<clap::PluginAudioPorts>(clap::kExtAudioPorts);
    ASSERT_NE(ports, nullptr);
    for (bool input : {true, false}) {
        ASSERT_EQ(ports->count(instance.plugin, input), 1u);
        clap::AudioPortInfo info{};
        ASSERT_TRUE(ports->get(instance.plugin, 0, input, &info));
        EXPECT_EQ(info.channelCount, 2u);
        EXPECT_EQ(info.flags & clap::kAudioPortIsMain, clap::kAudioPortIsMain);
        EXPECT_STREQ(info.portType, clap::kPortStereo);
        clap::AudioPortInfo other{};
        ASSERT_TRUE(ports->get(instance.plugin, 0, !input, &other));
        // The pairing must hold from both sides. The loop runs once with the input as info and
        // once with the output, so each port has to name the other's id.
        EXPECT_EQ(info.inPlacePair, other.id);
        EXPECT_FALSE(ports->get(instance.plugin, 1, input, &info));
    }
    const auto* latency = instance.extension<clap::PluginLatency>(clap::kExtLatency);
    const auto* tail = instance.extension<clap::PluginTail>(clap::kExtTail);
    const auto* render = instance.extension<clap::PluginRender>(clap::kExtRender);
    ASSERT_TRUE(latency && tail && render);
    EXPECT_EQ(latency->get(instance.plugin), 0u);
    // 88200 frames are two seconds at 44.1 kHz, the rate assumed until activate gives the real
    // one.
    EXPECT_EQ(tail->get(instance.plugin), 88200u) << "before activation: the rate is 44.1 kHz";
    EXPECT_TRUE(render->set(instance.plugin, clap::kRenderOffline));
    EXPECT_TRUE(render->set(instance.plugin, clap::kRenderRealtime));
    // 7 is neither of the two render modes accepted above, so it must be refused and not taken for
    // one of them.
    EXPECT_FALSE(render->set(instance.plugin, 7));
    // Always answered; whether an editor opens is create's answer (tests/editor/).
    EXPECT_NE(instance.extension<void>("clap.gui"), nullptr);
}

// --- parameters

TEST(ClapParams, EveryParameterInOrderWithItsRangeFlagsAndTextRoundTrip) {
    Instance instance;
    const auto plugin = core();
    // The bypass is the extra one. It comes after the table, so adding it does not shift the index
    // or the id of a framework parameter.
    ASSERT_EQ(instance.params->count(instance.plugin), static_cast<uint32_t>(kParameters + 1));
    for (int32_t i = 0; i < kParameters; ++i) {
        const kvo::Parameter& p = plugin->params[static_cast<size_t>(i)];
        clap::ParamInfo info{};
        ASSERT_TRUE(instance.params->getInfo(instance.plugin, static_cast<uint32_t>(i), &info));
        EXPECT_EQ(info.id, static_cast<clap::Id>(i));
        EXPECT_EQ(info.name, p.name);
        EXPECT_EQ(info.minValue, p.min) << p.name;
        EXPECT_EQ(info.maxValue, p.max) << p.name;
        EXPECT_EQ(info.defaultValue, p.defaultValue) << p.name;
        // Both sides are untouched since creation, so this compares the starting values of the
        // adapter with those of a bare framework plug-in.
        EXPECT_EQ(instance.value(info.id), static_cast<double>(plugin->getPlain(i))) << p.name;
        const bool continuous = p.kind == kvo::ParameterKind::Float;
        EXPECT_TRUE(info.flags & clap::kParamIsAutomatable) << p.name;
        EXPECT_EQ((info.flags & clap::kParamIsModulatable) != 0, continuous) << p.name;
        EXPECT_EQ((info.flags & clap::kParamIsStepped) != 0, !continuous) << p.name;
        if (p.kind == kvo::ParameterKind::Choice) {
            EXPECT_TRUE(info.flags & clap::kParamIsEnum) << p.name;
        }
        EXPECT_FALSE(info.flags & clap::kParamIsBypass) << p.name;

        // Text of a value reads back as a value with the same text.
        for (double v : {info.minValue, info.defaultValue, info.maxValue,
                         (info.minValue + info.maxValue) / 2}) {
            // A stepped parameter has no value between its steps, so the midpoint is moved to one.
            // With a range of 0 to 3 the midpoint 1.5 becomes 2, since std::round takes halves
            // away from zero.
            if (!continuous) v = std::round(v);
            char text[256];
            ASSERT_TRUE(instance.params->valueToText(instance.plugin, info.id, v, text, 256));
            // Starting from NaN exposes a textToValue that reports success without writing its
            // result: the valueToText call below refuses NaN, as checked at the end of this test,
            // and the assertion there fails.
            double back = std::nan("");
            ASSERT_TRUE(instance.params->textToValue(instance.plugin, info.id, text, &back))
                << p.name << " '" << text << "'";
            char again[256];
            ASSERT_TRUE(instance.params->valueToText(instance.plugin, info.id, back, again, 256));
            // The texts are compared and not the numbers, because a text may carry fewer digits
            // than the value it came from. What must hold is that reading a text and printing it
            // again settles on the same text.
            EXPECT_STREQ(again, text) << p.name;
        }
    }
    // Parsing leaves the stored values alone.
    for (int32_t i = 0; i < kParameters; ++i)
        EXPECT_EQ(instance.value(static_cast<clap::Id>(i)), plugin->getPlain(i));

    clap::ParamInfo bypass{};
    ASSERT_TRUE(instance.params->getInfo(instance.plugin, kParameters, &bypass));
    EXPECT_EQ(bypass.id, kBypassId);
    EXPECT_TRUE(bypass.flags & clap::kParamIsBypass);
    EXPECT_TRUE(bypass.flags & clap::kParamIsStepped);
    EXPECT_FALSE(bypass.flags & clap::kParamIsModulatable);
    EXPECT_EQ(instance.value(kBypassId), 0.0);

    clap::ParamInfo none{};
    EXPECT_FALSE(instance.params->getInfo(instance.plugin, kParameters + 1, &none));
    double v = 0.0;
    // The same number that was a valid index for getInfo is refused here, since getValue and
    // valueToText take an id and the bypass has a different one.
    EXPECT_FALSE(instance.params->getValue(instance.plugin, kParameters, &v));
    char text[8];
    EXPECT_FALSE(instance.params->valueToText(instance.plugin, kParameters, 0.0, text, 8));
    EXPECT_FALSE(instance.params->valueToText(instance.plugin, 0, std::nan(""), text, 8));
    EXPECT_FALSE(instance.params->textToValue(instance.plugin, 0, "nan", &v));
    // A short buffer gets a terminated prefix.
    char tiny[3];
    // Room for three characters means two of text and the terminator, so the longer text of -12.5
    // is cut to a length of 2. The call still reports success; cutting is not an error.
    ASSERT_TRUE(instance.params->valueToText(instance.plugin, tavimor::kOutput, -12.5, tiny, 3));
    EXPECT_EQ(std::strlen(tiny), 2u);
}

TEST(ClapParams, FlushAppliesValuesAndBypassAtOnceWhileInactive) {
    Instance instance;
    EventList events;
    events.value(0, tavimor::kFlangerManual, 75.0);
    events.value(0, tavimor::kOutput, -6.0);
    events.value(0, kBypassId, 1.0);
    // An id that belongs to no parameter. It must neither stop the flush nor disturb the values
    // sent before it, which are read back below.
    events.value(0, 9999, 1.0);
    // The instance has not been activated, so no process call will come to pick the values up.
    // They must be readable as soon as flush returns.
    instance.flush(events);
    EXPECT_EQ(instance.value(tavimor::kFlangerManual), 75.0);
    EXPECT_EQ(instance.value(tavimor::kOutput), -6.0);
    EXPECT_EQ(instance.value(kBypassId), 1.0);
}

// --- the factory programs against the VST 2.4 library

TEST(ClapRender, EveryFactoryProgramEqualsTheVstRenderAtTwoBlockSizes) {
    // The VST render uses the same block size as the CLAP one, so a difference points at the
    // adapters and not at how the signal was divided.
    for (uint32_t block : {64u, 1000u}) {
        for (int32_t program = 0; program < core()->programCount(); ++program) {
            // A new instance for each program and block size, so that delay lines and oscillator
            // positions left by one render cannot reach the next.
            Instance instance;
            flushProgram(instance, program);
            ASSERT_TRUE(instance.activate(kRate, block));
            std::ostringstream what;
            what << "program " << program << ", blocks of " << block;
            expectSameBits(instance.render(signal(), {block}),
                           vstProgramRender(kRate, program, static_cast<int32_t>(block), signal()),
                           what.str());
        }
    }
}

// A mono input port's one channel is both sides' input, as the channel handed twice is.
TEST(ClapRender, AMonoInputIsHeardAsItsChannelOnBothSides) {
    constexpr uint32_t kBlock = 256;
    Instance mono, twice;
    // Both instances get the same setting and the same activation. After that they advance block
    // by block together, so the channel count handed to process is the one thing that differs.
    for (Instance* instance : {&mono, &twice}) {
        flushFlangerAndTremolo(*instance);
        ASSERT_TRUE(instance->activate(kRate, kBlock));
    }
    const auto run = [](Instance& instance, float* in, uint32_t channels, size_t at) {
        std::vector<float> left(kBlock), right(kBlock);
        // Both entries point at the same channel even when channels is 1. The mono call is
        // therefore told apart by its channel count alone, and the plug-in has to go by that
        // count.
        float* ins[2] = {in + at, in + at};
        float* outs[2] = {left.data(), right.data()};
        clap::AudioBuffer input{ins, nullptr, channels, 0, 0};
        clap::AudioBuffer output{outs, nullptr, 2, 0, 0};
        EventList none;
        clap::Process process{};
        process.framesCount = kBlock;
        process.audioInputs = &input;
        process.audioOutputs = &output;
        process.audioInputsCount = process.audioOutputsCount = 1;
        process.inEvents = &none.list;
        EXPECT_EQ(instance.plugin->process(instance.plugin, &process), clap::kProcessContinue);
        // The right side is appended to the left so that one comparison covers both outputs: the
        // first 256 values are the left channel and the next 256 the right.
        left.insert(left.end(), right.begin(), right.end());
        return left;
    };
    std::vector<float> channel(kBlock * 8);
    // Every second sample of the interleaved signal is taken, which is its left channel. Eight
    // blocks of 256 frames need 2048 values here and twice as many in the signal.
    for (size_t i = 0; i < channel.size(); ++i) channel[i] = signal()[2 * i];
    for (size_t at = 0; at < channel.size(); at += kBlock) {
        // The two calls may be evaluated in either order. That does not matter, because each works
        // on its own instance and only reads the shared input.
        ASSERT_TRUE(sameBits(run(mono, channel.data(), 1, at), run(twice, channel.data(), 2, at)))
            << "the block at " << at;
    }
}

// --- state

TEST(ClapState, SaveIntoANewInstanceGivesTheSameValuesAndRender) {
    Instance first;
    flushProgram(first, 6);
    EventList events;
    // Two values are moved away from program 6, so a state that stored just the program number
    // would not pass. One is a continuous value and the other a division.
    events.value(0, tavimor::kFlangerManual, 12.5);
    events.value(0, tavimor::kTremoloDivision, 3.0);
    first.flush(events);
    const std::vector<uint8_t> bytes = first.save();
    ASSERT_FALSE(bytes.empty());
    Instance second;
    ASSERT_TRUE(second.load(bytes));
    EXPECT_EQ(second.values(), first.values());
    // Neither instance has run before this point, so both renders begin from the same silent
    // effect and a difference can only come from the loaded state.
    ASSERT_TRUE(first.activate());
    ASSERT_TRUE(second.activate());
    expectSameBits(second.render(signal(), {256}), first.render(signal(), {256}), "loaded state");
}

TEST(ClapState, ChunksCrossBetweenTheVstLibraryAndClap) {
    Harness harness;
    harness.dispatch(vst::effSetProgram, 0, 9);
    // VST parameters are normalised from 0 to 1, so 0.3f is a position in the range and not a
    // plain value. The comparisons further down use getPlain, which is in the units CLAP uses.
    harness.setParameter(tavimor::kChorusMix, 0.3f);
    void* data = nullptr;
    const auto size = static_cast<size_t>(harness.dispatch(vst::effGetChunk, 0, 0, &data));
    ASSERT_GT(size, 0u);
    // The chunk's memory belongs to the VST plug-in, which handed out a pointer to it. The bytes
    // are copied so that later calls into the harness cannot change what is compared.
    const std::vector<uint8_t> vstChunk(static_cast<uint8_t*>(data),
                                        static_cast<uint8_t*>(data) + size);
    Instance instance;
    ASSERT_TRUE(instance.load(vstChunk));
    for (int32_t i = 0; i < kParameters; ++i)
        EXPECT_EQ(instance.value(static_cast<clap::Id>(i)), harness.plugin().getPlain(i)) << i;
    // Saved, the framework's chunk is kept as it is, inside the adapters' record.
    EXPECT_EQ(chunkOfRecord(instance.save()), vstChunk);

    // The rate and block size are set before the effect is switched on, as VST 2.4 hosts do. The
    // CLAP side is activated with the same two numbers, so both start from equal conditions.
    harness.dispatch(vst::effSetSampleRate, 0, 0, nullptr, static_cast<float>(kRate));
    harness.dispatch(vst::effSetBlockSize, 0, 512);
    harness.dispatch(vst::effMainsChanged, 0, 1);
    ASSERT_TRUE(instance.activate(kRate, 512));
    expectSameBits(instance.render(signal(), {512}), harness.process(signal(), {512}),
                   "a VST 2.4 chunk in CLAP");

    // And back: a CLAP state, saved as it is with its record, into a fresh VST 2.4 instance.
    Instance other;
    flushProgram(other, 2);
    std::vector<uint8_t> clapState = other.save();
    Harness back;
    // The saved bytes go in whole, record included, so the VST side has to find the framework's
    // chunk inside. The result 1 reports that the chunk was accepted.
    ASSERT_EQ(back.dispatch(vst::effSetChunk, 0, static_cast<intptr_t>(clapState.size()),
                            clapState.data()),
              1);
    for (int32_t i = 0; i < kParameters; ++i)
        EXPECT_EQ(back.plugin().getPlain(i), other.value(static_cast<clap::Id>(i))) << i;
}

TEST(ClapState, ShortReadsLoadAndADamagedStateChangesNothing) {
    Instance source;
    flushProgram(source, 11);
    const std::vector<uint8_t> good = source.save();
    std::vector<uint8_t> badMagic = good;
    // Flipping all the bits of the first byte changes it whatever its value was, so the start of
    // the state cannot match by chance.
    badMagic[0] ^= 0xff;
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        // step limits how many bytes one read hands over, and failAfter sets how many bytes pass
        // before the stream reports failure. SIZE_MAX in either leaves that limit out of play.
        size_t step;
        size_t failAfter;
        bool loads;
    } cases[] = {
        {"whole", good, SIZE_MAX, SIZE_MAX, true},
        {"one byte a read", good, 1, SIZE_MAX, true},
        {"seven bytes a read", good, 7, SIZE_MAX, true},
        {"fails mid-read", good, 5, good.size() / 2, false},
        {"fails at once", good, SIZE_MAX, 0, false},
        {"cut short", std::vector<uint8_t>(good.begin(), good.begin() + good.size() * 2 / 3),
         SIZE_MAX, SIZE_MAX, false},
        {"not a state", badMagic, SIZE_MAX, SIZE_MAX, false},
        {"empty", {}, SIZE_MAX, SIZE_MAX, false},
    };
    for (const auto& c : cases) {
        Instance target;
        flushProgram(target, 3);
        // The target starts on program 3 while the state holds program 11. A refused state that
        // had already written some of its values would therefore show up against this copy.
        const std::vector<double> before = target.values();
        MemoryStream stream;
        stream.bytes = c.bytes;
        stream.step = c.step;
        stream.failAfter = c.failAfter;
        EXPECT_EQ(target.load(stream), c.loads) << c.what;
        // On success the target must hold the source's values; on failure it must hold its own
        // from before the load. The second half is what requires a state to be read and checked in
        // full before any of it is applied.
        EXPECT_EQ(target.values(), c.loads ? source.values() : before) << c.what;
    }
    // A host stream that takes a few bytes per write still receives the whole state.
    MemoryStream trickle;
    // With three bytes accepted per write, the plug-in has to go on from where the last write
    // stopped. Treating a short write as complete would leave the stream with three bytes.
    trickle.step = 3;
    ASSERT_TRUE(source.state->save(source.plugin, &trickle.out));
    EXPECT_EQ(trickle.bytes, good);
}

// --- changes inside a block

// Warm-up blocks so the effect is sounding, then one block of 512 with `events` in it.
std::vector<float> renderWithBlock(const std::vector<uint32_t>& blocks,
                                   const std::function<void(size_t, EventList&)>& at) {
    // A new instance for each call, so two renders that are to be compared start from the same
    // state. The activation allows 1024 frames, which covers the blocks of 512 and the shorter
    // pieces used below.
    Instance instance;
    flushFlangerAndTremolo(instance);
    instance.activate(kRate, 1024);
    return instance.render(signal(), blocks, at);
}

// The times cover the edges of a block: 1 leaves a single frame before the change and 511 a single
// frame after it. The ids cover continuous values, a switch and the bypass, which is not in the
// framework's table.
TEST(ClapEvents, AValueAtFrameKSoundsAsTheBlockCutAtK) {
    const struct {
        clap::Id id;
        double value;
        uint32_t k;
    } cases[] = {{tavimor::kFlangerManual, 90.0, 1},
                 {tavimor::kFlangerManual, 5.0, 137},
                 {tavimor::kTremoloDepth, 10.0, 511},
                 {tavimor::kPhaserOn, 1.0, 300},
                 {kBypassId, 1.0, 200}};
    for (const auto& c : cases) {
        // Block numbers start at 0, so block 4 covers frames 2048 to 2559, and an event at k = 137
        // falls on frame 2185.
        const std::vector<float> timed = renderWithBlock({512}, [&](size_t block, EventList& e) {
            if (block == 4) e.value(c.k, c.id, c.value);
        });
        // The same frames as blocks of 512 but the fifth cut at k, the event at its second part.
        const std::vector<uint32_t> cut = {512, 512, 512, 512, c.k, 512 - c.k, 512, 512};
        // The cut makes the fifth block two blocks, numbers 4 and 5. Block 5 starts at frame 2048
        // + k, so an event at its time 0 falls on the same frame as the event at time k in the
        // undivided render.
        const std::vector<float> split = renderWithBlock(cut, [&](size_t block, EventList& e) {
            if (block == 5) e.value(0, c.id, c.value);
        });
        std::ostringstream what;
        what << "id " << c.id << " at " << c.k;
        expectSameBits(timed, split, what.str());
    }
}

// What a broken host's events must sound like: as the events named beside them.
TEST(ClapEvents, MalformedEventsHaveADefinedAnswer) {
    const auto manual = [](uint32_t time, double value) {
        return EventList::paramValue(time, tavimor::kFlangerManual, value);
    };
    using Fill = std::function<void(EventList&)>;
    // Cases paired with this one state that the event is ignored: the render must equal one that
    // received no event.
    const Fill nothing = [](EventList&) {};
    const struct {
        const char* what;
        Fill given;
        Fill means;
    } cases[] = {
        {"out of time order",
         [&](EventList& e) {
             // The later event is added first. Taken in list order, the value would end at 20;
             // taken in time order it ends at 80, which is what the paired list asks for.
             e.add(manual(300, 80.0));
             e.add(manual(100, 20.0));
         },
         [&](EventList& e) {
             e.add(manual(100, 20.0));
             e.add(manual(300, 80.0));
         }},
        {"past the block", [&](EventList& e) { e.add(manual(5000, 80.0)); },
         [&](EventList& e) { e.add(manual(511, 80.0)); }},
        {"id beyond the table", [](EventList& e) { e.value(10, kParameters, 1.0); }, nothing},
        {"NaN", [&](EventList& e) { e.add(manual(10, std::nan(""))); }, nothing},
        {"infinite",
         [&](EventList& e) {
             e.add(manual(10, std::numeric_limits<double>::infinity()));
             e.add(manual(12, -std::numeric_limits<double>::infinity()));
             // Modulation is checked for infinity as well, since it reaches the value by another
             // route: an infinite amount added to a finite value would not be finite either.
             e.mod(14, tavimor::kFlangerManual, std::numeric_limits<double>::infinity());
         },
         nothing},
        {"beyond the range", [&](EventList& e) { e.add(manual(10, 1e9)); },
         [&](EventList& e) { e.add(manual(10, 100.0)); }},
        {"unknown type",
         [&](EventList& e) {
             auto event = manual(10, 80.0);
             // The event is valid apart from this one field, so it would be heard if the type were
             // not looked at. The next two cases change the event space and the size in the same
             // way.
             event.header.type = 200;
             e.add(event);
         },
         nothing},
        {"another event space",
         [&](EventList& e) {
             auto event = manual(10, 80.0);
             event.header.spaceId = 7;
             e.add(event);
         },
         nothing},
        {"shorter than its type",
         [&](EventList& e) {
             auto event = manual(10, 80.0);
             // The size now covers the header alone, so the id and value behind it do not count as
             // part of the event and must not be used, although the bytes are there.
             event.header.size = sizeof(clap::EventHeader);
             e.add(event);
         },
         nothing},
        {"a note event",
         [](EventList& e) {
             // Built as raw bytes because the note needs no fields beyond the header. The buffer
             // is 40 bytes, matching the size given in the header, and the rest of it is zero.
             clap::EventHeader note = EventList::header(3, clap::kEventNoteOn, 40);
             uint8_t bytes[40] = {};
             std::memcpy(bytes, &note, sizeof note);
             e.add(bytes);
         },
         nothing},
    };
    for (const auto& c : cases) {
        const auto render = [](const Fill& fill) {
            return renderWithBlock({512}, [&](size_t block, EventList& e) {
                // One block in the middle of the render gets the events. The blocks before it let
                // the effect sound first, and those after it show whether a wrong value stayed
                // behind.
                if (block == 3) fill(e);
            });
        };
        expectSameBits(render(c.given), render(c.means), c.what);
    }
}

TEST(ClapEvents, NullListsAndBuffersAndCallsOutOfOrderAnswerWithoutCrashing) {
    Instance instance;
    std::vector<float> block(2 * 256, 0.25f);
    // Without an activation there is no rate or block size to run at, so process answers with an
    // error and does not touch the effect.
    EXPECT_EQ(instance.process(block), clap::kProcessError) << "before activate";
    ASSERT_TRUE(instance.activate(kRate, 256));

    std::vector<float> left(256, 0.5f), right(256, 0.5f);
    float* channels[2] = {left.data(), right.data()};
    float* nullChannels[2] = {nullptr, nullptr};
    const struct {
        const char* what;
        bool inputs;
        bool outputs;
        float** data;
        uint32_t channelCount;
    } cases[] = {
        {"no buffers at all", false, false, channels, 2},
        {"no inputs", false, true, channels, 2},
        {"no outputs", true, false, channels, 2},
        {"null channel array", true, true, nullptr, 2},
        {"null channels", true, true, nullChannels, 2},
        {"ports without channels", true, true, channels, 0},
        {"mono ports", true, true, channels, 1},
    };
    for (const auto& c : cases) {
        // The same buffer serves as input and output, so the cases that have both also run in
        // place. A missing side is given as a null pointer together with a count of 0.
        clap::AudioBuffer buffer{c.data, nullptr, c.channelCount, 0, 0};
        clap::Process process{};
        process.framesCount = 256;
        process.audioInputs = c.inputs ? &buffer : nullptr;
        process.audioInputsCount = c.inputs ? 1 : 0;
        process.audioOutputs = c.outputs ? &buffer : nullptr;
        process.audioOutputsCount = c.outputs ? 1 : 0;
        process.inEvents = nullptr; // a null event list too
        // Missing or empty buffers are not an error: the plug-in answers that it wants to go on,
        // so a host that leaves a port unconnected for a while does not take it for failed.
        EXPECT_EQ(instance.plugin->process(instance.plugin, &process), clap::kProcessContinue)
            << c.what;
    }
    // No frames: nothing runs and the events wait for no one.
    EventList events;
    events.value(0, tavimor::kOutput, -20.0);
    std::vector<float> empty;
    // The value is read beforehand because the event at time 0 has no frame to land on in an empty
    // block. It must not change the stored value, so -20 may not appear below.
    const double output = instance.value(tavimor::kOutput);
    EXPECT_EQ(instance.process(empty, &events), clap::kProcessContinue);
    EXPECT_EQ(instance.value(tavimor::kOutput), output);
    // A longer block than the activation promised still runs.
    std::vector<float> longer(2 * 3000, 0.1f);
    // 3000 frames are more than eleven times the 256 given to activate, so a buffer sized from the
    // activation cannot hold this block in one piece.
    EXPECT_EQ(instance.process(longer), clap::kProcessContinue);
    EXPECT_EQ(instance.plugin->process(instance.plugin, nullptr), clap::kProcessError);
}

// --- modulation

TEST(ClapModulation, AModulatedRenderEqualsTheSameValuesAutomatedAndTheStoredValueStays) {
    // The sums behind the last column: 40 + 25 = 65; 40 - 300 = -260, held at 0; 80 + 50 = 130,
    // held at 100; 0 - 6.5 = -6.5. Clamping applies to the sum, since an amount of -300 is larger
    // than the range itself.
    const struct {
        clap::Id id;
        double stored;
        double amount;
        double automated; // the sum, clamped to the range
    } cases[] = {{tavimor::kFlangerManual, 40.0, 25.0, 65.0},
                 {tavimor::kFlangerManual, 40.0, -300.0, 0.0},
                 {tavimor::kTremoloDepth, 80.0, 50.0, 100.0},
                 {tavimor::kOutput, 0.0, -6.5, -6.5}};
    for (const auto& c : cases) {
        Instance modulated;
        flushFlangerAndTremolo(modulated);
        EventList stored;
        stored.value(0, c.id, c.stored);
        modulated.flush(stored);
        // Taken before activation so that the value and the saved bytes after the render can be
        // held against them. Modulation is an offset beside the stored value and must not find its
        // way into a saved state.
        const double storedValue = modulated.value(c.id);
        const std::vector<uint8_t> stateBefore = modulated.save();
        ASSERT_TRUE(modulated.activate());
        const std::vector<float> got =
            modulated.render(signal(), {512}, [&](size_t block, EventList& e) {
                // Block 3 at time 100 is frame 1636, and block 30 at time 7 is frame 15367.
                // Neither falls on the start of a block, so the timing of modulation inside a
                // block is tested together with its amount.
                if (block == 3) e.mod(100, c.id, c.amount);
                // An amount replaces the one before it and is not added to it, so 0 ends the
                // modulation. The automated render matches this by returning to the stored value
                // on the same frame.
                if (block == 30) e.mod(7, c.id, 0.0);
            });
        EXPECT_EQ(modulated.value(c.id), storedValue);
        EXPECT_EQ(modulated.save(), stateBefore);
        char text[64], storedText[64];
        modulated.params->valueToText(modulated.plugin, c.id, modulated.value(c.id), text, 64);
        modulated.params->valueToText(modulated.plugin, c.id, storedValue, storedText, 64);
        EXPECT_STREQ(text, storedText);

        Instance automated;
        flushFlangerAndTremolo(automated);
        automated.flush(stored);
        ASSERT_TRUE(automated.activate());
        const std::vector<float> want =
            automated.render(signal(), {512}, [&](size_t block, EventList& e) {
                if (block == 3) e.value(100, c.id, c.automated);
                if (block == 30) e.value(7, c.id, c.stored);
            });
        std::ostringstream what;
        what << "id " << c.id << " " << c.stored << " + " << c.amount;
        expectSameBits(got, want, what.str());
        EXPECT_FALSE(sameBits(got, automated.render(signal(), {512}))) << what.str();
    }
}

TEST(ClapModulation, SwitchesAreNotModulatedAndActivateEndsModulation) {
    // Renders the signal twice on one instance, with between run after the first pass, and returns
    // both passes joined. The modulation events fall in the first pass, so a switch wrongly left
    // on would still be heard in the second.
    const auto render = [](const std::function<void(Instance&)>& between) {
        Instance instance;
        flushFlangerAndTremolo(instance);
        instance.activate();
        std::vector<float> first = instance.render(signal(), {512}, [](size_t block, EventList& e) {
            if (block == 2) {
                e.mod(0, tavimor::kPhaserOn, 1.0);
                e.mod(0, tavimor::kTremoloShape, 1.0);
                e.mod(0, kBypassId, 1.0);
            }
        });
        between(instance);
        std::vector<float> second = instance.render(signal(), {512});
        first.insert(first.end(), second.begin(), second.end());
        return first;
    };
    const auto reactivate = [](Instance& instance) {
        // CLAP requires processing to stop before deactivate, and an instance must be inactive
        // before it can be activated again, so the order of these three calls matters.
        instance.plugin->stopProcessing(instance.plugin);
        instance.plugin->deactivate(instance.plugin);
        instance.activate();
    };
    const std::vector<float> plain = render(reactivate);
    Instance reference;
    flushFlangerAndTremolo(reference);
    reference.activate();
    // The reference goes through the same two passes and the same reactivation with no events, so
    // what the reactivation itself does to the sound is equal on both sides.
    std::vector<float> want = reference.render(signal(), {512});
    reactivate(reference);
    const std::vector<float> again = reference.render(signal(), {512});
    want.insert(want.end(), again.begin(), again.end());
    expectSameBits(plain, want, "switch modulation ignored");

    // A modulation, then a reactivation: the modulation is gone, as an automated value set back
    // while inactive is.
    const auto modulatedOrAutomated = [&](bool modulate) {
        Instance instance;
        flushFlangerAndTremolo(instance);
        instance.activate();
        instance.render(signal(), {512}, [&](size_t block, EventList& e) {
            if (block != 1) return;
            if (modulate) {
                e.mod(0, tavimor::kFlangerManual, 50.0);
            } else {
                e.value(0, tavimor::kFlangerManual, 90.0);
            }
        });
        instance.plugin->stopProcessing(instance.plugin);
        instance.plugin->deactivate(instance.plugin);
        if (!modulate) {
            // Automation does change the stored value, so it has to be put back to 40 by hand. The
            // flush comes between deactivate and activate, so the value is in place before the
            // next render starts.
            EventList back;
            back.value(0, tavimor::kFlangerManual, 40.0);
            instance.flush(back);
        }
        instance.activate();
        return instance.render(signal(), {512});
    };
    expectSameBits(modulatedOrAutomated(true), modulatedOrAutomated(false),
                   "modulation after activate");
}

// --- transport, bypass, presets

TEST(ClapTransport, TheHostTempoDrivesTheSyncedTremoloAsTheVstLibrarysDoes) {
    const auto setting = [](Instance& instance) {
        EventList events;
        events.value(0, tavimor::kTremoloOn, 1.0);
        events.value(0, tavimor::kTremoloDepth, 100.0);
        events.value(0, tavimor::kTremoloSync, 1.0);
        instance.flush(events);
    };
    clap::EventTransport transport{};
    transport.header = EventList::header(0, clap::kEventTransport, sizeof transport);
    transport.flags = clap::kTransportHasTempo | clap::kTransportHasTimeSignature;
    transport.tempo = 90.0;
    transport.timeSigNumerator = 4;
    transport.timeSigDenominator = 4;
    Instance instance;
    setting(instance);
    // The instance keeps a pointer to the transport, so the record has to live until the render is
    // done.
    instance.transport = &transport;
    ASSERT_TRUE(instance.activate(kRate, 512));
    const std::vector<float> got = instance.render(signal(), {512});

    Harness harness;
    harness.tempo = 90.0;
    syncTremoloToTheTempo(harness, kRate, 512);
    expectSameBits(got, harness.process(signal(), {512}), "tempo 90");

    // The same setting with no transport handed over. If this render were equal to the first, the
    // tremolo would be ignoring the tempo, and the match with the VST render would prove nothing
    // about it.
    Instance without;
    setting(without);
    ASSERT_TRUE(without.activate(kRate, 512));
    EXPECT_FALSE(sameBits(without.render(signal(), {512}), got)) << "the tempo is heard";
}

// The host's one record changed in place between blocks, as hosts keep it: each block hears the
// transport it is handed, never one left from an earlier block.
TEST(ClapTransport, EachBlockHearsTheTransportItIsHanded) {
    constexpr uint32_t kTempoAndSignature =
        clap::kTransportHasTempo | clap::kTransportHasTimeSignature;
    constexpr uint32_t kPlaying = kTempoAndSignature | clap::kTransportIsPlaying |
                                  clap::kTransportHasBeatsTimeline |
                                  clap::kTransportHasSecondsTimeline;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char* what;
        // When false, the block gets a null pointer, but the record is still filled in with the
        // step's flags and tempo. In the step "none handed" the record says 90 and 120 must be
        // heard, which catches a plug-in that reads the pointer it was given earlier.
        bool handed;
        uint32_t flags;
        double tempo;
        double eventTempo; // a transport event at frame 0 too, when above 0
        // 120 is the tempo that applies when none is usable: the flag is missing, no transport is
        // handed over, or the number is NaN or 0. A usable tempo is heard as it is.
        double heard;
    } steps[] = {
        {"tempo 90", true, kTempoAndSignature, 90.0, 0.0, 90.0},
        {"the same again", true, kTempoAndSignature, 90.0, 0.0, 90.0},
        {"the tempo alone moves", true, kTempoAndSignature, 140.0, 0.0, 140.0},
        {"the tempo's flag gone", true, clap::kTransportHasTimeSignature, 140.0, 0.0, 120.0},
        {"the flag back", true, kTempoAndSignature, 140.0, 0.0, 140.0},
        {"none handed", false, kTempoAndSignature, 90.0, 0.0, 120.0},
        {"90 after none", true, kTempoAndSignature, 90.0, 0.0, 90.0},
        {"a NaN tempo", true, kTempoAndSignature, nan, 0.0, 120.0},
        {"a tempo of 0", true, kTempoAndSignature, 0.0, 0.0, 120.0},
        {"an event's over the block's", true, kTempoAndSignature, 90.0, 140.0, 140.0},
        {"the block's after the event's", true, kTempoAndSignature, 90.0, 0.0, 90.0},
        {"playing on", true, kPlaying, 90.0, 0.0, 90.0},
        {"playing on, the tempo moves", true, kPlaying, 100.0, 0.0, 100.0},
    };
    constexpr uint32_t kBlock = 512;
    const size_t count = sizeof steps / sizeof steps[0];
    // The input is cut to one block per step: thirteen steps of 512 frames make 13312 interleaved
    // samples. The callback uses the block number as an index into steps, so a longer input would
    // read past the table.
    const std::vector<float> input(signal().begin(),
                                   signal().begin() + static_cast<long>(2 * kBlock * count));
    const auto setting = [](Instance& instance) {
        EventList events;
        events.value(0, tavimor::kTremoloOn, 1.0);
        events.value(0, tavimor::kTremoloDepth, 100.0);
        events.value(0, tavimor::kTremoloSync, 1.0);
        instance.flush(events);
    };

    clap::EventTransport record{};
    record.header = EventList::header(0, clap::kEventTransport, sizeof record);
    record.timeSigNumerator = 4;
    record.timeSigDenominator = 4;
    Instance instance;
    setting(instance);
    ASSERT_TRUE(instance.activate(kRate, kBlock));
    const std::vector<float> got =
        instance.render(input, {kBlock}, [&](size_t block, EventList& events) {
            const auto& step = steps[block];
            record.flags = step.flags;
            record.tempo = step.tempo;
            const auto frame = static_cast<int64_t>(block * kBlock);
            // CLAP positions are fixed-point integers. The multiplication comes first because the
            // frame numbers here reach at most 6144: dividing by 22050 before scaling would give 0
            // for all the blocks.
            record.songPosBeats = frame * static_cast<int64_t>(clap::kBeatTimeFactor) / 22050;
            record.songPosSeconds = frame * static_cast<int64_t>(clap::kSecTimeFactor) / 44100;
            instance.transport = step.handed ? &record : nullptr;
            if (step.eventTempo > 0.0) {
                // The event is a copy, so the block's own record still says 90 while the event
                // says 140. At frame 0 the event wins, and the next step shows that its tempo does
                // not outlast the block.
                clap::EventTransport event = record;
                event.tempo = step.eventTempo;
                events.add(event);
            }
        });

    expectEachBlockAtItsTempo(input, got, kRate, static_cast<int32_t>(kBlock), steps, count);
}

TEST(ClapBypass, TheBypassParameterFadesToTheDryInput) {
    Instance instance;
    flushFlangerAndTremolo(instance);
    ASSERT_TRUE(instance.activate(kRate, 512));
    // Block 2 at time 100 is frame 1124. A fade of 10 ms takes 441 frames at 44.1 kHz and so ends
    // near frame 1565, well before the comparison starts at frame 2048.
    const std::vector<float> out = instance.render(signal(), {512}, [](size_t block, EventList& e) {
        if (block == 2) e.value(100, kBypassId, 1.0);
    });
    EXPECT_EQ(instance.value(kBypassId), 1.0);
    // From well after the fade's 10 ms on, the output is the input bit for bit.
    const size_t from = 2 * (4 * 512);
    const std::vector<float> dry(signal().begin() + static_cast<long>(from), signal().end());
    expectSameBits(std::vector<float>(out.begin() + static_cast<long>(from), out.end()), dry,
                   "bypassed");
    // The first 512 frames come before the bypass and must differ from the input. Without this
    // check an effect that did nothing at all would pass the comparison above.
    EXPECT_FALSE(sameBits(std::vector<float>(out.begin(), out.begin() + 1024),
                          std::vector<float>(signal().begin(), signal().begin() + 1024)));
}

// Collects what the discovery callbacks report. They are plain function pointers and cannot
// capture, so each finds its listing through a void pointer in the struct it is handed; the
// listing must outlive the provider.
struct Listing {
    std::vector<clap::PresetDiscoveryLocation> locations;
    std::vector<std::pair<std::string, std::string>> presets; // name, load key
    std::vector<std::string> pluginIds;
    uint32_t flags = 0;
};

TEST(ClapPresets, DiscoveryListsTheFactoryProgramsInsideThePlugin) {
    const auto* factory = static_cast<const clap::PresetDiscoveryFactory*>(
        claptest::library().entry->getFactory(clap::kPresetDiscoveryFactoryId));
    ASSERT_NE(factory, nullptr);
    ASSERT_EQ(factory->count(factory), 1u);
    const clap::PresetDiscoveryProviderDescriptor* d = factory->getDescriptor(factory, 0);
    ASSERT_NE(d, nullptr);

    Listing listing;
    clap::PresetDiscoveryIndexer indexer{};
    indexer.clapVersion = clap::kVersion;
    indexer.name = "test indexer";
    indexer.indexerData = &listing;
    indexer.declareLocation = [](const clap::PresetDiscoveryIndexer* i,
                                 const clap::PresetDiscoveryLocation* location) {
        // The location is copied as a struct, but the strings it points to are not and still
        // belong to the provider. They may be read while the provider is alive.
        static_cast<Listing*>(i->indexerData)->locations.push_back(*location);
        return true;
    };
    // create must look at the id it is given. Returning its one provider for an unknown id would
    // pass the rest of this test.
    EXPECT_EQ(factory->create(factory, &indexer, "no.such.provider"), nullptr);
    const clap::PresetDiscoveryProvider* provider = factory->create(factory, &indexer, d->id);
    ASSERT_NE(provider, nullptr);
    // The provider declares its locations during init, through the indexer it was created with, so
    // the listing is checked after this call and not after create.
    ASSERT_TRUE(provider->init(provider));
    ASSERT_EQ(listing.locations.size(), 1u);
    EXPECT_EQ(listing.locations[0].kind, clap::kPresetLocationPlugin);
    EXPECT_EQ(listing.locations[0].location, nullptr);

    clap::PresetDiscoveryMetadataReceiver receiver{};
    receiver.receiverData = &listing;
    receiver.beginPreset = [](const clap::PresetDiscoveryMetadataReceiver* r, const char* name,
                              const char* key) {
        static_cast<Listing*>(r->receiverData)->presets.emplace_back(name, key);
        return true;
    };
    receiver.addPluginId = [](const clap::PresetDiscoveryMetadataReceiver* r,
                              const clap::UniversalPluginId* id) {
        EXPECT_STREQ(id->abi, "clap");
        static_cast<Listing*>(r->receiverData)->pluginIds.emplace_back(id->id);
    };
    // The location is null because the presets are inside the plug-in, as the declared location
    // said. The callbacks have run by the time this returns, so the listing is complete.
    ASSERT_TRUE(provider->getMetadata(provider, clap::kPresetLocationPlugin, nullptr, &receiver));
    const auto plugin = core();
    ASSERT_EQ(listing.presets.size(), 14u);
    for (size_t i = 0; i < listing.presets.size(); ++i) {
        EXPECT_EQ(listing.presets[i].first, plugin->programs[i].name);
        // The load key is the program's index in decimal. The preset-load extension accepts the
        // same keys, so a change to their form has to be made on both sides.
        EXPECT_EQ(listing.presets[i].second, std::to_string(i));
    }
    // Every preset loads into both variants.
    ASSERT_EQ(listing.pluginIds.size(), 2 * listing.presets.size());
    // The ids are reported preset by preset, the stereo variant first. Preset 3, for example, has
    // entries 6 and 7.
    for (size_t i = 0; i < listing.presets.size(); ++i) {
        EXPECT_EQ(listing.pluginIds[2 * i], "com.korvash.tavimor");
        EXPECT_EQ(listing.pluginIds[2 * i + 1], "com.korvash.tavimor.mono");
    }
    EXPECT_FALSE(provider->getMetadata(provider, clap::kPresetLocationFile, "/tmp", &receiver));
    // Destroyed while the indexer and the listing still exist, since the provider was given
    // pointers to them.
    provider->destroy(provider);
}

TEST(ClapPresets, ALoadedPresetSoundsAsAVstProgramChangeWhilePlaying) {
    const auto plugin = core();
    Instance instance;
    const auto* load = instance.extension<clap::PluginPresetLoad>(clap::kExtPresetLoad);
    ASSERT_NE(load, nullptr);
    // Refused: a file location, an unknown key, a key past the programs.
    EXPECT_FALSE(load->fromLocation(instance.plugin, clap::kPresetLocationFile, "/x", "1"));
    EXPECT_FALSE(load->fromLocation(instance.plugin, clap::kPresetLocationPlugin, nullptr, "x"));
    EXPECT_FALSE(load->fromLocation(instance.plugin, clap::kPresetLocationPlugin, nullptr, "14"));
    // Each of the three refusals above has to be reported to the host as well as returned, so that
    // the host can tell the user. "14" is the first key past the end, as the programs run from 0
    // to 13.
    EXPECT_EQ(instance.record.presetErrors, 3);
    // By name, then by index.
    const std::string name = plugin->programs[4].name;
    ASSERT_TRUE(
        load->fromLocation(instance.plugin, clap::kPresetLocationPlugin, nullptr, name.c_str()));
    // The reference plug-in is moved to the same program, so the loop compares the adapter's
    // values with the framework's own idea of program 4.
    plugin->applyProgram(4);
    for (int32_t i = 0; i < kParameters; ++i)
        EXPECT_EQ(instance.value(static_cast<clap::Id>(i)), plugin->getPlain(i)) << i;
    EXPECT_EQ(instance.record.presetsLoaded, 1);
    instance.idle();
    EXPECT_GE(instance.record.rescans, 1);

    ASSERT_TRUE(instance.activate(kRate, 512));
    std::vector<float> got;
    // Twenty blocks of 512 frames go before the change and the rest after it. The split falls
    // between blocks, so neither side has to cut a block to change the program.
    const std::vector<float> head(signal().begin(), signal().begin() + 2 * 512 * 20);
    const std::vector<float> rest(signal().begin() + 2 * 512 * 20, signal().end());
    got = instance.render(head, {512});
    // Loaded while the instance is active and the effect is sounding, so the way the plug-in moves
    // from the old values to the new ones is part of what is compared.
    ASSERT_TRUE(load->fromLocation(instance.plugin, clap::kPresetLocationPlugin, nullptr, "8"));
    const std::vector<float> after = instance.render(rest, {512});
    got.insert(got.end(), after.begin(), after.end());

    Harness harness;
    harness.dispatch(vst::effSetSampleRate, 0, 0, nullptr, static_cast<float>(kRate));
    harness.dispatch(vst::effSetBlockSize, 0, 512);
    // The order follows the CLAP side: program 4 is set before the effect is switched on and
    // program 8 between two process calls. Setting 4 afterwards would add a change that the other
    // render does not have.
    harness.dispatch(vst::effSetProgram, 0, 4);
    harness.dispatch(vst::effMainsChanged, 0, 1);
    std::vector<float> want = harness.process(head, {512});
    harness.dispatch(vst::effSetProgram, 0, 8);
    const std::vector<float> wantAfter = harness.process(rest, {512});
    want.insert(want.end(), wantAfter.begin(), wantAfter.end());
    expectSameBits(got, want, "program 4, then 8 while playing");
}

// --- what reaches the host, and when

// A state loaded and a preset picked through the host's own calls: no rescan from inside them;
// the plug-in asks for the host's callback and rescans from there, once.
TEST(ClapNotify, ALoadOrAPresetIsToldFromTheHostsCallbackNotFromInside) {
    Instance source;
    flushProgram(source, 6);
    const std::vector<uint8_t> state = source.save();
    const std::function<void(Instance&)> changes[] = {
        [&state](Instance& i) { EXPECT_TRUE(i.load(state)); },
        [](Instance& i) {
            // Marks the host as being inside a call of its own until the lambda returns. A call
            // back into the host that is not allowed during that time shows in record.reentered,
            // which must be 0 at the end.
            const Instance::Busy busy(i);
            const auto* load = i.extension<clap::PluginPresetLoad>(clap::kExtPresetLoad);
            ASSERT_NE(load, nullptr);
            EXPECT_TRUE(load->fromLocation(i.plugin, clap::kPresetLocationPlugin, nullptr, "8"));
        },
    };
    for (const auto& change : changes) {
        Instance instance;
        change(instance);
        EXPECT_EQ(instance.record.rescans, 0) << "told from inside the host's own call";
        EXPECT_GE(instance.record.callbacksRequested, 1);
        instance.idle();
        EXPECT_EQ(instance.record.rescans, 1);
        // A second visit with nothing new to tell. The request has to be cleared once it is
        // answered, or each later callback would make the host rescan again.
        instance.plugin->onMainThread(instance.plugin);
        EXPECT_EQ(instance.record.rescans, 1) << "told once";
        EXPECT_EQ(instance.record.reentered, 0);
    }
}

// The stable id, the draft ids hosts still ask for, and the plug-in asks the host by the stable
// one.
TEST(ClapPresets, ThePresetLoadExtensionAnswersItsStableAndDraftIds) {
    Instance instance;
    // Asked for as a plain pointer because the test compares addresses: the three ids must lead to
    // the same table, so that a host gets the same behaviour whichever id it knows.
    const void* stable = instance.extension<void>("clap.preset-load/2");
    ASSERT_NE(stable, nullptr);
    EXPECT_EQ(instance.extension<void>("clap.preset-load"), stable);
    EXPECT_EQ(instance.extension<void>("clap.preset-load.draft/2"), stable);
    const auto& asked = instance.record.extensionsAsked;
    EXPECT_NE(std::find(asked.begin(), asked.end(), "clap.preset-load/2"), asked.end());
}

TEST(ClapTail, TheTailIsForTheRateItRunsAt) {
    for (const auto& r : tavimor::testing::tailsAtRates()) {
        // A new instance for each rate, so the tail read below follows from this activation and
        // not from an earlier one.
        Instance instance;
        ASSERT_TRUE(instance.activate(r.rate, 256));
        const auto* tail = instance.extension<clap::PluginTail>(clap::kExtTail);
        ASSERT_NE(tail, nullptr);
        EXPECT_EQ(tail->get(instance.plugin), r.frames) << r.rate;
    }
}

// More events in a block than it has room for: coalesced, and the last value of every parameter
// still arrives.
TEST(ClapAutomation, DenseAutomationKeepsTheLastValueOfEveryParameter) {
    const uint32_t frames = 512;
    const auto plugin = core();
    Instance instance;
    ASSERT_TRUE(instance.activate(kRate, frames));
    std::vector<float> block(2 * frames, 0.1f);

    const kvo::Parameter& mix = plugin->params[tavimor::kChorusMix];
    // Maps a position from 0 to 1 onto the parameter's range: 0 gives the minimum, 0.5 the middle
    // and 1 the maximum.
    const auto plainAt = [](const kvo::Parameter& p, double at) {
        return p.min + at * (p.max - p.min);
    };
    EventList one;
    // About 19 events fall on each frame, and the last has time 9999 * 512 / 10000 = 511, still
    // inside the block. Its 0.123 is not a multiple of 1/97, so an earlier value left in place
    // would not be mistaken for it.
    for (uint32_t i = 0; i < 10000; ++i)
        one.value(i * frames / 10000, tavimor::kChorusMix,
                  plainAt(mix, i == 9999 ? 0.123 : (i % 97) / 97.0));
    ASSERT_EQ(instance.process(block, &one), clap::kProcessContinue);
    EXPECT_FLOAT_EQ(static_cast<float>(instance.value(tavimor::kChorusMix)),
                    static_cast<float>(plainAt(mix, 0.123)));

    // Every parameter 200 points, in time order as CLAP sends them; each ends at an end of its
    // range its default is not at.
    EventList all;
    for (uint32_t t = 0; t < 200; ++t) {
        for (int32_t q = 0; q < kParameters; ++q) {
            const kvo::Parameter& p = plugin->params[static_cast<size_t>(q)];
            // plugin still holds the defaults, so this picks the maximum unless the default is
            // already there, and then the minimum. The other 199 points are the middle of the
            // range, so a lost last point cannot look like success.
            const double end = plugin->getPlain(q) == p.max ? p.min : p.max;
            all.value(t * frames / 200, static_cast<clap::Id>(q), t == 199 ? end : plainAt(p, 0.5));
        }
    }
    ASSERT_EQ(instance.process(block, &all), clap::kProcessContinue);
    for (int32_t q = 0; q < kParameters; ++q) {
        const kvo::Parameter& p = plugin->params[static_cast<size_t>(q)];
        EXPECT_EQ(instance.value(static_cast<clap::Id>(q)),
                  plugin->getPlain(q) == p.max ? p.min : p.max)
            << q;
    }
}

// The bypass is a parameter here, so hosts expect it back with the state.
TEST(ClapState, TheBypassComesBackWithTheState) {
    for (const bool on : {true, false}) {
        Instance source;
        EventList events;
        events.value(0, kBypassId, on ? 1.0 : 0.0);
        events.value(0, tavimor::kChorusMix, 20.0);
        source.flush(events);
        const std::vector<uint8_t> state = source.save();
        uint32_t flags = 0;
        ASSERT_FALSE(chunkOfRecord(state, &flags).empty());
        // The lowest bit of the record's flags carries the bypass, beside the framework's chunk
        // and not in it. That is why a chunk taken out of its record says nothing about the
        // bypass.
        EXPECT_EQ((flags & 1u) != 0, on);
        Instance target;
        ASSERT_TRUE(target.load(state));
        EXPECT_EQ(target.value(kBypassId), on ? 1.0 : 0.0);
        EXPECT_EQ(target.values(), source.values());
    }

    // A bare framework chunk, as a VST 2.4 host saved it, loads with the bypass off; a record of
    // a later version, or cut inside its header, is refused and changes nothing.
    Instance source;
    flushProgram(source, 3);
    const std::vector<uint8_t> state = source.save();
    std::vector<uint8_t> later = state;
    // The byte at index 4 holds the record's version. The rest of the state is intact, so the
    // refusal can only come from the version.
    later[4] = 2;
    const std::vector<uint8_t> cut(state.begin(), state.begin() + 10);
    Instance instance;
    EventList on;
    // The bypass is switched on first so that both outcomes are visible: a refused state must
    // leave it on, and the bare chunk loaded at the end must switch it off.
    on.value(0, kBypassId, 1.0);
    instance.flush(on);
    const std::vector<double> before = instance.values();
    EXPECT_FALSE(instance.load(later));
    EXPECT_FALSE(instance.load(cut));
    EXPECT_EQ(instance.values(), before);
    ASSERT_TRUE(instance.load(chunkOfRecord(state)));
    EXPECT_EQ(instance.value(kBypassId), 0.0);
    EXPECT_EQ(instance.values(), source.values());
}

} // namespace
