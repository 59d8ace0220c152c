// Cost of the effect per stereo frame, through the host's own entry points.
#include "effect/tavimor.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

using tavimor::Control;

struct Setting {
    const char* name;
    std::vector<std::pair<Control, float>> plain;
};

// Plain values over the defaults, whose only module on is the chorus.
const Setting kSettings[] = {
    {"AllOff", {{tavimor::kChorusOn, 0}}},
    {"DefaultProgram", {}},
    {"PhaserOnly", {{tavimor::kChorusOn, 0}, {tavimor::kPhaserOn, 1}}},
    {"FlangerOnly", {{tavimor::kChorusOn, 0}, {tavimor::kFlangerOn, 1}}},
    {"ChorusOnly", {}},
    {"EnsembleOnly", {{tavimor::kEnsemble, 1}}},
    {"VibratoOnly", {{tavimor::kChorusOn, 0}, {tavimor::kVibratoOn, 1}}},
    {"TremoloOnly", {{tavimor::kChorusOn, 0}, {tavimor::kTremoloOn, 1}}},
    {"Heaviest",
     {{tavimor::kPhaserOn, 1},
      {tavimor::kPhaserStages, 2},
      {tavimor::kPhaserColor, 1},
      {tavimor::kFlangerOn, 1},
      {tavimor::kEnsemble, 1},
      {tavimor::kVibratoOn, 1},
      {tavimor::kVibratoMode, 1},
      {tavimor::kTremoloOn, 1},
      {tavimor::kTremoloShape, 3}}},
};

void perFrame(benchmark::State& state, const Setting& setting, double sampleRate) {
    const int32_t block = static_cast<int32_t>(state.range(0));
    std::unique_ptr<kvo::Plugin> plugin(kvo::createPlugin());
    for (const auto& [index, value] : setting.plain) plugin->setPlain(index, value);
    plugin->sampleRate = sampleRate;
    plugin->blockSize = block;
    plugin->resume();

    // Constant quiet noise in, separate buffers out, so nothing but the effect is timed.
    std::vector<float> inLeft(static_cast<size_t>(block)), inRight(static_cast<size_t>(block));
    std::vector<float> outLeft(static_cast<size_t>(block)), outRight(static_cast<size_t>(block));
    uint32_t noise = 12345;
    for (size_t i = 0; i < inLeft.size(); ++i) {
        noise = noise * 1664525u + 1013904223u;
        inLeft[i] = static_cast<float>(static_cast<int32_t>(noise)) * 2e-10f;
        inRight[i] = -inLeft[i];
    }
    float* inputs[2] = {inLeft.data(), inRight.data()};
    float* outputs[2] = {outLeft.data(), outRight.data()};
    // Past the switch fades, so idle modules are idle.
    for (int i = 0; i < 200; ++i) plugin->processBlock(inputs, outputs, block);
    for (auto _ : state) {
        plugin->processBlock(inputs, outputs, block);
        benchmark::DoNotOptimize(outLeft.data());
        benchmark::ClobberMemory();
    }
    const double frames = static_cast<double>(state.iterations()) * block;
    state.SetItemsProcessed(static_cast<int64_t>(frames));
    // Rate of frames per nanosecond, inverted: nanoseconds per frame.
    state.counters["ns/frame"] = benchmark::Counter(frames * 1e-9, benchmark::Counter::kIsRate |
                                                                       benchmark::Counter::kInvert);
}

int registerAll() {
    for (const Setting& setting : kSettings) {
        for (double rate : {44100.0, 48000.0}) {
            const std::string name =
                std::string(setting.name) + "/" + std::to_string(static_cast<int>(rate));
            benchmark::RegisterBenchmark(
                name.c_str(), [&setting, rate](benchmark::State& s) { perFrame(s, setting, rate); })
                ->Arg(64)
                ->Arg(512);
        }
    }
    return 0;
}

const int registered = registerAll();

} // namespace

BENCHMARK_MAIN();
