// Where the effect has a wide build (NEON on 32-bit ARM, AVX2 on x86-64), the library carries it
// twice and createPlugin picks by the processor. The two must be one effect: the same bits from
// the same input and the same changes.
#include "effect/tavimor.h"

#include <gtest/gtest.h>

#if defined(TAVIMOR_HAS_WIDE_BUILD)

#include <algorithm>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <typeinfo>
#include <vector>

namespace tavimor::testing {
namespace {

TEST(WideBuild, CreatePluginTakesItWhereTheProcessorRunsIt) {
    const std::unique_ptr<kvo::Plugin> plugin(kvo::createPlugin());
    const std::string type = typeid(*plugin).name();
    EXPECT_EQ(type.find("tavimor_wide") != std::string::npos, processorRunsTheWideBuild()) << type;
}

// Noise with a swell, stretches of silence (where the tails decay through the denormals, which
// both builds flush under the block's guard, and NEON always) and a burst of what a host must not
// send.
std::vector<float> input(int64_t frames, uint32_t seed) {
    std::vector<float> x(static_cast<size_t>(2 * frames));
    uint32_t n = seed;
    for (size_t i = 0; i < x.size(); ++i) {
        n ^= n << 13;
        n ^= n >> 17;
        n ^= n << 5;
        const int64_t frame = static_cast<int64_t>(i / 2);
        const float noise = static_cast<float>(static_cast<int32_t>(n)) / 2147483648.0f;
        const bool silent = (frame / 12000) % 3 == 2;
        x[i] = silent ? 0.0f : noise * (0.1f + 0.8f * static_cast<float>(frame % 9000) / 9000.0f);
    }
    const float bad[] = {__builtin_nanf(""), __builtin_inff(), -__builtin_inff(), 3.0e38f, 1e-40f};
    for (size_t k = 0; k < sizeof bad / sizeof bad[0] && 2000 + 2 * k < x.size(); ++k) {
        x[2000 + 2 * k] = bad[k];
    }
    return x;
}

struct Case {
    const char* name;
    double rate;
    std::vector<int32_t> blocks; // taken in turn
};

// Renders `frames` with `plugin`: every program in turn, a few controls moved between blocks
// (each block sees the same normalised values in both builds) and the host's reset now and then.
std::vector<float> render(kvo::Plugin& plugin, const Case& c, int64_t frames) {
    plugin.sampleRate = c.rate;
    plugin.blockSize = 1024;
    plugin.activate();
    const std::vector<float> in = input(frames, 0x9e3779b9u);
    std::vector<float> out(in.size());
    std::vector<float> inL(1024), inR(1024), outL(1024), outR(1024);
    float* inputs[2] = {inL.data(), inR.data()};
    float* outputs[2] = {outL.data(), outR.data()};
    uint32_t n = 0x2545f491u;
    int32_t program = 0;
    size_t turn = 0;
    for (int64_t start = 0; start < frames; ++turn) {
        const int32_t count = static_cast<int32_t>(
            std::min<int64_t>(c.blocks[turn % c.blocks.size()], frames - start));
        if (turn % 40 == 0) {
            plugin.applyProgram(program++ % plugin.programCount());
            // Everything on for one program's time in each round: the heaviest chain.
            if (program % 5 == 4) {
                for (Control on : {kPhaserOn, kFlangerOn, kChorusOn, kVibratoOn, kTremoloOn}) {
                    plugin.setPlain(on, 1.0f);
                }
            }
            plugin.raisePendingReset();
        } else if (turn % 7 == 0) {
            n = n * 1664525u + 1013904223u;
            const int32_t index = static_cast<int32_t>((n >> 8) % kParameterCount);
            plugin.setNormalized(index, static_cast<float>(n >> 16) / 65535.0f);
        }
        for (int32_t i = 0; i < count; ++i) {
            inL[i] = in[static_cast<size_t>(2 * (start + i))];
            inR[i] = in[static_cast<size_t>(2 * (start + i) + 1)];
        }
        plugin.processBlock(inputs, outputs, count);
        for (int32_t i = 0; i < count; ++i) {
            out[static_cast<size_t>(2 * (start + i))] = outL[i];
            out[static_cast<size_t>(2 * (start + i) + 1)] = outR[i];
        }
        start += count;
    }
    return out;
}

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class WideBuild : public ::testing::TestWithParam<Case> {};

TEST_P(WideBuild, RendersTheBitsOfTheFirstBuild) {
    if (!processorRunsTheWideBuild()) GTEST_SKIP() << "this processor cannot run the wide build";
    const Case& c = GetParam();
    const int64_t frames = static_cast<int64_t>(c.rate * 4.0);
    const std::unique_ptr<kvo::Plugin> first(newTavimor());
    const std::unique_ptr<kvo::Plugin> wide(tavimor_wide::newTavimor());
    const std::vector<float> a = render(*first, c, frames);
    const std::vector<float> b = render(*wide, c, frames);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0) {
            FAIL() << "frame " << i / 2 << (i % 2 ? " right" : " left") << ": first build " << a[i]
                   << ", wide build " << b[i];
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, WideBuild,
    ::testing::Values(Case{"Blocks512At48k", 48000.0, {512}}, Case{"OneFrameAt44k", 44100.0, {1}},
                      Case{"HostSplitAt96k", 96000.0, {752, 272}},
                      Case{"IrregularAt192k", 192000.0, {31, 1024, 3, 273, 64, 2}}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace
} // namespace tavimor::testing

#endif
