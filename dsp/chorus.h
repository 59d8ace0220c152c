// Chorus voiced as a bucket-brigade delay: a stereo chorus of three types, or an ensemble of three
// taps 120° apart on one mono line. "BBD Grit" sets the filters, the drive and the noise at once.
// Sample by sample, the form this one is held to bit for bit: tests/reference/chorus.cpp.
#pragma once

#include "dsp/module.h"

#include <limits>

namespace tavimor {

struct ChorusType {
    float rate;    // Hz
    float depthMs; // modulation depth at depth factor 1
};

// Indexed by "chtype": "I", "II", "I+II".
extern const ChorusType chorusTypeTable[3];

// 32-bit xorshift (13, 17, 5); the sample is the state read as signed, over 2^31.
struct NoiseGenerator {
    static float step(uint32_t& n) noexcept {
        n ^= n << 13;
        n ^= n >> 17;
        n ^= n << 5;
        return static_cast<float>(static_cast<int32_t>(n)) / 2147483648.0f; // 2^31
    }
};

class Chorus : public Module<Chorus> {
public:
    static constexpr float kLineSeconds = 0.020f;              // longest chorus read 3.4 + 3.5 ms
    static constexpr float kEnsembleLineSeconds = 0.030f;      // longest tap 6.2 + 4.8 + 0.64 ms
    static constexpr float kEnsembleLongestSeconds = 0.01164f; // the longest read of either mode
    static constexpr uint32_t kNoiseSeed = 0x01234567u;

    StereoDelay lines;
    DelayLine ensembleLine;
    float phase = 0.0f;
    float slowPhase = 0.0f;
    float fastPhase = 0.0f;
    OnePole<Pair> inputFilter;
    OnePole<float> ensembleInputFilter;
    OnePole<Pair> outputFilters[2];
    uint32_t noise = kNoiseSeed;
    Smoother<float> depth; // chorus mode, ms
    Smoother<float> mix;
    int32_t type = 0;
    float rateFactor = 1.0f;
    float depthFactor = 1.0f;
    float mixValue = 0.5f;
    float grit = 0.3f;
    float ensembleSpeed = 1.0f;
    float ensembleDepth = 1.0f;
    bool ensembleOn = false;
    // The rate and grit the factor and the filters were last worked out from; NaN: not yet.
    float rateRead = std::numeric_limits<float>::quiet_NaN();
    float gritRead = std::numeric_limits<float>::quiet_NaN();

    // [effect prepare] allocates the three delay lines
    void prepare(float sampleRate);
    // [audio thread] clears lines and filter states; phases, noise and smoothers stay
    void reset() noexcept;
    // [audio thread] once per block
    void updateControls(const ControlReader& controls) noexcept;

    // Ensemble tap k (0..2) at the current slow and fast phases, in ms.
    float ensembleDelayMs(int32_t k) const noexcept {
        const float offset = static_cast<float>(k) / 3.0f;
        return ensembleMs(wrapOnce(slowPhase + offset), wrapOnce(fastPhase + offset),
                          ensembleDepth);
    }
    // The same from a tap's own slow and fast phases, as floats or as pairs of taps.
    template <class T> static T ensembleMs(T slow, T fast, float depth) noexcept {
        return 6.2f + 2.4f * depth * parabolicSineOfPhase(slow) +
               0.32f * depth * parabolicSineOfPhase(fast);
    }

private:
    friend class Module<Chorus>;

    // What stays the same through a block, worked out once for it.
    struct PerBlock {
        float noiseLevel;
        float slowIncrement;
        float fastIncrement;
        float chorusIncrement;
        float chorusDepth; // ms
        float ensembleDrive;
        float ensembleGain; // drive × 0.72
        float chorusDrive;
    };
    // Worked out where the controls are read, not in every block: only they and the rate move it.
    PerBlock blockValues = {};
    const PerBlock& perBlock() const noexcept { return blockValues; }
    void updatePerBlock() noexcept;
    void writeInput(const float* left, const float* right, int32_t i, OnePole<Pair>& filter,
                    OnePole<float>& ensembleFilter) noexcept;
    bool chorusTaps(const float* left, const float* right, int32_t frames, const PerBlock& block,
                    Pair* taps) noexcept;
    void ensembleTaps(const float* left, const float* right, int32_t frames, const PerBlock& block,
                      Pair* taps) noexcept;
    void floatOutputs(float* left, float* right, int32_t frames, const PerBlock& block, float drive,
                      const float* gains, const Pair* saturated, bool written) noexcept;
    void processRun(float* left, float* right, int32_t frames, const PerBlock& block) noexcept;
};

} // namespace tavimor
