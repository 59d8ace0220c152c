// A run of frames through processBlock must give, bit for bit, what processSample gives frame by
// frame: the block path works in passes and skips idle stretches, the sample path does neither.
#include "dsp_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>

namespace tavimor::test {
namespace {

using Overrides = std::vector<std::pair<Control, float>>;

// Left undefined on purpose, so a module added to Modules without its own specialization fails to
// compile. A specialization names the control that switches the module on and lists sets of
// overrides. Each set is applied to a fresh Controls, and an empty set leaves the starting values
// as they are.
template <class Module> struct Settings;

template <> struct Settings<Phaser> {
    static constexpr Control kOn = kPhaserOn;
    static std::vector<Overrides> all() {
        return {
            {}, {{kPhaserStages, 2}}, {{kPhaserColor, 0}}, {{kPhaserDepth, 0}, {kPhaserMix, 100}}};
    }
};
template <> struct Settings<Flanger> {
    static constexpr Control kOn = kFlangerOn;
    static std::vector<Overrides> all() {
        return {{},
                {{kFlangerFeedback, 0}},
                {{kFlangerFeedback, -100}, {kFlangerShape, 1}},
                {{kFlangerManual, 0}, {kFlangerDepth, 100}, {kFlangerRate, 10}}};
    }
};
// Grit at 100 brings the noise in. The chorus steps its generator once per processed sample, so
// the two paths agree only if the block path draws as many values, in the same order. The ensemble
// has an entry of its own because it is a separate mode.
template <> struct Settings<Chorus> {
    static constexpr Control kOn = kChorusOn;
    static std::vector<Overrides> all() {
        return {{}, {{kChorusType, 2}, {kChorusGrit, 100}}, {{kEnsemble, 1}}};
    }
};
template <> struct Settings<Vibrato> {
    static constexpr Control kOn = kVibratoOn;
    static std::vector<Overrides> all() { return {{}, {{kVibratoMode, 1}}, {{kVibratoRise, 5}}}; }
};
template <> struct Settings<Tremolo> {
    static constexpr Control kOn = kTremoloOn;
    static std::vector<Overrides> all() {
        return {{}, {{kTremoloShape, 2}}, {{kTremoloShape, 3}, {kTremoloStereo, 100}}};
    }
};

template <class Module> class DspBlock : public ::testing::Test {};

using Modules = ::testing::Types<Phaser, Flanger, Chorus, Vibrato, Tremolo>;
TYPED_TEST_SUITE(DspBlock, Modules);

// Compares representations, not values: 0.0f and -0.0f count as different, and a NaN equals a NaN
// with the same bits, the reverse of what == answers in both cases.
bool sameBits(float a, float b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// On, then off long enough to go idle part-way through a block, then on again; in blocks that
// straddle the passes' 64-frame runs.
TYPED_TEST(DspBlock, RunsLikeSampleBySample) {
    using S = Settings<TypeParam>;
    constexpr float kRate = 44100.0f;
    // The channels differ in pitch and level, so swapped or shared channels would show.
    const Signal left = sine(220.0, kRate, 0.6);
    const Signal right = sine(331.0, kRate, 0.4);
    const std::vector<Overrides> all = S::all();
    for (size_t setting = 0; setting < all.size(); ++setting) {
        const Overrides& overrides = all[setting];
        for (int32_t block : {1, 63, 65, 300, 1000}) {
            Controls controls;
            for (const auto& [index, value] : overrides) controls.set(index, value);
            // A fresh pair for each setting and block length, so that no state carries over from
            // the case before.
            TypeParam byBlock;
            TypeParam bySample;
            byBlock.prepare(kRate);
            bySample.prepare(kRate);
            std::vector<float> l(static_cast<size_t>(block)), r(static_cast<size_t>(block));
            int64_t frame = 0;
            for (float on : {1.0f, 0.0f, 1.0f}) {
                controls.set(S::kOn, on);
                // A phase ends on a whole block, so it can overrun: with blocks of 63 it takes 191
                // of them, 12033 frames. The next phase goes on from there and the signals stay
                // continuous.
                for (int64_t end = frame + 12000; frame < end; frame += block) {
                    // Both modules take the controls at the same frames, once per block. Updating
                    // them at different frames could make the outputs differ for reasons that have
                    // nothing to do with the block path.
                    update(byBlock, controls);
                    update(bySample, controls);
                    for (int32_t i = 0; i < block; ++i) {
                        l[i] = left(frame + i);
                        r[i] = right(frame + i);
                    }
                    // Works in place, so the input in l and r is gone afterwards. The sample path
                    // computes its input again from the signals.
                    byBlock.processBlock(l.data(), r.data(), block);
                    for (int32_t i = 0; i < block; ++i) {
                        float sl = left(frame + i);
                        float sr = right(frame + i);
                        bySample.processSample(sl, sr);
                        ASSERT_TRUE(sameBits(l[i], sl) && sameBits(r[i], sr))
                            << "setting " << setting << ", block " << block << ", frame "
                            << frame + i << ": " << l[i] << " " << r[i] << " vs " << sl << " "
                            << sr;
                    }
                }
            }
            // The last phase switched the module on, so it must have woken up again.
            EXPECT_FALSE(byBlock.idle);
        }
    }
}

} // namespace
} // namespace tavimor::test
