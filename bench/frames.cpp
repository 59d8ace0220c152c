// Runs one setting for a number of frames and nothing else: the program valgrind's callgrind and
// perf look at. Only the block loop is of interest there, so it is kept out of line. With --hash
// it prints a hash of the output instead, to hold two builds against each other.
#include "bench/machine.h"
#include "bench/settings.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

[[gnu::noinline]] void runBlocks(kvo::Plugin& plugin, bench::StereoBuffers& buffers, int32_t block,
                                 int64_t blocks) {
    for (int64_t i = 0; i < blocks; ++i)
        plugin.processBlock(buffers.inputs, buffers.outputs, block);
}

uint64_t hashBlocks(kvo::Plugin& plugin, bench::StereoBuffers& buffers, int32_t block,
                    int64_t blocks) {
    uint64_t hash = 0xcbf29ce484222325ull;
    for (int64_t i = 0; i < blocks; ++i) {
        plugin.processBlock(buffers.inputs, buffers.outputs, block);
        hash = bench::hashSamples(bench::hashSamples(hash, buffers.outLeft), buffers.outRight);
    }
    return hash;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: tavimor_frames SETTING [FRAMES] [RATE] [BLOCK] [--hash]\n"
                             "settings:");
        for (const bench::Setting& setting : bench::settings()) {
            std::fprintf(stderr, " %s", setting.name);
        }
        std::fprintf(stderr, "\n");
        return 2;
    }
    const bench::Setting* setting = bench::findSetting(argv[1]);
    if (setting == nullptr) {
        std::fprintf(stderr, "tavimor_frames: no setting '%s'\n", argv[1]);
        return 2;
    }
    const int64_t frames = argc > 2 ? std::atoll(argv[2]) : 48000;
    const double rate = argc > 3 ? std::atof(argv[3]) : 48000.0;
    const int32_t block = argc > 4 ? std::atoi(argv[4]) : 512;
    const bool hash = argc > 5 && std::string(argv[5]) == "--hash";
    if (frames < 1 || rate < 1000.0 || block < 1) {
        std::fprintf(
            stderr,
            "tavimor_frames: frames and block must be positive, the rate 1000 Hz or more\n");
        return 2;
    }
    auto plugin = bench::readyPlugin(*setting, rate, block);
    bench::StereoBuffers buffers(block);
    const int64_t blocks = (frames + block - 1) / block;
    if (hash) {
        std::printf("%016llx\n",
                    static_cast<unsigned long long>(hashBlocks(*plugin, buffers, block, blocks)));
        return 0;
    }
    runBlocks(*plugin, buffers, block, blocks);
    std::printf("%s: %lld frames at %.0f Hz in blocks of %d; %s\n", setting->name,
                static_cast<long long>(blocks * block), rate, block,
                bench::machineLine(*plugin).c_str());
    return 0;
}
