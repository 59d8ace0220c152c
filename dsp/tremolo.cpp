#include "dsp/tremolo.h"

#include <cmath>

namespace tavimor {

float syncedRate(int32_t division, double tempo) noexcept {
    const int32_t index =
        division < 0 ? 0 : (division >= kTempoDivisionCount ? kTempoDivisionCount - 1 : division);
    // NaN fails both comparisons and falls back too.
    const float bpm = (tempo > 1.0 && tempo < 999.0) ? static_cast<float>(tempo) : 120.0f;
    const float period = kTempoDivisions[index].beats * 60.0f / bpm;
    return period > 0.0f ? 1.0f / period : 0.0f;
}

void Tremolo::prepare(float sampleRate) {
    prepareSwitch(sampleRate);
    depth.coefficient = onePoleCoefficient(sampleRate, 0.025f);
    offset.coefficient = onePoleCoefficient(sampleRate, 0.040f);
    reset();
}

void Tremolo::reset() noexcept {
    phase = 0.0f;
    follower = Pair{1.0f, 1.0f};
}

void Tremolo::updateControls(const ControlReader& controls, double tempo) noexcept {
    const float onValue = controls.plain(kTremoloOn);
    shape = choiceIndex(controls.plain(kTremoloShape), 3);
    if (controls.plain(kTremoloSync) >= 0.5f) {
        rate = syncedRate(choiceIndex(controls.plain(kTremoloDivision), kTempoDivisionCount - 1),
                          tempo);
    } else {
        rate = controls.plain(kTremoloRate);
    }
    depth.target = controls.plain(kTremoloDepth) * 0.01f;
    offset.target = controls.plain(kTremoloStereo) * 0.01f * 0.5f;
    if (updateSwitch(onValue)) reset();
}

namespace {

// The shapes that follow nothing, at phases p.
template <int32_t kShape, class T> T cycleShape(T p) noexcept {
    if constexpr (kShape == Tremolo::kSine) {
        return 0.5f + 0.5f * parabolicSineOfPhase(p);
    } else {
        return select<T>(p < 0.5f, 2.0f * p, 2.0f - 2.0f * p);
    }
}

// Both channels' shape values at phases p, or one channel's; the followed shapes move
// `follower`.
template <int32_t kShape, class T> T shapeValues(T p, T& follower) noexcept {
    if constexpr (kShape == Tremolo::kSine || kShape == Tremolo::kTriangle) {
        return cycleShape<kShape>(p);
    } else if constexpr (kShape == Tremolo::kSquare) {
        // Per-sample coefficients, not derived from the sample rate: the edge is fixed in samples.
        const T q = p < 0.5f ? splat<T>(1.0f) : splat<T>(0.0f);
        return follower = smoothingStep(follower, q, splat<T>(0.012f));
    } else {
        // Opto: a smoothstep of the sine, rising faster than it falls.
        const T v = 0.5f + 0.5f * parabolicSineOfPhase(p);
        const T q = v * v * (3.0f - 2.0f * v);
        const T k = q > follower ? splat<T>(0.0216f) : splat<T>(0.0084f);
        return follower = smoothingStep(follower, q, k);
    }
}

} // namespace

// One shape through the frames of a run, the smoothers' steps worked out ahead. Stores to the
// channels could alias any float member, so the state per frame lives in locals until the end.
// A shape that follows nothing takes the phases first, one frame after another, then the gains
// of as many frames at a time as the lanes hold, channel by channel.
template <int32_t kShape>
void Tremolo::processFrames(float* left, float* right, int32_t frames,
                            float phaseIncrement) noexcept {
    float depths[kRunFrames];
    float offsets[kRunFrames];
    depth.preview(depths, frames);
    offset.preview(offsets, frames);
    float lfo = phase;
    int32_t active = 0;
    if constexpr (kShape == kSine || kShape == kTriangle) {
        float phases[kRunFrames];
        float fades[kRunFrames];
        active = switchFrames(frames, [&](int32_t i, float switchGain) {
            advancePhase(lfo, phaseIncrement);
            phases[i] = lfo;
            fades[i] = switchGain;
        });
        eachPlanarRun(active, [&](auto lanes, int32_t i) {
            using T = decltype(lanes);
            const T d = load<T>(depths + i);
            const T fade = load<T>(fades + i);
            const auto channel = [&](float* samples, T p) {
                const T gain = 1.0f - d * (1.0f - cycleShape<kShape>(p));
                const T dry = load<T>(samples + i);
                store(samples + i, crossfade(dry, dry * gain, fade));
            };
            const T p = load<T>(phases + i);
            channel(left, p);
            channel(right, wrapOnce(p + load<T>(offsets + i)));
        });
    } else if constexpr (kOutOfOrderTarget) {
        // The followed shapes in passes: the phases frame after frame, then both channels' shape
        // values as many frames at a time as the lanes hold, then the follower frame after frame
        // (all that waits on the frame before), last the gains channel by channel. An
        // out-of-order core then has little beside the follower's steps to wait with.
        float phases[kRunFrames];
        float fades[kRunFrames];
        active = switchFrames(frames, [&](int32_t i, float switchGain) {
            advancePhase(lfo, phaseIncrement);
            phases[i] = lfo;
            fades[i] = switchGain;
        });
        using T = InterleavedLanes;
        const int32_t padded = (active + kInterleavedLanesFrames - 1) / kInterleavedLanesFrames *
                               kInterleavedLanesFrames;
        for (int32_t i = active; i < padded; ++i) {
            phases[i] = 0.0f;
            offsets[i] = 0.0f;
        }
        const MaskOf<T> rightLanes =
            bitsOf(vectorOf<T>([](int32_t j) { return j % 2 == 0 ? 0.0f : -0.0f; })) != 0;
        Pair targets[kRunFrames];
        for (int32_t i = 0; i < padded; i += kInterleavedLanesFrames) {
            const T lfoPhase = interleavedFromPlanar<T>(phases + i);
            const T p = select<T>(
                rightLanes, wrapOnce(lfoPhase + interleavedFromPlanar<T>(offsets + i)), lfoPhase);
            T q;
            if constexpr (kShape == kSquare) {
                q = select<T>(p < 0.5f, splat<T>(1.0f), splat<T>(0.0f));
            } else {
                const T v = 0.5f + 0.5f * parabolicSineOfPhase(p);
                q = v * v * (3.0f - 2.0f * v);
            }
            store(reinterpret_cast<float*>(targets + i), q);
        }
        Pair followed = follower;
        for (int32_t i = 0; i < active; ++i) {
            const Pair q = targets[i];
            if constexpr (kShape == kSquare) {
                followed = smoothingStepRarelyArriving(followed, q, pairOf(0.012f));
            } else {
                followed = followingStep(followed, q, pairOf(0.0216f), pairOf(0.0084f));
            }
            targets[i] = followed;
        }
        follower = followed;
        mixChannels(left, right, targets, active, [&](int32_t i, auto dry, auto u, int32_t) {
            using L = decltype(dry);
            const L gain = 1.0f - load<L>(depths + i) * (1.0f - u);
            return crossfade(dry, dry * gain, load<L>(fades + i));
        });
    } else if constexpr (kLaneCount<RunLanes> == 1) {
        // Where a Pair's lanes go through memory (32-bit ARM VFP): each channel's follower a float
        // in a register of its own.
        float followedLeft = follower[0];
        float followedRight = follower[1];
        active = switchFrames(frames, [&](int32_t i, float switchGain) {
            const float lead = offsets[i];
            advancePhase(lfo, phaseIncrement);
            const float d = depths[i];
            const auto channel = [&](float* samples, float p, float& followed) {
                const float gain = 1.0f - d * (1.0f - shapeValues<kShape>(p, followed));
                const float dry = samples[i];
                samples[i] = crossfade(dry, dry * gain, switchGain);
            };
            channel(left, lfo, followedLeft);
            channel(right, wrapOnce(lfo + lead), followedRight);
        });
        follower = Pair{followedLeft, followedRight};
    } else {
        Pair followed = follower;
        active = switchFrames(frames, [&](int32_t i, float switchGain) {
            const float lead = offsets[i];
            advancePhase(lfo, phaseIncrement);
            const float d = depths[i];
            const Pair p = {lfo, wrapOnce(lfo + lead)};
            const Pair u = shapeValues<kShape>(p, followed);
            const Pair gain = 1.0f - d * (1.0f - u);
            const Pair dry = frameAt(left, right, i);
            const Pair out = crossfade(dry, dry * gain, switchGain);
            setFrame(left, right, i, out);
        });
        follower = followed;
    }
    depth.advance(depths, active);
    offset.advance(offsets, active);
    phase = lfo;
}

float Tremolo::perBlock() const noexcept {
    return rate / sampleRate;
}

void Tremolo::processRun(float* left, float* right, int32_t frames, float phaseIncrement) noexcept {
    switch (shape) {
    case kSine:
        processFrames<kSine>(left, right, frames, phaseIncrement);
        break;
    case kTriangle:
        processFrames<kTriangle>(left, right, frames, phaseIncrement);
        break;
    case kSquare:
        processFrames<kSquare>(left, right, frames, phaseIncrement);
        break;
    default:
        processFrames<kOpto>(left, right, frames, phaseIncrement);
        break;
    }
}

} // namespace tavimor
