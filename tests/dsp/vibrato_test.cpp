#include "dsp_test_support.h"

#include <gtest/gtest.h>

namespace tavimor::test {
namespace {

TEST(DspVibrato, DepthZeroIsAPureDelayOf4point2Milliseconds) {
    for (float rate : {44100.0f, 48000.0f}) {
        Vibrato m;
        m.prepare(rate);
        Controls c;
        c.set(kVibratoOn, 1.0f).set(kVibratoDepth, 0.0f);
        const double hz = 500.0;
        const int64_t frames = static_cast<int64_t>(rate);
        const Stereo out = run(m, c, frames, sine(hz, rate));
        const double delay = rate * 4.2 * 0.001;
        // After the switch and level glides, at unity gain.
        for (int64_t n = frames / 2; n < frames; ++n) {
            const double expected = 0.5 * std::sin(2.0 * kPiD * hz * (n - delay) / rate);
            ASSERT_NEAR(out.left[n], expected, 1e-3) << rate << " Hz, frame " << n;
            ASSERT_NEAR(out.right[n], expected, 1e-3) << rate << " Hz, frame " << n;
        }
    }
}

TEST(DspVibrato, LevelScalesTheWetSignal) {
    Vibrato m;
    m.prepare(44100.0f);
    Controls c;
    c.set(kVibratoOn, 1.0f).set(kVibratoDepth, 0.0f).set(kVibratoLevel, -12.0f);
    const Stereo out = run(m, c, 44100, sine(300.0, 44100.0));
    EXPECT_NEAR(amplitudeAt(out.left, 22050, 300.0, 44100.0), 0.5 * std::pow(10.0, -0.6), 1e-3);
}

class DspVibratoRise : public ::testing::Test {
protected:
    static constexpr float kRate = 44100.0f;
    static constexpr int32_t kQuietNeeded = 8820; // 0.2 s

    void SetUp() override {
        m.prepare(kRate);
        c.set(kVibratoOn, 1.0f).set(kVibratoRise, 350.0f);
    }
    // Feeds a constant level one sample at a time until done() or a limit; returns the count.
    template <class Done> int64_t feed(float level, Done done, int64_t limit = 10 * 44100) {
        int64_t n = 0;
        for (; n < limit && !done(); ++n) {
            if (frame % 128 == 0) m.updateControls(c);
            float l = level;
            float r = level;
            m.processSample(l, r);
            ++frame;
        }
        return n;
    }
    int64_t feedFor(float level, int64_t frames) {
        return feed(
            level, [] { return false; }, frames);
    }

    Vibrato m;
    Controls c;
    int64_t frame = 0;
};

TEST_F(DspVibratoRise, OnsetRaisesTheDepthOverTheRiseTime) {
    feedFor(0.0f, 1000);
    EXPECT_TRUE(m.silent);
    EXPECT_EQ(m.rise, 1.0f);
    feed(0.5f, [&] { return !m.silent; });
    EXPECT_LT(m.rise, 1e-3f) << "the onset restarts the rise";
    const int64_t rising = feed(0.5f, [&] { return m.rise >= 1.0f; });
    EXPECT_NEAR(rising, 0.35 * kRate, 2.0);
}

TEST_F(DspVibratoRise, RestartsOnlyAfterAFifthOfASecondOfQuiet) {
    feed(0.5f, [&] { return !m.silent; });
    feed(0.5f, [&] { return m.rise >= 1.0f; });

    // A pause that stops just short of 0.2 s below 0.003 does not re-arm the rise.
    feed(0.0f, [&] { return m.quietCount >= kQuietNeeded - 200; });
    EXPECT_FALSE(m.silent);
    // A stretch between the thresholds neither counts nor resets the count...
    feed(0.006f, [&] { return m.envelope >= 0.003f; });
    const int32_t counted = m.quietCount;
    feed(0.006f, [&] { return m.envelope >= 0.0059f; });
    EXPECT_EQ(m.quietCount, counted);
    // ...so the next quiet stretch adds to it.
    const int64_t more = feed(0.0f, [&] { return m.silent; });
    EXPECT_EQ(m.quietCount, kQuietNeeded + 1);
    // About 2310 samples of decay back under 0.003, then the missing 200 or so.
    EXPECT_LT(more, 2310 + 300) << "the earlier quiet counted";

    // Short pause then a note: no restart.
    m = Vibrato();
    m.prepare(kRate);
    frame = 0;
    feed(0.5f, [&] { return m.rise >= 1.0f && !m.silent; });
    feed(0.0f, [&] { return m.quietCount >= kQuietNeeded - 10; });
    feedFor(0.5f, 2000);
    EXPECT_FALSE(m.silent);
    EXPECT_EQ(m.quietCount, 0);
    EXPECT_EQ(m.rise, 1.0f);

    // Long pause then a note: the rise starts again from 0.
    feed(0.0f, [&] { return m.silent; });
    feed(0.5f, [&] { return !m.silent; });
    EXPECT_LT(m.rise, 1e-3f);
}

TEST(DspVibrato, RiseStepIsAtMostOne) {
    struct Case {
        float riseMs;
        float rate;
        float step;
    };
    const Case cases[] = {{350.0f, 44100.0f, 1.0f / (350.0f * 0.001f * 44100.0f)},
                          {5.0f, 8000.0f, 1.0f / 40.0f},
                          {5.0f, 100.0f, 1.0f}};
    for (const Case& k : cases) {
        Vibrato m;
        m.prepare(k.rate);
        Controls c;
        c.set(kVibratoOn, 1.0f).set(kVibratoRise, k.riseMs);
        m.updateControls(c);
        EXPECT_FLOAT_EQ(m.riseStep, k.step) << k.riseMs << " ms at " << k.rate << " Hz";
    }
}

TEST(DspVibrato, WazaStaysBoundedAndDark) {
    // The saturation holds the wet below 0.78 however loud the input; the 6200 Hz stages take
    // most of a 15 kHz tone away.
    const float rate = 44100.0f;
    Controls c;
    c.set(kVibratoOn, 1.0f).set(kVibratoMode, 1.0f).set(kVibratoDepth, 0.0f);
    Vibrato loud;
    loud.prepare(rate);
    const Stereo out = run(loud, c, 22050, sine(200.0, rate, 4.0));
    for (size_t i = 11025; i < out.left.size(); ++i) {
        // After the fade-in; the switch gain stalls a hair below 1, leaving a trace of dry.
        ASSERT_LE(std::fabs(out.left[i]), 0.78f + 1e-3f) << i;
    }
    Vibrato high;
    high.prepare(rate);
    const Stereo bright = run(high, c, 22050, sine(15000.0, rate, 0.1));
    EXPECT_LT(amplitudeAt(bright.left, 11025, 15000.0, rate), 0.1 * 0.78 * 1.35 * 0.5);
}

} // namespace
} // namespace tavimor::test
