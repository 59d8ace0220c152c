// The floor: the math kit's calls the heaviest setting makes, with the arguments it makes them
// with, timed on their own one float at a time.
#pragma once

#include <cstdint>
#include <vector>

namespace bench {

struct FloorArguments {
    std::vector<float> tanh; // saturations: phaser colour, flanger feedback, chorus, Waza
    std::vector<float> tan;  // phaser allpass tangent
    std::vector<float> pow;  // phaser sweep exponent (base 30.90909)
    int64_t frames = 0;
    int64_t softClips = 0; // output samples past the knee, each one more tanh
};

// Runs the heaviest setting frame by frame and reads each call's argument back from the modules.
FloorArguments captureHeaviest(double sampleRate, int32_t frames);

} // namespace bench
