// The DSP kit every module is built from: the crossfade, one-pole smoothing, the cubic delay
// line, LFO phase and shapes. All arithmetic is 32-bit float; each primitive is one template for
// a float, a Pair and a Quad, so every lane gives what the float form gives.
#pragma once

#include "dsp/bits.h"
#include "dsp/choice.h"
#include "dsp/lanes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

namespace tavimor {

constexpr float kTwoPi = 6.2831855f; // 2π rounded to float
constexpr float kPi = 3.1415927f;    // π rounded to float

// The longest run of frames a module works through in passes, keeping per-frame values on the
// stack between them.
constexpr int32_t kRunFrames = 64;

float onePoleCoefficient(float sampleRate, float seconds) noexcept;
float lowpassCoefficient(float sampleRate, float cutoffHz) noexcept;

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

// -1 at p = 0, +1 at p = 0.5.
template <class T> inline T triangleWave(T p) noexcept {
    return select<T>(p < 0.5f, 4.0f * p - 1.0f, 3.0f - 4.0f * p);
}

// Parabolic stand-in for sin 2πp at a phase p in [0, 1): 0, +1, 0, -1 at p = 0, 0.25, 0.5, 0.75.
template <class T> inline T parabolicSineOfPhase(T p) noexcept {
    const T c = 1.0f - 2.0f * p;
    return 4.0f * c * (1.0f - magnitude(c));
}

// `gain` of the way from dry to processed; the gain a float, or one per lane.
template <class T, class Gain> inline T crossfade(T dry, T processed, Gain gain) noexcept {
    return dry + gain * (processed - dry);
}

// `frames` copies of x, as many at a time as RunLanes holds.
template <class T> inline void fillRun(T* out, T x, int32_t frames) noexcept {
    constexpr int32_t kPer = kLaneCount<RunLanes> / kLaneCount<T>;
    int32_t i = 0;
    if constexpr (kPer >= 2) {
        const RunLanes pattern =
            vectorOf<RunLanes>([x](int32_t j) { return vectorLane(x, j % kLaneCount<T>); });
        for (; i + kPer <= frames; i += kPer) store(reinterpret_cast<float*>(out + i), pattern);
    }
    for (; i < frames; ++i) out[i] = x;
}

// The one-pole step of y toward x by c, in each lane. Once c·(x − y) rounds to nothing y would
// hold there for good, short of x: that step gives x instead, so a value arrives where it is sent.
// Every step before it is the plain y + c·(x − y).
template <class T> inline T smoothingStep(T y, T x, T c) noexcept {
    const T next = y + c * (x - y);
    return select<T>(bitsOf(next) == bitsOf(y), x, next);
}

// smoothingStep for a loop whose every step waits for the one before, where arriving is rare: the
// test is a branch that predicts well, off the path the steps wait on, instead of a comparison
// and a select on it.
template <class T> inline T smoothingStepRarelyArriving(T y, T x, T c) noexcept {
    const T next = y + c * (x - y);
    const MaskOf<T> arrived = bitsOf(next) == bitsOf(y);
    if (__builtin_expect(anyLane(arrived), 0)) return select<T>(arrived, x, next);
    return next;
}

// The same for a follower whose coefficient is `rising` where x > y and `falling` elsewhere. Both
// products are made and the sign of x − y picks one, so no step waits for a comparison of x and y
// to pick the coefficient: the bits of smoothingStep(y, x, x > y ? rising : falling).
template <class T> inline T followingStep(T y, T x, T rising, T falling) noexcept {
    const T difference = x - y;
    const T next = y + select<T>(difference > 0.0f, rising * difference, falling * difference);
    const MaskOf<T> arrived = bitsOf(next) == bitsOf(y);
    if (__builtin_expect(anyLane(arrived), 0)) return select<T>(arrived, x, next);
    return next;
}

// A one-pole lowpass step toward a target: a control's smoothing.
template <class T> struct Smoother {
    T current = splat<T>(0.0f);
    T target = splat<T>(0.0f);
    T coefficient = splat<T>(1.0f);
    T step() noexcept { return current = smoothingStep(current, target, coefficient); }

    // What the next `frames` steps give, the smoother left as it is. Where the step no longer
    // moves the value every step gives the target, and no step need wait for the one before.
    void preview(T* out, int32_t frames) const noexcept {
        Smoother ahead = *this;
        if (sameBits(current + coefficient * (target - current), current)) {
            fillRun(out, target, frames);
            return;
        }
        for (int32_t i = 0; i < frames; ++i) out[i] = ahead.step();
    }
    // On by `taken` of the previewed steps.
    void advance(const T* previewed, int32_t taken) noexcept {
        if (taken > 0) current = previewed[taken - 1];
    }
};

// The same step toward each input: a one-pole lowpass filter.
template <class T> struct OnePole {
    T coefficient = splat<T>(1.0f);
    T state = splat<T>(0.0f);
    // An audio filter, not a control: it follows a moving input and needs no arrival rule. The
    // state's part and the input's are two products, so the step after waits on one product and
    // one sum, not on a difference besides (a filter's loop a third shorter).
    T process(T x) noexcept { return state = (1.0f - coefficient) * state + coefficient * x; }
};

// Two float smoothers in the lanes of one, and the lanes' progress back.
inline Smoother<Pair> pairOfSmoothers(const Smoother<float>& a, const Smoother<float>& b) noexcept {
    return {Pair{a.current, b.current}, Pair{a.target, b.target},
            Pair{a.coefficient, b.coefficient}};
}
inline void unpairSmoothers(const Smoother<Pair>& both, Smoother<float>& a,
                            Smoother<float>& b) noexcept {
    a.current = both.current[0];
    b.current = both.current[1];
}

// A read's position `delay` behind slot `from`, the delay held to [2, high] as given (under a
// line of 2 the floor wins): the slot at its floor and the fraction past it.
template <class T> struct CubicPosition {
    IntOf<T> index;
    T fraction;
};
// The same where the caller knows every delay to lie in [2, high], for which the clamp changes
// nothing (a NaN passes it as it is too).
template <class T>
[[gnu::always_inline]] inline CubicPosition<T> cubicPositionWithin(T from, T delay) noexcept {
    const T pos = from - delay;
    // floor(pos) without a library call: truncate, then one down where that rounded up.
    IntOf<T> i = truncateToInt(pos);
    if constexpr (kLaneCount<T> == 1) {
        i -= toFloat<T>(i) > pos ? 1 : 0;
    } else {
        i += toFloat<T>(i) > pos; // a true lane is -1
    }
    return {i, pos - toFloat<T>(i)};
}
template <class T>
[[gnu::always_inline]] inline CubicPosition<T> cubicPosition(T from, T high, T delay) noexcept {
    delay = select<T>(delay < 2.0f, splat<T>(2.0f), select<T>(delay > high, high, delay));
    return cubicPositionWithin(from, delay);
}

// The cubic through the four points around a read, `t` past x0; t a float or of the points' lane
// type, the same products either way.
template <class T, class U>
[[gnu::always_inline]] inline T cubicAt(T xm1, T x0, T x1, T x2, U t) noexcept {
    return x0 + t * (0.5f * (x1 - xm1) + t * ((xm1 - 2.5f * x0 + 2.0f * x1 - 0.5f * x2) +
                                              t * (0.5f * (x2 - xm1) + 1.5f * (x0 - x1))));
}

// Whether the speed that counts is an out-of-order core's time (x86-64) rather than the
// instructions counted on ARM: there work that waits on nothing goes ahead of, or among, work that
// waits, even where that takes more instructions. Either shape gives the same values.
#if defined(__x86_64__)
constexpr bool kOutOfOrderTarget = true;
#else
constexpr bool kOutOfOrderTarget = false;
#endif

// Whether a run finds its reads' positions in a pass before the reads (DelayRing::positions): it
// shortens what each read waits on, which an out-of-order core turns into time saved; on ARM the
// pass costs more instructions than it saves, and each read finds its own.
constexpr bool kPositionsAhead = kOutOfOrderTarget;

// The buffer length for reads up to `maxDelay` back: a power of two, with room for the
// interpolation's points.
int32_t delayLineLength(int32_t maxDelay) noexcept;

// The storage both delay lines share: a power-of-two ring of slots (a sample, or a frame of two)
// for reads up to maxDelay back.
template <class Slot> class DelayRing {
public:
    // Past the ring's end, a copy of its first slots: a read's four points then lie one after
    // another from the slot before its floor, with no wrap between them.
    static constexpr int32_t kGuardSlots = 3;

    std::vector<Slot> buffer; // the ring, mask + 1 slots, then the guard
    int32_t mask = 15;
    int32_t writeIndex = 0;
    int32_t maxDelay = 0;

    // Allocates; never on the block path. Out of line, so that each build of the effect keeps
    // its own vector code.
    void prepare(float sampleRate, float seconds);
    void clear() noexcept;

    void write(Slot slot) noexcept {
        buffer[static_cast<uint32_t>(writeIndex)] = slot;
        if (writeIndex < kGuardSlots) buffer[static_cast<uint32_t>(writeIndex + mask + 1)] = slot;
        writeIndex = (writeIndex + 1) & mask;
    }

    // Where reads at `delays` begin and how far past their floors they lie: read k (a float, or a
    // Pair or Quad of lanes, each at its own delay) as it finds them `ahead + k` writes from now,
    // as many reads at a time as RunLanes holds. A position depends only on the delay and the
    // write index, so a run can find them all before its reads, even where its writes come
    // between them.
    template <class T>
    void positions(const T* delays, int32_t count, int32_t ahead, IntOf<T>* firsts,
                   T* fractions) const noexcept {
        const auto find = [&](auto lanes, int32_t k) {
            using W = decltype(lanes);
            const IntOf<W> slot =
                splatInt<W>(writeIndex + ahead + k) + vectorLaneFrames<W>(kLaneCount<T>);
            const CubicPosition<W> p =
                cubicPosition(toFloat<W>(slot & mask), splat<W>(static_cast<float>(maxDelay)),
                              load<W>(reinterpret_cast<const float*>(delays + k)));
            const IntOf<W> first = (p.index - 1) & mask;
            std::memcpy(firsts + k, &first, sizeof first);
            std::memcpy(fractions + k, &p.fraction, sizeof p.fraction);
        };
        constexpr int32_t kGroup = kLaneCount<RunLanes> / kLaneCount<T>;
        int32_t k = 0;
        if constexpr (kGroup >= 2) {
            for (; k + kGroup <= count; k += kGroup) find(RunLanes{}, k);
        }
        for (; k < count; ++k) find(T{}, k);
    }

protected:
    // The slot before a read's floor, where its four points begin.
    int32_t firstPoint(int32_t floor) const noexcept { return (floor - 1) & mask; }
    // Point k (0 to 3) of the read whose points begin at `first`.
    Slot point(int32_t first, int32_t k) const noexcept {
        // Offset from a pointer, so that k becomes part of the load's address.
        return (buffer.data() + static_cast<uint32_t>(first))[k];
    }
};

class DelayLine : public DelayRing<float> {
public:
    // Reads precede this sample's write, so a delay of d returns the input from d samples ago;
    // the floor of 2 keeps the four points off the slot about to be written. Needs prepare().
    float readCubic(float delay) const noexcept {
        const DelayLine* const lines[1] = {this};
        return readCubicLanes(lines, delay, 0);
    }

    // readCubic of a delay the caller knows to lie in [2, maxDelay].
    float readCubicWithin(float delay) const noexcept {
        const CubicPosition<float> p = cubicPositionWithin(static_cast<float>(writeIndex), delay);
        const int32_t first = firstPoint(p.index);
        return cubicAt(point(first, 0), point(first, 1), point(first, 2), point(first, 3),
                       p.fraction);
    }

    // Each lane's read on its own line: one body for every lane type, each what that line's
    // readCubic would give `ahead` writes from now.
    template <class T>
    [[gnu::always_inline]] static T readCubicLanes(const DelayLine* const (&lines)[kLaneCount<T>],
                                                   T delay, int32_t ahead) noexcept {
        const T high =
            vectorOf<T>([&lines](int32_t k) { return static_cast<float>(lines[k]->maxDelay); });
        const T from = vectorOf<T>([&lines, ahead](int32_t k) {
            return static_cast<float>((lines[k]->writeIndex + ahead) & lines[k]->mask);
        });
        const CubicPosition<T> p = cubicPosition(from, high, delay);
        // Where each lane's points begin on its line; two's-complement AND wraps negative
        // indices into the ring.
        IntOf<T> first;
        if constexpr (kLaneCount<T> == 1) {
            first = lines[0]->firstPoint(p.index);
        } else {
            for (int32_t k = 0; k < kLaneCount<T>; ++k) first[k] = lines[k]->firstPoint(p.index[k]);
        }
        return readLanesAt(lines, first, p.fraction);
    }

#if defined(__AVX__)
    // Two frames' reads of four lanes each on this one line, frame after frame in an Oct: each
    // lane what readLanesAt gives it. The four lanes' rows are turned as there, both frames at
    // once in the halves.
    Oct readTwoFramesAt(const QuadInt* firsts, const Quad* fractions) const noexcept {
        const float* slots = buffer.data();
        const auto row = [slots, firsts](int32_t k) {
            return __builtin_shufflevector(load<Quad>(slots + static_cast<uint32_t>(firsts[0][k])),
                                           load<Quad>(slots + static_cast<uint32_t>(firsts[1][k])),
                                           0, 1, 2, 3, 4, 5, 6, 7);
        };
        const Oct r0 = row(0), r1 = row(1), r2 = row(2), r3 = row(3);
        const Oct low01 = __builtin_shufflevector(r0, r1, 0, 8, 1, 9, 4, 12, 5, 13);
        const Oct low23 = __builtin_shufflevector(r2, r3, 0, 8, 1, 9, 4, 12, 5, 13);
        const Oct high01 = __builtin_shufflevector(r0, r1, 2, 10, 3, 11, 6, 14, 7, 15);
        const Oct high23 = __builtin_shufflevector(r2, r3, 2, 10, 3, 11, 6, 14, 7, 15);
        return cubicAt(__builtin_shufflevector(low01, low23, 0, 1, 8, 9, 4, 5, 12, 13),
                       __builtin_shufflevector(low01, low23, 2, 3, 10, 11, 6, 7, 14, 15),
                       __builtin_shufflevector(high01, high23, 0, 1, 8, 9, 4, 5, 12, 13),
                       __builtin_shufflevector(high01, high23, 2, 3, 10, 11, 6, 7, 14, 15),
                       load<Oct>(reinterpret_cast<const float*>(fractions)));
    }
#endif

    // Each lane's read on its own line, its points beginning at `first`, `fraction` past its
    // floor.
    template <class T>
    [[gnu::always_inline]] static T readLanesAt(const DelayLine* const (&lines)[kLaneCount<T>],
                                                IntOf<T> first, T fraction) noexcept {
        if constexpr (kLaneCount<T> == 4 && kLaneCount<RunLanes> >= 4) {
            // Where a Quad is a register: each lane's four points in one load, then turned so
            // that each point is one Quad.
            const auto row = [&lines, &first](int32_t k) {
                return load<Quad>(lines[k]->buffer.data() + static_cast<uint32_t>(first[k]));
            };
            const Quad r0 = row(0), r1 = row(1), r2 = row(2), r3 = row(3);
            const Quad low01 = __builtin_shufflevector(r0, r1, 0, 4, 1, 5);
            const Quad low23 = __builtin_shufflevector(r2, r3, 0, 4, 1, 5);
            const Quad high01 = __builtin_shufflevector(r0, r1, 2, 6, 3, 7);
            const Quad high23 = __builtin_shufflevector(r2, r3, 2, 6, 3, 7);
            return cubicAt(__builtin_shufflevector(low01, low23, 0, 1, 4, 5),
                           __builtin_shufflevector(low01, low23, 2, 3, 6, 7),
                           __builtin_shufflevector(high01, high23, 0, 1, 4, 5),
                           __builtin_shufflevector(high01, high23, 2, 3, 6, 7), fraction);
        }
        const auto point = [&lines, first](int32_t n) {
            return vectorOf<T>([&lines, first, n](int32_t k) {
                if constexpr (kLaneCount<T> == 1) {
                    return lines[k]->point(first, n);
                } else {
                    return lines[k]->point(first[k], n);
                }
            });
        };
        return cubicAt(point(0), point(1), point(2), point(3), fraction);
    }
};

// A delay line per channel, the two in one buffer frame by frame: written together, they share
// one write index, and a frame's two samples are one store (and, read at one delay, one load).
// Each channel reads what a DelayLine of its own would.
class StereoDelay : public DelayRing<Pair> {
public:
    // Each channel at its own delay, `ahead` writes from now.
    Pair readCubic(Pair delay, int32_t ahead = 0) const noexcept {
        const float from = static_cast<float>((writeIndex + ahead) & mask);
        const CubicPosition<Pair> p =
            cubicPosition(pairOf(from), pairOf(static_cast<float>(maxDelay)), delay);
        return readAt(PairInt{firstPoint(p.index[0]), firstPoint(p.index[1])}, p.fraction);
    }

    // The read whose points begin at `first` on each channel, `fraction` past its floor.
    Pair readAt(PairInt first, Pair fraction) const noexcept {
        if constexpr (kLaneCount<RunLanes> >= 4) {
            // Where a Quad is a register: two points of a channel in one load, and the left's
            // lanes merged with the right's, two points at a time.
            const auto two = [this](int32_t from) {
                return load<Quad>(reinterpret_cast<const float*>(buffer.data() + from));
            };
            const Quad p01 = __builtin_shufflevector(two(first[0]), two(first[1]), 0, 5, 2, 7);
            const Quad p23 =
                __builtin_shufflevector(two(first[0] + 2), two(first[1] + 2), 0, 5, 2, 7);
            return cubicAt(lowHalf(p01), highHalf(p01), lowHalf(p23), highHalf(p23), fraction);
        }
        // A whole slot per channel, each giving its own lane.
        const auto points = [this, first](int32_t n) {
            return Pair{point(first[0], n)[0], point(first[1], n)[1]};
        };
        return cubicAt(points(0), points(1), points(2), points(3), fraction);
    }

#if defined(__AVX__)
    // Four frames' reads in one Oct, frame after frame, left and right side by side: each what
    // readAt gives it. Each channel's two pairs of points are loaded into both halves at once
    // and every point of the four frames is then one Oct, so the cubic is worked once for them.
    Oct readFourAt(const PairInt* firsts, const Pair* fractions) const noexcept {
        // Frames 0 and 2 in the halves of one, frames 1 and 3 of the other: each half's first
        // two lanes point 0 (or 2) of its frame, the last two point 1 (or 3).
        const auto points = [firsts, this](int32_t a, int32_t b, int32_t n) {
            const Oct left = twoSlotsTwice(firsts[a][0] + n, firsts[b][0] + n);
            const Oct right = twoSlotsTwice(firsts[a][1] + n, firsts[b][1] + n);
            return __builtin_shufflevector(left, right, 0, 9, 2, 11, 4, 13, 6, 15);
        };
        const Oct even01 = points(0, 2, 0), odd01 = points(1, 3, 0);
        const Oct even23 = points(0, 2, 2), odd23 = points(1, 3, 2);
        return cubicAt(lowPairs(even01, odd01), highPairs(even01, odd01), lowPairs(even23, odd23),
                       highPairs(even23, odd23),
                       load<Oct>(reinterpret_cast<const float*>(fractions)));
    }
#endif

    // Both channels at one delay: one position for the two, each point one slot.
    Pair readCubic(float delay) const noexcept {
        const CubicPosition<float> p =
            cubicPosition(static_cast<float>(writeIndex), static_cast<float>(maxDelay), delay);
        return readAt(firstPoint(p.index), p.fraction);
    }

    // The read of both channels whose points begin at `first`, `fraction` past its floor.
    Pair readAt(int32_t first, float fraction) const noexcept {
        return cubicAt(point(first, 0), point(first, 1), point(first, 2), point(first, 3),
                       fraction);
    }

#if defined(__AVX__)
    // Four frames' reads of both channels, each at one delay, in one Oct as the other
    // readFourAt gives them: each what readAt gives it.
    Oct readFourAt(const int32_t* firsts, const float* fractions) const noexcept {
        const Oct even01 = twoSlotsTwice(firsts[0], firsts[2]);
        const Oct odd01 = twoSlotsTwice(firsts[1], firsts[3]);
        const Oct even23 = twoSlotsTwice(firsts[0] + 2, firsts[2] + 2);
        const Oct odd23 = twoSlotsTwice(firsts[1] + 2, firsts[3] + 2);
        return cubicAt(lowPairs(even01, odd01), highPairs(even01, odd01), lowPairs(even23, odd23),
                       highPairs(even23, odd23), interleavedFromPlanar<Oct>(fractions));
    }
#endif

    // The longest delay both channels hold.
    int32_t longest() const noexcept {
        return maxDelay;
    }

private:
#if defined(__AVX__)
    // Slots `from` and `from + 1` in the low half, `also` and `also + 1` in the high half.
    Oct twoSlotsTwice(int32_t from, int32_t also) const noexcept {
        const auto* slots = reinterpret_cast<const float*>(buffer.data());
        return __builtin_shufflevector(load<Quad>(slots + 2 * from), load<Quad>(slots + 2 * also),
                                       0, 1, 2, 3, 4, 5, 6, 7);
    }
    // Of two Octs holding frames 0 and 2 (or 1 and 3) in their halves, two points of a frame
    // in each half: the first of the two for each frame, frame after frame, and the second.
    static Oct lowPairs(Oct even, Oct odd) noexcept {
        return __builtin_shufflevector(even, odd, 0, 1, 8, 9, 4, 5, 12, 13);
    }
    static Oct highPairs(Oct even, Oct odd) noexcept {
        return __builtin_shufflevector(even, odd, 2, 3, 10, 11, 6, 7, 14, 15);
    }
#endif
};

// One channel of a StereoDelay as a line of its own, for a run that works the channels one after
// the other (32-bit ARM VFP, where a Pair's lanes go through memory): a read gives that channel
// of the line's read, a write sets that channel of the slot, and the write index is the run's
// own until it stores it back. Each channel's run begins at the line's write index.
class StereoDelayChannel {
public:
    StereoDelayChannel(StereoDelay& line, int32_t channel) noexcept
        : slots(reinterpret_cast<float*>(line.buffer.data()) + channel), mask(line.mask),
          high(static_cast<float>(line.maxDelay)), index(line.writeIndex) {}

    float readCubic(float delay) const noexcept {
        return readCubicWithin(delay < 2.0f ? 2.0f : (delay > high ? high : delay));
    }
    // The same for a delay the caller knows to lie in [2, the line's longest].
    float readCubicWithin(float delay) const noexcept {
        const CubicPosition<float> p = cubicPositionWithin(static_cast<float>(index), delay);
        const float* at = slots + 2 * static_cast<uint32_t>((p.index - 1) & mask);
        return cubicAt(at[0], at[2], at[4], at[6], p.fraction);
    }
    void write(float x) noexcept {
        slots[2 * index] = x;
        if (index < StereoDelay::kGuardSlots) slots[2 * (index + mask + 1)] = x;
        index = (index + 1) & mask;
    }

private:
    float* slots;
    int32_t mask;
    float high;
    int32_t index;
};

// Frame i of two channels as a Pair, and back.
inline Pair frameAt(const float* left, const float* right, int32_t i) noexcept {
    return Pair{left[i], right[i]};
}
inline void setFrame(float* left, float* right, int32_t i, Pair frame) noexcept {
    left[i] = frame[0];
    right[i] = frame[1];
}

// Reads that run ahead of writes deferred until after them. From frame `start` on, frame start + k
// may read before the k writes in between, as StereoDelay::readCubic(..., k) reads, while its taps
// reach no slot those writes fill: a delay of at least k + 4 (two samples of interpolation, two to
// spare) on a line whose `longest` holds it. Returns the end, below `end`, of the frames that
// qualify; the first always does, reading ahead of nothing. The read's limits need no clamp here:
// under 2 no read reaches ahead, and past the longest delay that delay decides.
inline int32_t readsAheadEnd(const Pair* delays, int32_t start, int32_t end,
                             int32_t longest) noexcept {
    const int32_t last = std::min(end, start + longest - 3);
    int32_t ahead = start + 1;
    for (float needed = 5.0f; ahead < last; ++ahead, needed += 1.0f) {
        const PairInt reaches = delays[ahead] >= needed;
        if (!allLanes(reaches)) break;
    }
    return ahead;
}

} // namespace tavimor
