// Swept allpass phaser: 4, 6 or 8 first-order stages per channel, a triangle LFO sweeping the
// stage frequency exponentially from 110 Hz to 3400 Hz, and a saturating colour feedback.
#pragma once

#include "dsp/module.h"

namespace tavimor {

class Phaser : public Module<Phaser> {
public:
    static constexpr int32_t kMaxStages = 8;

    Pair states[kMaxStages] = {}; // left, right
    Pair feedback = {};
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

private:
    friend class Module<Phaser>;

    // What stays the same through a block, worked out once for it.
    struct PerBlock {
        float phaseIncrement;
        float sweepLimit; // Hz
    };
    PerBlock perBlock() const noexcept;
    void filterRun(float* left, float* right, int32_t frames, int32_t stageCount,
                   const float* gains, const float (*sweep)[kRunFrames]) noexcept;
    void processRun(float* left, float* right, int32_t frames, const PerBlock& block) noexcept;
};

} // namespace tavimor
