// Reference forms of the five modules and of the chain: one sample pair in, one out, each step
// written as the formula reads, in the order it reads. Nothing here is shared with dsp/ but the
// control indices and the math kit's float functions, which are checked against double precision
// on their own, so a fast path that drifts from the formulas shows up as a differing bit.
#pragma once

#include "dsp/controls.h"
#include "dsp/math.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace tavimor::reference {

// Plain parameter values by index, read once per block.
using Plain = const float*;

constexpr float kTwoPi = 6.2831855f; // 2π rounded to float
constexpr float kPi = 3.1415927f;    // π rounded to float

// The kit's one-float forms: the library's lanes give their bits.
inline float tanhOf(float x) {
    return math::tanh(x);
}
inline float tanOf(float x) {
    return math::tan(x);
}

inline float frac(float x) {
    return x - std::floor(x);
}

inline float onePoleCoefficient(float sampleRate, float seconds) {
    const float x = sampleRate * seconds;
    if (x <= 1.0f) return 1.0f;
    return 1.0f - math::exp(-1.0f / x);
}

inline float lowpassCoefficient(float sampleRate, float cutoffHz) {
    float f = cutoffHz;
    if (0.45f * sampleRate < f) f = 0.45f * sampleRate;
    return 1.0f - math::exp(-kTwoPi * f / sampleRate);
}

inline float triangleWave(float p) {
    if (p < 0.5f) return 4.0f * p - 1.0f;
    return 3.0f - 4.0f * p;
}

inline float parabolicSine(float p) {
    const float c = 1.0f - 2.0f * frac(p);
    return 4.0f * c * (1.0f - std::fabs(c));
}

inline float flushDenormal(float x) {
    if (std::fabs(x) < 1e-20f) return 0.0f;
    return x;
}

inline void stepPhase(float& phase, float rate, float sampleRate) {
    phase = phase + rate / sampleRate;
    if (phase >= 1.0f) phase = phase - 1.0f;
}

// A choice's plain value as its label index, 0..last.
inline int32_t choice(float plain, int32_t last) {
    const long index = std::lround(plain);
    if (index < 0) return 0;
    if (index > last) return last;
    return static_cast<int32_t>(index);
}

// y moved toward x by c; a step too small to move y at all gives x, or y would stop short.
inline float smoothingStep(float y, float x, float c) {
    const float next = y + c * (x - y);
    if (std::memcmp(&next, &y, sizeof next) == 0) return x;
    return next;
}

// The vibrato envelope's step, by `rising` toward an x above y and by `falling` otherwise, with
// y's share and x's as two products; arriving as smoothingStep does, and staying at x.
inline float envelopeStep(float y, float x, float rising, float falling) {
    const float c = x > y ? rising : falling;
    const float next = (1.0f - c) * y + c * x;
    if (std::memcmp(&next, &y, sizeof next) == 0 || x == y) return x;
    return next;
}

struct Smoother {
    float current = 0.0f;
    float target = 0.0f;
    float coefficient = 1.0f;
    float step() {
        current = smoothingStep(current, target, coefficient);
        return current;
    }
};

struct OnePole {
    float coefficient = 1.0f;
    float state = 0.0f;
    float process(float x) {
        state = (1.0f - coefficient) * state + coefficient * x;
        return state;
    }
};

struct DelayLine {
    std::vector<float> buffer;
    int32_t mask = 15;
    int32_t writeIndex = 0;
    int32_t maxDelay = 0;

    void prepare(float sampleRate, float seconds);
    void clear();
    float readCubic(float delay) const;
    void write(float value);
};

// The leading part of every module: the crossfade toward its switch and the idle state.
struct Switch {
    float sampleRate = 44100.0f;
    float gain = 0.0f;
    float target = 0.0f;
    float coefficient = 1.0f;
    bool idle = true;
    // Waking from idle once the effect has sounded, the fade-in waits wakeFrames at gain 0 while
    // the cleared lines fill past their longest read.
    int32_t wakeFrames = 0;
    int32_t hold = 0;
    bool wakeHolds = false;

    void prepare(float rate, float longestReadSeconds = 0.0f);
    // True when the module leaves idle and must reset.
    bool update(float onValue);
    // False: the pair passes untouched and nothing else of the module moves.
    bool step();
    float crossfade(float x, float processed) const { return x + gain * (processed - x); }
};

struct Phaser {
    Switch sw;
    float leftStates[8] = {};
    float rightStates[8] = {};
    float leftFeedback = 0.0f;
    float rightFeedback = 0.0f;
    float phase = 0.0f;
    int32_t framesUnflushed = 0;
    Smoother depth, mix, color;
    float rate = 0.4f;
    int32_t stages = 4;

    void prepare(float sampleRate);
    void reset();
    void updateControls(Plain plain);
    void processSample(float& left, float& right);

private:
    float channel(float input, float offset, float* states, float& feedback);
};

struct Flanger {
    Switch sw;
    DelayLine leftLine, rightLine;
    float leftFeedback = 0.0f;
    float rightFeedback = 0.0f;
    float phase = 0.0f;
    OnePole leftTreble, rightTreble, leftBass, rightBass;
    Smoother manual, depth, amount, mix;
    float rate = 0.25f;
    int32_t shape = 0;

    void prepare(float sampleRate);
    void reset();
    void updateControls(Plain plain);
    void processSample(float& left, float& right);

private:
    float channel(float input, float offset, DelayLine& line, OnePole& treble, OnePole& bass,
                  float& feedback);
};

struct Chorus {
    Switch sw;
    DelayLine leftLine, rightLine, ensembleLine;
    float phase = 0.0f;
    float slowPhase = 0.0f;
    float fastPhase = 0.0f;
    OnePole leftInput, rightInput, ensembleInput;
    OnePole leftOutput[2], rightOutput[2];
    uint32_t noise = 0x01234567u;
    Smoother depth, mix;
    int32_t type = 0;
    float rateFactor = 1.0f;
    float depthFactor = 1.0f;
    float mixValue = 0.5f;
    float grit = 0.3f;
    float ensembleSpeed = 1.0f;
    float ensembleDepth = 1.0f;
    bool ensembleOn = false;

    void prepare(float sampleRate);
    void reset();
    void updateControls(Plain plain);
    void processSample(float& left, float& right);

private:
    float nextNoise();
};

struct Vibrato {
    Switch sw;
    DelayLine leftLine, rightLine;
    float phase = 0.0f;
    float envelope = 0.0f;
    float rise = 1.0f;
    bool silent = true;
    int32_t quietCount = 0;
    OnePole leftWaza[2], rightWaza[2];
    Smoother depth, level;
    float rate = 5.5f;
    float riseStep = 0.01f;
    int32_t mode = 0;

    void prepare(float sampleRate);
    void reset();
    void updateControls(Plain plain);
    void processSample(float& left, float& right);
};

struct Tremolo {
    Switch sw;
    float phase = 0.0f;
    float leftFollower = 1.0f;
    float rightFollower = 1.0f;
    Smoother depth, offset;
    float rate = 4.0f;
    int32_t shape = 0;

    void prepare(float sampleRate);
    void reset();
    void updateControls(Plain plain, double tempo);
    void processSample(float& left, float& right);

private:
    float shapeValue(float p, float& follower) const;
};

// A module whose signal path a choice has just changed, as it ran before: it goes on beside the
// module, the choice held, for 20 ms while the output moves linearly from it to the module.
template <class M> struct PathFade {
    std::vector<M> twin; // empty, or the module as it ran
    int32_t position = 0;
    float last = 0.0f; // the choice the module last read
    float held = 0.0f; // the one the twin keeps
};

// The effect's signal chain and output stage, as the effect's process runs them frame by frame.
struct Chain {
    float sampleRate = 44100.0f;
    Smoother outputLevel;
    Chorus chorus;
    Vibrato vibrato;
    Phaser phaser;
    Flanger flanger;
    Tremolo tremolo;

    // A reset taken at a block start once a frame has sounded keeps the chain as it was
    // running, controls frozen, beside the cleared one: 14 ms while the cleared chain's lines
    // fill, then a linear 10 ms crossfade from the old output to the new.
    bool sounded = false;
    std::vector<Chain> retired; // empty, or the chain before the reset
    int32_t holdFrames = 0;
    int32_t rampFrames = 1;
    int32_t fadePosition = 0;
    int32_t pathFrames = 1;
    PathFade<Phaser> phaserFade;
    PathFade<Flanger> flangerFade;
    PathFade<Chorus> chorusFade;
    PathFade<Vibrato> vibratoFade;
    PathFade<Tremolo> tremoloFade;

    void prepare(double rate, Plain plain);
    // The host's reset: nothing from before it is heard.
    void reset(Plain plain);
    // The reset a program change, chunk load or bulk set leaves for the next block.
    void resetInBlock(Plain plain);
    // The start of a block: every module's controls, then the level's target.
    void updateControls(Plain plain, double tempo);
    // One frame; left and right are the inputs, then the outputs.
    void processFrame(float& left, float& right);
    // The five modules and the level, before the soft clip.
    void processLevelled(float& left, float& right);
    void endPathFades();
};

float outputSoftClip(float y);

} // namespace tavimor::reference
