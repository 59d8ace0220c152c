// The soft bypass as a listener and a host meet it: a fade with no click to the input itself, the
// effect asleep meanwhile, and back from a clean state; timed inside a block as between two.
#include "core/rig.h"
#include "support/bits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace tavimor::testing {
namespace {

using floatbits::bitsOfFloat;
using floatbits::floatOfBits;

constexpr int32_t kFade = 480; // 10 ms at 48 kHz
constexpr int32_t kWarmUp = 1500;

// Renders [from, to) in host blocks of `block` frames, in place when asked.
void renderBlocks(Rig& rig, Stereo& in, Stereo& out, int32_t from, int32_t to, int32_t block,
                  bool inPlace) {
    for (int32_t start = from; start < to; start += block) {
        const int32_t n = std::min(block, to - start);
        if (inPlace) {
            std::copy(in.left.begin() + start, in.left.begin() + start + n,
                      out.left.begin() + start);
            std::copy(in.right.begin() + start, in.right.begin() + start + n,
                      out.right.begin() + start);
            rig.render(out, out, start, n, {});
        } else {
            rig.render(in, out, start, n, {});
        }
    }
}

double largestStep(const Stereo& s, int32_t from, int32_t to) {
    double step = 0.0;
    for (int32_t i = std::max(from, 1); i < to; ++i) {
        const auto at = static_cast<size_t>(i);
        step = std::max(step, static_cast<double>(std::fabs(s.left[at] - s.left[at - 1])));
        step = std::max(step, static_cast<double>(std::fabs(s.right[at] - s.right[at - 1])));
    }
    return step;
}

bool sameFrames(const Stereo& a, const Stereo& b, int32_t from, int32_t to) {
    for (int32_t i = from; i < to; ++i) {
        const auto at = static_cast<size_t>(i);
        if (std::memcmp(&a.left[at], &b.left[at], sizeof(float)) != 0 ||
            std::memcmp(&a.right[at], &b.right[at], sizeof(float)) != 0) {
            return false;
        }
    }
    return true;
}

// Engaged after the warm-up, released kFade * 3 later, in blocks shorter than the fade.
TEST(Bypass, FadesToTheInputItselfAndBackToAFreshlyResetEffect) {
    constexpr int32_t kEngage = kWarmUp;
    constexpr int32_t kRelease = kEngage + 3 * kFade;
    // The effect's own warm-up after a release: it hears the input while the output stays dry.
    constexpr int32_t kBack = kRelease + 960; // 20 ms at 48 kHz
    constexpr int32_t kEnd = kBack + 2 * kFade;
    Stereo in = Stereo::tone(kEnd);

    // The wet sound throughout; and the effect run as far as the fade runs it, then reset and
    // run again from the release: asleep, it advances nothing.
    Rig wet;
    Stereo wetOut(kEnd);
    renderBlocks(wet, in, wetOut, 0, kEnd, 128, false);
    Rig fresh;
    Stereo freshOut(kEnd);
    renderBlocks(fresh, in, freshOut, 0, kEngage, 128, false);
    renderBlocks(fresh, in, freshOut, kEngage, kEngage + kFade, 128, false);
    fresh.plugin->reset();
    renderBlocks(fresh, in, freshOut, kRelease, kEnd, 128, false);
    const double ownStep = std::max(largestStep(in, kEngage, kEnd), largestStep(wetOut, 0, kEnd));

    std::vector<Stereo> renders;
    for (const bool inPlace : {false, true}) {
        SCOPED_TRACE(inPlace ? "in place" : "out of place");
        Rig rig;
        Stereo out(kEnd);
        Stereo source = in;
        renderBlocks(rig, source, out, 0, kEngage, 128, inPlace);
        rig.plugin->setBypass(true);
        renderBlocks(rig, source, out, kEngage, kRelease, 128, inPlace);
        rig.plugin->setBypass(false);
        renderBlocks(rig, source, out, kRelease, kEnd, 128, inPlace);

        EXPECT_TRUE(sameFrames(out, wetOut, 0, kEngage));
        EXPECT_FALSE(sameFrames(out, in, kEngage + kFade - 8, kEngage + kFade));
        EXPECT_TRUE(sameFrames(out, in, kEngage + kFade, kBack));
        EXPECT_FALSE(sameFrames(out, freshOut, kBack + kFade - 8, kBack + kFade));
        EXPECT_TRUE(sameFrames(out, freshOut, kBack + kFade, kEnd));
        // A click is a jump of the whole difference between the wet and dry sound, many times
        // either's own step; a linear fade adds no more than that difference over its length.
        EXPECT_LE(largestStep(out, kEngage, kEnd), 1.25 * ownStep);
        renders.push_back(out);
    }
    EXPECT_TRUE(renders[0].sameBits(renders[1]));
}

// Engaged and released by timed changes inside one block, as between blocks cut there.
TEST(Bypass, TimedInsideABlockSoundsLikeBetweenTwo) {
    constexpr int32_t kBlock = 1800;
    struct Case {
        const char* what;
        int32_t engage;
        int32_t release;
    };
    const Case cases[] = {
        {"released once quiet", 300, 1100},
        {"released while fading out", 300, 500},
        {"engaged at the first frame, released at the last", 0, kBlock - 1},
    };
    const Stereo in = Stereo::tone(kWarmUp + kBlock);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig timed;
        Stereo timedOut(kWarmUp + kBlock);
        timed.render(in, timedOut, 0, kWarmUp, {});
        timed.render(in, timedOut, kWarmUp, kBlock,
                     {{c.release, kvo::kBypassIndex, 0.0f}, {c.engage, kvo::kBypassIndex, 1.0f}});
        EXPECT_FALSE(timed.plugin->isBypassed());

        Rig cut;
        Stereo cutOut(kWarmUp + kBlock);
        cut.render(in, cutOut, 0, kWarmUp, {});
        cut.render(in, cutOut, kWarmUp, c.engage, {});
        cut.plugin->setBypass(true);
        cut.render(in, cutOut, kWarmUp + c.engage, c.release - c.engage, {});
        cut.plugin->setBypass(false);
        cut.render(in, cutOut, kWarmUp + c.release, kBlock - c.release, {});
        EXPECT_TRUE(timedOut.sameBits(cutOut));
    }
}

TEST(Bypass, TheEffectSleepsWhileBypassedAndIsResetBeforeItReturns) {
    Probe probe;
    probe.setSampleRate(48000.0);
    probe.activate();
    ASSERT_EQ(probe.resets, 1);
    Stereo in = Stereo::tone(2000);
    Stereo out(2000);
    // Playing first: engaged before any frame, the bypass would not fade.
    std::vector<float> warm(64, 0.0f);
    float* channels[2] = {warm.data(), warm.data() + 32};
    probe.processBlock(channels, channels, 32);
    probe.pieces.clear();
    probe.setBypass(true);
    probe.processBlock(in.channels(), out.channels(), 1000);
    // Called through the fade only, in pieces that end with it.
    int32_t processed = 0;
    for (const auto& piece : probe.pieces) processed += piece->frames;
    EXPECT_EQ(processed, kFade);
    EXPECT_EQ(probe.resets, 1);

    probe.setBypass(false);
    probe.processBlock(in.channels(1000), out.channels(1000), 1000);
    processed = 0;
    for (const auto& piece : probe.pieces) processed += piece->frames;
    EXPECT_EQ(processed, kFade + 1000);
    EXPECT_EQ(probe.resets, 2);
    // The fade runs from the input towards the effect's half.
    EXPECT_EQ(out.left[1000 + kFade], 0.5f * in.left[1000 + kFade]);
    const float w = 1.0f / static_cast<float>(kFade);
    EXPECT_EQ(out.left[1000], 0.5f * in.left[1000] * w + in.left[1000] * (1.0f - w));
    // Not a parameter: nothing of it is stored.
    EXPECT_EQ(probe.parameterCount(), 1);
}

// With a warm-up the reset effect runs from the release on, but the listener hears the input
// itself until the warm-up ends, and only then the fade.
TEST(Bypass, AWarmUpKeepsTheOutputDryWhileTheResetEffectFillsUp) {
    constexpr int32_t kWarm = 240; // 5 ms at 48 kHz
    Probe probe;
    probe.bypassWarmUpSeconds = 0.005;
    probe.setSampleRate(48000.0);
    probe.activate();
    Stereo in = Stereo::tone(3000);
    Stereo out(3000);
    probe.setBypass(true);
    probe.processBlock(in.channels(), out.channels(), 1000);
    probe.pieces.clear();
    probe.setBypass(false);
    probe.processBlock(in.channels(1000), out.channels(1000), 2000);
    int32_t processed = 0;
    for (const auto& piece : probe.pieces) processed += piece->frames;
    EXPECT_EQ(processed, 2000);
    EXPECT_EQ(probe.resets, 2);
    EXPECT_TRUE(sameFrames(out, in, 1000, 1000 + kWarm));
    const float w = 1.0f / static_cast<float>(kFade);
    EXPECT_EQ(out.left[1000 + kWarm],
              0.5f * in.left[1000 + kWarm] * w + in.left[1000 + kWarm] * (1.0f - w));
    EXPECT_EQ(out.left[1000 + kWarm + kFade], 0.5f * in.left[1000 + kWarm + kFade]);
}

// Hosts and validators refuse a subnormal on output; the bypass is the one path that copies the
// input out, and it keeps every other sample as it came.
TEST(Bypass, PassesNormalSamplesBitForBitAndSubnormalsAsSignedZeros) {
    const float kSamples[] = {
        std::numeric_limits<float>::denorm_min(),
        -std::numeric_limits<float>::denorm_min(),
        floatOfBits(0x007fffffu), // the largest subnormal
        floatOfBits(0x807fffffu),
        floatOfBits(0x00012345u),
        0.0f,
        -0.0f,
        std::numeric_limits<float>::min(), // the smallest normal
        -std::numeric_limits<float>::min(),
        1e-30f,
        0.25f,
        -0.7f,
        3.5f,
    };
    constexpr auto kCount = static_cast<int32_t>(std::size(kSamples));
    const auto dry = [](float x) {
        const auto bits = bitsOfFloat(x);
        return (bits & 0x7f800000u) == 0 ? floatOfBits(bits & 0x80000000u) : x;
    };
    const auto subnormal = [](float x) {
        const auto bits = bitsOfFloat(x);
        return (bits & 0x7f800000u) == 0 && (bits & 0x007fffffu) != 0;
    };
    constexpr int32_t kBypassed = 1000;
    constexpr int32_t kFrames = 4000;
    Stereo in(kFrames);
    for (int32_t i = 0; i < kFrames; ++i) {
        in.left[static_cast<size_t>(i)] = kSamples[i % kCount];
        in.right[static_cast<size_t>(i)] = kSamples[(i + 5) % kCount];
    }

    struct Case {
        const char* what;
        std::function<std::unique_ptr<kvo::Plugin>()> make;
        int32_t warmUp;
    };
    const Case cases[] = {
        {"the core",
         [] {
             auto probe = std::make_unique<Probe>();
             probe->bypassWarmUpSeconds = 0.005;
             probe->setSampleRate(48000.0);
             return std::unique_ptr<kvo::Plugin>(std::move(probe));
         },
         240},
        {"the effect",
         [] {
             return std::move(Rig({"phon", "chon"}, false).plugin);
         },
         960},
    };
    for (const Case& c : cases) {
        for (const bool inPlace : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (inPlace ? ", in place" : ", out of place"));
            const std::unique_ptr<kvo::Plugin> plugin = c.make();
            plugin->setBypass(true);
            plugin->activate();
            Stereo out(kFrames);
            const auto play = [&](int32_t from, int32_t to) {
                for (int32_t start = from; start < to; start += 128) {
                    const int32_t n = std::min(128, to - start);
                    Stereo& source = const_cast<Stereo&>(in);
                    if (inPlace) {
                        std::copy_n(in.left.begin() + start, n, out.left.begin() + start);
                        std::copy_n(in.right.begin() + start, n, out.right.begin() + start);
                        plugin->processBlock(out.channels(start), out.channels(start), n);
                    } else {
                        plugin->processBlock(source.channels(start), out.channels(start), n);
                    }
                }
            };
            // Engaged from the start, then released (a dry warm-up, a fade in), then engaged
            // again (a fade out, then dry).
            const int32_t fadeIn = kBypassed + c.warmUp;
            const int32_t engaged = fadeIn + kFade + 200;
            play(0, kBypassed);
            plugin->setBypass(false);
            play(kBypassed, engaged);
            plugin->setBypass(true);
            play(engaged, kFrames);
            for (int32_t i = 0; i < kFrames; ++i) {
                const auto at = static_cast<size_t>(i);
                const bool fading =
                    (i >= fadeIn && i < fadeIn + kFade) || (i >= engaged && i < engaged + kFade);
                const bool wet = i >= fadeIn + kFade && i < engaged;
                if (fading || wet) {
                    ASSERT_FALSE(subnormal(out.left[at]) || subnormal(out.right[at])) << i;
                } else {
                    ASSERT_EQ(bitsOfFloat(out.left[at]), bitsOfFloat(dry(in.left[at])))
                        << "frame " << i << ", input " << in.left[at];
                    ASSERT_EQ(bitsOfFloat(out.right[at]), bitsOfFloat(dry(in.right[at])))
                        << "frame " << i << ", input " << in.right[at];
                }
            }
        }
    }
}

TEST(Bypass, MissingChannelsReadAsSilenceAndAreNotWritten) {
    struct Case {
        const char* what;
        bool inputs, leftIn, outputs, leftOut;
    };
    const Case cases[] = {
        {"every channel", true, true, true, true},    {"no input array", false, true, true, true},
        {"no left input", true, false, true, true},   {"no left output", true, true, true, false},
        {"no output array", true, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Probe probe;
        probe.setSampleRate(48000.0);
        probe.setBypass(true);
        probe.activate(); // the host is not processing: bypassed at once
        Stereo in = Stereo::tone(300);
        Stereo out(300);
        std::fill(out.left.begin(), out.left.end(), 7.0f);
        float* inputs[2] = {c.leftIn ? in.left.data() : nullptr, in.right.data()};
        float* outputs[2] = {c.leftOut ? out.left.data() : nullptr, out.right.data()};
        probe.processBlock(c.inputs ? inputs : nullptr, c.outputs ? outputs : nullptr, 300);
        EXPECT_TRUE(probe.pieces.empty());
        const std::vector<float> silence(300, 0.0f);
        const std::vector<float> untouched(300, 7.0f);
        const std::vector<float>& left = !c.outputs || !c.leftOut ? untouched
                                         : c.inputs && c.leftIn   ? in.left
                                                                  : silence;
        const std::vector<float>& right = !c.outputs ? silence : c.inputs ? in.right : silence;
        EXPECT_EQ(out.left, left);
        EXPECT_EQ(out.right, right);
    }
}

} // namespace
} // namespace tavimor::testing
