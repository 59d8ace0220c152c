// Swept allpass phaser: 4, 6 or 8 first-order stages per channel, a triangle LFO sweeping the
// stage frequency exponentially from 110 Hz to 3400 Hz, and a saturating colour feedback.
// Sample by sample, the form this one is held to bit for bit: tests/reference/phaser.cpp.
#pragma once

#include "dsp/math.h"
#include "dsp/module.h"

namespace tavimor {

class Phaser : public Module<Phaser> {
public:
    static constexpr int32_t kMaxStages = 8;
    // powerBase(30.90909f), written out so no block works it out again; a test holds the two equal.
    // 30.90909 = 3400 / 110: depth 1 sweeps the full range, depth 0 rests at the geometric middle.
    static constexpr math::PowerBase kSweepBase = {0x1.3ccc22p+2f, -0x1.26e3p-30f};

    Pair states[kMaxStages] = {}; // left, right
    Pair feedback = {};
    // The states and the feedback are flushed every kFlushInterval frames, counted across blocks
    // so the schedule is the same at any block length. A value above 1e-20 at one flush is still
    // far from the denormal range at the next, even where the stages decay fastest.
    static constexpr int32_t kFlushInterval = 8;
    int32_t framesUnflushed = 0;
    float phase = 0.0f;
    Smoother<float> depth;
    Smoother<float> mix;
    Smoother<float> color;
    float rate = 0.4f;
    int32_t stages = 4;

    // [effect prepare] no delay lines, so nothing is allocated
    void prepare(float sampleRate);
    // [audio thread] clears stage states, feedback and phase; smoothers, rate and stages stay
    void reset() noexcept;
    // [audio thread] once per block
    void updateControls(const ControlReader& controls) noexcept;

    // [audio thread] The allpass tangent's argument for sweep exponents in [0, 1]: π f / rate at
    // the stage frequency f = 110 × 30.90909^e, f held to 0.4 × rate. The tangent serves only
    // the range this keeps to.
    template <class T> T sweepAngle(T exponent) const noexcept {
        // math::power's steps without its clamps and special values, none of which an exponent
        // in [0, 1] meets (at 0 the steps give exactly 1): the same bits, a dozen instructions
        // fewer where each select is a compare and a branch (32-bit ARM VFP). A NaN, whichever
        // way it is carried, takes the limit below.
        const math::detail::Wide<T> z =
            math::detail::twoProduct(exponent, splat<T>(kSweepBase.log2Hi));
        const T f = 110.0f * math::detail::exp2Reduced(z.hi, z.lo + exponent * kSweepBase.log2Lo);
        const float limit = 0.4f * sampleRate;
        // The limit also for a NaN, as std::min(limit, f) would give.
        return kPi * select<T>(f < limit, f, splat<T>(limit)) / sampleRate;
    }

private:
    friend class Module<Phaser>;

    // What stays the same through a block, worked out once for it.
    struct PerBlock {
        float phaseIncrement;
    };
    PerBlock perBlock() const noexcept;
    void angles(float* sweep, int32_t start) const noexcept;
    static void tangents(float* sweep, int32_t start) noexcept;
    void coefficients(float* sweep, int32_t start) const noexcept;
    int32_t channelRun(float* samples, int32_t channel, int32_t frames, int32_t stageCount,
                       const float* gains, const float* wets, const float* colours,
                       const float* sweep) noexcept;
    void filterRun(float* left, float* right, int32_t frames, int32_t stageCount,
                   const float* gains, const float* phases, const float* depths,
                   float (*sweep)[kRunFrames]) noexcept;
    void processRun(float* left, float* right, int32_t frames, const PerBlock& block) noexcept;
};

} // namespace tavimor
