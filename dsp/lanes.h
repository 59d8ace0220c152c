// Lane types of the kit: a float, a left-right Pair, a four-lane Quad and, where the target has
// eight-lane float arithmetic, an Oct. Each lane of a vector does the IEEE operation a float
// would, so one template body gives, lane for lane, the bits the float form gives. Where the
// target has two- or four-lane float arithmetic a vector costs one instruction; elsewhere (32-bit
// ARM VFP) the compiler does the lanes one after another.
//
// The helpers' names say what layout they work on:
//   vector...       the lanes of one value (a float counts as a vector of one lane);
//   planar...       consecutive frames of one channel, one float each;
//   interleaved...  consecutive stereo frames, left and right side by side (one Pair each);
//   pair...         Pairs side by side whose two lanes are any two values, not only channels.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace tavimor {

using Pair = float __attribute__((vector_size(8)));
using PairInt = int32_t __attribute__((vector_size(8)));
using Quad = float __attribute__((vector_size(16)));
using QuadInt = int32_t __attribute__((vector_size(16)));
#if defined(__AVX__)
// Eight lanes, only where the target has eight-lane float arithmetic.
using Oct = float __attribute__((vector_size(32)));
using OctInt = int32_t __attribute__((vector_size(32)));
#endif

// What a lane type is made of: its integer twin (the type a comparison answers, and the type of
// its bits) and its width.
template <class T> struct Lanes;
template <> struct Lanes<float> {
    using Int = int32_t;
    using Mask = bool;
    static constexpr int32_t kCount = 1;
};
template <> struct Lanes<Pair> {
    using Int = PairInt;
    using Mask = PairInt;
    static constexpr int32_t kCount = 2;
};
template <> struct Lanes<Quad> {
    using Int = QuadInt;
    using Mask = QuadInt;
    static constexpr int32_t kCount = 4;
};

#if defined(__AVX__)
template <> struct Lanes<Oct> {
    using Int = OctInt;
    using Mask = OctInt;
    static constexpr int32_t kCount = 8;
};
#endif

template <class T> using IntOf = typename Lanes<T>::Int;
template <class T> using MaskOf = typename Lanes<T>::Mask;
template <class T> constexpr int32_t kLaneCount = Lanes<T>::kCount;

// The same float in every lane.
template <class T> inline T splat(float x) noexcept {
    if constexpr (kLaneCount<T> == 1) {
        return x;
    } else if constexpr (kLaneCount<T> == 2) {
        return T{x, x};
    } else if constexpr (kLaneCount<T> == 4) {
        return T{x, x, x, x};
    } else {
        return T{x, x, x, x, x, x, x, x};
    }
}
template <class T> inline IntOf<T> splatInt(int32_t x) noexcept {
    if constexpr (kLaneCount<T> == 1) {
        return x;
    } else if constexpr (kLaneCount<T> == 2) {
        return IntOf<T>{x, x};
    } else if constexpr (kLaneCount<T> == 4) {
        return IntOf<T>{x, x, x, x};
    } else {
        return IntOf<T>{x, x, x, x, x, x, x, x};
    }
}
// Lane j holds j / per: the frame each lane belongs to where a frame takes `per` lanes.
template <class T> inline IntOf<T> vectorLaneFrames(int32_t per) noexcept {
    if constexpr (kLaneCount<T> == 1) {
        return 0;
    } else {
        IntOf<T> frames = {};
        for (int32_t j = 0; j < kLaneCount<T>; ++j) frames[j] = j / per;
        return frames;
    }
}
inline Pair pairOf(float both) noexcept {
    return splat<Pair>(both);
}

// Lane i; a float is its own lane 0.
template <class T> inline float vectorLane(const T& x, int32_t i) noexcept {
    if constexpr (kLaneCount<T> == 1) {
        (void)i;
        return x;
    } else {
        return x[i];
    }
}
template <class T> inline void setVectorLane(T& x, int32_t i, float value) noexcept {
    if constexpr (kLaneCount<T> == 1) {
        (void)i;
        x = value;
    } else {
        x[i] = value;
    }
}

// The bit patterns of the lanes, and back.
template <class T> inline IntOf<T> bitsOf(T x) noexcept {
    return __builtin_bit_cast(IntOf<T>, x);
}
template <class T> inline T fromBits(IntOf<T> bits) noexcept {
    return __builtin_bit_cast(T, bits);
}
// The same bits in every lane, a zero's sign included.
template <class T> inline bool sameBits(T a, T b) noexcept {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Integer lanes to float lanes and back (truncating toward zero), as static_cast does for one.
template <class T> inline IntOf<T> truncateToInt(T x) noexcept {
    if constexpr (kLaneCount<T> == 1) {
        return static_cast<int32_t>(x);
    } else {
        return __builtin_convertvector(x, IntOf<T>);
    }
}
template <class T> inline T toFloat(IntOf<T> x) noexcept {
    if constexpr (kLaneCount<T> == 1) {
        return static_cast<float>(x);
    } else {
        return __builtin_convertvector(x, T);
    }
}

// A comparison's answer true in every lane. A vector comparison answers -1 for a true lane, so
// the whole register is tested at once.
inline bool allLanes(bool mask) noexcept {
    return mask;
}
inline bool allLanes(PairInt mask) noexcept {
    uint64_t bits;
    std::memcpy(&bits, &mask, sizeof bits);
    return bits == ~uint64_t{0};
}
inline bool allLanes(QuadInt mask) noexcept {
    return allLanes(PairInt{mask[0], mask[1]}) && allLanes(PairInt{mask[2], mask[3]});
}
#if defined(__AVX__)
inline bool allLanes(OctInt mask) noexcept {
    return __builtin_ia32_movmskps256(__builtin_bit_cast(Oct, mask)) == 0xff;
}
#endif

// True in at least one lane.
inline bool anyLane(bool mask) noexcept {
    return mask;
}
inline bool anyLane(PairInt mask) noexcept {
    uint64_t bits;
    std::memcpy(&bits, &mask, sizeof bits);
    return bits != 0;
}
inline bool anyLane(QuadInt mask) noexcept {
    return anyLane(PairInt{mask[0] | mask[2], mask[1] | mask[3]});
}
#if defined(__AVX__)
inline bool anyLane(OctInt mask) noexcept {
    return __builtin_ia32_movmskps256(__builtin_bit_cast(Oct, mask)) != 0;
}
#endif

// Lanes where the mask is true from `a`, the others from `b`. Both are computed.
template <class T> inline T select(MaskOf<T> mask, T a, T b) noexcept {
    return mask ? a : b;
}

// The lane type whose lane i is f(i), built whole as a vector literal is.
template <class T, class Function> inline T vectorOf(Function f) noexcept {
    if constexpr (kLaneCount<T> == 1) {
        return f(0);
    } else if constexpr (kLaneCount<T> == 2) {
        return T{f(0), f(1)};
    } else if constexpr (kLaneCount<T> == 4) {
        return T{f(0), f(1), f(2), f(3)};
    } else {
        return T{f(0), f(1), f(2), f(3), f(4), f(5), f(6), f(7)};
    }
}

// The same function of one float on each lane, for what has no lane form.
template <class T, class Function> inline T eachVectorLane(T x, Function f) noexcept {
    if constexpr (kLaneCount<T> == 1) {
        return f(x);
    } else {
        T y = x;
        for (int32_t i = 0; i < kLaneCount<T>; ++i) y[i] = f(x[i]);
        return y;
    }
}

// The lane type a run's independent frames are worked in: eight lanes where the target has
// eight-lane float arithmetic (the x86-64 wide build's AVX2), four where it has four-lane, one
// float on 32-bit ARM VFP, where a Quad would be done lane after lane anyway. Each gives the same
// bits.
#if defined(__arm__) && !defined(__ARM_NEON)
using RunLanes = float;
#elif defined(__AVX2__)
using RunLanes = Oct;
#else
using RunLanes = Quad;
#endif

// Consecutive floats into lanes and back; no alignment needed.
template <class T> inline T load(const float* from) noexcept {
    T x;
    std::memcpy(&x, from, sizeof x);
    return x;
}
template <class T> inline void store(float* to, T x) noexcept {
    std::memcpy(to, &x, sizeof x);
}

// A Quad's first two lanes and its last two.
inline Pair lowHalf(Quad x) noexcept {
    return __builtin_shufflevector(x, x, 0, 1);
}
inline Pair highHalf(Quad x) noexcept {
    return __builtin_shufflevector(x, x, 2, 3);
}

// A lane type of whole interleaved frames: RunLanes, or a Pair where RunLanes is one float.
using InterleavedLanes = std::conditional_t<(kLaneCount<RunLanes> >= 2), RunLanes, Pair>;
constexpr int32_t kInterleavedLanesFrames = kLaneCount<InterleavedLanes> / 2;

// Interleaved frames from one planar float per frame, that float in both of its frame's lanes.
template <class T> inline T interleavedFromPlanar(const float* values) noexcept {
    if constexpr (kLaneCount<T> == 2) {
        return T{values[0], values[0]};
    } else if constexpr (kLaneCount<T> == 4) {
        const Pair x = load<Pair>(values);
        return __builtin_shufflevector(x, x, 0, 0, 1, 1);
    } else {
        const Quad x = load<Quad>(values);
        return __builtin_shufflevector(x, x, 0, 0, 1, 1, 2, 2, 3, 3);
    }
}

// Lane kLane (0 or 1) of each Pair side by side in x, in both of that Pair's lanes; a float is its
// own.
template <int32_t kLane, class T> inline T pairLaneTwice(T x) noexcept {
    constexpr int32_t c = kLane;
    if constexpr (kLaneCount<T> == 1) {
        return x;
    } else if constexpr (kLaneCount<T> == 2) {
        return __builtin_shufflevector(x, x, c, c);
    } else if constexpr (kLaneCount<T> == 4) {
        return __builtin_shufflevector(x, x, c, c, 2 + c, 2 + c);
    } else {
        return __builtin_shufflevector(x, x, c, c, 2 + c, 2 + c, 4 + c, 4 + c, 6 + c, 6 + c);
    }
}

// f(lanes, i) over frames [0, count) of planar arrays: RunLanes frames at a time from frame i,
// then one float at a time for the rest, `lanes` a value of the type to work in.
template <class Function> inline void eachPlanarRun(int32_t count, Function f) noexcept {
    int32_t i = 0;
    if constexpr (kLaneCount<RunLanes> >= 2) {
        for (; i + kLaneCount<RunLanes> <= count; i += kLaneCount<RunLanes>) f(RunLanes{}, i);
    }
    for (; i < count; ++i) f(0.0f, i);
}

// Lane kLane (0 or 1) of consecutive Pairs, planar in the lanes of T (float, Quad or Oct): of
// interleaved frames, channel kLane (0 left, 1 right).
template <int32_t kLane, class T> inline T planarFromPairs(const Pair* pairs) noexcept {
    constexpr int32_t c = kLane;
    if constexpr (kLaneCount<T> == 1) {
        return pairs[0][c];
    } else {
        const float* from = reinterpret_cast<const float*>(pairs);
        const T a = load<T>(from);
        const T b = load<T>(from + kLaneCount<T>);
        if constexpr (kLaneCount<T> == 4) {
            return __builtin_shufflevector(a, b, c, 2 + c, 4 + c, 6 + c);
        } else {
            return __builtin_shufflevector(a, b, c, 2 + c, 4 + c, 6 + c, 8 + c, 10 + c, 12 + c,
                                           14 + c);
        }
    }
}

// Both planar channels of a run in place, as many frames at a time as the lanes hold: each
// channel's samples become mix(i, dry, wet, channel), `wet` that channel of the run's interleaved
// `wets`, `channel` 0 for the left and 1 for the right.
template <class Mix>
inline void mixChannels(float* left, float* right, const Pair* wets, int32_t frames,
                        Mix mix) noexcept {
    eachPlanarRun(frames, [&](auto lanes, int32_t i) {
        using T = decltype(lanes);
        store(left + i, mix(i, load<T>(left + i), planarFromPairs<0, T>(wets + i), 0));
        store(right + i, mix(i, load<T>(right + i), planarFromPairs<1, T>(wets + i), 1));
    });
}

// f, a function of any lane type, over a run of interleaved frames in place, RunLanes at a time.
// A count that does not fill the last lanes leaves frames over: those after the run, up to a
// multiple of four frames (they must exist), are cleared for it, so every lane the function sees
// has a value.
template <class Function>
inline void eachInterleavedRun(Pair* run, int32_t frames, Function f) noexcept {
    constexpr int32_t kFrames = kLaneCount<RunLanes> >= 2 ? kLaneCount<RunLanes> / 2 : 1;
    for (int32_t i = frames; i % kFrames != 0; ++i) run[i] = Pair{};
    float* lanes = reinterpret_cast<float*>(run);
    for (int32_t i = 0; i < 2 * frames; i += kLaneCount<RunLanes>) {
        store(lanes + i, f(load<RunLanes>(lanes + i)));
    }
}

} // namespace tavimor
