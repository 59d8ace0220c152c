// Tremolo with four shapes, a free or tempo-synced rate, and a smoothed stereo phase lead of the
// right channel that turns it into an auto-pan at full setting.
// Sample by sample, the form this one is held to bit for bit: tests/reference/tremolo.cpp.
#pragma once

#include "dsp/module.h"
#include "dsp/tempo.h"

namespace tavimor {

// The synced LFO rate in Hz for a division index and host tempo; implausible tempi use 120.
float syncedRate(int32_t division, double tempo) noexcept;

class Tremolo : public Module<Tremolo> {
public:
    static constexpr int32_t kSine = 0;
    static constexpr int32_t kTriangle = 1;
    static constexpr int32_t kSquare = 2;
    static constexpr int32_t kOpto = 3; // and any other shape

    float phase = 0.0f; // left channel
    Pair follower = {1.0f, 1.0f};
    Smoother<float> depth;
    Smoother<float> offset; // right channel's phase lead, cycles, 0..0.5
    float rate = 4.0f;
    int32_t shape = kSine;

    // [effect prepare] no delay lines, so nothing is allocated
    void prepare(float sampleRate);
    // [audio thread] phase 0, followers at full gain
    void reset() noexcept;
    // [audio thread] once per block, with the block's host tempo in beats per minute
    void updateControls(const ControlReader& controls, double tempo) noexcept;

private:
    friend class Module<Tremolo>;
    float perBlock() const noexcept; // the phase increment
    void processRun(float* left, float* right, int32_t frames, float phaseIncrement) noexcept;
    template <int32_t kShape>
    void processFrames(float* left, float* right, int32_t frames, float phaseIncrement) noexcept;
};

} // namespace tavimor
