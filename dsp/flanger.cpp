#include "dsp/flanger.h"

#include "dsp/math.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace tavimor {

void Flanger::prepare(float sampleRate) {
    prepareSwitch(sampleRate, kLongestSeconds);
    lines.prepare(sampleRate, kLineSeconds);
    manual.coefficient = onePoleCoefficient(sampleRate, 0.060f); // the notches sweep, not jump
    depth.coefficient = onePoleCoefficient(sampleRate, 0.040f);  // so does the LFO's reach
    amount.coefficient = onePoleCoefficient(sampleRate, 0.030f);
    mix.coefficient = onePoleCoefficient(sampleRate, 0.020f);
    reset();
}

void Flanger::reset() noexcept {
    lines.clear();
    feedback = Pair{};
    trebleFilter.state = Pair{};
    bassFilter.state = Pair{};
    phase = 0.0f;
}

void Flanger::updateControls(const ControlReader& controls) noexcept {
    const float onValue = controls.plain(kFlangerOn);
    rate = controls.plain(kFlangerRate);
    shape = choiceIndex(controls.plain(kFlangerShape), 1);
    // 0.25 ms at 0 %, 7.25 ms at 100 %.
    manual.target = 0.25f + 7.0f * math::pow(controls.plain(kFlangerManual) * 0.01f, 1.6f);
    depth.target = controls.plain(kFlangerDepth) * 0.01f;
    amount.target = controls.plain(kFlangerFeedback) * 0.0095f;
    mix.target = controls.plain(kFlangerMix) * 0.01f;
    if (updateSwitch(onValue)) reset();
    trebleFilter.coefficient = splat<Pair>(lowpassCoefficient(sampleRate, 9000.0f));
    bassFilter.coefficient = splat<Pair>(lowpassCoefficient(sampleRate, 70.0f));
}

namespace {

// The saturated feedback of a frame's band. |tanh| <= 1, so the loop gain stays at or under 0.9
// whatever the amount.
Pair feedbackFrom(float amount, Pair band) noexcept {
    if (amount == 0.0f) {
        // Settled at 0 the amount gives tanh of a zero, which the flush turns into +0.
        const auto lane = [amount](float x) {
            return std::isfinite(x) ? 0.0f : flushDenormal(0.9f * math::tanh(1.1f * amount * x));
        };
        return std::isfinite(band[0]) && std::isfinite(band[1])
                   ? Pair{}
                   : Pair{lane(band[0]), lane(band[1])};
    }
    return flushDenormal(0.9f * math::tanh(1.1f * amount * band));
}

// The feedback of frames [start, end) in place, as many frames at a time as RunLanes holds where
// none of them has the amount at 0: each lane takes its frame's amount, so each gives what
// feedbackFrom gives.
void feedbackRun(Pair* next, const Pair* levels, int32_t start, int32_t end) noexcept {
    int32_t i = start;
    if constexpr (kLaneCount<RunLanes> >= 2) {
        constexpr int32_t kFrames = kLaneCount<RunLanes> / 2;
        for (; i + kFrames <= end; i += kFrames) {
            const RunLanes amounts =
                pairLaneTwice<0>(load<RunLanes>(reinterpret_cast<const float*>(levels + i)));
            if (anyLane(amounts == 0.0f)) {
                for (int32_t j = 0; j < kFrames; ++j) {
                    next[i + j] = feedbackFrom(levels[i + j][0], next[i + j]);
                }
                continue;
            }
            float* lanes = reinterpret_cast<float*>(next + i);
            store(lanes, flushDenormal(0.9f * math::tanh(1.1f * amounts * load<RunLanes>(lanes))));
        }
    }
    for (; i < end; ++i) next[i] = feedbackFrom(levels[i][0], next[i]);
}

// feedbackFrom of one channel; kNonZero where the amount is known not to be 0.
template <bool kNonZero>
[[gnu::always_inline]] inline float feedbackOf(float amount, float band) noexcept {
    if (!kNonZero && amount == 0.0f && std::isfinite(band)) return 0.0f;
    return flushDenormal(0.9f * math::tanh(1.1f * amount * band));
}

} // namespace

// One channel through the run, frame by frame: its delay, tap, band and feedback, its write and
// its mix, where a Pair's two lanes are worked one after the other (32-bit ARM VFP) and go
// through memory; one channel's filters and feedback stay in registers. The channels meet in no
// value, so the order changes none.
template <bool kWithin, bool kNonZero, bool kTriangle>
[[gnu::always_inline]] inline void
Flanger::channelRun(float* samples, int32_t channel, int32_t frames, const float* phases,
                    const Pair* sweeps, const Pair* levels, const float* gains) noexcept {
    StereoDelayChannel line(lines, channel);
    OnePole<float> treble = {trebleFilter.coefficient[channel], trebleFilter.state[channel]};
    OnePole<float> bass = {bassFilter.coefficient[channel], bassFilter.state[channel]};
    float pending = feedback[channel];
    const float offset = channel == 0 ? 0.0f : 0.25f; // the right a quarter on
    const float rate = sampleRate;
    for (int32_t i = 0; i < frames; ++i) {
        // The left at the phase itself: a phase lies in [0, 1) and is never -0, where the wrap
        // of it plus 0 gives it back.
        const float p = channel == 0 ? phases[i] : wrapOnce(phases[i] + offset);
        const float m = kTriangle ? triangleWave(p) : parabolicSineOfPhase(p);
        float ms = sweeps[i][0] * (1.0f + 0.9f * sweeps[i][1] * m);
        ms = ms < 0.08f ? 0.08f : ms;
        const float delay = rate * ms * 0.001f;
        const float tap = kWithin ? line.readCubicWithin(delay) : line.readCubic(delay);
        const float t = treble.process(tap);
        const float band = t - bass.process(t);
        const float dry = samples[i];
        // The feedback from the previous sample's tap: one sample of loop delay beyond the line.
        line.write(dry + pending);
        pending = feedbackOf<kNonZero>(levels[i][0], band);
        const float wet = levels[i][1];
        samples[i] = crossfade(dry, dry * (1.0f - wet) + wet * tap, gains[i]);
    }
    trebleFilter.state[channel] = treble.state;
    bassFilter.state[channel] = bass.state;
    feedback[channel] = pending;
}

float Flanger::perBlock() const noexcept {
    return rate / sampleRate;
}

// Passes: first the switch, the LFO and the smoothers, with each frame's delays; then, for as
// many frames as read only audio written before them, both channels' taps and their band-limited
// feedback, the tanh of every frame one after another, and the writes; then on from the first
// frame left; last the mix of the whole run. Each frame reads what it would have read one frame
// at a time. The state written every frame lives in locals through the run: stores through the
// channel pointers and into the lines could otherwise reach it.
void Flanger::processRun(float* left, float* right, int32_t frames, float phaseIncrement) noexcept {
    float gains[kRunFrames];
    Pair delays[kRunFrames]; // samples, left with the phase, right a quarter on
    Pair levels[kRunFrames]; // the feedback amount, the mix
    Smoother<Pair> sweep = pairOfSmoothers(manual, depth);
    Smoother<Pair> level = pairOfSmoothers(amount, mix);
    Pair sweeps[kRunFrames]; // manual, depth
    sweep.preview(sweeps, frames);
    level.preview(levels, frames);
    // The run's manual time and depth lie between each smoother's value and its target.
    const float manualMost = std::max(std::fabs(manual.current), std::fabs(manual.target));
    const float depthMost = std::max(std::fabs(depth.current), std::fabs(depth.target));
    // So does the feedback amount, which is then nowhere 0 where both have one sign.
    const bool amountsNonZero = (amount.current > 0.0f && amount.target > 0.0f) ||
                                (amount.current < 0.0f && amount.target < 0.0f);
    float phases[kRunFrames];
    float lfo = phase;
    const int32_t active = switchFrames(frames, [&](int32_t i, float gain) {
        advancePhase(lfo, phaseIncrement);
        phases[i] = lfo;
        gains[i] = gain;
    });
    sweep.advance(sweeps, active);
    level.advance(levels, active);
    unpairSmoothers(sweep, manual, depth);
    unpairSmoothers(level, amount, mix);
    phase = lfo;
    if constexpr (kLaneCount<RunLanes> == 1) {
        // Whether every delay of the run lies within the read's limits, which it then need not
        // clamp: at least 0.08 ms, at most the manual time × (1 + 0.9 × depth), the margins
        // covering the rounding. False for a NaN.
        const float most = manualMost * (1.0f + 0.9f * depthMost) * 1.001f;
        const bool within = sampleRate * 0.08f * 0.001f > 2.01f &&
                            sampleRate * most * 0.001f < static_cast<float>(lines.maxDelay) - 0.01f;
        const auto both = [&](auto clampless, auto nonZero) {
            constexpr bool kWithin = decltype(clampless)::value;
            constexpr bool kNonZero = decltype(nonZero)::value;
            const auto channels = [&](auto triangle) {
                constexpr bool kTriangle = decltype(triangle)::value;
                channelRun<kWithin, kNonZero, kTriangle>(left, 0, active, phases, sweeps, levels,
                                                         gains);
                channelRun<kWithin, kNonZero, kTriangle>(right, 1, active, phases, sweeps, levels,
                                                         gains);
            };
            if (shape != 0) {
                channels(std::true_type{});
            } else {
                channels(std::false_type{});
            }
        };
        if (within && amountsNonZero) {
            both(std::true_type{}, std::true_type{});
        } else if (within) {
            both(std::true_type{}, std::false_type{});
        } else {
            both(std::false_type{}, std::false_type{});
        }
        lines.writeIndex = (lines.writeIndex + active) & lines.mask;
        return;
    }

    // The delays, as many frames at a time as the lanes hold, in samples: left with the phase,
    // right a quarter on. The frames after the run up to a multiple of the lanes take values too.
    using T = InterleavedLanes;
    const int32_t padded =
        (active + kInterleavedLanesFrames - 1) / kInterleavedLanesFrames * kInterleavedLanesFrames;
    for (int32_t i = active; i < padded; ++i) {
        phases[i] = 0.0f;
        sweeps[i] = Pair{};
    }
    const bool triangle = shape != 0;
    const T offsets = vectorOf<T>([](int32_t j) { return j % 2 == 0 ? 0.0f : 0.25f; });
    const T rate = splat<T>(sampleRate);
    // Whether every tap of the run lies far enough back for the reads of all its frames to run
    // ahead of the writes: the readsAheadEnd rule at its strictest, checked once for the run.
    const T farBack = splat<T>(static_cast<float>(frames + 3));
    MaskOf<T> reachesFarBack = splatInt<T>(-1);
    for (int32_t i = 0; i < active; i += kInterleavedLanesFrames) {
        const T p = wrapOnce(interleavedFromPlanar<T>(phases + i) + offsets);
        const T m = triangle ? triangleWave(p) : parabolicSineOfPhase(p);
        const T manualAndDepth = load<T>(reinterpret_cast<const float*>(sweeps + i));
        T ms =
            pairLaneTwice<0>(manualAndDepth) * (1.0f + 0.9f * pairLaneTwice<1>(manualAndDepth) * m);
        ms = select<T>(ms < 0.08f, splat<T>(0.08f), ms);
        const T d = rate * ms * 0.001f;
        store(reinterpret_cast<float*>(delays + i), d);
        reachesFarBack &= (d >= farBack) | (vectorLaneFrames<T>(2) >= splatInt<T>(active - i));
    }

    OnePole<Pair> treble = trebleFilter;
    OnePole<Pair> bass = bassFilter;
    Pair pending = feedback;
    Pair taps[kRunFrames];
    const int32_t longest = lines.longest();
    const bool oneStretch = allLanes(reachesFarBack) && longest >= frames + 3;
    for (int32_t start = 0; start < active;) {
        const int32_t end = oneStretch ? active : readsAheadEnd(delays, start, active, longest);
        Pair next[kRunFrames]; // the band, then the feedback it gives
        PairInt firsts[kRunFrames];
        Pair fractions[kRunFrames];
        if constexpr (kPositionsAhead) {
            lines.positions(delays + start, end - start, 0, firsts + start, fractions + start);
        }
        const auto filter = [&](int32_t i) {
            const Pair t = treble.process(taps[i]);
            next[i] = t - bass.process(t);
        };
        int32_t i = start;
#if defined(__AVX__)
        // Four frames' taps at a time where the read positions are found ahead, each four read
        // before the filters take the four before them: the reads do not wait on the filters'
        // chain, so an out-of-order core does them while the filters wait.
        if constexpr (kPositionsAhead) {
            if (i + 4 <= end) {
                store(reinterpret_cast<float*>(taps + i),
                      lines.readFourAt(firsts + i, fractions + i));
            }
            for (; i + 8 <= end; i += 4) {
                store(reinterpret_cast<float*>(taps + i + 4),
                      lines.readFourAt(firsts + i + 4, fractions + i + 4));
                for (int32_t j = 0; j < 4; ++j) filter(i + j);
            }
            if (i + 4 <= end) {
                for (int32_t j = 0; j < 4; ++j) filter(i + j);
                i += 4;
            }
        }
#endif
        for (; i < end; ++i) {
            taps[i] = kPositionsAhead ? lines.readAt(firsts[i], fractions[i])
                                      : lines.readCubic(delays[i], i - start);
            filter(i);
        }
        feedbackRun(next, levels, start, end);
        for (int32_t i = start; i < end; ++i) {
            // The feedback from the previous sample's tap: one sample of loop delay beyond the
            // line.
            const Pair written = frameAt(left, right, i) + pending;
            lines.write(written);
            pending = next[i];
        }
        start = end;
    }
    trebleFilter = treble;
    bassFilter = bass;
    feedback = pending;
    // The lines have taken their inputs: the mix may overwrite them, channel by channel, as many
    // frames at a time as the lanes hold.
    mixChannels(left, right, taps, active, [&](int32_t i, auto dry, auto tap, int32_t) {
        using T = decltype(dry);
        const T m = planarFromPairs<1, T>(levels + i);
        return crossfade(dry, dry * (1.0f - m) + m * tap, load<T>(gains + i));
    });
}

} // namespace tavimor
