// The soak's probe that the effect still sounds after a burst must hear every setting the
// automation can reach; a probe gone deaf to one reports a stuck module that is not there.
#include "dsp/controls.h"
#include "soak/probe.h"
#include "support/harness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace tavimor::testing {
namespace {

constexpr float kInfinity = std::numeric_limits<float>::infinity();

// Frames of the probe through the effect, in 512-frame blocks; the rms of the second half, after
// modules that were idle have faded in.
double probeRms(Harness& host, std::mt19937& random, int32_t frames) {
    std::vector<float> left(512), right(512);
    double energy = 0.0;
    int64_t counted = 0;
    for (int32_t done = 0; done < frames; done += 512) {
        reliability::soundingNoise(random, left.data(), right.data(), 512);
        float* channels[2] = {left.data(), right.data()};
        host.effect->processReplacing(host.effect, channels, channels, 512);
        if (done < frames / 2) continue;
        for (size_t i = 0; i < 512; ++i)
            energy += double(left[i]) * left[i] + double(right[i]) * right[i];
        counted += 1024;
    }
    return std::sqrt(energy / double(counted));
}

TEST(SoakProbe, SoundsAfterAnInfinityBurstInEitherChorusMode) {
    struct Case {
        const char* name;
        float ensemble;
    };
    const Case cases[] = {{"chorus mode", 0.0f}, {"ensemble, whose line takes the mono sum", 1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness host;
        host.dispatch(vst::effMainsChanged, 0, 1);
        host.setParameter(kChorusMix, 1.0f); // wet alone: no dry share to carry the probe
        host.setParameter(kEnsemble, c.ensemble);
        // The phaser and flanger at no mix hand the chorus the pair as it came in.
        host.setParameter(kPhaserMix, 0.0f);
        host.setParameter(kFlangerMix, 0.0f);
        std::mt19937 random(1);
        std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
        std::vector<float> burst(2 * 4410);
        for (size_t i = 0; i < burst.size(); ++i)
            burst[i] = (i / 2) % 89 < 30 ? (i % 2 ? kInfinity : -kInfinity) : 0.5f * noise(random);
        host.process(burst);
        reliability::setSoundingControls(host.effect);
        EXPECT_GE(probeRms(host, random, 13230), reliability::kSilentRms);
    }
}

} // namespace
} // namespace tavimor::testing
