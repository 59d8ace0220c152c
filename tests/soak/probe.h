// The soak's probe that a burst left the effect able to sound, shared with the test that keeps
// the probe itself from going deaf to a setting.
#pragma once

#include "host/vst2/adapter.h"

#include <cstdint>
#include <random>

namespace tavimor::reliability {

constexpr int32_t kModuleSwitches[] = {0, 9, 15, 21,
                                       28}; // chorus, vibrato, phaser, flanger, tremolo

// Below this the chain counts as silent.
constexpr double kSilentRms = 1e-3;

// Every module on, with the tremolo depth and the two levels where no setting of the others can
// make the chain quiet; a new target does not clear a smoother stuck at NaN.
inline void setSoundingControls(vst::AEffect* effect) {
    for (int32_t index : kModuleSwitches) effect->setParameter(effect, index, 1.0f);
    effect->setParameter(effect, 30, 0.0f);        // tremolo depth
    effect->setParameter(effect, 14, 0.5f);        // vibrato level 0 dB
    effect->setParameter(effect, 35, 2.0f / 3.0f); // output 0 dB
}

// Independent on the two channels: the ensemble chorus sums them to mono, so a pair in anti-phase
// would cancel there and, at full mix, leave nothing but its grit noise.
inline void soundingNoise(std::mt19937& random, float* left, float* right, int32_t frames) {
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    for (int32_t i = 0; i < frames; ++i) {
        left[i] = noise(random);
        right[i] = noise(random);
    }
}

} // namespace tavimor::reliability
