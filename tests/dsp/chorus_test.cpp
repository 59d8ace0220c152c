/*
 * Checks the chorus module in its plain and ensemble modes: the dry and wet shares of the mix, the
 * range of the ensemble's delays and the noise. The tests build their controls with chorusWith and
 * feed a prepared module through run, or sample by sample where they need to look at it between
 * frames. A module keeps its state from one call to the next, so tests that need a settled mix
 * first render half a second of silence through the same object.
 */
#include "dsp_test_support.h"

#include <gtest/gtest.h>

namespace tavimor::test {
namespace {

// Returned by value, so a test can set further controls on the result. The default grit leaves
// some noise on, and tests that measure the signal alone pass 0.
Controls chorusWith(float mix, float ensemble, float grit = 30.0f) {
    Controls c;
    c.set(kChorusOn, 1.0f).set(kChorusMix, mix).set(kEnsemble, ensemble).set(kChorusGrit, grit);
    return c;
}

TEST(DspChorus, MixZeroPassesTheInputInBothModes) {
    for (float ensemble : {0.0f, 1.0f}) {
        Chorus m;
        m.prepare(44100.0f);
        const Signal in = sine(523.0, 44100.0);
        // With grit at 100, noise that got past the mix would break the exact equality, which is
        // asked for from the very first frame.
        const Stereo out = run(m, chorusWith(0.0f, ensemble, 100.0f), 8192, in);
        for (int64_t i = 0; i < 8192; ++i) {
            ASSERT_EQ(out.left[i], in(i)) << "ensemble " << ensemble << ", frame " << i;
            ASSERT_EQ(out.right[i], in(i)) << "ensemble " << ensemble << ", frame " << i;
        }
    }
}

TEST(DspChorus, MixFullGivesTheDelayedWetAlone) {
    const float rate = 44100.0f;
    // Shortest chorus read 3.4 - 1.45 ms, shortest ensemble tap at default depth 6.2 - 2.72 ms.
    struct Case {
        float ensemble;
        int64_t earliest;
    };
    // The cast truncates: 0.00195 × 44100 = 85.995 gives 85, and 0.00348 × 44100 = 153.468 gives
    // 153. The loop below stops two frames short of that, so the chorus is checked over frames 0
    // to 82.
    const Case cases[] = {{0.0f, static_cast<int64_t>(0.00195 * rate)},
                          {1.0f, static_cast<int64_t>(0.00348 * rate)}};
    for (const Case& k : cases) {
        Chorus m;
        m.prepare(rate);
        const Controls c = chorusWith(100.0f, k.ensemble, 0.0f); // grit 0: no noise
        const int64_t settle = 22050;
        run(m, c, settle, silence());
        // Starts at the frame where the silence ended, so index i of the output counts frames
        // since the impulse.
        const Stereo out = run(m, c, 1024, impulseAt(settle), settle);
        for (int64_t i = 0; i < k.earliest - 2; ++i) {
            // The mix smoother stalls a few 1e-5 short of 1, so a trace of dry remains.
            ASSERT_LT(std::fabs(out.left[i]), 1e-4f) << "no dry share, frame " << i;
            ASSERT_LT(std::fabs(out.right[i]), 1e-4f) << "no dry share, frame " << i;
        }
        // Without this a silent output would pass the loop above.
        EXPECT_GT(*std::max_element(out.left.begin(), out.left.end()), 0.05f);
        EXPECT_GT(*std::max_element(out.right.begin(), out.right.end()), 0.05f);
    }
}

TEST(DspChorus, EnsembleTapsStayWithinTheirRange) {
    const float rate = 8000.0f; // the shortest line in samples
    Chorus m;
    m.prepare(rate);
    Controls c = chorusWith(50.0f, 1.0f);
    c.set(kEnsembleDepth, 100.0f).set(kEnsembleSpeed, 100.0f);
    float shortest = 1e9f;
    float longest = 0.0f;
    for (int64_t i = 0; i < 4 * 8000; ++i) {
        // Due at frame 0 too, so the controls are in place before the first sample.
        if (i % 128 == 0) m.updateControls(c);
        float l = 0.1f;
        float r = 0.1f;
        m.processSample(l, r);
        for (int32_t k = 0; k < 3; ++k) {
            const float ms = m.ensembleDelayMs(k);
            shortest = std::min(shortest, ms);
            longest = std::max(longest, ms);
        }
    }
    // 6.2 ± (2.4 + 0.32) × 2 ms, and inside the 30 ms line.
    EXPECT_GE(shortest, 6.2f - 5.44f - 1e-4f);
    EXPECT_LE(longest, 6.2f + 5.44f + 1e-4f);
    // The sweep must also come close to both limits, 0.76 and 11.64 ms, or taps that hardly move
    // would pass.
    EXPECT_LT(shortest, 0.9f);
    EXPECT_GT(longest, 11.5f);
    // At 8000 Hz the longest delay allowed above, 11.64 ms, is about 93 samples.
    EXPECT_LT(rate * longest * 0.001f, static_cast<float>(m.ensembleLine.maxDelay));
}

TEST(DspChorus, NoiseIsSeededAndOppositeInTheChannels) {
    // The expected generator, written out separately from the module's. Zero maps to itself here,
    // so a seed of zero would never give any noise.
    const auto xorshift = [](uint32_t n) {
        n ^= n << 13;
        n ^= n >> 17;
        n ^= n << 5;
        return n;
    };
    Stereo outputs[2];
    for (Stereo& out : outputs) {
        Chorus m;
        m.prepare(44100.0f);
        out = run(m, chorusWith(100.0f, 0.0f, 100.0f), 1000, silence());
        uint32_t expected = Chorus::kNoiseSeed;
        for (int i = 0; i < 1000; ++i) expected = xorshift(expected);
        EXPECT_EQ(m.noise, expected) << "one step per processed sample";
    }
    EXPECT_EQ(outputs[0].left, outputs[1].left) << "the same seed gives the same noise";
    // Silence would satisfy both checks in the loop, since 0 equals -0, so at least one sample has
    // to be non-zero.
    bool heard = false;
    for (size_t i = 0; i < 1000; ++i) {
        ASSERT_EQ(outputs[0].right[i], -outputs[0].left[i]) << i;
        ASSERT_LE(std::fabs(outputs[0].left[i]), 0.0012f * 1.3f) << i;
        heard = heard || outputs[0].left[i] != 0.0f;
    }
    EXPECT_TRUE(heard);

    // An idle chorus does not draw noise.
    Chorus idle;
    idle.prepare(44100.0f);
    run(idle, chorusWith(100.0f, 0.0f, 100.0f).set(kChorusOn, 0.0f), 1000, silence());
    EXPECT_EQ(idle.noise, Chorus::kNoiseSeed);
}

TEST(DspChorus, HalfMixIsBoostedByThirtyPercentAtTheDryPath) {
    // With the delay lines still empty the output is the dry share alone: 1.3 × 0.5 × x.
    Chorus m;
    m.prepare(44100.0f);
    Controls c = chorusWith(50.0f, 0.0f, 0.0f);
    // Settles the mix while only zeros enter the lines; grit is 0, so no noise gets in either. The
    // single sample after it comes out as 1.3 × 0.5 × 0.8 = 0.52, with its sign kept in each
    // channel.
    run(m, c, 22050, silence());
    float l = 0.8f;
    float r = -0.8f;
    m.processSample(l, r);
    EXPECT_NEAR(l, 1.3f * 0.5f * 0.8f, 1e-4f);
    EXPECT_NEAR(r, -1.3f * 0.5f * 0.8f, 1e-4f);
}

} // namespace
} // namespace tavimor::test
