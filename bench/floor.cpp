/*
 * Records the arguments of the math calls that the heaviest setting makes, so that they can be
 * timed without the effect around them. It runs the effect one frame at a time and, around each
 * frame, works the arguments out again from the modules' state with formulas that mirror theirs.
 * The formulas and the moment each value is read therefore have to follow the modules: a change to
 * their saturation, sweep or taps needs the same change here.
 */
#include "bench/floor.h"

#include "bench/settings.h"

#include <algorithm>
#include <cmath>

namespace bench {

using tavimor::triangleWave;
using tavimor::wrapOnce;

// Returns eight tanh, two tan and two pow arguments per frame, in the order of the frames.
FloorArguments captureHeaviest(double sampleRate, int32_t frames) {
    // The first build of the effect, whose class this reads; the wide build makes the same calls.
    auto plugin = readyPlugin(*findSetting("Heaviest"), sampleRate, 1, &tavimor::newTavimor);
    // The cast holds only because the factory passed above makes this class.
    auto& effect = static_cast<tavimor::Tavimor&>(*plugin);
    const tavimor::Phaser& phaser = effect.phaser;
    const tavimor::Flanger& flanger = effect.flanger;
    const tavimor::Chorus& chorus = effect.chorus;
    const tavimor::Vibrato& vibrato = effect.vibrato;
    const float rate = effect.dspSampleRate;

    FloorArguments arguments;
    PinkSignal signal(frames, sampleRate);
    StereoBuffers buffers(frames);
    for (int32_t i = 0; i < frames; ++i) {
        float* in[2] = {signal.left.data() + i, signal.right.data() + i};
        float* out[2] = {buffers.outputs[0] + i, buffers.outputs[1] + i};
        // The colour feedback is read before the frame, everything else is left behind by it.
        arguments.tanh.push_back(1.2f * phaser.feedback[0]);
        arguments.tanh.push_back(1.2f * phaser.feedback[1]);
        plugin->processBlock(in, out, 1);

        for (float offset : {0.0f, 0.25f}) {
            const float s = triangleWave(wrapOnce(phaser.phase + offset));
            // Maps the sweep to an exponent around one half: with s at -1 and a depth of 0.5 it is
            // 0.25, with s at 1 it is 0.75.
            const float exponent = 0.5f + 0.5f * s * phaser.depth.current;
            arguments.pow.push_back(exponent);
            arguments.tan.push_back(phaser.sweepAngle(exponent));
        }
        for (int32_t c = 0; c < 2; ++c) {
            const float band = flanger.trebleFilter.state[c] - flanger.bassFilter.state[c];
            arguments.tanh.push_back(1.1f * flanger.amount.current * band);
        }
        // The taps as read before this frame's write: one sample further back now.
        float taps[3];
        for (int32_t k = 0; k < 3; ++k) {
            taps[k] =
                chorus.ensembleLine.readCubic(rate * chorus.ensembleDelayMs(k) * 0.001f + 1.0f);
        }
        const float drive = 1.0f + 0.6f * chorus.grit;
        arguments.tanh.push_back(drive * 0.72f *
                                 (0.85f * taps[0] + 0.55f * taps[1] + 0.2f * taps[2]));
        arguments.tanh.push_back(drive * 0.72f *
                                 (0.2f * taps[0] + 0.55f * taps[1] + 0.85f * taps[2]));
        arguments.tanh.push_back(1.35f * vibrato.wazaFilters[1].state[0]);
        arguments.tanh.push_back(1.35f * vibrato.wazaFilters[1].state[1]);

        for (float* channel : out) {
            // The knee is scaled by the makeup gain because it is compared with the finished
            // output sample.
            if (std::fabs(*channel) > tavimor::kSoftClipKnee * tavimor::kMakeupGain) {
                ++arguments.softClips;
            }
        }
    }
    arguments.frames = frames;
    return arguments;
}

} // namespace bench
