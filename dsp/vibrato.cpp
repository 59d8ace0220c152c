#include "dsp/vibrato.h"

#include "dsp/math.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace tavimor {

void Vibrato::prepare(float sampleRate) {
    prepareSwitch(sampleRate, kLongestSeconds);
    lines.prepare(sampleRate, kLineSeconds);
    depth.coefficient = onePoleCoefficient(sampleRate, 0.030f); // the pitch swing glides in
    level.coefficient = onePoleCoefficient(sampleRate, 0.020f); // no zipper on the gain
    reset();
}

void Vibrato::reset() noexcept {
    lines.clear();
    for (OnePole<Pair>& filter : wazaFilters) filter.state = Pair{};
    rise = 1.0f;
    silent = true;
    quietCount = 0;
    phase = 0.0f;
    envelope = 0.0f;
}

void Vibrato::updateControls(const ControlReader& controls) noexcept {
    const float onValue = controls.plain(kVibratoOn);
    mode = choiceIndex(controls.plain(kVibratoMode), 1);
    rate = controls.plain(kVibratoRate);
    // 0 to 3 ms.
    depth.target = 3.0f * math::pow(controls.plain(kVibratoDepth) * 0.01f, 1.6f);
    level.target = math::power(math::kTen, controls.plain(kVibratoLevel) * 0.05f);
    // At most 1: full depth on the first sample after an onset.
    riseStep = 1.0f / std::max(controls.plain(kVibratoRise) * 0.001f * sampleRate, 1.0f);
    if (updateSwitch(onValue)) reset();
    const Pair waza = splat<Pair>(lowpassCoefficient(sampleRate, 6200.0f));
    for (OnePole<Pair>& filter : wazaFilters) filter.coefficient = waza;
}

Vibrato::PerBlock Vibrato::perBlock() const noexcept {
    return {rate / sampleRate, static_cast<int32_t>(0.2f * sampleRate)};
}

namespace {

// The per-frame state of the depth envelope, in locals through a run.
struct Follower {
    float envelope;
    float rise;
    int32_t quietCount;
    bool silent;

    void follow(float left, float right, float riseStep, int32_t silenceSamples) noexcept {
        const float peak = std::max(std::fabs(left), std::fabs(right));
        // Each rate's step whole, the envelope's share and the peak's as two products, and the
        // comparison picks one: the next frame waits on a product, a sum and the pick. Arrives as
        // smoothingStep does, and stays at the peak once there.
        const float up = (1.0f - 0.02f) * envelope + 0.02f * peak;
        const float down = (1.0f - 0.0003f) * envelope + 0.0003f * peak;
        const float next = select<float>(peak > envelope, up, down);
        const bool arrived = (bitsOf(next) == bitsOf(envelope)) | (peak == envelope);
        if (__builtin_expect(arrived, 0)) {
            envelope = peak;
        } else {
            envelope = next;
        }
        // Hysteresis between 0.003 and 0.012: in between, the quiet count keeps its value.
        if (envelope > 0.012f) {
            if (silent) {
                silent = false;
                rise = 0.0f;
            }
            quietCount = 0;
        } else if (envelope < 0.003f) {
            const int32_t n = quietCount;
            // Held at the top instead of overflowing through hours of silence; silent is long
            // set.
            if (n < INT32_MAX) quietCount = n + 1;
            if (n >= silenceSamples) silent = true;
        }
        if (rise < 1.0f) rise = std::min(rise + riseStep, 1.0f);
    }
};

} // namespace

// The first pass: the switch gain and the delay in samples of each frame, until the switch goes
// idle; returns the frames before that. Stores to the arrays could alias any float member, so
// the state per frame lives in locals until the end.
template <bool kWazaMode>
int32_t Vibrato::sweepRun(const float* left, const float* right, int32_t frames,
                          const PerBlock& block, float* gains, float* delays) noexcept {
    Follower follower = {envelope, rise, quietCount, silent};
    float depths[kRunFrames];
    depth.preview(depths, frames);
    float lfo = phase;
    const float rate = sampleRate;
    const float step = riseStep;
    const float increment = block.phaseIncrement;
    const int32_t silenceSamples = block.silenceSamples;
    // The envelope and the phases frame after frame, then the delays as many frames at a time as
    // the lanes hold.
    float phases[kRunFrames];
    float rises[kRunFrames];
    const int32_t active = switchFrames(frames, [&](int32_t i, float gain) {
        gains[i] = gain;
        follower.follow(left[i], right[i], step, silenceSamples);
        advancePhase(lfo, increment);
        phases[i] = lfo;
        rises[i] = follower.silent ? 1.0f : follower.rise;
    });
    eachPlanarRun(active, [&](auto lanes, int32_t i) {
        using T = decltype(lanes);
        const T p = load<T>(phases + i);
        T s = parabolicSineOfPhase(p);
        if (kWazaMode) s = (triangleWave(p) + s) * 0.5f;
        const T ms = 4.2f + s * load<T>(depths + i) * load<T>(rises + i);
        store(delays + i, rate * ms * 0.001f);
    });
    envelope = follower.envelope;
    rise = follower.rise;
    quietCount = follower.quietCount;
    silent = follower.silent;
    depth.advance(depths, active);
    phase = lfo;
    return active;
}

// The delayed pairs of a run into `wet`, the line taking each frame's input after its read, and
// then after(wet[i]) on each in turn. Where four frames' reads all lie behind the four writes
// between them (the readsAheadEnd rule: a delay of at least 7) and the positions go ahead, the
// four are read at once, before the writes.
template <class After>
[[gnu::always_inline]] inline void Vibrato::readRun(const float* left, const float* right,
                                                    int32_t frames, const float* delays, Pair* wet,
                                                    After after) noexcept {
    int32_t firsts[kRunFrames];
    float fractions[kRunFrames];
    if constexpr (kPositionsAhead) lines.positions(delays, frames, 0, firsts, fractions);
    const auto read = [&](int32_t i) {
        return kPositionsAhead ? lines.readAt(firsts[i], fractions[i]) : lines.readCubic(delays[i]);
    };
    int32_t i = 0;
#if defined(__AVX__)
    if constexpr (kPositionsAhead) {
        for (; i + 4 <= frames; i += 4) {
            if (allLanes(load<Quad>(delays + i) >= 7.0f)) {
                store(reinterpret_cast<float*>(wet + i),
                      lines.readFourAt(firsts + i, fractions + i));
                for (int32_t j = i; j < i + 4; ++j) {
                    lines.write(frameAt(left, right, j));
                    after(wet[j]);
                }
            } else {
                for (int32_t j = i; j < i + 4; ++j) {
                    wet[j] = read(j);
                    lines.write(frameAt(left, right, j));
                    after(wet[j]);
                }
            }
        }
    }
#endif
    for (; i < frames; ++i) {
        wet[i] = read(i);
        lines.write(frameAt(left, right, i));
        after(wet[i]);
    }
}

// The delayed pairs of a run through the Waza filters, which live in locals through it.
inline void Vibrato::readFiltered(const float* left, const float* right, int32_t frames,
                                  const float* delays, Pair* wet) noexcept {
    OnePole<Pair> first = wazaFilters[0];
    OnePole<Pair> second = wazaFilters[1];
    readRun(left, right, frames, delays, wet,
            [&](Pair& tap) { tap = second.process(first.process(tap)); });
    wazaFilters[0] = first;
    wazaFilters[1] = second;
}

// The reads, the Waza filters and saturation, the writes and the level frame by frame, each
// channel a float of its own, where a Pair's two lanes go through memory (32-bit ARM VFP): the
// filters stay in registers, and each frame's position serves both channels as the Pair's read
// has it serve both lanes. Each value is the one the passes give.
template <bool kWazaMode, bool kWithin>
[[gnu::always_inline]] inline void Vibrato::floatRun(float* left, float* right, int32_t frames,
                                                     const float* delays, const float* levels,
                                                     const float* gains) noexcept {
    float* const slots = reinterpret_cast<float*>(lines.buffer.data());
    const int32_t mask = lines.mask;
    const float high = static_cast<float>(lines.maxDelay);
    int32_t index = lines.writeIndex;
    OnePole<float> first[2], second[2];
    for (int32_t c = 0; c < 2; ++c) {
        first[c] = {wazaFilters[0].coefficient[c], wazaFilters[0].state[c]};
        second[c] = {wazaFilters[1].coefficient[c], wazaFilters[1].state[c]};
    }
    for (int32_t i = 0; i < frames; ++i) {
        const float from = static_cast<float>(index);
        const CubicPosition<float> p =
            kWithin ? cubicPositionWithin(from, delays[i]) : cubicPosition(from, high, delays[i]);
        const float* at = slots + 2 * static_cast<uint32_t>((p.index - 1) & mask);
        float wet[2] = {cubicAt(at[0], at[2], at[4], at[6], p.fraction),
                        cubicAt(at[1], at[3], at[5], at[7], p.fraction)};
        const float dry[2] = {left[i], right[i]};
        for (int32_t c = 0; c < 2; ++c) {
            slots[2 * index + c] = dry[c];
            if (index < StereoDelay::kGuardSlots) slots[2 * (index + mask + 1) + c] = dry[c];
        }
        index = (index + 1) & mask;
        for (int32_t c = 0; c < 2; ++c) {
            if constexpr (kWazaMode) {
                wet[c] = 0.78f * math::tanh(1.35f * second[c].process(first[c].process(wet[c])));
            }
        }
        left[i] = crossfade(dry[0], levels[i] * wet[0], gains[i]);
        right[i] = crossfade(dry[1], levels[i] * wet[1], gains[i]);
    }
    lines.writeIndex = index;
    for (int32_t c = 0; c < 2; ++c) {
        wazaFilters[0].state[c] = first[c].state;
        wazaFilters[1].state[c] = second[c].state;
    }
}

// Passes as in the chorus: the delays first; then in Waza mode the filtered pairs and their
// saturation over the run, otherwise the reads, with the line's writes; last the level of every
// frame. Nothing later feeds anything earlier.
void Vibrato::processRun(float* left, float* right, int32_t frames,
                         const PerBlock& block) noexcept {
    float gains[kRunFrames];
    float delays[kRunFrames];
    float levels[kRunFrames];
    level.preview(levels, frames);
    int32_t active = 0;
    if constexpr (kLaneCount<RunLanes> == 1) {
        // Whether every delay of the run lies within the read's limits, which it then need not
        // clamp: the sweep keeps to ±1 and the rise to [0, 1], so a delay to 4.2 ms ± the depth,
        // which lies between the smoother's value and its target; the margins cover the
        // rounding. False for a NaN.
        const float most = 1.001f * std::max(std::fabs(depth.current), std::fabs(depth.target));
        const bool within =
            sampleRate * (4.2f - most) * 0.001f > 2.01f &&
            sampleRate * (4.2f + most) * 0.001f < static_cast<float>(lines.maxDelay) - 0.01f;
        if (mode == kWaza) {
            active = sweepRun<true>(left, right, frames, block, gains, delays);
            if (within) {
                floatRun<true, true>(left, right, active, delays, levels, gains);
            } else {
                floatRun<true, false>(left, right, active, delays, levels, gains);
            }
        } else {
            active = sweepRun<false>(left, right, frames, block, gains, delays);
            if (within) {
                floatRun<false, true>(left, right, active, delays, levels, gains);
            } else {
                floatRun<false, false>(left, right, active, delays, levels, gains);
            }
        }
        level.advance(levels, active);
        return;
    }
    Pair wet[kRunFrames];
    if (mode == kWaza) {
        active = sweepRun<true>(left, right, frames, block, gains, delays);
        readFiltered(left, right, active, delays, wet);
        // A count that is not a multiple of four is below kRunFrames, so the frames after the run
        // up to the next multiple exist.
        eachInterleavedRun(wet, active, [](auto x) { return 0.78f * math::tanh(1.35f * x); });
    } else {
        active = sweepRun<false>(left, right, frames, block, gains, delays);
        readRun(left, right, active, delays, wet, [](Pair&) {});
    }
    // The line has taken the inputs: the level may overwrite them.
    mixChannels(left, right, wet, active, [&](int32_t i, auto dry, auto tap, int32_t) {
        using T = decltype(dry);
        return crossfade(dry, load<T>(levels + i) * tap, load<T>(gains + i));
    });
    level.advance(levels, active);
}

} // namespace tavimor
