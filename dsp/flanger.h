// Stereo flanger: a short modulated delay per channel around a manual time, with feedback that is
// band-limited (9000 Hz lowpass, 70 Hz highpass), signed and saturated before it re-enters.
// Sample by sample, the form this one is held to bit for bit: tests/reference/flanger.cpp.
#pragma once

#include "dsp/module.h"

namespace tavimor {

class Flanger : public Module<Flanger> {
public:
    static constexpr float kLineSeconds = 0.020f; // longest request 7.25 ms × 1.9 = 13.775 ms
    static constexpr float kLongestSeconds = 0.013775f;

    StereoDelay lines;
    Pair feedback = {}; // added to the next input written to the line
    float phase = 0.0f;
    OnePole<Pair> trebleFilter;
    OnePole<Pair> bassFilter; // subtracted, so the loop is highpassed
    Smoother<float> manual;   // base delay, ms
    Smoother<float> depth;
    Smoother<float> amount; // -0.95..+0.95
    Smoother<float> mix;
    float rate = 0.25f;
    int32_t shape = 0; // 0 sine, otherwise triangle

    // [effect prepare] allocates the delay lines
    void prepare(float sampleRate);
    // [audio thread] clears lines, feedback, filter states and phase
    void reset() noexcept;
    // [audio thread] once per block
    void updateControls(const ControlReader& controls) noexcept;

private:
    friend class Module<Flanger>;

    float perBlock() const noexcept; // the phase increment
    void processRun(float* left, float* right, int32_t frames, float phaseIncrement) noexcept;
    template <bool kWithin, bool kNonZero, bool kTriangle>
    void channelRun(float* samples, int32_t channel, int32_t frames, const float* phases,
                    const Pair* sweeps, const Pair* levels, const float* gains) noexcept;
};

} // namespace tavimor
