#include "dsp_test_support.h"

#include <gtest/gtest.h>

namespace tavimor::test {
namespace {

// Stage frequency at depth 0: 110 × √(3400 / 110).
const double kRestHz = 110.0 * std::sqrt(30.90909);

Controls phaserAt(float depth, float mix, float color, float stagesChoice = 0.0f) {
    Controls c;
    c.set(kPhaserOn, 1.0f)
        .set(kPhaserDepth, depth)
        .set(kPhaserMix, mix)
        .set(kPhaserColor, color)
        .set(kPhaserStages, stagesChoice);
    return c;
}

// Amplitude of a 0.5 sine after the smoothers have settled, both channels.
std::pair<double, double> gainAt(const Controls& c, double hz, float rate = 44100.0f) {
    Phaser m;
    m.prepare(rate);
    const int64_t frames = static_cast<int64_t>(0.5 * rate);
    const Stereo out = run(m, c, frames, sine(hz, rate));
    const size_t from = static_cast<size_t>(frames / 2);
    return {amplitudeAt(out.left, from, hz, rate) / 0.5,
            amplitudeAt(out.right, from, hz, rate) / 0.5};
}

TEST(DspPhaser, StaticChainAloneIsAllpass) {
    const Controls c = phaserAt(0.0f, 100.0f, 0.0f);
    for (double hz : {40.0, 200.0, kRestHz, 1500.0, 5000.0, 12000.0, 19000.0}) {
        const auto [left, right] = gainAt(c, hz);
        EXPECT_NEAR(left, 1.0, 2e-3) << hz << " Hz";
        EXPECT_NEAR(right, 1.0, 2e-3) << hz << " Hz";
    }
}

TEST(DspPhaser, HalfMixNotchesWhereTheChainShiftsByOddMultiplesOfPi) {
    const double rate = 44100.0;
    const double g = std::tan(kPiD * kRestHz / rate);
    // Each first-order stage shifts by -2 atan(tan(πf/fs) / g); N stages cancel the dry path at
    // N × that = (2k + 1)π and double it at even multiples.
    const auto frequencyFor = [&](double perStage) {
        return rate / kPiD * std::atan(g * std::tan(perStage / 2.0));
    };
    for (int choice = 0; choice < 3; ++choice) {
        const int stages = 2 * choice + 4;
        const Controls c = phaserAt(0.0f, 50.0f, 0.0f, static_cast<float>(choice));
        for (int k = 1; k < stages; ++k) {
            const double hz = frequencyFor(k * kPiD / stages);
            const auto [left, right] = gainAt(c, hz);
            const double expected = (k % 2 == 1) ? 0.0 : 1.0;
            EXPECT_NEAR(left, expected, 5e-3) << stages << " stages, " << hz << " Hz";
            EXPECT_NEAR(right, expected, 5e-3) << stages << " stages, " << hz << " Hz";
        }
    }
}

TEST(DspPhaser, RightChannelSweepsAQuarterCycleAhead) {
    // 48000 / 65536 Hz makes every phase step exactly 2^-16, so the right channel's phase at
    // frame n is exactly the left channel's at n + 16384.
    const float rate = 48000.0f;
    Controls c = phaserAt(100.0f, 100.0f, 1.0f);
    c.set(kPhaserRate, 48000.0f / 65536.0f);
    Phaser m;
    m.prepare(rate);
    const int64_t quarter = 16384;
    const Stereo out = run(m, c, 4 * 65536, sine(750.0, rate)); // period 64 divides the quarter
    float largestDifference = 0.0f;
    float largestChannelDifference = 0.0f;
    for (size_t n = 65536; n < 3 * 65536; ++n) {
        largestDifference =
            std::max(largestDifference, std::fabs(out.right[n] - out.left[n + quarter]));
        largestChannelDifference =
            std::max(largestChannelDifference, std::fabs(out.right[n] - out.left[n]));
    }
    EXPECT_LT(largestDifference, 1e-4f);
    EXPECT_GT(largestChannelDifference, 0.1f) << "the channels must actually differ";
}

TEST(DspPhaser, ColorFeedbackGlidesRatherThanSwitching) {
    Phaser m;
    m.prepare(44100.0f);
    Controls c = phaserAt(70.0f, 50.0f, 1.0f);
    run(m, c, 44100, sine(440.0, 44100.0));
    // A slow smoother stalls where its step falls under half a unit in the last place.
    EXPECT_NEAR(m.color.current, 0.62f, 1e-4f);
    c.set(kPhaserColor, 0.0f);
    // One 30 ms time constant later about 1/e of it is left.
    run(m, c, 1323, sine(440.0, 44100.0), 44100);
    EXPECT_NEAR(m.color.current, 0.62f * std::exp(-1.0f), 2e-3f);
}

TEST(DspPhaser, SweepTopIsCappedBelowNyquist) {
    // At 6000 Hz the 3400 Hz top lies past Nyquist, where the stage coefficient would leave the
    // unit circle; held at 0.4 × fs the sweep stays stable.
    Phaser m;
    m.prepare(6000.0f);
    Controls c = phaserAt(100.0f, 100.0f, 1.0f, 2.0f);
    c.set(kPhaserRate, 2.0f);
    const Stereo out = run(m, c, 12000, sine(700.0, 6000.0));
    for (size_t i = 0; i < out.left.size(); ++i) {
        ASSERT_LT(std::fabs(out.left[i]), 3.0f) << i;
        ASSERT_LT(std::fabs(out.right[i]), 3.0f) << i;
    }
}

// A tail dies away to exact zeros, and on the way neither a stage's state nor the feedback is a
// denormal, though they are flushed only every few frames: at the lowest rates, where the stages
// decay fastest, as at the highest, with and without the colour's feedback.
TEST(DspPhaser, TailsEndInZerosWithoutDenormals) {
    for (float rate : {1000.0f, 8000.0f, 48000.0f, 192000.0f}) {
        for (float color : {0.0f, 1.0f}) {
            for (float stagesChoice : {0.0f, 2.0f}) {
                Phaser m;
                m.prepare(rate);
                const Controls c = phaserAt(100.0f, 100.0f, color, stagesChoice);
                run(m, c, static_cast<int64_t>(rate / 10), sine(700.0, rate));
                const int64_t limit = static_cast<int64_t>(4 * rate);
                int64_t i = 0;
                bool silent = false;
                for (; i < limit && !silent; ++i) {
                    if (i % 128 == 0) update(m, c, 120.0);
                    float left = 0.0f;
                    float right = 0.0f;
                    m.processSample(left, right);
                    silent = true;
                    for (const Pair& values : m.states) {
                        for (float v : {values[0], values[1], m.feedback[0], m.feedback[1]}) {
                            ASSERT_NE(std::fpclassify(v), FP_SUBNORMAL)
                                << rate << " Hz, colour " << color << ", frame " << i;
                            silent = silent && v == 0.0f;
                        }
                    }
                }
                EXPECT_TRUE(silent) << rate << " Hz, colour " << color << ", stages "
                                    << stagesChoice << ": no silence in " << limit << " frames";
            }
        }
    }
}

} // namespace
} // namespace tavimor::test
