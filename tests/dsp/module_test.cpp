// The block skeleton every module runs on: how a block is cut into runs, and how the switch is
// stepped through them.
#include "dsp/module.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace tavimor {
namespace {

// Records what the skeleton hands it; writes each stepped frame's gain over the left input.
template <bool kWhole = false> class Recorder : public Module<Recorder<kWhole>> {
public:
    std::vector<int32_t> runs;   // frames handed to each run
    std::vector<int32_t> active; // frames the switch stepped in each run
    std::vector<float> gains;    // every stepped frame's gain, in order
    mutable int32_t blocks = 0;  // perBlock calls

private:
    friend class Module<Recorder>;
    static constexpr bool kWholeBlocks = kWhole;

    int32_t perBlock() const noexcept { return ++blocks; }
    void processRun(float* left, float*, int32_t frames, int32_t block) noexcept {
        EXPECT_EQ(block, blocks) << "a run must get its own block's values";
        runs.push_back(frames);
        active.push_back(this->switchFrames(frames, [&](int32_t i, float gain) {
            gains.push_back(gain);
            left[i] = gain;
        }));
    }
};

TEST(DspModule, CutsABlockIntoRunsOfAtMostRunFrames) {
    struct Case {
        int32_t frames;
        std::vector<int32_t> runs;
    };
    const Case cases[] = {
        {0, {}},
        {1, {1}},
        {kRunFrames - 1, {kRunFrames - 1}},
        {kRunFrames, {kRunFrames}},
        {kRunFrames + 1, {kRunFrames, 1}},
        {200, {64, 64, 64, 8}},
    };
    for (const Case& c : cases) {
        Recorder<> m;
        m.prepareSwitch(48000.0f);
        m.updateSwitch(1.0f);
        std::vector<float> left(static_cast<size_t>(c.frames)), right(left);
        m.processBlock(left.data(), right.data(), c.frames);
        EXPECT_EQ(m.runs, c.runs) << c.frames << " frames";
        EXPECT_EQ(m.active, c.runs) << "switched on, every frame is stepped";
        EXPECT_EQ(m.blocks, 1) << "the block's values are worked out once";
        ASSERT_EQ(m.gains.size(), static_cast<size_t>(c.frames));

        // A module that asks for whole blocks gets the block as one run.
        Recorder<true> whole;
        whole.prepareSwitch(48000.0f);
        whole.updateSwitch(1.0f);
        whole.processBlock(left.data(), right.data(), c.frames);
        EXPECT_EQ(whole.runs, std::vector<int32_t>{c.frames}) << c.frames << " frames";
        EXPECT_EQ(whole.gains, m.gains);
    }
}

// Through on, off until idle part-way through a block, and on again, the gains the runs see are
// those of one switch stepped frame by frame; the frames after the switch went idle are left alone,
// and once idle and off a block makes no run at all.
TEST(DspModule, StepsTheSwitchFrameByFrameAndStopsAtIdle) {
    Recorder<> m;
    ModuleSwitch reference;
    m.prepareSwitch(44100.0f);
    reference.prepareSwitch(44100.0f);
    std::vector<float> expected;
    bool sawIdleWithinARun = false;
    for (float on : {1.0f, 0.0f, 1.0f}) {
        for (int32_t block = 0; block < 30; ++block) {
            m.updateSwitch(on);
            reference.updateSwitch(on);
            const bool skipped = m.idleThroughBlock();
            const size_t runsBefore = m.runs.size();
            const size_t gainsBefore = m.gains.size();
            std::vector<float> left(300, -1.0f), right(300, -1.0f);
            m.processBlock(left.data(), right.data(), 300);
            int32_t stepped = 0;
            while (!skipped && stepped < 300 && reference.stepSwitch()) {
                expected.push_back(reference.switchGain);
                ++stepped;
            }
            if (skipped) {
                EXPECT_EQ(m.runs.size(), runsBefore) << "an idle block makes no run";
            }
            ASSERT_EQ(m.gains.size() - gainsBefore, static_cast<size_t>(stepped));
            for (int32_t i = stepped; i < 300; ++i) ASSERT_EQ(left[i], -1.0f) << i;
            sawIdleWithinARun |= !skipped && stepped > 0 && stepped < 300;
            EXPECT_EQ(m.idle, reference.idle);
            EXPECT_TRUE(sameBits(m.switchGain, reference.switchGain));
        }
    }
    EXPECT_TRUE(sawIdleWithinARun) << "the fixture must go idle part-way through a block";
    ASSERT_EQ(m.gains.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        ASSERT_TRUE(sameBits(m.gains[i], expected[i])) << "frame " << i;
    }
    // A run after the one that went idle is handed its frames and steps none of them.
    bool emptyRunAfterIdle = false;
    for (size_t r = 1; r < m.runs.size(); ++r) {
        emptyRunAfterIdle |= m.active[r - 1] < m.runs[r - 1] && m.active[r] == 0;
    }
    EXPECT_TRUE(emptyRunAfterIdle);
}

TEST(DspModule, ASampleIsARunOfOne) {
    Recorder<> m;
    m.prepareSwitch(44100.0f);
    m.updateSwitch(1.0f);
    float left = 0.5f;
    float right = 0.5f;
    m.processSample(left, right);
    m.processSample(left, right);
    EXPECT_EQ(m.runs, (std::vector<int32_t>{1, 1}));
    EXPECT_EQ(m.blocks, 2);
    EXPECT_EQ(left, m.gains.back());
}

} // namespace
} // namespace tavimor
