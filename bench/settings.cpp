/*
 * Keeps a table of named effect settings and turns one into a plug-in that is ready to measure,
 * with repeatable input signals and a hash for its output. A setting lists only the controls it
 * overrides, which readyPlugin applies before it activates the instance and runs it in. The
 * signals start from fixed seeds, so equal arguments give equal samples.
 */
#include "bench/settings.h"

#include <cmath>
#include <cstring>

namespace bench {

using namespace tavimor;

const std::vector<Setting>& settings() {
    // Built on the first call and kept until exit, so pointers from findSetting stay valid. An
    // entry that leaves kChorusOn out keeps the chorus running, as SoxLike does.
    static const std::vector<Setting> all = {
        {"AllOff", {{kChorusOn, 0}}},
        {"DefaultProgram", {}},
        {"PhaserOnly", {{kChorusOn, 0}, {kPhaserOn, 1}}},
        {"Phaser8Color", {{kChorusOn, 0}, {kPhaserOn, 1}, {kPhaserStages, 2}, {kPhaserColor, 1}}},
        {"PhaserNoColor", {{kChorusOn, 0}, {kPhaserOn, 1}, {kPhaserColor, 0}}},
        {"FlangerOnly", {{kChorusOn, 0}, {kFlangerOn, 1}}},
        {"FlangerNoFeedback", {{kChorusOn, 0}, {kFlangerOn, 1}, {kFlangerFeedback, 0}}},
        // The shortest delays: the feedback comes back within a few samples.
        {"FlangerShortest",
         {{kChorusOn, 0},
          {kFlangerOn, 1},
          {kFlangerManual, 0},
          {kFlangerDepth, 100},
          {kFlangerFeedback, -100}}},
        {"ChorusOnly", {}},
        {"EnsembleOnly", {{kEnsemble, 1}}},
        {"VibratoOnly", {{kChorusOn, 0}, {kVibratoOn, 1}}},
        {"WazaOnly", {{kChorusOn, 0}, {kVibratoOn, 1}, {kVibratoMode, 1}}},
        {"TremoloOnly", {{kChorusOn, 0}, {kTremoloOn, 1}}},
        {"OptoOnly", {{kChorusOn, 0}, {kTremoloOn, 1}, {kTremoloShape, 3}}},
        // Close to sox's chain: 4-stage phaser, flanger, chorus "I", sine tremolo.
        {"SoxLike", {{kPhaserOn, 1}, {kFlangerOn, 1}, {kTremoloOn, 1}}},
        // Close to ffmpeg's five-filter chain: the sox-like setting with the vibrato.
        {"FfmpegLike", {{kPhaserOn, 1}, {kFlangerOn, 1}, {kVibratoOn, 1}, {kTremoloOn, 1}}},
        {"Heaviest",
         {{kPhaserOn, 1},
          {kPhaserStages, 2},
          {kPhaserColor, 1},
          {kFlangerOn, 1},
          {kEnsemble, 1},
          {kVibratoOn, 1},
          {kVibratoMode, 1},
          {kTremoloOn, 1},
          {kTremoloShape, 3}}},
    };
    return all;
}

const Setting* findSetting(const std::string& name) {
    for (const Setting& setting : settings()) {
        if (name == setting.name) return &setting;
    }
    // An unknown name gives null, which the caller has to check for.
    return nullptr;
}

// `right` takes its size from `left`, which works because `left` is declared first.
PinkSignal::PinkSignal(int64_t frames, double sampleRate, double gain)
    : left(static_cast<size_t>(frames)), right(left.size()) {
    for (int channel = 0; channel < 2; ++channel) {
        std::vector<float>& out = channel == 0 ? left : right;
        uint32_t noise = channel == 0 ? 12345u : 67890u;
        double b0 = 0.0, b1 = 0.0, b2 = 0.0;
        for (size_t i = 0; i < out.size(); ++i) {
            noise = noise * 1664525u + 1013904223u;
            const double white = static_cast<double>(static_cast<int32_t>(noise)) / 2147483648.0;
            // The coefficients are fixed per sample, so the bands' corner frequencies move with
            // the sample rate; only the swell is tied to seconds.
            b0 = 0.99765 * b0 + white * 0.0990460;
            b1 = 0.96300 * b1 + white * 0.2965164;
            b2 = 0.57000 * b2 + white * 1.0526913;
            const double pink = (b0 + b1 + b2 + white * 0.1848) * 0.06;
            // Runs between 0.4 and 1.0 over 5 s, starting at 0.7: at 48000 Hz the first crest is
            // at frame 60000.
            const double swell =
                0.7 + 0.3 * std::sin(2.0 * M_PI * 0.2 * static_cast<double>(i) / sampleRate);
            out[i] = static_cast<float>(pink * swell * gain);
        }
    }
}

// The pointer arrays refer to the vectors' storage, so the vectors must be declared before them
// and not be resized afterwards.
StereoBuffers::StereoBuffers(int32_t frames)
    : inLeft(static_cast<size_t>(frames)), inRight(static_cast<size_t>(frames)),
      outLeft(static_cast<size_t>(frames)), outRight(static_cast<size_t>(frames)),
      inputs{inLeft.data(), inRight.data()}, outputs{outLeft.data(), outRight.data()} {
    uint32_t noise = 12345;
    for (size_t i = 0; i < inLeft.size(); ++i) {
        noise = noise * 1664525u + 1013904223u;
        // The signed 32-bit range times 2e-10 peaks near 0.43.
        inLeft[i] = static_cast<float>(static_cast<int32_t>(noise)) * 2e-10f;
        inRight[i] = -inLeft[i];
    }
}

std::unique_ptr<kvo::Plugin> readyPlugin(const Setting& setting, double sampleRate, int32_t block,
                                         kvo::Plugin* (*create)()) {
    std::unique_ptr<kvo::Plugin> plugin(create());
    for (const auto& [index, value] : setting.plain) plugin->setPlain(index, value);
    // activate takes no arguments, so the rate and block size are stored first.
    plugin->sampleRate = sampleRate;
    plugin->blockSize = block;
    plugin->activate();
    // 0.25 s: past the 94 ms switch fade at every rate.
    StereoBuffers warmUp(block);
    // The added block makes up for the truncated division: 12000 frames at 48000 Hz in blocks of
    // 512 give 23 + 1 = 24 blocks, or 12288 frames. `block` must be above zero.
    const int32_t blocks = static_cast<int32_t>(sampleRate * 0.25) / block + 1;
    for (int32_t i = 0; i < blocks; ++i) plugin->processBlock(warmUp.inputs, warmUp.outputs, block);
    return plugin;
}

// Feed one call's result into the next to cover several channels; their order changes the hash,
// and an empty vector leaves it as it was.
uint64_t hashSamples(uint64_t hash, const std::vector<float>& samples) {
    for (float sample : samples) {
        uint32_t bits;
        // Hashing the bit pattern tells 0.0 from -0.0, which a float compare would not.
        std::memcpy(&bits, &sample, sizeof bits);
        // Shifting takes the low byte first whatever the machine's byte order.
        for (int shift = 0; shift < 32; shift += 8) {
            hash = (hash ^ ((bits >> shift) & 0xffu)) * 0x100000001b3ull;
        }
    }
    return hash;
}

} // namespace bench
