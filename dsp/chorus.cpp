#include "dsp/chorus.h"

#include <algorithm>
#include <cmath>

namespace tavimor {

const ChorusType chorusTypeTable[3] = {{0.513f, 1.45f}, {0.863f, 1.75f}, {9.75f, 0.38f}};

void Chorus::prepare(float sampleRate) {
    prepareSwitch(sampleRate);
    leftLine.prepare(sampleRate, kLineSeconds);
    rightLine.prepare(sampleRate, kLineSeconds);
    ensembleLine.prepare(sampleRate, kEnsembleLineSeconds);
    depth.coefficient = onePoleCoefficient(sampleRate, 0.040f);
    mix.coefficient = onePoleCoefficient(sampleRate, 0.015f);
    reset();
}

void Chorus::reset() noexcept {
    leftLine.clear();
    rightLine.clear();
    ensembleLine.clear();
    leftInputFilter.state = 0.0f;
    rightInputFilter.state = 0.0f;
    ensembleInputFilter.state = 0.0f;
    for (int32_t i = 0; i < 2; ++i) {
        leftOutputFilters[i].state = 0.0f;
        rightOutputFilters[i].state = 0.0f;
    }
}

void Chorus::updateControls(const ControlReader& controls) noexcept {
    const float onValue = controls.plain(kChorusOn);
    on = onValue >= 0.5f;
    type = choiceIndex(controls.plain(kChorusType), 2);
    ensembleOn = controls.plain(kEnsemble) >= 0.5f;
    // 0.435 at 0 %, 1 at 50 %, 2.297 at 100 %.
    rateFactor = exp2f((controls.plain(kChorusRate) - 50.0f) / 50.0f * 1.2f);
    depthFactor = controls.plain(kChorusDepth) / 50.0f;
    mixValue = controls.plain(kChorusMix) * 0.01f;
    grit = controls.plain(kChorusGrit) * 0.01f;
    ensembleSpeed = 0.5f + 0.015f * controls.plain(kEnsembleSpeed);
    ensembleDepth = controls.plain(kEnsembleDepth) / 50.0f;
    if (updateSwitch(onValue)) {
        reset();
        phase = 0.0f;
    }
    const float cutoff = 12500.0f - 7300.0f * grit;
    const float input = lowpassCoefficient(sampleRate, cutoff);
    const float output = lowpassCoefficient(sampleRate, 0.92f * cutoff);
    leftInputFilter.coefficient = input;
    rightInputFilter.coefficient = input;
    ensembleInputFilter.coefficient = input;
    for (int32_t i = 0; i < 2; ++i) {
        leftOutputFilters[i].coefficient = output;
        rightOutputFilters[i].coefficient = output;
    }
    mix.target = mixValue;
}

Chorus::PerBlock Chorus::perBlock() const noexcept {
    const ChorusType& voice = chorusTypeTable[type];
    const float ensembleDrive = 1.0f + 0.6f * grit;
    return {0.0012f * (grit * grit),
            0.55f * ensembleSpeed / sampleRate,
            6.3f * ensembleSpeed / sampleRate,
            voice.rate * rateFactor / sampleRate,
            voice.depthMs * depthFactor,
            ensembleDrive,
            ensembleDrive * 0.72f,
            1.0f + 0.7f * grit};
}

// The delay taps of one frame, scaled by the drive: what goes into the saturation.
inline void Chorus::readTaps(float left, float right, const PerBlock& block, float& a,
                             float& b) noexcept {
    if (ensembleOn) {
        advancePhase(slowPhase, block.slowIncrement);
        advancePhase(fastPhase, block.fastIncrement);
        float taps[3];
        for (int32_t k = 0; k < 3; ++k) {
            taps[k] = ensembleLine.readCubic(sampleRate * ensembleDelayMs(k) * 0.001f);
        }
        ensembleLine.write(ensembleInputFilter.process((left + right) * 0.5f));
        a = block.ensembleGain * (0.85f * taps[0] + 0.55f * taps[1] + 0.2f * taps[2]);
        b = block.ensembleGain * (0.2f * taps[0] + 0.55f * taps[1] + 0.85f * taps[2]);
    } else {
        advancePhase(phase, block.chorusIncrement);
        depth.target = block.chorusDepth;
        const float d = depth.step();
        const float s = triangleWave(phase);
        const float tapLeft = leftLine.readCubic(sampleRate * (3.4f + s * d) * 0.001f);
        const float tapRight = rightLine.readCubic(sampleRate * (3.4f - s * d) * 0.001f);
        leftLine.write(leftInputFilter.process(left));
        rightLine.write(rightInputFilter.process(right));
        a = block.chorusDrive * tapLeft;
        b = block.chorusDrive * tapRight;
    }
}

// Three passes: the taps, then the two tanh of every frame one after another, then the output
// filters and the mix. Nothing in a later pass feeds an earlier one, and the noise, the mix
// smoother and the lines are independent of one another, so every value is what one pass per
// frame would give.
void Chorus::processRun(float* left, float* right, int32_t frames, const PerBlock& block) noexcept {
    float gains[kRunFrames];
    float saturatedLeft[kRunFrames];
    float saturatedRight[kRunFrames];
    int32_t active = 0;
    // Once idle, it stays idle through the block: the rest passes untouched.
    for (; active < frames && stepSwitch(); ++active) {
        gains[active] = switchGain;
        readTaps(left[active], right[active], block, saturatedLeft[active], saturatedRight[active]);
    }
    const float drive = ensembleOn ? block.ensembleDrive : block.chorusDrive;
    for (int32_t i = 0; i < active; ++i) {
        saturatedLeft[i] = tanh32(saturatedLeft[i]) / drive;
        saturatedRight[i] = tanh32(saturatedRight[i]) / drive;
    }
    for (int32_t i = 0; i < active; ++i) {
        const float n = block.noiseLevel * NoiseGenerator::step(noise);
        const float e = mix.step();
        // The stage stored second runs first.
        const float wetLeft =
            leftOutputFilters[0].process(leftOutputFilters[1].process(saturatedLeft[i]));
        const float wetRight =
            rightOutputFilters[0].process(rightOutputFilters[1].process(saturatedRight[i]));
        // Makes up the dip of a half-and-half mix: 1.3 at e = 0.5, 1 at either end.
        const float c = 1.0f + 1.2f * e * (1.0f - e);
        // The noise enters the channels with opposite signs.
        const float processedLeft = c * ((1.0f - e) * left[i] + e * (wetLeft + n));
        const float processedRight = c * ((1.0f - e) * right[i] + e * (wetRight - n));
        left[i] = crossfade(left[i], processedLeft, gains[i]);
        right[i] = crossfade(right[i], processedRight, gains[i]);
    }
}

void Chorus::processSample(float& left, float& right) noexcept {
    processRun(&left, &right, 1, perBlock());
}

void Chorus::processBlock(float* left, float* right, int32_t frames) noexcept {
    if (idleThroughBlock()) return;
    const PerBlock block = perBlock();
    for (int32_t start = 0; start < frames; start += kRunFrames) {
        processRun(left + start, right + start, std::min(kRunFrames, frames - start), block);
    }
}

} // namespace tavimor
