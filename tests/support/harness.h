// A small in-process host for the effect tests: creates Tavimor through the entry path and drives
// it through the effect record exactly as a host would.
#pragma once

#include "host/vst2/adapter.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tavimor::testing {

struct HostCall {
    int32_t opcode;
    int32_t index;
    float opt;
};

class Harness {
public:
    // `create` makes the instance; a test that looks inside the effect's own class passes the
    // build it names (createPlugin may take the wide one).
    explicit Harness(bool withHost = true, kvo::Plugin* (*create)() = &kvo::createPlugin);
    // An instance of a built library, made through its entry function.
    using Entry = vst::AEffect* (*)(vst::HostCallback);
    explicit Harness(Entry entry);
    ~Harness();
    Harness(const Harness&) = delete;
    Harness& operator=(const Harness&) = delete;

    intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                      float opt = 0.0f);
    std::string text(int32_t opcode, int32_t index);
    void setParameter(int32_t index, float value);
    float getParameter(int32_t index);
    // Runs the interleaved stereo signal through processReplacing in blocks of the given sizes,
    // cycling through them; answers the interleaved output.
    std::vector<float> process(const std::vector<float>& interleaved,
                               const std::vector<int32_t>& blockSizes = {512});
    // Only for an instance made in this program, not through a library's entry.
    kvo::Plugin& plugin() { return *kvo::vst2::pluginOf(effect); }

    vst::AEffect* effect = nullptr;
    std::vector<HostCall> calls; // all but the time requests
    long timeRequests = 0;
    double tempo = 120.0;
    double timeRate = 44100.0; // the sample rate the time info says
    bool offerTime = true;

private:
    static intptr_t hostCallback(vst::AEffect* effect, int32_t opcode, int32_t index,
                                 intptr_t value, void* ptr, float opt);
    vst::VstTimeInfo timeInfo{};
};

// The test phrase of the golden renders: plucks, a chord, a gap of silence, an impulse, noise.
std::vector<float> testSignal(double sampleRate, double seconds);

// The golden renders: the test phrase through one factory program at one sample rate, in
// irregular host blocks.
constexpr double kGoldenSeconds = 2.0;
constexpr double kGoldenRates[] = {44100.0, 48000.0};
std::vector<float> renderGolden(int32_t program, double sampleRate);
// The irregular host blocks of the golden renders, cycled through.
inline const std::vector<int32_t> kGoldenBlocks = {752, 272, 64, 1, 511, 1024};

// The recorded golden hashes, keyed "RATE PROGRAM", from a file of "RATE PROGRAM HEX" lines.
std::map<std::string, uint64_t> readGoldenHashes(const std::string& path);

// FNV-1a over the float bit patterns.
uint64_t hashSamples(const std::vector<float>& samples);

} // namespace tavimor::testing
