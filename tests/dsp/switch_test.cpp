// The on/off protocol every module shares, checked on all five.
#include "dsp_test_support.h"

#include <gtest/gtest.h>

namespace tavimor::test {
namespace {

// Only declared here, so a module with no specialization below fails to compile instead of being
// tested with the wrong switch.
template <class Module> struct Traits;

template <> struct Traits<Phaser> {
    static constexpr Control kOn = kPhaserOn;
    // A null line tells the tests that there is no delay line to inspect, and they then skip the
    // write index and buffer checks.
    static const StereoDelay* line(const Phaser&) { return nullptr; }
};
template <> struct Traits<Flanger> {
    static constexpr Control kOn = kFlangerOn;
    static const StereoDelay* line(const Flanger& m) { return &m.lines; }
};
template <> struct Traits<Chorus> {
    static constexpr Control kOn = kChorusOn;
    static const StereoDelay* line(const Chorus& m) { return &m.lines; }
};
template <> struct Traits<Vibrato> {
    static constexpr Control kOn = kVibratoOn;
    static const StereoDelay* line(const Vibrato& m) { return &m.lines; }
};
template <> struct Traits<Tremolo> {
    static constexpr Control kOn = kTremoloOn;
    static const StereoDelay* line(const Tremolo&) { return nullptr; }
};

// Both helpers build a fresh Controls and set nothing but the module's own switch, so the other
// controls keep their defaults and on and off differ in one value.
template <class Module> class DspModuleSwitch : public ::testing::Test {
protected:
    Controls on() const {
        Controls c;
        c.set(Traits<Module>::kOn, 1.0f);
        return c;
    }
    Controls off() const {
        Controls c;
        c.set(Traits<Module>::kOn, 0.0f);
        return c;
    }
};

using Modules = ::testing::Types<Phaser, Flanger, Chorus, Vibrato, Tremolo>;
TYPED_TEST_SUITE(DspModuleSwitch, Modules);

TYPED_TEST(DspModuleSwitch, FadesToIdleInAbout94Milliseconds) {
    for (float rate : {44100.0f, 48000.0f}) {
        TypeParam m;
        m.prepare(rate);
        EXPECT_TRUE(m.idle);
        const Signal in = sine(330.0, rate);
        // 0.3 s is about 13230 frames at 44.1 kHz, long enough for the switch to be fully on
        // before the fade is timed.
        run(m, this->on(), static_cast<int64_t>(0.3 * rate), in);
        ASSERT_FALSE(m.idle);

        const Controls off = this->off();
        int64_t frames = 0;
        // Stepped one frame at a time to catch the frame on which idle turns true. The limit of
        // one second of frames turns a module that never goes idle into a failed timing check
        // instead of an endless loop.
        while (!m.idle && frames < static_cast<int64_t>(rate)) {
            if (frames % 128 == 0) update(m, off);
            float l = in(frames);
            float r = l;
            m.processSample(l, r);
            ++frames;
        }
        // 12 ms × ln 2500 = 93.9 ms; block granularity adds nothing, the switch acts at once.
        EXPECT_NEAR(1000.0 * frames / rate, 93.9, 0.3) << rate;
        // From then on the pair passes untouched.
        const Stereo after = run(m, off, 256, in, 1000);
        // Compared for exact equality: even a tiny remaining share of the processed signal would
        // fail.
        for (int i = 0; i < 256; ++i) ASSERT_EQ(after.left[i], in(1000 + i)) << i;
    }
}

// Both pauses are shorter than the fade of about 94 ms, so the module is still running when it is
// switched on again and must carry on from where it was. The test checks this twice: in the state
// just after the update, and in the samples across both switchings.
TYPED_TEST(DspModuleSwitch, OffAndOnWithinTheFadeKeepsStateWithoutAClick) {
    const float rate = 44100.0f;
    for (double offMs : {5.0, 40.0}) {
        TypeParam m;
        m.prepare(rate);
        const Signal in = sine(220.0, rate);
        const int64_t settle = 22050;
        const Stereo steady = run(m, this->on(), settle, in);
        const float steadyStep = largestStep(steady.left, settle / 2);
        // The steepest step of the dry input: a sine of amplitude 0.5 at 220 Hz moves at most 2π ×
        // 220 × 0.5 / 44100, about 0.0157, per sample.
        const float dryStep = 2.0f * 3.1415927f * 220.0f * 0.5f / rate;

        // The cast truncates: 5 ms is 220.5 frames and becomes 220.
        const int64_t offFrames = static_cast<int64_t>(offMs * 0.001 * rate);
        const Stereo fading = run(m, this->off(), offFrames, in, settle);
        ASSERT_FALSE(m.idle);
        // Read before the update below, since a wrong reset would happen there and leave nothing
        // to compare with.
        const float gainBefore = m.switchGain;
        const float phaseBefore = m.phase;
        const StereoDelay* line = Traits<TypeParam>::line(m);
        const int32_t writeBefore = line ? line->writeIndex : 0;

        // No sample is processed between the snapshot and these checks, so phase and write index
        // must match exactly.
        update(m, this->on());
        EXPECT_EQ(m.phase, phaseBefore) << "switching on during the fade must not reset";
        if (line) {
            EXPECT_EQ(line->writeIndex, writeBefore);
        }
        // The start frame continues the sine where the fading part ended. Starting again from 0
        // would put a jump into the input itself and look like a click.
        const Stereo back = run(m, this->on(), 8820, in, settle + offFrames);
        EXPECT_GT(m.switchGain, gainBefore);

        // The last 64 steady samples are put in front so that the step across the moment of
        // switching off is measured too; the inserts below do the same for switching back on.
        std::vector<float> joined(steady.left.end() - 64, steady.left.end());
        joined.insert(joined.end(), fading.left.begin(), fading.left.end());
        joined.insert(joined.end(), back.left.begin(), back.left.end());
        // During a crossfade each step stays within the larger of the dry and the processed steps,
        // plus the gain's own movement (at most 0.2 % of the difference per sample).
        EXPECT_LE(largestStep(joined), 1.1f * std::max(steadyStep, dryStep) + 0.005f)
            << "off for " << offMs << " ms";
    }
}

TYPED_TEST(DspModuleSwitch, IdleModuleStandsStillAndRestartsCleared) {
    const float rate = 48000.0f;
    TypeParam m;
    m.prepare(rate);
    const Signal in = sine(440.0, rate);
    run(m, this->on(), 24000, in);
    run(m, this->off(), 9600, in, 24000); // 200 ms: well past the fade
    ASSERT_TRUE(m.idle);

    const float phase = m.phase;
    const StereoDelay* line = Traits<TypeParam>::line(m);
    const int32_t writeIndex = line ? line->writeIndex : 0;
    // The input may jump from frame 33600 to 40000 here, because an idle module hands each sample
    // through unchanged.
    const Stereo still = run(m, this->off(), 4800, in, 40000);
    for (int i = 0; i < 4800; ++i) {
        ASSERT_EQ(still.left[i], in(40000 + i)) << i;
        ASSERT_EQ(still.right[i], in(40000 + i)) << i;
    }
    EXPECT_EQ(m.phase, phase);
    if (line) {
        EXPECT_EQ(line->writeIndex, writeIndex);
        // Old audio must still be in the buffer: going idle does not clear it. This also gives the
        // all-zero check further down its meaning, since a buffer that was already empty would
        // pass it without any reset.
        EXPECT_TRUE(std::any_of(line->buffer.begin(), line->buffer.end(),
                                [](Pair v) { return v[0] != 0.0f || v[1] != 0.0f; }));
    }

    // Out of idle the module starts from silence.
    update(m, this->on());
    // The update alone must do the restart, before any sample is processed; otherwise the first
    // frames would replay the old delay contents.
    EXPECT_FALSE(m.idle);
    EXPECT_EQ(m.phase, 0.0f);
    if (line) {
        EXPECT_EQ(line->writeIndex, 0);
        EXPECT_TRUE(std::all_of(line->buffer.begin(), line->buffer.end(),
                                [](Pair v) { return v[0] == 0.0f && v[1] == 0.0f; }));
    }
}

TYPED_TEST(DspModuleSwitch, HugeBurstLeavesNoLastingHarm) {
    const float rate = 44100.0f;
    TypeParam m;
    m.prepare(rate);
    // One hundred frames of 1e30, starting 0.1 s in. The value fits a float, but its square does
    // not, so feedback or filter state could turn infinite or NaN and stay that way.
    const Signal burst = [](int64_t n) { return n >= 4410 && n < 4510 ? 1e30f : 0.0f; };
    const Stereo out = run(m, this->on(), 3 * 44100, burst);
    for (size_t i = 0; i < out.left.size(); ++i) {
        ASSERT_TRUE(std::isfinite(out.left[i]) && std::isfinite(out.right[i])) << i;
    }
    // The last 0.1 s lies about 2.8 s after the burst, with silence as input, so anything still
    // audible here would be state that failed to decay.
    for (size_t i = out.left.size() - 4410; i < out.left.size(); ++i) {
        ASSERT_LT(std::fabs(out.left[i]), 1e-3f) << i;
        ASSERT_LT(std::fabs(out.right[i]), 1e-3f) << i;
    }
}

} // namespace
} // namespace tavimor::test
