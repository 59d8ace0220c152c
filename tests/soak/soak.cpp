// Soak: one instance run for a long time at 44100, 48000, 96000 and 192000 Hz with random
// parameter automation every block, random program changes and chunk loads, random host block
// lengths, and an input that switches between silence, denormal-level noise, full-scale noise,
// square waves at 0 dBFS and +20 dB, and NaN and infinity bursts. It fails when an output sample
// is not finite or above 1.5488201, when the effect stays silent after a burst, when a block costs
// much more CPU after long silence than on loud input (denormals), or when heap use grows after
// the first round.
//
//   tavimor_soak [--rounds N] [--segment SECONDS] [--seed N] [--no-timing]
#include "fuzz/checks.h"
#include "soak/probe.h"

#include <malloc.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using tavimor::reliability::Fault;

constexpr double kRates[] = {44100.0, 48000.0, 96000.0, 192000.0};
constexpr int32_t kMaxBlock = 1024;

enum class Input { Silence, DenormalNoise, Noise, Square, LoudSquare, NaNBurst, InfBurst, Count };

const char* inputName(Input input) {
    static const char* const kNames[] = {"silence",       "denormal noise", "full-scale noise",
                                         "square 0 dBFS", "square +20 dB",  "NaN burst",
                                         "infinity burst"};
    return kNames[static_cast<int>(input)];
}

struct Options {
    int rounds = 3;
    double segmentSeconds = 0.25;
    uint32_t seed = 1;
    bool timing = true;
};

intptr_t host(vst::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
    static vst::VstTimeInfo time = [] {
        vst::VstTimeInfo t{};
        t.tempo = 97.0;
        t.sampleRate = 48000.0;
        t.timeSigNumerator = 3;
        t.timeSigDenominator = 4;
        t.flags = vst::kVstTempoValid | vst::kVstTimeSigValid; // transport stopped
        return t;
    }();
    if (opcode == vst::audioMasterVersion) return 2400;
    if (opcode == vst::audioMasterGetTime) return reinterpret_cast<intptr_t>(&time);
    return 0;
}

size_t heapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

double threadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

class Soak {
public:
    explicit Soak(const Options& options)
        : options(options), random(options.seed),
          effect(kvo::vst2::createEffect(&host, &kvo::createPlugin)), mirror(&kvo::createPlugin),
          inL(kMaxBlock), inR(kMaxBlock), outL(kMaxBlock), outR(kMaxBlock) {}
    ~Soak() {
        if (effect != nullptr) effect->dispatcher(effect, vst::effClose, 0, 0, nullptr, 0.0f);
    }

    int run() {
        if (effect == nullptr) return fail("instance not created");
        captureChunks();
        size_t heapAfterWarmUp = 0;
        for (int round = 0; round < options.rounds; ++round) {
            for (double rate : kRates) {
                setRate(rate);
                for (int input = 0; input < int(Input::Count); ++input) {
                    const auto kind = Input(input);
                    if (!segment(kind, options.segmentSeconds)) return 1;
                    if ((kind == Input::NaNBurst || kind == Input::InfBurst) && !stillSounds(kind))
                        return 1;
                }
                if (Fault fault = tavimor::reliability::checkValues(effect)) return fail(fault);
                if (Fault fault = mirror.check(effect)) return fail(fault);
                if (options.timing && round == 0 && !denormalsCostNothing()) return 1;
            }
            if (round == 0) heapAfterWarmUp = heapInUse();
        }
        const size_t heapAtEnd = heapInUse();
        std::printf("soak: %d rounds, %.1f s of audio, %ld blocks; heap %zu bytes after the first "
                    "round, %zu at the end\n",
                    options.rounds, audioSeconds, blocks, heapAfterWarmUp, heapAtEnd);
        if (options.rounds > 1 && heapAtEnd > heapAfterWarmUp + 64 * 1024)
            return fail("heap use grew after the first round");
        return 0;
    }

private:
    int fail(const char* what) {
        std::fprintf(stderr, "soak: %s (rate %.0f, seed %u)\n", what, rate, options.seed);
        return 1;
    }
    int fail(const Fault& fault) {
        tavimor::reliability::report(fault, "soak");
        return fail("invariant broken");
    }

    intptr_t dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
        return effect->dispatcher(effect, opcode, index, value, ptr, opt);
    }

    // Chunks of a few programs, for loading at random later.
    void captureChunks() {
        for (int32_t program : {2, 7, 9, 12, 13}) {
            dispatch(vst::effSetProgram, 0, program, nullptr, 0.0f);
            void* data = nullptr;
            const intptr_t size = dispatch(vst::effGetChunk, 0, 0, &data, 0.0f);
            const auto* bytes = static_cast<const uint8_t*>(data);
            chunks.emplace_back(bytes, bytes + size);
        }
        dispatch(vst::effSetProgram, 0, 0, nullptr, 0.0f);
    }

    void setRate(double newRate) {
        rate = newRate;
        dispatch(vst::effMainsChanged, 0, 0, nullptr, 0.0f);
        dispatch(vst::effSetSampleRate, 0, 0, nullptr, float(rate));
        dispatch(vst::effSetBlockSize, 0, 512, nullptr, 0.0f);
        dispatch(vst::effMainsChanged, 0, 1, nullptr, 0.0f);
        // A second resume, as some hosts send.
        dispatch(vst::effMainsChanged, 0, 1, nullptr, 0.0f);
    }

    float uniform(float lo, float hi) {
        return std::uniform_real_distribution<float>(lo, hi)(random);
    }
    int32_t below(int32_t n) { return std::uniform_int_distribution<int32_t>(0, n - 1)(random); }

    void automate() {
        const int32_t changes = 1 + below(4);
        for (int32_t i = 0; i < changes; ++i) {
            // Now and then a value outside 0..1, as some hosts send.
            const float value = below(20) == 0 ? uniform(-1.0f, 2.0f) : uniform(0.0f, 1.0f);
            effect->setParameter(effect, below(effect->numParams), value);
        }
        if (below(200) == 0)
            dispatch(vst::effSetProgram, 0, below(effect->numPrograms), nullptr, 0.0f);
        if (below(300) == 0) {
            std::vector<uint8_t>& chunk = chunks[size_t(below(int32_t(chunks.size())))];
            dispatch(vst::effSetChunk, 0, intptr_t(chunk.size()), chunk.data(), 0.0f);
        }
    }

    float sample(Input kind, int64_t frame, float noise) const {
        const int64_t period = int64_t(rate / 220.0);
        const float square = (frame / (period / 2)) % 2 == 0 ? 1.0f : -1.0f;
        switch (kind) {
        case Input::DenormalNoise:
            return noise * 1e-39f;
        case Input::Noise:
            return noise;
        case Input::Square:
            return square;
        case Input::LoudSquare:
            return 10.0f * square;
        case Input::NaNBurst:
            return frame % 97 < 40 ? std::numeric_limits<float>::quiet_NaN() : 0.5f * noise;
        case Input::InfBurst:
            return frame % 89 < 30
                       ? (frame % 2 ? 1.0f : -1.0f) * std::numeric_limits<float>::infinity()
                       : 0.5f * noise;
        default:
            return 0.0f;
        }
    }

    // One block of the given input; false after reporting a fault.
    bool block(Input kind, int32_t frames, double* cpuSeconds = nullptr) {
        for (int32_t i = 0; i < frames; ++i) {
            const float noise = uniform(-1.0f, 1.0f);
            inL[size_t(i)] = sample(kind, frame + i, noise);
            inR[size_t(i)] = sample(kind, frame + i, -noise);
        }
        return process(kind, frames, cpuSeconds);
    }

    // One block of what the input buffers hold.
    bool process(Input kind, int32_t frames, double* cpuSeconds = nullptr) {
        float* in[2] = {inL.data(), inR.data()};
        float* out[2] = {outL.data(), outR.data()};
        const double start = cpuSeconds ? threadSeconds() : 0.0;
        effect->processReplacing(effect, in, out, frames);
        if (cpuSeconds) *cpuSeconds = threadSeconds() - start;
        frame += frames;
        ++blocks;
        audioSeconds += frames / rate;
        for (const float* channel : {outL.data(), outR.data()}) {
            if (Fault fault = tavimor::reliability::checkOutput(channel, frames, 0)) {
                tavimor::reliability::report(fault, inputName(kind));
                fail("output out of bounds");
                return false;
            }
        }
        return true;
    }

    int32_t hostBlockLength() {
        static const int32_t kLengths[] = {752, 272, 512, 1024, 64, 1, 333};
        return kLengths[below(int32_t(sizeof kLengths / sizeof kLengths[0]))];
    }

    bool segment(Input kind, double seconds) {
        for (double done = 0.0; done < seconds;) {
            automate();
            const int32_t frames = hostBlockLength();
            if (!block(kind, frames)) return false;
            done += frames / rate;
        }
        return true;
    }

    void switchModulesOn() {
        for (int32_t index : tavimor::reliability::kModuleSwitches)
            effect->setParameter(effect, index, 1.0f);
    }

    // After a burst every module, on together, must still pass noise: a NaN stuck in any of
    // them would turn the whole chain into silence.
    bool stillSounds(Input burst) {
        tavimor::reliability::setSoundingControls(effect);
        double energy = 0.0;
        int64_t counted = 0;
        const int32_t blocksToRun = int32_t(0.3 * rate / 512);
        for (int32_t b = 0; b < blocksToRun; ++b) {
            tavimor::reliability::soundingNoise(random, inL.data(), inR.data(), 512);
            if (!process(Input::Noise, 512)) return false;
            // Skip the fade-in of modules that were idle.
            if (b < blocksToRun / 2) continue;
            for (int32_t i = 0; i < 512; ++i)
                energy += double(outL[size_t(i)]) * outL[size_t(i)] +
                          double(outR[size_t(i)]) * outR[size_t(i)];
            counted += 1024;
        }
        const double rms = std::sqrt(energy / double(counted ? counted : 1));
        if (rms < tavimor::reliability::kSilentRms) {
            std::fprintf(stderr, "soak: silent after the %s (rms %.3g)\n", inputName(burst), rms);
            fail("effect stays silent after a burst");
            return false;
        }
        return true;
    }

    // Median CPU time of a 512-frame block over the given input, all modules on, no automation.
    double medianBlockCost(Input kind, int32_t count) {
        std::vector<double> costs;
        for (int32_t b = 0; b < count; ++b) {
            double cost = 0.0;
            if (!block(kind, 512, &cost)) return -1.0;
            costs.push_back(cost);
        }
        std::nth_element(costs.begin(), costs.begin() + costs.size() / 2, costs.end());
        return costs[costs.size() / 2];
    }

    // Feedback paths decay into the denormal range during long silence; flush-to-zero and the
    // modules' flushing must keep that from costing more than loud input does.
    bool denormalsCostNothing() {
        dispatch(vst::effSetProgram, 0, 12, nullptr, 0.0f);
        switchModulesOn();
        effect->setParameter(effect, 25, 1.0f); // flanger feedback at its most
        for (int attempt = 0; attempt < 3; ++attempt) {
            const double loud = medianBlockCost(Input::Noise, 200);
            const int32_t silentBlocks = int32_t(10.0 * rate / 512); // ten seconds
            for (int32_t b = 0; b < silentBlocks; ++b) {
                if (!block(Input::Silence, 512)) return false;
            }
            const double quiet = medianBlockCost(Input::Silence, 200);
            const double tiny = medianBlockCost(Input::DenormalNoise, 200);
            if (loud < 0.0 || quiet < 0.0 || tiny < 0.0) return false;
            const double worst = std::max(quiet, tiny);
            std::printf("soak: %.0f Hz, block cost %.1f us on noise, %.1f us after long silence, "
                        "%.1f us on denormal noise\n",
                        rate, loud * 1e6, quiet * 1e6, tiny * 1e6);
            // Generous against a busy machine; denormal arithmetic costs ten times and more.
            if (worst <= 3.0 * loud + 20e-6) return true;
        }
        fail("blocks cost much more CPU after long silence than on noise");
        return false;
    }

    Options options;
    std::mt19937 random;
    vst::AEffect* effect;
    tavimor::reliability::ChunkMirror mirror;
    std::vector<std::vector<uint8_t>> chunks;
    std::vector<float> inL, inR, outL, outR;
    double rate = 44100.0;
    int64_t frame = 0;
    long blocks = 0;
    double audioSeconds = 0.0;
};

} // namespace

int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--rounds" && i + 1 < argc) {
            options.rounds = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--segment" && i + 1 < argc) {
            options.segmentSeconds = std::atof(argv[++i]);
        } else if (arg == "--seed" && i + 1 < argc) {
            options.seed = uint32_t(std::strtoul(argv[++i], nullptr, 10));
        } else if (arg == "--no-timing") {
            options.timing = false;
        } else {
            std::fprintf(stderr,
                         "usage: %s [--rounds N] [--segment SECONDS] [--seed N] [--no-timing]\n",
                         argv[0]);
            return 2;
        }
    }
    Soak soak(options);
    return soak.run();
}
