// The chain's reference: the five modules in order per frame, then the level and the soft clip.
#include "reference/reference.h"

#include <algorithm>

namespace tavimor::reference {

namespace {
// Runs a stereo frame through phaser, flanger, chorus, vibrato and tremolo, then a smoothed output
// level, a soft clip and a fixed gain. prepare comes first, as it sets the fade lengths;
// updateControls then precedes the processFrame calls of each block. Two crossfades cover jumps: a
// module whose path changes keeps a twin on the old choice, and a reset in mid-signal keeps a copy
// of the whole chain. They exclude each other, since no twin starts while a retired chain is held
// and a reset drops the twins.
float levelOf(Plain plain) {
    return math::pow(10.0f, 0.05f * plain[kOutput]);
}

// A module's controls for the block; when the choice moves the path of a module that sounds
// and no reset fades, the module as it ran goes on beside it with the old choice.
template <class M, class Update, class Path>
void updatePath(M& module, PathFade<M>& fade, Control choice, bool mayFade, Plain plain,
                Update update, Path path) {
    // Path and idle state are read before the update, which can change the path.
    const int32_t before = path(module);
    const bool sounding = !module.sw.idle;
    update(module, plain);
    if (path(module) != before && sounding && mayFade) {
        // The copy is taken after the update and so carries the new choice; the block below gives
        // it the old one back before a sample runs. A further change during a fade replaces the
        // twin and starts the fade again.
        fade.twin.assign(1, module);
        fade.position = 0;
        // last still holds the value from the previous update, as it is renewed only after this.
        fade.held = fade.last;
    }
    fade.last = plain[choice];
    if (!fade.twin.empty()) {
        // Only the choice is held back; the twin follows every other control as it moves.
        std::vector<float> held(plain, plain + kParameterCount);
        held[static_cast<size_t>(choice)] = fade.held;
        update(fade.twin.front(), held.data());
    }
}

template <class M>
void processPath(M& module, PathFade<M>& fade, int32_t frames, float& l, float& r) {
    if (fade.twin.empty()) {
        module.processSample(l, r);
        return;
    }
    // Twin and module both work in place, so each needs its own copy of the input.
    float twinLeft = l;
    float twinRight = r;
    fade.twin.front().processSample(twinLeft, twinRight);
    module.processSample(l, r);
    fade.position = fade.position + 1;
    // With 960 frames the weight runs from 1/960 over 0.5 at frame 480 to exactly 1 at the last,
    // so dropping the twin there makes no step.
    const float w = static_cast<float>(fade.position) / static_cast<float>(frames);
    l = twinLeft * (1.0f - w) + l * w;
    r = twinRight * (1.0f - w) + r * w;
    if (fade.position == frames) fade.twin.clear();
}

// Infinity, NaN and anything beyond 1e6 enter the chain as silence, as the effect takes them.
float usable(float x) {
    // The negated test catches NaN, for which a plain x > 1e6 would be false and let it through.
    if (!(std::fabs(x) <= 1.0e6f)) return 0.0f;
    return x;
}
} // namespace

void Chain::prepare(double rate, Plain plain) {
    sampleRate = static_cast<float>(rate);
    chorus.prepare(sampleRate);
    vibrato.prepare(sampleRate);
    phaser.prepare(sampleRate);
    flanger.prepare(sampleRate);
    tremolo.prepare(sampleRate);
    outputLevel.coefficient = onePoleCoefficient(sampleRate, 0.02f);
    outputLevel.current = levelOf(plain);
    outputLevel.target = outputLevel.current;
    holdFrames = static_cast<int32_t>(std::lround(0.014f * sampleRate));
    // At 48000 Hz the hold is 672 frames, this ramp 480 and the path fade 960. Ramp and path
    // length are divisors, hence the minimum of 1.
    rampFrames = std::max(1, static_cast<int32_t>(std::lround(0.010f * sampleRate)));
    pathFrames = std::max(1, static_cast<int32_t>(std::lround(0.020f * sampleRate)));
    reset(plain);
}

void Chain::reset(Plain plain) {
    sounded = false;
    retired.clear();
    endPathFades();
    chorus.reset();
    vibrato.reset();
    phaser.reset();
    flanger.reset();
    tremolo.reset();
    outputLevel.current = levelOf(plain);
    outputLevel.target = outputLevel.current;
}

void Chain::resetInBlock(Plain plain) {
    if (!sounded) {
        reset(plain);
        return;
    }
    Chain before = *this;
    // Without this the copy would bring along its own retired chain and twins; a reset during a
    // fade drops the older chain instead.
    before.retired.clear();
    before.endPathFades();
    reset(plain);
    // reset has just cleared the flag, but the old sound is still being heard.
    sounded = true;
    retired.push_back(before);
    fadePosition = 0;
}

void Chain::endPathFades() {
    phaserFade.twin.clear();
    flangerFade.twin.clear();
    chorusFade.twin.clear();
    vibratoFade.twin.clear();
    tremoloFade.twin.clear();
}

void Chain::updateControls(Plain plain, double tempo) {
    for (Switch* sw : {&phaser.sw, &flanger.sw, &chorus.sw, &vibrato.sw, &tremolo.sw})
        sw->wakeHolds = sounded;
    const bool mayFade = retired.empty();
    const auto update = [](auto& module, Plain values) { module.updateControls(values); };
    updatePath(phaser, phaserFade, kPhaserStages, mayFade, plain, update,
               [](const Phaser& m) { return m.stages; });
    updatePath(flanger, flangerFade, kFlangerShape, mayFade, plain, update,
               [](const Flanger& m) { return m.shape; });
    updatePath(chorus, chorusFade, kEnsemble, mayFade, plain, update,
               [](const Chorus& m) { return m.ensembleOn ? 1 : 0; });
    updatePath(vibrato, vibratoFade, kVibratoMode, mayFade, plain, update,
               [](const Vibrato& m) { return m.mode; });
    updatePath(
        tremolo, tremoloFade, kTremoloShape, mayFade, plain,
        [tempo](Tremolo& m, Plain values) { m.updateControls(values, tempo); },
        [](const Tremolo& m) { return m.shape; });
    outputLevel.target = levelOf(plain);
    // Nothing heard since the host's reset: the level starts at its value.
    if (!sounded) outputLevel.current = outputLevel.target;
}

void Chain::processLevelled(float& left, float& right) {
    float l = usable(left);
    float r = usable(right);
    processPath(phaser, phaserFade, pathFrames, l, r);
    processPath(flanger, flangerFade, pathFrames, l, r);
    processPath(chorus, chorusFade, pathFrames, l, r);
    processPath(vibrato, vibratoFade, pathFrames, l, r);
    processPath(tremolo, tremoloFade, pathFrames, l, r);
    const float g = outputLevel.step();
    left = l * g;
    right = r * g;
}

void Chain::processFrame(float& left, float& right) {
    float oldLeft = left;
    float oldRight = right;
    processLevelled(left, right);
    if (!retired.empty()) {
        // The retired chain gets the same raw input and applies its own level; its controls stay
        // as they were at the reset.
        retired.front().processLevelled(oldLeft, oldRight);
        fadePosition = fadePosition + 1;
        // During the hold only the old chain is heard while the new one already runs. At 48000 Hz
        // the weight is 0 up to frame 672, 0.5 at frame 912 and 1 at frame 1152, where the old
        // chain goes.
        const float w = static_cast<float>(std::max(0, fadePosition - holdFrames)) /
                        static_cast<float>(rampFrames);
        left = left * w + oldLeft * (1.0f - w);
        right = right * w + oldRight * (1.0f - w);
        if (fadePosition == holdFrames + rampFrames) retired.clear();
    }
    // Then the make-up gain, +3.8 dB.
    left = outputSoftClip(left) * 1.5488200187683105f;
    right = outputSoftClip(right) * 1.5488200187683105f;
    sounded = true;
}

// Unchanged up to 0.9, then bent towards 1.0. The factors 10 and 0.1 cancel, so the slope has no
// kink at the knee; an input of 1.0 gives about 0.976.
float outputSoftClip(float y) {
    if (!std::isfinite(y)) y = 0.0f;
    const float m = std::fabs(y);
    if (m <= 0.9f) return y;
    const float t = tanhOf(10.0f * (m - 0.9f));
    const float clipped = 0.9f + 0.1f * t;
    return y > 0.0f ? clipped : -clipped;
}

} // namespace tavimor::reference
