// The DSP kit every module is built from: the on/off crossfade, one-pole smoothing, the cubic
// delay line, LFO phase and shapes. All arithmetic is 32-bit float, one sample at a time.
#pragma once

#include "dsp/bits.h"
#include "dsp/controls.h"
#include "dsp/lanes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace tavimor {

constexpr float kTwoPi = 6.2831855f; // 2π rounded to float
constexpr float kPi = 3.1415927f;    // π rounded to float

// The longest run of frames a module works through in passes, keeping per-frame values on the
// stack between them.
constexpr int32_t kRunFrames = 64;

float onePoleCoefficient(float sampleRate, float seconds) noexcept;
float lowpassCoefficient(float sampleRate, float cutoffHz) noexcept;

// x - floor(x): the fractional part, in [0, 1) for every finite x.
inline float frac(float x) noexcept {
    return x - std::floor(x);
}

// tanh and tan of the C mathematics library, taken in double precision and rounded to float. The
// single-precision tanhf and tanf of the AArch64 C library round differently in the last bit from
// the 32-bit ARM one (it is built with fused multiply-add), so the two ARM builds would not agree;
// the double-precision functions, rounded, give the same float on both (and on x86_64).
inline float tanh32(float x) noexcept {
    return static_cast<float>(std::tanh(static_cast<double>(x)));
}
inline float tan32(float x) noexcept {
    return static_cast<float>(std::tan(static_cast<double>(x)));
}

// The one wrap of an LFO phase. No host runs below 1 kHz and no LFO reaches 300 Hz, so a phase
// in [0, 1) plus an increment or an offset in [0, 1) lies in [0, 2), where one subtraction is
// exact and gives what the floor would.
template <class T> inline T wrapOnce(T p) noexcept {
    return select<T>(p >= 1.0f, p - 1.0f, p);
}

// One LFO step by rate / sampleRate, which a block loop divides once.
inline void advancePhase(float& phase, float increment) noexcept {
    phase = wrapOnce(phase + increment);
}
inline void stepPhase(float& phase, float rate, float sampleRate) noexcept {
    advancePhase(phase, rate / sampleRate);
}

// -1 at p = 0, +1 at p = 0.5.
template <class T> inline T triangleWave(T p) noexcept {
    return select<T>(p < 0.5f, 4.0f * p - 1.0f, 3.0f - 4.0f * p);
}

// parabolicSine of a frac, a value in [0, 1) that frac leaves as it is.
template <class T> inline T parabolicSineOfPhase(T p) noexcept {
    const T c = 1.0f - 2.0f * p;
    return 4.0f * c * (1.0f - magnitude(c));
}

// Parabolic stand-in for sin 2πp: 0, +1, 0, -1 at p = 0, 0.25, 0.5, 0.75.
inline float parabolicSine(float p) noexcept {
    return parabolicSineOfPhase(frac(p));
}

// `gain` of the way from dry to processed.
template <class T> inline T crossfade(T dry, T processed, float gain) noexcept {
    return dry + gain * (processed - dry);
}

// A choice parameter's plain value as an index limited to 0..last.
inline int32_t choiceIndex(float plain, int32_t last) noexcept {
    const long index = std::lround(plain);
    return index < 0 ? 0 : (index > last ? last : static_cast<int32_t>(index));
}

// A one-pole lowpass step toward a target: a control's smoothing.
template <class T> struct Smoother {
    T current = splat<T>(0.0f);
    T target = splat<T>(0.0f);
    T coefficient = splat<T>(1.0f);
    T step() noexcept { return current += coefficient * (target - current); }
};

// The same step toward each input: a one-pole lowpass filter.
template <class T> struct OnePole {
    T coefficient = splat<T>(1.0f);
    T state = splat<T>(0.0f);
    T process(T x) noexcept { return state += coefficient * (x - state); }
};

// Two float smoothers in the lanes of one, and the lanes' progress back.
inline Smoother<Pair> inLanes(const Smoother<float>& a, const Smoother<float>& b) noexcept {
    return {Pair{a.current, b.current}, Pair{a.target, b.target},
            Pair{a.coefficient, b.coefficient}};
}
inline void storeLanes(const Smoother<Pair>& both, Smoother<float>& a,
                       Smoother<float>& b) noexcept {
    a.current = both.current[0];
    b.current = both.current[1];
}

class DelayLine {
public:
    std::vector<float> buffer;
    int32_t mask = 15;
    int32_t writeIndex = 0;
    int32_t maxDelay = 0;

    // Allocates; never on the block path.
    void prepare(float sampleRate, float seconds);
    void clear() noexcept;

    void write(float value) noexcept {
        buffer[static_cast<uint32_t>(writeIndex)] = value;
        writeIndex = (writeIndex + 1) & mask;
    }

    // Reads precede this sample's write, so a delay of d returns the input from d samples ago;
    // the floor of 2 keeps the four points off the slot about to be written. Needs prepare().
    float readCubic(float delay) const noexcept { return readCubicFrom(writeIndex, delay); }

    // The read readCubic would make `ahead` writes from now, for a caller that defers writes
    // whose slots the read does not reach.
    float readCubicAhead(int32_t ahead, float delay) const noexcept {
        return readCubicFrom((writeIndex + ahead) & mask, delay);
    }

    // Two lines' reads at once, each what readCubicAhead(ahead, delay) gives on its line.
    static Pair readCubicPair(const DelayLine& left, const DelayLine& right, Pair delay,
                              int32_t ahead = 0) noexcept {
        const Pair high = {static_cast<float>(left.maxDelay), static_cast<float>(right.maxDelay)};
        // Both limits from the delay as given, as the one-line read takes them.
        delay = delay < 2.0f ? pairOf(2.0f) : (delay > high ? high : delay);
        const Pair from = {static_cast<float>((left.writeIndex + ahead) & left.mask),
                           static_cast<float>((right.writeIndex + ahead) & right.mask)};
        const Pair pos = from - delay;
        PairInt i = __builtin_convertvector(pos, PairInt);
        i += __builtin_convertvector(i, Pair) > pos; // a true lane is -1
        const Pair t = pos - __builtin_convertvector(i, Pair);
        const Pair xm1 = {left.at(i[0] - 1), right.at(i[1] - 1)};
        const Pair x0 = {left.at(i[0]), right.at(i[1])};
        const Pair x1 = {left.at(i[0] + 1), right.at(i[1] + 1)};
        const Pair x2 = {left.at(i[0] + 2), right.at(i[1] + 2)};
        return x0 + t * (0.5f * (x1 - xm1) + t * ((xm1 - 2.5f * x0 + 2.0f * x1 - 0.5f * x2) +
                                                  t * (0.5f * (x2 - xm1) + 1.5f * (x0 - x1))));
    }

private:
    float readCubicFrom(int32_t from, float delay) const noexcept {
        if (delay < 2.0f) {
            delay = 2.0f;
        } else if (delay > static_cast<float>(maxDelay)) {
            delay = static_cast<float>(maxDelay);
        }
        const float pos = static_cast<float>(from) - delay;
        // floor(pos) without a library call: truncate, then one down where that rounded up.
        int32_t i = static_cast<int32_t>(pos);
        i -= static_cast<float>(i) > pos ? 1 : 0;
        const float whole = static_cast<float>(i);
        const float t = pos - whole;
        // Two's-complement AND wraps negative indices into the buffer.
        const float xm1 = at(i - 1);
        const float x0 = at(i);
        const float x1 = at(i + 1);
        const float x2 = at(i + 2);
        return x0 + t * (0.5f * (x1 - xm1) + t * ((xm1 - 2.5f * x0 + 2.0f * x1 - 0.5f * x2) +
                                                  t * (0.5f * (x2 - xm1) + 1.5f * (x0 - x1))));
    }

    float at(int32_t index) const noexcept { return buffer[static_cast<uint32_t>(index & mask)]; }
};

// Reads that run ahead of writes deferred until after them. From frame `start` on, frame start + k
// may read before the k writes in between, as readCubicPair(..., k) reads, while its taps reach no
// slot those writes fill: a delay of at least k + 4 (two samples of interpolation, two to spare)
// on lines whose shorter `longest` holds it. Returns the end, below `end`, of the frames that
// qualify; the first always does, reading ahead of nothing. The read's limits need no clamp here:
// under 2 no read reaches ahead, and past the longest delay that delay decides.
inline int32_t readsAheadEnd(const Pair* delays, int32_t start, int32_t end,
                             int32_t longest) noexcept {
    const int32_t last = std::min(end, start + longest - 3);
    int32_t ahead = start + 1;
    for (float needed = 5.0f; ahead < last; ++ahead, needed += 1.0f) {
        const PairInt reaches = delays[ahead] >= needed;
        if (!(reaches[0] & reaches[1])) break;
    }
    return ahead;
}

} // namespace tavimor
