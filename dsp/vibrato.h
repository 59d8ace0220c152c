// Pitch vibrato: each channel read at 4.2 ms plus an LFO offset, no dry share. After 0.2 s of
// quiet the next onset restarts the depth from zero over the rise time; "Waza" blends a triangle
// into the sweep and darkens and saturates the delayed signal.
// Sample by sample, the form this one is held to bit for bit: tests/reference/vibrato.cpp.
#pragma once

#include "dsp/module.h"

namespace tavimor {

class Vibrato : public Module<Vibrato> {
public:
    static constexpr float kLineSeconds = 0.020f; // 4.2 + 3 ms at most
    static constexpr float kLongestSeconds = 0.0072f;
    static constexpr int32_t kWaza = 1;

    StereoDelay lines;
    float phase = 0.0f;
    float envelope = 0.0f;
    float rise = 1.0f;
    bool silent = true;
    int32_t quietCount = 0;
    OnePole<Pair> wazaFilters[2];
    Smoother<float> depth; // ms
    Smoother<float> level; // linear gain
    float rate = 5.5f;
    float riseStep = 0.01f;
    int32_t mode = 0; // kWaza, otherwise Standard

    // [effect prepare] allocates the delay lines
    void prepare(float sampleRate);
    // [audio thread] clears lines, filters, the rise envelope and the phase
    void reset() noexcept;
    // [audio thread] once per block
    void updateControls(const ControlReader& controls) noexcept;

private:
    friend class Module<Vibrato>;

    // What stays the same through a block, worked out once for it.
    struct PerBlock {
        float phaseIncrement;
        int32_t silenceSamples; // quiet samples before the rise re-arms
    };
    PerBlock perBlock() const noexcept;
    template <bool kWazaMode>
    int32_t sweepRun(const float* left, const float* right, int32_t frames, const PerBlock& block,
                     float* gains, float* delays) noexcept;
    void readFiltered(const float* left, const float* right, int32_t frames, const float* delays,
                      Pair* wet) noexcept;
    template <class After>
    void readRun(const float* left, const float* right, int32_t frames, const float* delays,
                 Pair* wet, After after) noexcept;
    template <bool kWazaMode, bool kWithin>
    void floatRun(float* left, float* right, int32_t frames, const float* delays,
                  const float* levels, const float* gains) noexcept;
    void processRun(float* left, float* right, int32_t frames, const PerBlock& block) noexcept;
};

} // namespace tavimor
