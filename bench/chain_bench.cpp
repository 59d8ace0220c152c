// Cost of the effect per stereo frame, through the host's own entry points, on bench/peers' pink
// noise, beside the floor the math kit's calls of the heaviest setting set; a summary of the
// ratios closes the run.
#include "bench/floor.h"
#include "bench/machine.h"
#include "bench/settings.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <new>
#include <string>

// Live heap bytes, for the figure per instance. The size is kept in front of each block.
namespace {
size_t liveBytes = 0;
// One maximum alignment wide, so that the address handed out is aligned as well as the one malloc
// returned.
constexpr size_t kHeader = alignof(std::max_align_t);
} // namespace

// Replaces the program's global operator new, so the count covers plain new expressions and the
// standard containers. Memory taken straight from malloc is not counted.
void* operator new(size_t size) {
    auto* block = static_cast<unsigned char*>(std::malloc(size + kHeader));
    if (block == nullptr) throw std::bad_alloc();
    *reinterpret_cast<size_t*>(block) = size;
    // Counts the size asked for, without the header, so the bookkeeping does not show in the heap
    // figure.
    liveBytes += size;
    return block + kHeader;
}
// Steps back over the header to reach both the stored size and the address malloc gave, which is
// the one free needs. The size has to be read before the block is freed.
void operator delete(void* pointer) noexcept {
    if (pointer == nullptr) return;
    auto* block = static_cast<unsigned char*>(pointer) - kHeader;
    liveBytes -= *reinterpret_cast<size_t*>(block);
    std::free(block);
}
// The size passed in is ignored in favour of the header's, so both forms of delete take off
// exactly what new added.
void operator delete(void* pointer, size_t) noexcept {
    operator delete(pointer);
}

namespace {

constexpr double kRates[] = {44100.0, 48000.0};
constexpr int32_t kBlocks[] = {32, 64, 512, 4096};

// Turns a frame count into time per frame. For example, 1000000 iterations of 512 frames are
// 5.12e8 frames, or 0.512 after the scaling; over 5.12 s the rate is 0.1, and inverted that is 10
// ns per frame.
void setNsPerFrame(benchmark::State& state, double framesPerIteration) {
    const double frames = static_cast<double>(state.iterations()) * framesPerIteration;
    state.SetItemsProcessed(static_cast<int64_t>(frames));
    // Rate of frames per nanosecond, inverted: nanoseconds per frame.
    state.counters["ns/frame"] = benchmark::Counter(frames * 1e-9, benchmark::Counter::kIsRate |
                                                                       benchmark::Counter::kInvert);
}

// bench/peers' 4 s of pink noise at the rate, made once.
const bench::PinkSignal& pinkSignal(double sampleRate) {
    // References into a std::map stay valid while other rates are added, so callers may hold on to
    // the result for the rest of the run.
    static std::map<double, bench::PinkSignal> made;
    auto found = made.find(sampleRate);
    if (found == made.end()) {
        found = made.emplace(sampleRate,
                             bench::PinkSignal(static_cast<int64_t>(4 * sampleRate), sampleRate))
                    .first;
    }
    return found->second;
}

// The signal's blocks one after another, from the start again where a whole block no longer
// fits; outputs of their own, so nothing but the effect is timed.
class PinkBlocks {
public:
    PinkBlocks(double sampleRate, int32_t block)
        : signal(pinkSignal(sampleRate)), block(block), out(block) {}
    void process(kvo::Plugin& plugin) {
        // A signal of 192000 frames holds 46 whole blocks of 4096; the next would end at 192512,
        // so reading starts over and the last 3584 frames are left out. The block must not be
        // longer than the signal.
        if (at + block > signal.frames()) at = 0;
        // The array needs pointers to non-const, hence the casts. The signal is shared by every
        // PinkBlocks at this rate, so its samples have to stay as they were made.
        float* inputs[2] = {const_cast<float*>(signal.left.data()) + at,
                            const_cast<float*>(signal.right.data()) + at};
        plugin.processBlock(inputs, out.outputs, block);
        at += block;
    }
    const bench::PinkSignal& signal;
    const int32_t block;
    bench::StereoBuffers out;

private:
    int64_t at = 0;
};

// Times one setting at one rate, with the block size as the benchmark's argument. The plug-in, the
// signal and the buffers are made before the loop, so their cost stays out of the figure.
void chain(benchmark::State& state, const bench::Setting& setting, double sampleRate) {
    const int32_t block = static_cast<int32_t>(state.range(0));
    auto plugin = bench::readyPlugin(setting, sampleRate, block);
    PinkBlocks blocks(sampleRate, block);
    for (auto _ : state) {
        blocks.process(*plugin);
        // Together with the clobber below, this makes the output count as read, so the compiler
        // cannot drop the work that writes it.
        benchmark::DoNotOptimize(blocks.out.outLeft.data());
        benchmark::ClobberMemory();
    }
    setNsPerFrame(state, block);
}

// The calls alone, independent of one another, with the arguments the heaviest setting used.
const bench::FloorArguments& floorArguments(double sampleRate) {
    static std::map<double, bench::FloorArguments> captured;
    auto found = captured.find(sampleRate);
    if (found == captured.end()) {
        // 8192 frames are 16 whole blocks of 512, so printAlternatingRatio runs the effect over as
        // many frames as the floor stands for.
        found = captured.emplace(sampleRate, bench::captureHeaviest(sampleRate, 8192)).first;
    }
    return found->second;
}

// Adding the results up gives each call a use, so none can be removed. Soft clips are only counted
// in the capture, so their extra tanh calls are not part of this time.
float callFloor(const bench::FloorArguments& arguments) {
    float sum = 0.0f;
    for (float x : arguments.tanh) sum += tavimor::math::tanh(x);
    for (float x : arguments.tan) sum += tavimor::math::tan(x);
    for (float x : arguments.pow) sum += tavimor::math::power(tavimor::Phaser::kSweepBase, x);
    return sum;
}

void floorCalls(benchmark::State& state, double sampleRate) {
    const bench::FloorArguments& arguments = floorArguments(sampleRate);
    for (auto _ : state) benchmark::DoNotOptimize(callFloor(arguments));
    // One iteration goes through the whole capture, so it stands for all its frames and not for a
    // block.
    setNsPerFrame(state, static_cast<double>(arguments.frames));
    // The capture stores eight tanh arguments per frame, so 65536 over 8192 frames gives 8 here;
    // tan and pow come to 2 each. Clips vary with the signal, from 0 to 2 per frame.
    state.counters["tanh/frame"] = static_cast<double>(arguments.tanh.size()) / arguments.frames;
    state.counters["tan/frame"] = static_cast<double>(arguments.tan.size()) / arguments.frames;
    state.counters["pow/frame"] = static_cast<double>(arguments.pow.size()) / arguments.frames;
    state.counters["clips/frame"] = static_cast<double>(arguments.softClips) / arguments.frames;
}

// One module, off and idle, over a block: what its switch step costs per frame. The vibrato
// stands for the modules with delay lines.
template <class M> void idleSwitch(benchmark::State& state) {
    const int32_t block = static_cast<int32_t>(state.range(0));
    M module;
    module.prepare(48000.0f);
    bench::StereoBuffers buffers(block);
    for (auto _ : state) {
        module.processBlock(buffers.inLeft.data(), buffers.inRight.data(), block);
        benchmark::DoNotOptimize(buffers.inLeft.data());
        benchmark::ClobberMemory();
    }
    setNsPerFrame(state, block);
}

// A block of the heaviest setting whose start takes a reset while it sounds: the state copied
// aside and cleared, and both chains through the block's frames of the fade.
void resetFade(benchmark::State& state, double sampleRate) {
    const int32_t block = static_cast<int32_t>(state.range(0));
    auto plugin = bench::readyPlugin(*bench::findSetting("Heaviest"), sampleRate, block);
    PinkBlocks blocks(sampleRate, block);
    for (auto _ : state) {
        // Raised inside the timed loop ahead of each block, so every block measured has a reset
        // asked for just before it.
        plugin->raisePendingReset();
        blocks.process(*plugin);
        benchmark::DoNotOptimize(blocks.out.outLeft.data());
        benchmark::ClobberMemory();
    }
    setNsPerFrame(state, block);
}

// The names made here are the keys printSummary looks up, such as Heaviest/48000/512, where the
// library appends the block argument itself. A name or block size changed here must be changed
// there too.
void registerAll() {
    for (double rate : kRates) {
        // The cast to int gives 44100; the double itself would be written as 44100.000000.
        const std::string suffix = "/" + std::to_string(static_cast<int>(rate));
        benchmark::RegisterBenchmark(("Floor" + suffix).c_str(),
                                     [rate](benchmark::State& s) { floorCalls(s, rate); });
    }
    for (const bench::Setting& setting : bench::settings()) {
        for (double rate : kRates) {
            const std::string name =
                std::string(setting.name) + "/" + std::to_string(static_cast<int>(rate));
            // The lambda runs after this function has returned. It therefore copies the rate but
            // refers to the setting, whose table must live until the benchmarks are done.
            auto* registered = benchmark::RegisterBenchmark(
                name.c_str(), [&setting, rate](benchmark::State& s) { chain(s, setting, rate); });
            for (int32_t block : kBlocks) registered->Arg(block);
        }
    }
    benchmark::RegisterBenchmark("IdleSwitch", idleSwitch<tavimor::Phaser>)->Arg(512);
    benchmark::RegisterBenchmark("IdleSwitchDelay", idleSwitch<tavimor::Vibrato>)->Arg(512);
    for (double rate : kRates) {
        const std::string name = "ResetFade/" + std::to_string(static_cast<int>(rate));
        benchmark::RegisterBenchmark(name.c_str(),
                                     [rate](benchmark::State& s) { resetFade(s, rate); })
            ->Arg(64)
            ->Arg(512);
    }
}

// Keeps every ns/frame figure by name for the summary.
class Collector : public benchmark::ConsoleReporter {
public:
    Collector() : ConsoleReporter(OO_Tabular) {}

    std::map<std::string, double> nsPerFrame;

    // The library calls this with finished counters, so the rate and inversion are already
    // applied. If a name is reported again, as with repetitions, the last figure stands. The base
    // class then prints the runs as usual.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            const auto counter = run.counters.find("ns/frame");
            if (counter != run.counters.end()) nsPerFrame[run.benchmark_name()] = counter->second;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

// A benchmark that did not run, for instance because of a filter on the command line, gives NaN.
// That carries through the ratios and shows in the summary instead of a made-up number.
double figure(const Collector& collector, const std::string& name) {
    const auto found = collector.nsPerFrame.find(name);
    return found == collector.nsPerFrame.end() ? std::nan("") : found->second;
}

void printHeap() {
    for (double rate : {48000.0, 192000.0}) {
        // Taken anew for each rate, and the inner scope frees the plug-in before the next, so each
        // figure is one instance's own growth.
        const size_t before = liveBytes;
        {
            std::unique_ptr<kvo::Plugin> plugin(kvo::createPlugin());
            plugin->sampleRate = rate;
            plugin->activate();
            std::printf("heap per instance after prepare at %.0f Hz: %zu bytes (%.1f KiB)\n", rate,
                        liveBytes - before, static_cast<double>(liveBytes - before) / 1024.0);
        }
    }
}

// The heaviest setting and its floor in alternating rounds of the same frames, so that the
// machine's drift falls on both alike; the median of the rounds' ratios.
void printAlternatingRatio(double sampleRate) {
    using Clock = std::chrono::steady_clock;
    const bench::FloorArguments& arguments = floorArguments(sampleRate);
    constexpr int32_t kBlock = 512;
    const int64_t blocks = arguments.frames / kBlock;
    auto plugin = bench::readyPlugin(*bench::findSetting("Heaviest"), sampleRate, kBlock);
    PinkBlocks pink(sampleRate, kBlock);
    std::vector<double> ratios, floors, heaviest;
    // An odd count, so the median below is a real middle value, the one at index 15 of 31 after
    // sorting.
    for (int round = 0; round < 31; ++round) {
        const auto start = Clock::now();
        benchmark::DoNotOptimize(callFloor(arguments));
        const auto middle = Clock::now();
        for (int64_t i = 0; i < blocks; ++i) {
            pink.process(*plugin);
            benchmark::ClobberMemory();
        }
        const auto end = Clock::now();
        const double floorNs = std::chrono::duration<double, std::nano>(middle - start).count() /
                               static_cast<double>(arguments.frames);
        // Each side is divided by the frames it covered itself, so the figures stay per frame even
        // if the capture were no multiple of the block.
        const double heaviestNs = std::chrono::duration<double, std::nano>(end - middle).count() /
                                  static_cast<double>(blocks * kBlock);
        floors.push_back(floorNs);
        heaviest.push_back(heaviestNs);
        ratios.push_back(heaviestNs / floorNs);
    }
    // Takes its values by copy, so sorting leaves the caller's lists in the order of the rounds.
    // The list must not be empty.
    const auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    std::printf("  alternating rounds, block 512: heaviest %.1f, floor %.1f, ratio %.2f "
                "(rounds %.2f to %.2f)\n",
                median(heaviest), median(floors), median(ratios),
                *std::min_element(ratios.begin(), ratios.end()),
                *std::max_element(ratios.begin(), ratios.end()));
}

// Reads the collected figures by name, but the alternating rounds are timed here and now, so this
// has to follow the benchmark run and takes time of its own.
void printSummary(const Collector& collector) {
    std::printf("\nsummary, ns per stereo frame (block 512 unless named)\n");
    for (double rate : kRates) {
        const std::string hz = std::to_string(static_cast<int>(rate));
        const double floor = figure(collector, "Floor/" + hz);
        std::printf("%s Hz: floor of the heaviest setting's calls %.1f\n", hz.c_str(), floor);
        for (int32_t block : kBlocks) {
            const double heaviest =
                figure(collector, "Heaviest/" + hz + "/" + std::to_string(block));
            std::printf("  heaviest, block %4d: %.1f, %.2f x floor\n", block, heaviest,
                        heaviest / floor);
        }
        printAlternatingRatio(rate);
        std::printf("  default program %.1f, all off %.2f, sox-like setting %.1f\n",
                    figure(collector, "DefaultProgram/" + hz + "/512"),
                    figure(collector, "AllOff/" + hz + "/512"),
                    figure(collector, "SoxLike/" + hz + "/512"));
        // Both sizes must be among ResetFade's arguments and in kBlocks, or one side of the
        // comparison prints as NaN.
        for (int32_t block : {64, 512}) {
            const std::string size = std::to_string(block);
            std::printf(
                "  heaviest, block %d that takes a reset while sounding: %.1f, steady %.1f\n",
                block, figure(collector, "ResetFade/" + hz + "/" + size),
                figure(collector, "Heaviest/" + hz + "/" + size));
        }
    }
    std::printf("idle module's switch step: %.3f ns per frame, with delay lines %.3f\n",
                figure(collector, "IdleSwitch/512"), figure(collector, "IdleSwitchDelay/512"));
}

} // namespace

int main(int argc, char** argv) {
    // Takes the library's own flags out of argv, so whatever is left over afterwards is unknown
    // and ends the program.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    {
        // This instance only serves the machine line and is gone before the heap is measured.
        std::unique_ptr<kvo::Plugin> plugin(kvo::createPlugin());
        std::printf("measured on: %s\n", bench::machineLine(*plugin).c_str());
    }
    printHeap();
    registerAll();
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    printSummary(collector);
    benchmark::Shutdown();
    return 0;
}
