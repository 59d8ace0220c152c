// The signal chain as a host hears it: the output stage, bad samples, channel layouts.
#include "effect/tavimor.h"
#include "support/harness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace tavimor::testing {
namespace {

// Feeds the effect known samples and judges what comes back, either against values worked out from
// the level, knee and make-up gain, or against a second render that must match it exactly. Tests
// usually go through a Harness, which takes left and right interleaved; those about channel layout
// or shared buffers hand over channel pointers themselves. Settings are normally sent first, then
// effMainsChanged with 1, which resets the chain so that rendering starts from those settings.
constexpr float kInfinity = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Up to 0.9 in magnitude the clip is the identity; above that it returns 0.9 + 0.1 * tanh((x -
// 0.9) / 0.1) with the sign of the input. So 0.95 lies half a knee width above and gives
// tanh(0.5), while 2.0 gives tanh(11). Non-finite input becomes 0, not the ceiling.
TEST(Chain, SoftClipKeepsTheKneeAndFlattensAboveIt) {
    struct Case {
        float in;
        float out;
    };
    const Case cases[] = {
        {0.0f, 0.0f},
        {0.5f, 0.5f},
        {0.9f, 0.9f},
        {-0.9f, -0.9f},
        {0.95f, 0.9f + 0.1f * std::tanh(0.5f)},
        {2.0f, 0.9f + 0.1f * std::tanh(11.0f)},
        {-2.0f, -(0.9f + 0.1f * std::tanh(11.0f))},
        {kInfinity, 0.0f},
        {-kInfinity, 0.0f},
        {kNaN, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_NEAR(outputSoftClip(c.in), c.out, 1e-6f);
    }
    // tanh(11) is within 1e-9 of 1, so this pins the ceiling of the curve at 1.0 without going
    // through the formula again.
    EXPECT_NEAR(outputSoftClip(2.0f), 1.0f, 1e-6f);
}

// All modules off: what comes out is the input through the level, the clip and the make-up gain.
class Bypassed : public ::testing::Test {
protected:
    // The chorus is the one module that the default setting runs, so switching it off leaves none.
    // The second of silence far outlasts the fade, so no chorus tail can leak into the samples a
    // test compares.
    void SetUp() override {
        host.dispatch(vst::effMainsChanged, 0, 1);
        host.setParameter(kChorusOn, 0.0f);
        // Let the chorus fade out and go idle.
        host.process(std::vector<float>(2 * 44100, 0.0f));
    }
    // Tests that cast host.plugin() to Tavimor build their host with newTavimor like this. The
    // static_cast checks nothing at run time, so it relies on the plugin being that type.
    Harness host{true, &newTavimor};
};

TEST_F(Bypassed, PassesTheInputWithTheMakeUpGain) {
    const std::vector<float> out = host.process(std::vector<float>(64, 0.5f));
    for (float sample : out) EXPECT_NEAR(sample, 0.5f * kMakeupGain, 1e-6f);
    // 0.95 is over the knee, so this also fixes the order of the stages: the make-up gain
    // multiplies the already clipped value and is not itself clipped.
    const std::vector<float> loud = host.process(std::vector<float>(64, 0.95f));
    for (float sample : loud)
        EXPECT_NEAR(sample, (0.9f + 0.1f * std::tanh(0.5f)) * kMakeupGain, 1e-6f);
}

TEST_F(Bypassed, OutputLevelGlidesAfterAChangeButJumpsOnReset) {
    host.setParameter(kOutput, 0.0f); // -24 dB
    std::vector<float> out = host.process(std::vector<float>(2 * 22050, 0.5f));
    // 20 ms time constant: after 1 ms the level has not arrived, after 500 ms it has.
    EXPECT_GT(out[2 * 44], 0.5f * 0.2f * kMakeupGain);
    // -24 dB is a factor of 10^(-24/20) = 10^-1.2, about 0.063. The check at frame 44 uses 0.2,
    // well above that target, so it fails if the level jumps. By the end 25 time constants have
    // passed and the remaining distance is far below the tolerance.
    EXPECT_NEAR(out.back(), 0.5f * std::pow(10.0f, -1.2f) * kMakeupGain, 1e-4f);

    host.setParameter(kOutput, 1.0f); // +12 dB
    // Switching the mains on again resets the chain, which puts the level at its target at once.
    // Without this the first frame would still be near the old -24 dB.
    host.dispatch(vst::effMainsChanged, 0, 1);
    // 0.1 raised by 12 dB is about 0.398, still below the knee, so the clip does not blur the
    // check of the level.
    out = host.process(std::vector<float>(2, 0.1f));
    EXPECT_NEAR(out[0], 0.1f * std::pow(10.0f, 0.6f) * kMakeupGain, 1e-4f);
}

TEST_F(Bypassed, BadSamplesBecomeSilenceWithoutHarmingTheNext) {
    std::vector<float> in(64, 0.25f);
    // The buffer is interleaved, so indices 10 and 11 are the left and right of frame 5, and 20
    // and 21 those of frame 10. Both sides are hit, and the samples right after must already be
    // back at full value.
    in[10] = kNaN;
    in[11] = kInfinity;
    in[20] = -kInfinity;
    in[21] = kNaN;
    const std::vector<float> out = host.process(in);
    for (size_t i = 0; i < out.size(); ++i) {
        SCOPED_TRACE(i);
        const bool bad = i == 10 || i == 11 || i == 20 || i == 21;
        EXPECT_FLOAT_EQ(out[i], bad ? 0.0f : 0.25f * kMakeupGain);
    }
}

TEST_F(Bypassed, MonoInputFeedsBothSidesAndMonoOutputTakesTheLeft) {
    Tavimor& effect = static_cast<Tavimor&>(host.plugin());
    // The right buffer starts at 7.0, a value the effect would not produce here, so a channel left
    // unwritten shows up.
    std::vector<float> in(32, 0.3f), left(32), right(32, 7.0f);
    float* inputs[1] = {in.data()};
    float* outputs[2] = {left.data(), right.data()};
    kvo::ProcessContext context{};
    context.inputs = inputs;
    context.outputs = outputs;
    context.numInputs = 1;
    context.numOutputs = 2;
    context.numFrames = 32;
    context.transport.tempo = 120.0;
    effect.process(context);
    for (int i = 0; i < 32; ++i) EXPECT_FLOAT_EQ(left[i], 0.3f * kMakeupGain) << i;
    for (int i = 0; i < 32; ++i) EXPECT_FLOAT_EQ(right[i], 0.3f * kMakeupGain) << i;

    std::fill(right.begin(), right.end(), 7.0f);
    // outputs[1] still points at the right buffer; only the count says it is not to be used. Any
    // write there would replace the 7.0.
    context.numOutputs = 1;
    effect.process(context);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(right[i], 7.0f) << "the second channel is not ours";
}

TEST_F(Bypassed, MissingChannelsReadAsSilenceAndAreSkipped) {
    std::vector<float> left(32, 0.5f), right(32, 9.0f);
    // Left is input and output at once, while the right side has no buffer either way. The left
    // must come out as usual, with nothing lost to the absent channel.
    float* inputs[2] = {left.data(), nullptr};
    float* outputs[2] = {left.data(), nullptr};
    host.effect->processReplacing(host.effect, inputs, outputs, 32);
    for (float sample : left) EXPECT_NEAR(sample, 0.5f * kMakeupGain, 1e-6f);
    // With no input array at all, the left buffer must be overwritten with zeros; it still holds
    // the previous call's output, so leaving it alone would fail.
    host.effect->processReplacing(host.effect, nullptr, outputs, 32);
    for (float sample : left) EXPECT_EQ(sample, 0.0f);
    // Nothing can be compared here: the call only has to return without writing through a null
    // pointer.
    float* noOutputs[2] = {nullptr, nullptr};
    host.effect->processReplacing(host.effect, inputs, noOutputs, 32);
}

// A burst of bad samples must leave no trace: every program renders the same as with zeros there.
TEST(Chain, NonFiniteBurstEqualsSilenceInEveryProgram) {
    const std::vector<float> clean = testSignal(44100.0, 0.6);
    for (int32_t program = 0; program < 14; ++program) {
        SCOPED_TRACE(program);
        std::vector<float> zeroed = clean, poisoned = clean;
        // Frames 4410 to 4499, about 2 ms starting at 100 ms.
        for (size_t i = 2 * 4410; i < 2 * 4500; ++i) {
            zeroed[i] = 0.0f;
            // A cycle of three over two interleaved channels gives each side all three kinds: 8820
            // is NaN on the left, 8821 infinity on the right, 8822 minus infinity on the left,
            // 8823 NaN on the right.
            poisoned[i] = (i % 3 == 0) ? kNaN : ((i % 3 == 1) ? kInfinity : -kInfinity);
        }
        Harness a, b;
        for (Harness* h : {&a, &b}) {
            h->dispatch(vst::effSetProgram, 0, program);
            h->dispatch(vst::effMainsChanged, 0, 1);
        }
        const std::vector<float> want = a.process(zeroed, {256});
        const std::vector<float> got = b.process(poisoned, {256});
        ASSERT_EQ(want.size(), got.size());
        // NaN compares unequal even to itself, so a NaN in both renders still counts as a
        // difference.
        size_t differing = 0;
        for (size_t i = 0; i < want.size(); ++i)
            if (want[i] != got[i]) ++differing;
        EXPECT_EQ(differing, 0u);
        // Two silent renders would also be equal. The second half begins long after the burst, so
        // energy there shows the effect did not get stuck at zero.
        double energy = 0.0;
        for (size_t i = got.size() / 2; i < got.size(); ++i) energy += got[i] * got[i];
        EXPECT_GT(energy, 0.0) << "still sounding after the burst";
    }
}

TEST(Chain, InPlaceBuffersGiveTheSameAsSeparateOnes) {
    // Between them these programs run all five modules: vibrato is reached through 13 and tremolo
    // through 12.
    for (int32_t program : {0, 3, 6, 8, 12, 13}) {
        SCOPED_TRACE(program);
        Harness separate, inPlace;
        for (Harness* h : {&separate, &inPlace}) {
            h->dispatch(vst::effSetProgram, 0, program);
            h->dispatch(vst::effMainsChanged, 0, 1);
        }
        const std::vector<float> signal = testSignal(44100.0, 0.3);
        const std::vector<float> want = separate.process(signal, {300});
        const size_t frames = signal.size() / 2;
        std::vector<float> left(frames), right(frames);
        for (size_t i = 0; i < frames; ++i) {
            left[i] = signal[2 * i];
            right[i] = signal[2 * i + 1];
        }
        for (size_t start = 0; start < frames; start += 300) {
            // The split repeats the 300-frame blocks of the other render, with a shorter last
            // block if the length does not divide evenly, so sharing the buffers is the only
            // difference.
            const int32_t n = static_cast<int32_t>(std::min<size_t>(300, frames - start));
            float* buffers[2] = {left.data() + start, right.data() + start};
            inPlace.effect->processReplacing(inPlace.effect, buffers, buffers, n);
        }
        for (size_t i = 0; i < frames; ++i) {
            ASSERT_EQ(left[i], want[2 * i]) << i;
            ASSERT_EQ(right[i], want[2 * i + 1]) << i;
        }
    }
}

TEST(Chain, EveryProgramStaysFiniteAndBoundedAtEveryCommonRate) {
    for (double rate : {8000.0, 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0}) {
        for (int32_t program = 0; program < 14; ++program) {
            SCOPED_TRACE(::testing::Message() << rate << " Hz, program " << program);
            Harness host;
            host.dispatch(vst::effSetSampleRate, 0, 0, nullptr, static_cast<float>(rate));
            host.dispatch(vst::effSetProgram, 0, program);
            host.dispatch(vst::effMainsChanged, 0, 1);
            std::vector<float> loud = testSignal(rate, 0.25);
            // Ten times the test signal drives the output stage hard, so the peak check below
            // exercises the clip.
            for (float& sample : loud) sample *= 10.0f;
            const std::vector<float> out = host.process(loud, {752, 272});
            float largest = 0.0f;
            for (float sample : out) {
                // This must come before the peak: std::max(largest, NaN) keeps largest, so a NaN
                // would otherwise pass unnoticed.
                ASSERT_TRUE(std::isfinite(sample));
                largest = std::max(largest, std::fabs(sample));
            }
            // The clip tops out at 1.0 and the gain follows it, so kMakeupGain is the highest
            // possible peak.
            EXPECT_LE(largest, kMakeupGain);
            EXPECT_GT(largest, 0.1f);
        }
    }
}

} // namespace
} // namespace tavimor::testing

namespace tavimor::testing {
namespace {

// Which modules each factory program runs, as the chain reports it after a switch: a module
// switched on starts at the next block, one switched off fades and goes idle within 94 ms.
TEST(Chain, EachProgramRunsTheModulesItsNameSays) {
    struct Case {
        int32_t program;
        bool chorus, vibrato, phaser, flanger, tremolo;
    };
    const Case cases[] = {
        {0, true, false, false, false, false},  {1, true, false, false, false, false},
        {2, true, false, false, false, false},  {3, true, false, false, false, false},
        {4, false, true, false, false, false},  {5, false, true, false, false, false},
        {6, false, false, true, false, false},  {7, false, false, true, false, false},
        {8, false, false, false, true, false},  {9, false, false, false, true, false},
        {10, false, false, false, false, true}, {11, false, false, false, false, true},
        {12, true, false, true, false, true},   {13, false, true, false, true, false},
    };
    // One host serves all the cases, so each program takes over from the one before and modules
    // must stop as well as start. From 12 to 13 all five change state.
    Harness host{true, &newTavimor};
    host.dispatch(vst::effMainsChanged, 0, 1);
    const std::vector<float> quiet(2 * 8820, 0.01f); // 200 ms
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        host.dispatch(vst::effSetProgram, 0, c.program);
        host.process(quiet);
        const Tavimor& effect = static_cast<const Tavimor&>(host.plugin());
        EXPECT_EQ(!effect.chorus.idle, c.chorus);
        EXPECT_EQ(!effect.vibrato.idle, c.vibrato);
        EXPECT_EQ(!effect.phaser.idle, c.phaser);
        EXPECT_EQ(!effect.flanger.idle, c.flanger);
        EXPECT_EQ(!effect.tremolo.idle, c.tremolo);
    }
}

// Controls moved while a module sits idle and switched off must all count once it is switched on:
// it starts from the values of that block, as if they had been set just then.
TEST(Chain, AModuleSwitchedOnStartsFromTheControlsOfThatBlock) {
    // One control's journey: both renders end at last, but only one of them passes through
    // meanwhile.
    struct Moved {
        int32_t parameter;
        float meanwhile; // set while off, then replaced
        float last;
    };
    struct Case {
        const char* module;
        int32_t on;
        std::vector<Moved> moved;
    };
    const Case cases[] = {
        {"phaser",
         kPhaserOn,
         {{kPhaserRate, 0.9f, 0.3f}, {kPhaserStages, 0.0f, 1.0f}, {kPhaserColor, 0.0f, 1.0f}}},
        {"flanger",
         kFlangerOn,
         {{kFlangerRate, 0.1f, 0.7f},
          {kFlangerManual, 0.9f, 0.2f},
          {kFlangerFeedback, 1.0f, 0.1f}}},
        {"chorus",
         kChorusOn,
         {{kChorusType, 0.0f, 1.0f}, {kChorusRate, 0.1f, 0.8f}, {kChorusGrit, 0.0f, 1.0f}}},
        {"ensemble", kChorusOn, {{kEnsemble, 0.0f, 1.0f}, {kEnsembleDepth, 0.2f, 0.9f}}},
        {"vibrato",
         kVibratoOn,
         {{kVibratoRate, 0.9f, 0.4f}, {kVibratoMode, 0.0f, 1.0f}, {kVibratoLevel, 0.0f, 0.8f}}},
        {"tremolo",
         kTremoloOn,
         {{kTremoloRate, 0.1f, 0.6f}, {kTremoloShape, 0.0f, 1.0f}, {kTremoloStereo, 0.0f, 1.0f}}},
    };
    const std::vector<float> quiet(2 * 11025, 0.0f); // 250 ms: the chorus of the default goes idle
    const std::vector<float> phrase = testSignal(44100.0, 0.5);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.module);
        // Renders the phrase after the module is switched on, with or without the detour. Both
        // paths send the same 750 ms of silence first, so anything that advances with time stands
        // at the same point and only the controls' history differs.
        const auto render = [&](bool moveMeanwhile) {
            Harness host;
            host.dispatch(vst::effMainsChanged, 0, 1);
            host.setParameter(kChorusOn, 0.0f);
            host.process(quiet);
            if (moveMeanwhile) {
                for (const Moved& m : c.moved) host.setParameter(m.parameter, m.meanwhile);
                host.process(quiet);
                for (const Moved& m : c.moved) host.setParameter(m.parameter, m.last);
                host.process(quiet);
            } else {
                host.process(quiet);
                host.process(quiet);
                // Set with no block between here and the switch, this is the reference for values
                // that arrive in the very block the module starts.
                for (const Moved& m : c.moved) host.setParameter(m.parameter, m.last);
            }
            host.setParameter(c.on, 1.0f);
            return host.process(phrase, {752, 272});
        };
        const std::vector<float> moved = render(true);
        EXPECT_EQ(hashSamples(moved), hashSamples(render(false)));
        Harness off;
        off.dispatch(vst::effMainsChanged, 0, 1);
        off.setParameter(kChorusOn, 0.0f);
        EXPECT_NE(hashSamples(moved), hashSamples(off.process(phrase, {752, 272})))
            << "the module should sound";
    }
}

} // namespace
} // namespace tavimor::testing
