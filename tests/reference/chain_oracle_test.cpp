// The whole effect against the reference chain, bit for bit: every factory program at every rate,
// and every block pattern with all five modules running, switched on and off and retuned from
// block to block.
#include "reference/drive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

namespace tavimor::oracle {
namespace {

constexpr double kTempi[] = {120.0, 93.0, std::nan(""), 0.0, 1500.0, 61.5};

// Continuous controls of every module, nudged from block to block.
constexpr Control kNudged[] = {kChorusRate,    kChorusDepth,     kChorusMix,    kEnsembleSpeed,
                               kEnsembleDepth, kVibratoRate,     kVibratoDepth, kVibratoLevel,
                               kPhaserRate,    kPhaserDepth,     kPhaserMix,    kFlangerRate,
                               kFlangerManual, kFlangerFeedback, kFlangerMix,   kTremoloRate,
                               kTremoloDepth,  kTremoloStereo,   kOutput};

struct Render {
    Stereo library;
    Stereo reference;
};

// Runs `input` through both in host blocks of `pattern`; before each block `change` may set
// values on the effect, given the block's index and first frame.
template <class Change>
Render render(EffectPair& pair, const Stereo& input, const std::vector<int32_t>& pattern,
              Change change) {
    Render out{input, input};
    const int64_t frames = static_cast<int64_t>(input.left.size());
    int64_t block = 0;
    for (int64_t start = 0; start < frames; ++block) {
        const int32_t n = static_cast<int32_t>(std::min<int64_t>(
            pattern[static_cast<size_t>(block) % pattern.size()], frames - start));
        change(block, start);
        const size_t at = static_cast<size_t>(start);
        pair.block(input.left.data() + at, input.right.data() + at, n,
                   kTempi[static_cast<size_t>(block) % std::size(kTempi)],
                   out.library.left.data() + at, out.library.right.data() + at,
                   out.reference.left.data() + at, out.reference.right.data() + at);
        start += n;
    }
    return out;
}

// The plain values as they are now, then nudged per block around them.
auto nudging(EffectPair& pair) {
    return [&pair, base = pair.plain()](int64_t block, int64_t) {
        for (Control c : kNudged) pair.effect.setPlain(c, nudged(base[c], block));
    };
}

TEST(ChainOracle, EveryProgramAtEveryRate) {
    const auto& patterns = blockPatterns();
    for (size_t r = 0; r < std::size(kRates); ++r) {
        const double rate = kRates[r];
        const int64_t frames = static_cast<int64_t>(0.08 * rate);
        // Half the programs driven past the soft clip's knee.
        const Stereo inputs[] = {testSignal(rate, frames, 0.5), testSignal(rate, frames, 1.2)};
        for (int32_t program = 0; program < 14; ++program) {
            const Stereo& input = inputs[program % 2];
            EffectPair pair(rate);
            pair.programChange(program);
            const std::vector<int32_t>& pattern =
                patterns[(static_cast<size_t>(program) + r) % patterns.size()].blocks;
            const Render out = render(pair, input, pattern, nudging(pair));
            ASSERT_EQ(firstDifference(out.library, out.reference), "")
                << "program " << program << " at " << rate << " Hz";
            EXPECT_GT(changedFrames(input, out.library),
                      static_cast<int64_t>(input.left.size() / 2));
        }
    }
}

// All five on with their less common choices; the output level high enough to reach the clip.
void everythingOn(Tavimor& effect) {
    const std::pair<Control, float> values[] = {
        {kPhaserOn, 1},    {kPhaserStages, 2},    {kPhaserMix, 80},
        {kFlangerOn, 1},   {kFlangerShape, 1},    {kFlangerFeedback, -85},
        {kChorusOn, 1},    {kEnsemble, 1},        {kChorusGrit, 90},
        {kVibratoOn, 1},   {kVibratoMode, 1},     {kVibratoRise, 40},
        {kTremoloOn, 1},   {kTremoloShape, 2},    {kTremoloStereo, 100},
        {kTremoloSync, 1}, {kTremoloDivision, 4}, {kOutput, 9}};
    for (const auto& [index, value] : values) effect.setPlain(index, value);
}

// Each module off for a stretch of its own: some long enough to go idle, some a turnaround; the
// chorus type, ensemble, stages, modes and shapes change on the way.
void switching(Tavimor& effect, double at) {
    const auto window = [at](double from, double to) {
        return at >= from && at < to ? 0.0f : 1.0f;
    };
    effect.setPlain(kPhaserOn, window(0.05, 0.55));
    effect.setPlain(kFlangerOn, window(0.30, 0.33));
    effect.setPlain(kChorusOn, window(0.45, 0.95));
    effect.setPlain(kVibratoOn, window(0.05, 0.08) * window(0.70, 0.90));
    effect.setPlain(kTremoloOn, window(0.15, 0.65));
    effect.setPlain(kEnsemble, at < 0.4 ? 1.0f : 0.0f);
    effect.setPlain(kChorusType, at < 0.45 ? 2.0f : 1.0f);
    effect.setPlain(kPhaserStages, at < 0.6 ? 0.0f : 2.0f);
    effect.setPlain(kPhaserColor, at < 0.75 ? 1.0f : 0.0f);
    effect.setPlain(kVibratoMode, at < 0.35 ? 1.0f : 0.0f);
    effect.setPlain(kFlangerShape, at < 0.5 ? 1.0f : 0.0f);
    effect.setPlain(kTremoloShape, static_cast<float>(static_cast<int>(at * 8.0) % 4));
    effect.setPlain(kTremoloSync, at < 0.8 ? 1.0f : 0.0f);
    effect.setPlain(kOutput, at < 0.5 ? 9.0f : -3.0f);
}

TEST(ChainOracle, EveryBlockPatternWithModulesSwitching) {
    for (double rate : kRates) {
        for (const BlockPattern& blocks : blockPatterns()) {
            const std::vector<int32_t>& pattern = blocks.blocks;
            const int64_t frames = static_cast<int64_t>((blocks.full(rate) ? 0.4 : 0.03) * rate);
            Stereo input = testSignal(rate, frames, 0.8);
            // What a careless host may hand over: the effect takes these as silence.
            input.left[100] = std::numeric_limits<float>::quiet_NaN();
            input.right[200] = std::numeric_limits<float>::infinity();
            input.left[300] = 1e30f;
            EffectPair pair(rate);
            everythingOn(pair.effect);
            const auto nudge = nudging(pair);
            bool idle[3] = {}; // the phaser, chorus and tremolo went idle on the way
            const Render out = render(pair, input, pattern, [&](int64_t block, int64_t start) {
                if (block > 0) {
                    idle[0] = idle[0] || pair.chain.phaser.sw.idle;
                    idle[1] = idle[1] || pair.chain.chorus.sw.idle;
                    idle[2] = idle[2] || pair.chain.tremolo.sw.idle;
                }
                switching(pair.effect, static_cast<double>(start) / static_cast<double>(frames));
                nudge(block, start);
            });
            const bool idleOnTheWay = idle[0] && idle[1] && idle[2];
            ASSERT_EQ(firstDifference(out.library, out.reference), "")
                << rate << " Hz, blocks of " << pattern.front() << "...";
            if (blocks.full(rate)) {
                EXPECT_TRUE(idleOnTheWay) << rate << " Hz: an off stretch too short to go idle ";
            }
        }
    }
}

} // namespace
} // namespace tavimor::oracle
