// The settings every figure is taken at, and a plug-in made ready to run one of them.
#pragma once

#include "effect/tavimor.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace bench {

struct Setting {
    const char* name;
    std::vector<std::pair<tavimor::Control, float>> plain; // over the defaults: chorus "I" on
};

const std::vector<Setting>& settings();
const Setting* findSetting(const std::string& name);

// Created, set and prepared at the rate and block size, then run past the switch fades so that
// modules switched off are idle.
// `create` makes the instance: createPlugin, or a build of the effect by name for code that looks
// inside its class.
std::unique_ptr<kvo::Plugin> readyPlugin(const Setting& setting, double sampleRate, int32_t block,
                                         kvo::Plugin* (*create)() = &kvo::createPlugin);

// Pink-ish noise (three one-pole bands over white) with a 0.2 Hz swell, peaks near -8 dBFS (-21
// dBFS RMS) at a gain of 1, the channels from two seeds: the signal the timings run on, on which
// every module has something to do, nothing clips, and a saturation meets its far range about as
// often as on music.
struct PinkSignal {
    PinkSignal(int64_t frames, double sampleRate, double gain = 1.0);
    int64_t frames() const { return static_cast<int64_t>(left.size()); }
    std::vector<float> left, right;
};

// Two channels of a steady full-band signal at about -8 dBFS, the same in every run: white, for
// the instruction counts and the output hashes.
struct StereoBuffers {
    explicit StereoBuffers(int32_t frames);
    std::vector<float> inLeft, inRight, outLeft, outRight;
    float* inputs[2];
    float* outputs[2];
};

// FNV-1a over the bytes of every sample, on from `hash`: the hash tavimor_frames and
// tavimor_formats print, so two builds that print the same render the same samples.
uint64_t hashSamples(uint64_t hash, const std::vector<float>& samples);

} // namespace bench
