#include "dsp/phaser.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace tavimor {

void Phaser::prepare(float sampleRate) {
    prepareSwitch(sampleRate);
    depth.coefficient = onePoleCoefficient(sampleRate, 0.040f);
    mix.coefficient = onePoleCoefficient(sampleRate, 0.020f);
    color.coefficient = onePoleCoefficient(sampleRate, 0.030f);
    reset();
}

void Phaser::reset() noexcept {
    std::fill(std::begin(states), std::end(states), Pair{});
    feedback = Pair{};
    phase = 0.0f;
    framesUnflushed = 0;
}

void Phaser::updateControls(const ControlReader& controls) noexcept {
    const float onValue = controls.plain(kPhaserOn);
    rate = controls.plain(kPhaserRate);
    stages = 2 * choiceIndex(controls.plain(kPhaserStages), 2) + 4;
    depth.target = controls.plain(kPhaserDepth) * 0.01f;
    mix.target = controls.plain(kPhaserMix) * 0.01f;
    color.target = controls.plain(kPhaserColor) >= 0.5f ? 0.62f : 0.0f;
    if (updateSwitch(onValue)) reset();
}

Phaser::PerBlock Phaser::perBlock() const noexcept {
    return {rate / sampleRate};
}

namespace {

// The sweep's exponent at a channel's phase p.
template <class T> inline T sweepExponentAt(T p, T depth) noexcept {
    return 0.5f + 0.5f * triangleWave(p) * depth;
}
// The same for a channel whose phase is `offset` ahead of the LFO's.
template <class T> inline T sweepExponent(T phase, T depth, float offset) noexcept {
    return sweepExponentAt(wrapOnce(phase + offset), depth);
}
// One channel's sweep exponents, four frames at a time up to `frames` rounded up.
void sweepExponents(float* exponents, const float* phases, const float* depths, int32_t frames,
                    float offset) noexcept {
    for (int32_t i = 0; i < frames; i += 4) {
        store(exponents + i, sweepExponent(load<Quad>(phases + i), load<Quad>(depths + i), offset));
    }
}

} // namespace

// One channel's sweep angles from its exponents, then its allpass coefficients from the angles,
// in place, for the lane width of frames from `start`.
[[gnu::always_inline]] inline void Phaser::angles(float* sweep, int32_t start) const noexcept {
    store(sweep + start, sweepAngle(load<RunLanes>(sweep + start)));
}
[[gnu::always_inline]] inline void Phaser::tangents(float* sweep, int32_t start) noexcept {
    const RunLanes t = math::tan(load<RunLanes>(sweep + start));
    store(sweep + start, (t - 1.0f) / (t + 1.0f));
}
[[gnu::always_inline]] inline void Phaser::coefficients(float* sweep,
                                                        int32_t start) const noexcept {
    angles(sweep, start);
    tangents(sweep, start);
}

// The coefficients go in a pass before the stages, or group by group among them: each group of
// frames works out the next group's, which do not wait for the feedback, so an out-of-order core
// does that work while the stages wait for theirs (in quarters of a group, small enough for its
// window, rather than halves). On ARM the pass costs fewer instructions (the interleaved form
// spills).
constexpr bool kCoefficientsAmongStages = kOutOfOrderTarget;

namespace {

constexpr math::ScaledTanh kColorTanh = math::scaledTanh(1.2f);

// A feedback with a NaN and the colour at 0: the NaN still takes the tanh.
template <class T> [[gnu::noinline, gnu::cold]] T coloredNaN(T feedback, float color) noexcept {
    return eachVectorLane(feedback, [color](float f) {
        return std::isnan(f) ? math::tanh(1.2f * f) * color : std::copysign(0.0f, f) * color;
    });
}

template <class T> [[gnu::always_inline]] inline bool anyNaN(T x) noexcept {
    if constexpr (kLaneCount<T> == 1) {
        return std::isnan(x);
    } else {
        return std::isunordered(x[0], x[1]);
    }
}

// The first stage's input, a Pair of both channels' or one channel's float: the dry input and
// the colour's tanh(1.2 feedback) × colour. Where every lane's tanh takes its near form, the sum
// reads the feedback itself (math::addScaledTanh), three steps fewer on the loop's path.
template <class T>
[[gnu::always_inline]] inline T coloredInput(T input, T feedback, float color) noexcept {
    if (color != 0.0f) {
        const T u = kColorTanh.k * feedback;
        const MaskOf<T> near = magnitude(u) < 0.55f; // NaN is not near
        const T fused = math::addScaledTanh(input, feedback, splat<T>(color),
                                            splat<T>(kColorTanh.k * color), kColorTanh);
        if (allLanes(near)) return fused;
        return select<T>(near, fused, input + math::tanh(u) * color);
    }
    // With the colour settled at 0 the product is a zero whose sign is that of tanh, so of the
    // feedback, times that of the colour: the same zero, without the tanh.
    if (__builtin_expect(anyNaN(feedback), 0)) return input + coloredNaN(feedback, color);
    return input + signedZero(feedback) * color;
}

// `Count` stages in a row with the same coefficient, each stage's output worked out from the
// group's input directly: y_j = a^(j+1) x + b_j, where b_j, the part from the states, does not
// wait for x. The feedback's path then takes one multiply and add per group instead of per stage.
template <int32_t Count, class T>
[[gnu::always_inline]] inline void stageGroup(T& x, T* state, const T* powers) noexcept {
    const T a = powers[0];
    T b[Count];
    b[0] = state[0];
    for (int32_t j = 1; j < Count; ++j) b[j] = a * b[j - 1] + state[j];
    T y[Count];
    for (int32_t j = 0; j < Count; ++j) y[j] = powers[j] * x + b[j];
    state[0] = x - a * y[0];
    for (int32_t j = 1; j < Count; ++j) state[j] = y[j - 1] - a * y[j];
    x = y[Count - 1];
}

} // namespace

// One channel's stages and mix through the run, where a Pair's two lanes are worked one after the
// other (32-bit ARM VFP): both channels' states at once outgrow the registers and go through
// memory, one channel's stay in registers, and its mix takes each output as it comes. The
// channels do not meet, so the order changes no value. Returns the frames since the last flush.
[[gnu::always_inline]] inline int32_t Phaser::channelRun(float* samples, int32_t channel,
                                                         int32_t frames, int32_t stageCount,
                                                         const float* gains, const float* wets,
                                                         const float* colours,
                                                         const float* sweep) noexcept {
    float state[kMaxStages];
    for (int32_t k = 0; k < stageCount; ++k) state[k] = states[k][channel];
    float loop = feedback[channel];
    int32_t unflushed = framesUnflushed;
    const auto frame = [&](int32_t i) __attribute__((always_inline)) {
        const float a = sweep[i];
        const float powers[4] = {a, a * a, a * a * a, (a * a) * (a * a)};
        const float dry = samples[i];
        float x = coloredInput(dry, loop, colours[i]);
        int32_t k = 0;
        for (; k + 4 <= stageCount; k += 4) stageGroup<4>(x, state + k, powers);
        for (; k + 2 <= stageCount; k += 2) stageGroup<2>(x, state + k, powers);
        for (; k < stageCount; ++k) stageGroup<1>(x, state + k, powers);
        loop = x;
        const float m = wets[i];
        samples[i] = crossfade(dry, dry * (1.0f - m) + m * x, gains[i]);
    };
    const auto flush = [&]() __attribute__((always_inline)) {
        for (int32_t k = 0; k < stageCount; ++k) state[k] = flushDenormal(state[k]);
        loop = flushDenormal(loop);
    };
    const int32_t lead = std::min(frames, (kFlushInterval - unflushed) % kFlushInterval);
    for (int32_t i = 0; i < lead; ++i) frame(i);
    unflushed += lead;
    if (unflushed == kFlushInterval) {
        unflushed = 0;
        flush();
    }
    int32_t done = lead;
    for (; done + kFlushInterval <= frames; done += kFlushInterval) {
        for (int32_t j = 0; j < kFlushInterval; ++j) frame(done + j);
        flush();
    }
    for (int32_t i = done; i < frames; ++i) frame(i);
    unflushed += frames - done;
    for (int32_t k = 0; k < stageCount; ++k) states[k][channel] = state[k];
    feedback[channel] = loop;
    return unflushed;
}

// Both channels' stages at once, with the states, the feedback and the smoothers in locals for
// the run. Inlined into each constant stage count, where the loop over the stages unrolls.
[[gnu::always_inline]] inline void Phaser::filterRun(float* left, float* right, int32_t frames,
                                                     int32_t stageCount, const float* gains,
                                                     const float* phases, const float* depths,
                                                     float (*sweep)[kRunFrames]) noexcept {
    if constexpr (kLaneCount<RunLanes> == 1) {
        float wets[kRunFrames];
        float colours[kRunFrames];
        mix.preview(wets, frames);
        color.preview(colours, frames);
        // Both channels' sweep in one pass, exponents too: each constant is loaded once for the
        // two, and a Quad's lanes went through memory one by one.
        for (int32_t i = 0; i < frames; ++i) {
            // The left at the LFO's phase itself: a phase lies in [0, 1) and is never -0, where
            // the wrap of it plus 0 gives it back.
            sweep[0][i] = sweepExponentAt(phases[i], depths[i]);
            sweep[1][i] = sweepExponent(phases[i], depths[i], 0.25f);
            coefficients(sweep[0], i);
            coefficients(sweep[1], i);
        }
        channelRun(left, 0, frames, stageCount, gains, wets, colours, sweep[0]);
        framesUnflushed = channelRun(right, 1, frames, stageCount, gains, wets, colours, sweep[1]);
        mix.advance(wets, frames);
        color.advance(colours, frames);
        return;
    }
    constexpr int32_t kGroup = kLaneCount<RunLanes>;
    Pair state[kMaxStages];
    for (int32_t k = 0; k < stageCount; ++k) state[k] = states[k];
    Pair loop = feedback;
    int32_t unflushed = framesUnflushed;
    float wets[kRunFrames];
    float colours[kRunFrames];
    Pair outputs[kRunFrames];
    mix.preview(wets, frames);
    color.preview(colours, frames);
    const auto frame = [&](int32_t i) __attribute__((always_inline)) {
        const float c = colours[i];
        const Pair a = {sweep[0][i], sweep[1][i]};
        const Pair input = frameAt(left, right, i);
        const Pair powers[4] = {a, a * a, a * a * a, (a * a) * (a * a)};
        Pair x = coloredInput(input, loop, c);
        int32_t k = 0;
        for (; k + 4 <= stageCount; k += 4) stageGroup<4>(x, state + k, powers);
        for (; k + 2 <= stageCount; k += 2) stageGroup<2>(x, state + k, powers);
        for (; k < stageCount; ++k) stageGroup<1>(x, state + k, powers);
        loop = x;
        outputs[i] = x;
    };
    const auto flush = [&]() __attribute__((always_inline)) {
        for (int32_t k = 0; k < stageCount; ++k) state[k] = flushDenormal(state[k]);
        loop = flushDenormal(loop);
    };
    const auto countedFrame = [&](int32_t i) __attribute__((always_inline)) {
        frame(i);
        if (++unflushed == kFlushInterval) {
            unflushed = 0;
            flush();
        }
    };
    // Frames one by one up to the next flush, then whole intervals with the flush after each,
    // where no frame asks whether it is due.
    const int32_t lead = std::min(frames, (kFlushInterval - unflushed) % kFlushInterval);
    constexpr bool kInterleaved = kCoefficientsAmongStages && kGroup == kFlushInterval;
    if constexpr (kInterleaved) {
        if (frames > 0) {
            coefficients(sweep[0], 0);
            coefficients(sweep[1], 0);
        }
        // Frames from `lead` on reach into the second group before the loop works it out.
        if (lead > 0 && kGroup < frames) {
            coefficients(sweep[0], kGroup);
            coefficients(sweep[1], kGroup);
        }
    } else {
        for (int32_t i = 0; i < frames; i += kGroup) {
            coefficients(sweep[0], i);
            coefficients(sweep[1], i);
        }
    }
    for (int32_t i = 0; i < lead; ++i) countedFrame(i);
    int32_t done = lead;
    if constexpr (kInterleaved) {
        // The group after those the interval reaches, its angles and tangents, left's then
        // right's, each before a quarter of the interval: the work the stages' wait hides comes
        // in pieces small enough to sit among them in an out-of-order core's window.
        constexpr int32_t kQuarter = kGroup / 4;
        for (; done + kGroup <= frames; done += kGroup) {
            const int32_t next = (done + 2 * kGroup - 1) / kGroup * kGroup;
            const bool ahead = next < frames;
            if (ahead) angles(sweep[0], next);
            for (int32_t j = 0; j < kQuarter; ++j) frame(done + j);
            if (ahead) tangents(sweep[0], next);
            for (int32_t j = kQuarter; j < 2 * kQuarter; ++j) frame(done + j);
            if (ahead) angles(sweep[1], next);
            for (int32_t j = 2 * kQuarter; j < 3 * kQuarter; ++j) frame(done + j);
            if (ahead) tangents(sweep[1], next);
            for (int32_t j = 3 * kQuarter; j < kGroup; ++j) frame(done + j);
            flush();
        }
    } else {
        for (; done + kFlushInterval <= frames; done += kFlushInterval) {
            for (int32_t j = 0; j < kFlushInterval; ++j) frame(done + j);
            flush();
        }
    }
    for (int32_t i = done; i < frames; ++i) countedFrame(i);
    for (int32_t k = 0; k < stageCount; ++k) states[k] = state[k];
    feedback = loop;
    framesUnflushed = unflushed;
    // The mix in a pass of its own, channel by channel, as many frames at a time as the lanes
    // hold: nothing of it waits on the feedback.
    mixChannels(left, right, outputs, frames, [&](int32_t i, auto dry, auto wet, int32_t) {
        using T = decltype(dry);
        const T m = load<T>(wets + i);
        return crossfade(dry, dry * (1.0f - m) + m * wet, load<T>(gains + i));
    });
    mix.advance(wets, frames);
    color.advance(colours, frames);
}

// In passes: first the switch and the LFO, then the sweep's exponents, which do not depend on the
// audio, several frames at a time; last the coefficients and the stages, where the feedback makes
// each frame wait for the one before. The smoothers are independent of one another, so stepping
// depth in the first pass and mix and colour in the last changes no value.
void Phaser::processRun(float* left, float* right, int32_t frames, const PerBlock& block) noexcept {
    float gains[kRunFrames];
    float phases[kRunFrames];
    float depths[kRunFrames];

    depth.preview(depths, frames);
    float lfo = phase;
    const int32_t active = switchFrames(frames, [&](int32_t i, float gain) {
        advancePhase(lfo, block.phaseIncrement);
        phases[i] = lfo;
        gains[i] = gain;
    });
    depth.advance(depths, active);
    phase = lfo;
    // The sweep's steps of four frames, and the coefficients' of a lane width, read on past the
    // last frame to a multiple of their width, which needs a value.
    constexpr int32_t kWidth = std::max(kLaneCount<RunLanes>, int32_t{4});
    const int32_t padded = (active + kWidth - 1) / kWidth * kWidth;
    for (int32_t i = active; i < padded; ++i) {
        phases[i] = 0.0f;
        depths[i] = 0.0f;
    }
    // The right channel sweeps a quarter cycle ahead of the left.
    float sweep[2][kRunFrames];
    if constexpr (kLaneCount<RunLanes> >= 2) {
        sweepExponents(sweep[0], phases, depths, padded, 0.0f);
        sweepExponents(sweep[1], phases, depths, padded, 0.25f);
    }
    switch (stages) {
    case 4:
        filterRun(left, right, active, 4, gains, phases, depths, sweep);
        break;
    case 6:
        filterRun(left, right, active, 6, gains, phases, depths, sweep);
        break;
    case 8:
        filterRun(left, right, active, 8, gains, phases, depths, sweep);
        break;
    default:
        filterRun(left, right, active, stages, gains, phases, depths, sweep);
        break;
    }
}

} // namespace tavimor
