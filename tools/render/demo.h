// The demo phrase: a few plucked notes and a strummed chord, made with Karplus-Strong strings.
#pragma once

#include <cstdint>
#include <vector>

namespace render {

constexpr int32_t kDemoSampleRate = 48000;

// Mono, peaking at -6 dBFS.
std::vector<float> demoPhrase(int32_t sampleRate);

} // namespace render
