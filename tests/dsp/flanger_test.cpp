#include "dsp_test_support.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tavimor::test {
namespace {

Controls staticFlanger(float feedback, float mix) {
    Controls c;
    c.set(kFlangerOn, 1.0f)
        .set(kFlangerDepth, 0.0f)
        .set(kFlangerManual, 50.0f)
        .set(kFlangerFeedback, feedback)
        .set(kFlangerMix, mix);
    return c;
}

// The delay the manual setting of staticFlanger asks for, in samples, computed as the module does.
float manualDelaySamples(float rate) {
    const float ms = 0.25f + 7.0f * powf(50.0f * 0.01f, 1.6f);
    return rate * ms * 0.001f;
}

TEST(DspFlanger, StaticDelayCombsAtTheExpectedFrequencies) {
    const float rate = 48000.0f;
    const double delaySeconds = manualDelaySamples(rate) / rate; // about 2.56 ms
    const Controls c = staticFlanger(0.0f, 50.0f);
    for (int k = 0; k < 3; ++k) {
        struct Probe {
            double hz;
            double gain;
        };
        // Half dry, half delayed: cancelled at odd multiples of half the inverse delay, doubled
        // at whole multiples.
        const Probe probes[] = {{(2 * k + 1) / (2.0 * delaySeconds), 0.0},
                                {(k + 1) / delaySeconds, 1.0}};
        for (const Probe& p : probes) {
            Flanger m;
            m.prepare(rate);
            const Stereo out = run(m, c, 48000, sine(p.hz, rate));
            EXPECT_NEAR(amplitudeAt(out.left, 24000, p.hz, rate) / 0.5, p.gain, 5e-3) << p.hz;
            EXPECT_NEAR(amplitudeAt(out.right, 24000, p.hz, rate) / 0.5, p.gain, 5e-3) << p.hz;
        }
    }
}

TEST(DspFlanger, FeedbackNeverExceedsPointNine) {
    // Loud noise at every extreme of the amount: the loop cannot run away.
    uint32_t seed = 12345u;
    const Signal loud = [&seed](int64_t) { return 20.0f * NoiseGenerator::step(seed); };
    for (float amount : {-100.0f, -45.0f, 100.0f}) {
        Flanger m;
        m.prepare(44100.0f);
        Controls c;
        c.set(kFlangerOn, 1.0f).set(kFlangerFeedback, amount).set(kFlangerDepth, 100.0f);
        for (int64_t i = 0; i < 44100; ++i) {
            if (i % 128 == 0) m.updateControls(c);
            float l = loud(i);
            float r = loud(i);
            m.processSample(l, r);
            ASSERT_LE(std::fabs(m.feedback[0]), 0.9f) << amount;
            ASSERT_LE(std::fabs(m.feedback[1]), 0.9f) << amount;
            ASSERT_TRUE(std::isfinite(l) && std::isfinite(r));
        }
    }
}

TEST(DspFlanger, NegativeFeedbackInvertsTheFirstRecirculation) {
    const float rate = 44100.0f;
    const int64_t delay = static_cast<int64_t>(manualDelaySamples(rate)); // about 112
    std::vector<float> echoes[2];
    const float amounts[2] = {60.0f, -60.0f};
    for (int i = 0; i < 2; ++i) {
        Flanger m;
        m.prepare(rate);
        const Controls c = staticFlanger(amounts[i], 100.0f);
        const int64_t settle = 44100; // manual and amount smoothers in place; silence stays silent
        run(m, c, settle, silence());
        echoes[i] = run(m, c, 4 * delay, impulseAt(settle), settle).left;
    }
    // The direct echo arrives at the delay and is the same for both signs; until the second pass
    // ends after 3 × delay only the first recirculation, odd in the amount, follows it.
    float direct = 0.0f;
    for (int64_t n = 0; n < delay + delay / 2; ++n) {
        EXPECT_EQ(echoes[1][n], echoes[0][n]) << n;
        direct = std::max(direct, std::fabs(echoes[0][n]));
    }
    EXPECT_GT(direct, 0.5f);
    float largest = 0.0f;
    for (int64_t n = delay + delay / 2; n < 3 * delay - 4; ++n) {
        EXPECT_NEAR(echoes[1][n], -echoes[0][n], 1e-6f) << n;
        largest = std::max(largest, std::fabs(echoes[0][n]));
    }
    EXPECT_GT(largest, 0.1f) << "the recirculation must be audible";
}

TEST(DspFlanger, MixZeroPassesInputWhileTheLoopRuns) {
    Flanger m;
    m.prepare(44100.0f);
    Controls c;
    c.set(kFlangerOn, 1.0f).set(kFlangerMix, 0.0f).set(kFlangerFeedback, 90.0f);
    const Signal in = sine(300.0, 44100.0);
    const Stereo out = run(m, c, 8192, in);
    for (int64_t i = 0; i < 8192; ++i) {
        // x × 1 + 0 × tap, then the crossfade of equal values: exact.
        ASSERT_EQ(out.left[i], in(i)) << i;
        ASSERT_EQ(out.right[i], in(i)) << i;
    }
    EXPECT_NE(m.feedback[0], 0.0f);
}

} // namespace
} // namespace tavimor::test
