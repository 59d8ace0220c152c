// What every module shares: the on/off switch, and the way a block goes through it in runs.
#pragma once

#include "dsp/controls.h"
#include "dsp/primitives.h"

#include <algorithm>
#include <cmath>

namespace tavimor {

// The leading fields of every module: a crossfade toward the on-parameter, and an idle state in
// which the module passes audio untouched and advances nothing.
struct ModuleSwitch {
    // 12 ms time constant: 12 ms × ln 2500 ≈ 94 ms from full gain to kIdleGain.
    static constexpr float kSwitchSeconds = 0.012f;
    static constexpr float kIdleGain = 0.0004f;

    float sampleRate = 44100.0f;
    float switchGain = 0.0f;
    float switchTarget = 0.0f;
    float switchCoefficient = 1.0f;
    bool idle = true;
    // A delay line cleared on waking holds nothing of the live signal until its longest read has
    // passed: the fade-in waits that long (wakeFrames, set by the module), the module running at
    // gain 0, so no delayed signal jumps in after silence. Only once the effect has sounded
    // (wakeHolds): a module on from the first block starts at once, as it always did.
    int32_t wakeFrames = 0;
    int32_t wakeHold = 0;
    bool wakeHolds = false;

    void prepareSwitch(float rate, float wakeSeconds = 0.0f) noexcept {
        sampleRate = rate;
        switchGain = 0.0f;
        switchTarget = 0.0f;
        switchCoefficient = onePoleCoefficient(rate, kSwitchSeconds);
        idle = true;
        // Past the longest read, with the interpolation's two samples and one to spare.
        wakeFrames =
            wakeSeconds > 0.0f ? static_cast<int32_t>(std::ceil(wakeSeconds * rate)) + 3 : 0;
        wakeHold = 0;
        wakeHolds = false;
    }

    // Once per block. True when the module comes out of idle and must start from cleared state;
    // switched on again while still fading out, it keeps its state and turns around.
    bool updateSwitch(float onValue) noexcept {
        const bool on = onValue >= 0.5f;
        switchTarget = on ? 1.0f : 0.0f;
        if (!on) return false;
        const bool wasIdle = idle;
        idle = false;
        if (wasIdle) wakeHold = wakeHolds ? wakeFrames : 0;
        return wasIdle;
    }

    // Start of every sample. False: leave the pair as it is and advance nothing else.
    bool stepSwitch() noexcept {
        if (wakeHold > 0) {
            --wakeHold;
            if (switchTarget != 0.0f) return true;
            wakeHold = 0;
        }
        switchGain = smoothingStep(switchGain, switchTarget, switchCoefficient);
        if (switchGain < kIdleGain && !idle && switchTarget == 0.0f) {
            switchGain = 0.0f;
            idle = true;
        }
        return !idle;
    }

    // Idle and switched off: every switch step of the block would leave the gain at exactly 0
    // and the pair untouched, so the block can skip them all.
    bool idleThroughBlock() const noexcept {
        return idle && switchTarget == 0.0f && switchGain == 0.0f;
    }

    // The switch steps of up to `frames` frames: frame(i, gain) for each until the module goes
    // idle, and the count of those frames. Once idle, it stays idle through the block: the rest
    // passes untouched. The switch lives in a local meanwhile, where the stores frame() makes
    // cannot reach it.
    template <class Frame> int32_t switchFrames(int32_t frames, Frame&& frame) noexcept {
        ModuleSwitch fade = *this;
        int32_t active = 0;
        if (fade.settledOn()) {
            // Every step would leave the gain as it is: the same gain for every frame, without
            // each step waiting for the one before.
            for (; active < frames; ++active) frame(active, fade.switchGain);
        } else {
            for (; active < frames && fade.stepSwitch(); ++active) frame(active, fade.switchGain);
        }
        *this = fade;
        return active;
    }

    // On, with no wake to wait out, and the gain where a step gives back its own bits.
    bool settledOn() const noexcept {
        return wakeHold == 0 && !idle && switchTarget != 0.0f &&
               sameBits(smoothingStep(switchGain, switchTarget, switchCoefficient), switchGain);
    }
};

// The block skeleton of a module. Derived gives perBlock(), what stays the same through a block,
// and processRun(left, right, frames, perBlock), which works through up to kRunFrames frames in
// place (a whole block where Derived sets kWholeBlocks), stepping the switch through
// switchFrames.
template <class Derived> class Module : public ModuleSwitch {
public:
    // [audio thread] once per sample pair, in place
    void processSample(float& left, float& right) noexcept {
        derived().processRun(&left, &right, 1, derived().perBlock());
    }

    // [audio thread] a block of sample pairs, in place: the same as processSample on each
    void processBlock(float* left, float* right, int32_t frames) noexcept {
        if (idleThroughBlock()) return;
        const auto& block = derived().perBlock();
        // A block of one run, as short blocks are, keeps no loop state across the call.
        if (Derived::kWholeBlocks || (frames > 0 && frames <= kRunFrames)) {
            derived().processRun(left, right, frames, block);
            return;
        }
        for (int32_t start = 0; start < frames; start += kRunFrames) {
            derived().processRun(left + start, right + start, std::min(kRunFrames, frames - start),
                                 block);
        }
    }

protected:
    // A module that keeps no per-frame values between passes may take a block as one run.
    static constexpr bool kWholeBlocks = false;

private:
    Derived& derived() noexcept { return static_cast<Derived&>(*this); }
};

} // namespace tavimor
