/*
 * Checks the tremolo's rate, gain shape and stereo behaviour. Some tests call updateControls and
 * read the rate or the followers directly, with no audio involved. Others send a constant 1
 * through run, so that once the switch has faded in the output is the gain itself and can be
 * measured sample by sample. The division table is checked separately, because the synced tests
 * pick their note lengths by index into it.
 */
#include "dsp_test_support.h"
#include "params/parameter.h"

#include <gtest/gtest.h>

#include <limits>

namespace tavimor::test {
namespace {

// The expected rate is tempo / 60 / beats. Index 7 is an eighth, 0.5 beats, so 120 bpm gives 2 /
// 0.5 = 4 Hz and 90 bpm gives 3 Hz.
TEST(DspTremolo, SyncedRates) {
    // Every ordered comparison with NaN is false, so a range check that only looks for values too
    // low or too high would let it through.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        float division;
        double tempo;
        float hz;
    };
    // The tempo cases sit close to both limits: 1.5 and 998 are used as they are, while 1 and 999
    // already count as implausible. For the division, 6.6 rounds to 7, -3 is held at 0 and 40 at
    // 16, the last entry.
    const Case cases[] = {
        {7.0f, 120.0, 4.0f},   // 1/8
        {10.0f, 120.0, 2.0f},  // 1/4
        {16.0f, 120.0, 0.25f}, // 2/1
        {0.0f, 120.0, 32.0f},  // 1/64
        {7.0f, 90.0, 3.0f},    // the host's tempo when plausible
        {7.0f, 998.0, 998.0f / 30.0f},
        {7.0f, 1.5, 0.05f},
        // Implausible tempi fall back to 120.
        {7.0f, 1.0, 4.0f},
        {7.0f, 999.0, 4.0f},
        {7.0f, 5000.0, 4.0f},
        {7.0f, 0.0, 4.0f},
        {7.0f, -120.0, 4.0f},
        {7.0f, nan, 4.0f},
        // The division rounds to the nearest index and is limited to the table.
        {6.6f, 120.0, 4.0f},
        {-3.0f, 120.0, 32.0f},
        {40.0f, 120.0, 0.25f},
        {1.0f, 120.0, 1.0f / (0.08333f * 0.5f)}, // triplets as five-digit decimals
    };
    for (const Case& k : cases) {
        Tremolo m;
        m.prepare(44100.0f);
        Controls c;
        c.set(kTremoloOn, 1.0f).set(kTremoloSync, 1.0f).set(kTremoloDivision, k.division);
        m.updateControls(c, k.tempo);
        EXPECT_FLOAT_EQ(m.rate, k.hz) << "division " << k.division << ", tempo " << k.tempo;
    }
    // Unsynced, the rate is the free one whatever the tempo.
    Tremolo m;
    Controls c;
    c.set(kTremoloRate, 7.5f);
    m.updateControls(c, 60.0);
    EXPECT_EQ(m.rate, 7.5f);
}

// Beats are counted in quarter notes, so "1/8" is 0.5 and "2/1" is 8. Reordering the table would
// change what a stored division index means, which is why some positions are fixed here along with
// their values.
TEST(DspTremolo, DivisionTableAndTheLabelsItGives) {
    EXPECT_STREQ(kTempoDivisions[0].label, "1/64");
    EXPECT_EQ(kTempoDivisions[0].beats, 0.0625f);
    EXPECT_STREQ(kTempoDivisions[1].label, "1/32T");
    EXPECT_EQ(kTempoDivisions[1].beats, 0.08333f); // the decimal, not 1/12
    EXPECT_STREQ(kTempoDivisions[7].label, "1/8");
    EXPECT_EQ(kTempoDivisions[7].beats, 0.5f);
    EXPECT_STREQ(kTempoDivisions[16].label, "2/1");
    EXPECT_EQ(kTempoDivisions[16].beats, 8.0f);
    const std::vector<std::string> labels = kvo::tempoDivisionLabels();
    // Must stop the test on a mismatch, since the loop below indexes labels up to the table's
    // count.
    ASSERT_EQ(labels.size(), static_cast<size_t>(kTempoDivisionCount));
    for (int i = 0; i < kTempoDivisionCount; ++i) EXPECT_EQ(labels[i], kTempoDivisions[i].label);
}

TEST(DspTremolo, SyncedGainRepeatsAtTheNoteLength) {
    // 1/4 at 120 bpm: the gain's minima come every 0.5 s.
    const float rate = 48000.0f;
    Tremolo m;
    m.prepare(rate);
    Controls c;
    c.set(kTremoloOn, 1.0f).set(kTremoloSync, 1.0f).set(kTremoloDivision, 10.0f);
    c.set(kTremoloDepth, 100.0f);
    // No tempo is passed, so the expected spacing depends on run using 120 bpm by default.
    const Stereo out = run(m, c, 3 * 48000, [](int64_t) { return 1.0f; });
    std::vector<size_t> falls; // where the gain passes down through one half
    // Skipping the first second leaves the fade-in out. The remaining 96000 frames hold four
    // periods of 24000, hence exactly four falls.
    for (size_t i = 48000; i < out.left.size(); ++i) {
        if (out.left[i - 1] >= 0.5f && out.left[i] < 0.5f) falls.push_back(i);
    }
    ASSERT_EQ(falls.size(), 4u);
    for (size_t k = 1; k < falls.size(); ++k) EXPECT_NEAR(falls[k] - falls[k - 1], 24000.0, 2.0);
}

TEST(DspTremolo, StereoOffsetTurnsItIntoAnAutoPan) {
    const float rate = 44100.0f;
    struct Case {
        float stereo;
        float shape;
    };
    // Full offset and no offset, each with shapes 0 and 1; the shapes that go through the
    // followers are tested separately below.
    const Case cases[] = {{100.0f, 0.0f}, {100.0f, 1.0f}, {0.0f, 0.0f}, {0.0f, 1.0f}};
    for (const Case& k : cases) {
        Tremolo m;
        m.prepare(rate);
        Controls c;
        c.set(kTremoloOn, 1.0f)
            .set(kTremoloDepth, 100.0f)
            .set(kTremoloRate, 2.0f)
            .set(kTremoloShape, k.shape)
            .set(kTremoloStereo, k.stereo);
        const Stereo out = run(m, c, 2 * 44100, [](int64_t) { return 1.0f; });
        float lowest = 1.0f;
        float highest = 0.0f;
        // The second half lasts one second, two full cycles at 2 Hz, so both extremes of the gain
        // are reached.
        for (size_t i = 44100; i < out.left.size(); ++i) {
            if (k.stereo > 0.0f) {
                // Half a cycle apart: one side is loud while the other is quiet.
                ASSERT_NEAR(out.left[i] + out.right[i], 1.0f, 2e-3f) << "shape " << k.shape;
            } else {
                // With no offset both sides must get the very same gain, so no tolerance is
                // allowed.
                ASSERT_EQ(out.left[i], out.right[i]) << "shape " << k.shape;
            }
            lowest = std::min(lowest, out.left[i]);
            highest = std::max(highest, out.left[i]);
        }
        EXPECT_LT(lowest, 0.01f) << "full depth swings down to silence";
        EXPECT_GT(highest, 0.99f) << "and up to unity";
    }
}

TEST(DspTremolo, FollowedShapesStartAtFullGain) {
    // After reset the followers are at 1, so "Square" and "Opto" begin unmodulated and move.
    for (float shape : {2.0f, 3.0f}) {
        Tremolo m;
        m.prepare(44100.0f);
        Controls c;
        c.set(kTremoloOn, 1.0f).set(kTremoloDepth, 100.0f).set(kTremoloShape, shape);
        // Called before any audio, so the followers are seen at their starting value and not after
        // they have begun to move.
        m.updateControls(c, 120.0);
        EXPECT_EQ(m.follower[0], 1.0f);
        EXPECT_EQ(m.follower[1], 1.0f);
        const Stereo out = run(m, c, 44100, [](int64_t) { return 1.0f; });
        EXPECT_LT(*std::min_element(out.left.begin(), out.left.end()), 0.1f) << shape;
    }
}

TEST(DspTremolo, DepthZeroLeavesTheSignalAlone) {
    Tremolo m;
    m.prepare(44100.0f);
    Controls c;
    c.set(kTremoloOn, 1.0f).set(kTremoloDepth, 0.0f).set(kTremoloStereo, 100.0f);
    const Signal in = sine(1000.0, 44100.0);
    const Stereo out = run(m, c, 4096, in);
    // Equality holds from frame 0, so the fade-in, which mixes the dry signal with an identical
    // processed one, must not alter a single bit either.
    for (int64_t i = 0; i < 4096; ++i) ASSERT_EQ(out.left[i], in(i)) << i;
}

} // namespace
} // namespace tavimor::test
