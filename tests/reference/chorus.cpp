// The chorus's reference: chorus mode on two lines in anti-phase, ensemble mode on three taps of
// one.
#include "reference/reference.h"

namespace tavimor::reference {

namespace {
// Makes a chorus by reading delay lines at moving taps, saturating and filtering the taps and
// mixing them with the dry input. updateControls turns plain values into factors and filter
// coefficients; processSample then advances phases, smoothers and lines by one frame. prepare has
// to come first, because the coefficients depend on the sample rate. Both modes write all three
// lines, so a change of mode finds recent signal in them.
struct ChorusType {
    float rate;    // Hz
    float depthMs; // at depth factor 1
};
const ChorusType kChorusTypes[3] = {{0.513f, 1.45f}, {0.863f, 1.75f}, {9.75f, 0.38f}};
} // namespace

void Chorus::prepare(float sampleRate) {
    sw.prepare(sampleRate, 0.01164f);
    leftLine.prepare(sampleRate, 0.020f);
    rightLine.prepare(sampleRate, 0.020f);
    ensembleLine.prepare(sampleRate, 0.030f);
    depth.coefficient = onePoleCoefficient(sampleRate, 0.040f);
    mix.coefficient = onePoleCoefficient(sampleRate, 0.015f);
    reset();
}

// Leaves the phases, the noise state and the mix and depth smoothers as they are.
void Chorus::reset() {
    leftLine.clear();
    rightLine.clear();
    ensembleLine.clear();
    leftInput.state = 0.0f;
    rightInput.state = 0.0f;
    ensembleInput.state = 0.0f;
    for (int32_t i = 0; i < 2; ++i) {
        leftOutput[i].state = 0.0f;
        rightOutput[i].state = 0.0f;
    }
}

void Chorus::updateControls(Plain plain) {
    type = choice(plain[kChorusType], 2);
    ensembleOn = plain[kEnsemble] >= 0.5f;
    // Exponential around the middle: 50 gives factor 1, 100 about 2.3 and 0 about 0.44.
    rateFactor = math::exp2((plain[kChorusRate] - 50.0f) / 50.0f * 1.2f);
    depthFactor = plain[kChorusDepth] / 50.0f;
    mixValue = plain[kChorusMix] * 0.01f;
    grit = plain[kChorusGrit] * 0.01f;
    ensembleSpeed = 0.5f + 0.015f * plain[kEnsembleSpeed];
    ensembleDepth = plain[kEnsembleDepth] / 50.0f;
    if (sw.update(plain[kChorusOn])) {
        reset();
        phase = 0.0f;
    }
    // More grit means a darker sound: the input cutoff falls from 12500 to 5200 Hz, and the output
    // cutoff stays at 0.92 of it.
    const float f = 12500.0f - 7300.0f * grit;
    const float input = lowpassCoefficient(sw.sampleRate, f);
    const float output = lowpassCoefficient(sw.sampleRate, 0.92f * f);
    leftInput.coefficient = input;
    rightInput.coefficient = input;
    ensembleInput.coefficient = input;
    for (int32_t i = 0; i < 2; ++i) {
        leftOutput[i].coefficient = output;
        rightOutput[i].coefficient = output;
    }
    mix.target = mixValue;
}

// A state of 0 would stay 0 for good, so the noise must start nonzero. Reading the state as signed
// before dividing gives -1 to 1.
float Chorus::nextNoise() {
    noise = noise ^ (noise << 13);
    noise = noise ^ (noise >> 17);
    noise = noise ^ (noise << 5);
    return static_cast<float>(static_cast<int32_t>(noise)) / 2147483648.0f; // 2^31
}

void Chorus::processSample(float& left, float& right) {
    // On false the frame passes unchanged and nothing below advances, noise included.
    if (!sw.step()) return;
    // The noise is drawn even at grit 0, so its sequence does not depend on the control.
    const float n = 0.0012f * (grit * grit) * nextNoise();
    const float e = mix.step();
    float a;
    float b;
    float drive;
    if (ensembleOn) {
        stepPhase(slowPhase, 0.55f * ensembleSpeed, sw.sampleRate);
        stepPhase(fastPhase, 6.3f * ensembleSpeed, sw.sampleRate);
        float t[3];
        for (int32_t k = 0; k < 3; ++k) {
            const float offset = static_cast<float>(k) / 3.0f;
            // In milliseconds, with the taps a third of a cycle apart. At depth factor 2 and a
            // sine within -1 to 1 the delay stays between 0.76 and 11.64 ms, inside the 30 ms
            // line.
            const float d = 6.2f + 2.4f * ensembleDepth * parabolicSine(frac(slowPhase + offset)) +
                            0.32f * ensembleDepth * parabolicSine(frac(fastPhase + offset));
            t[k] = ensembleLine.readCubic(sw.sampleRate * d * 0.001f);
        }
        ensembleLine.write(ensembleInput.process((left + right) * 0.5f));
        // The other mode's lines take the signal too, for the moment it fades in.
        leftLine.write(leftInput.process(left));
        rightLine.write(rightInput.process(right));
        drive = 1.0f + 0.6f * grit;
        // Mirrored weights: tap 0 leans left, tap 2 right, and tap 1 sits in the centre.
        a = drive * 0.72f * (0.85f * t[0] + 0.55f * t[1] + 0.2f * t[2]);
        b = drive * 0.72f * (0.2f * t[0] + 0.55f * t[1] + 0.85f * t[2]);
    } else {
        const ChorusType& voice = kChorusTypes[type];
        stepPhase(phase, voice.rate * rateFactor, sw.sampleRate);
        depth.target = voice.depthMs * depthFactor;
        const float d = depth.step();
        const float s = triangleWave(phase);
        // The sign of s differs per side: type 0 at depth factor 1 and s = 1 reads 4.85 ms on the
        // left and 1.95 ms on the right.
        const float tapLeft = leftLine.readCubic(sw.sampleRate * (3.4f + s * d) * 0.001f);
        const float tapRight = rightLine.readCubic(sw.sampleRate * (3.4f - s * d) * 0.001f);
        leftLine.write(leftInput.process(left));
        rightLine.write(rightInput.process(right));
        ensembleLine.write(ensembleInput.process((left + right) * 0.5f));
        // Multiplied in before tanhOf and divided out after it, so quiet taps keep their level
        // while loud ones saturate more.
        drive = 1.0f + 0.7f * grit;
        a = drive * tapLeft;
        b = drive * tapRight;
    }
    // The stage stored second runs first.
    const float wetLeft = leftOutput[0].process(leftOutput[1].process(tanhOf(a) / drive));
    const float wetRight = rightOutput[0].process(rightOutput[1].process(tanhOf(b) / drive));
    // Lifts the middle of the mix: 1 at either end, 1.3 at e = 0.5.
    const float c = 1.0f + 1.2f * e * (1.0f - e);
    const float l = c * ((1.0f - e) * left + e * (wetLeft + n));
    const float r = c * ((1.0f - e) * right + e * (wetRight - n));
    left = sw.crossfade(left, l);
    right = sw.crossfade(right, r);
}

} // namespace tavimor::reference
