// What the oracle tests share: the test signal, the block patterns, a bit-for-bit comparison, and
// the library's effect and the reference chain driven side by side through the effect's own
// operations (not through a host adapter).
#pragma once

#include "dsp/controls.h"
#include "effect/tavimor.h"
#include "reference/reference.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tavimor::oracle {

constexpr double kRates[] = {44100.0, 48000.0, 96000.0, 192000.0};

// Host block lengths, cycled through a render: single frames, lengths that straddle the modules'
// 64-frame runs and the effect's 256-frame chunks, whole large blocks, and irregular sequences.
// Up to `fullUpTo` Hz a pattern gets a render long enough for modules to go idle and come back,
// above it a short one, which keeps the suite quick under an emulator.
struct BlockPattern {
    std::vector<int32_t> blocks;
    double fullUpTo;
    bool full(double rate) const { return rate <= fullUpTo; }
};
inline const std::vector<BlockPattern>& blockPatterns() {
    static const std::vector<BlockPattern> patterns = {
        {{1}, 48000.0},
        {{2}, 0.0},
        {{3}, 0.0},
        {{31}, 0.0},
        {{64}, 0.0},
        {{273}, 0.0},
        {{512}, 0.0},
        {{4096}, 0.0},
        {{752, 272}, 192000.0},
        {{1, 63, 65, 300, 7, 1000, 4096, 2, 255, 257}, 48000.0}};
    return patterns;
}

struct Stereo {
    std::vector<float> left;
    std::vector<float> right;
};

// Two tones a fifth apart with quiet noise, cut to exact silence for 40 ms every 400 ms, so the
// vibrato's envelope sees onsets and the delay lines see silence run through them.
Stereo testSignal(double sampleRate, int64_t frames, double amplitude = 0.5);

// Frames at which the left output is not the left input: the render did something.
int64_t changedFrames(const Stereo& input, const Stereo& output);

// "" when both are equal bit for bit, else where and how they first differ.
std::string firstDifference(const Stereo& library, const Stereo& reference);

// A plain value nudged by a block-dependent few percent, so controls change from block to
// block; 0 stays 0.
float nudged(float value, int64_t block);

// The library's effect and the reference chain, prepared alike. Values are set on the effect;
// the reference reads them back each block, so both see the same plain values.
class EffectPair {
public:
    explicit EffectPair(double sampleRate);

    Tavimor effect;
    reference::Chain chain;
    double sampleRate;

    std::array<float, kParameterCount> plain() const;
    // One host block through both, separate input and output buffers.
    void block(const float* inLeft, const float* inRight, int32_t frames, double tempo,
               float* libraryLeft, float* libraryRight, float* referenceLeft,
               float* referenceRight);

    // The three ways a host clears the effect's state, each followed by the reset the block loop
    // takes before the next block; the reference chain resets alike.
    void resume();
    void programChange(int32_t program);
    void chunkLoad(const std::vector<uint8_t>& chunk);
    std::vector<uint8_t> chunk();

private:
    void takePendingReset();
};

} // namespace tavimor::oracle
