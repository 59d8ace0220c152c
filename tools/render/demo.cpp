#include "tools/render/demo.h"

#include <algorithm>
#include <cmath>

namespace render {
namespace {

struct Note {
    double start;   // seconds
    double midi;    // note number
    double seconds; // how long it rings before it is damped
    float gain;
};

// An A minor line and then the chord, strummed low to high.
constexpr Note kPhrase[] = {
    {0.00, 64, 0.5, 0.8f}, {0.25, 67, 0.5, 0.7f}, {0.50, 69, 0.5, 0.8f}, {0.75, 72, 0.5, 0.7f},
    {1.00, 71, 0.5, 0.7f}, {1.25, 67, 0.5, 0.6f}, {1.50, 69, 0.9, 0.8f}, {2.40, 45, 2.4, 0.9f},
    {2.43, 52, 2.4, 0.7f}, {2.46, 57, 2.4, 0.7f}, {2.49, 60, 2.4, 0.6f}, {2.52, 64, 2.4, 0.6f},
};
constexpr double kLength = 5.2; // seconds: the chord rings out with room to spare
constexpr double kDampTime = 0.03;
constexpr float kPeak = 0.5f; // -6 dBFS

// A fixed generator, so every demo run makes the same phrase.
struct Noise {
    uint32_t state = 0x2545f491u;
    float next() {
        state = state * 1664525u + 1013904223u;
        return static_cast<float>(state >> 8) / 8388608.0f - 1.0f;
    }
};

void pluck(std::vector<float>& out, int32_t sampleRate, const Note& note, Noise& noise) {
    const double frequency = 440.0 * std::pow(2.0, (note.midi - 69.0) / 12.0);
    // The two-point average in the loop delays by half a sample.
    const size_t period =
        std::max<size_t>(2, static_cast<size_t>(std::lround(sampleRate / frequency - 0.5)));
    std::vector<float> string(period);
    float previous = 0.0f;
    for (float& s : string) { // a softened burst: a gentler attack than white noise
        previous = 0.5f * (previous + noise.next());
        s = previous;
    }
    const size_t begin = static_cast<size_t>(note.start * sampleRate);
    const size_t ring = static_cast<size_t>(note.seconds * sampleRate);
    const size_t damp = static_cast<size_t>(kDampTime * sampleRate);
    const float decay = note.midi < 50 ? 0.998f : 0.996f;
    size_t position = 0;
    for (size_t k = 0; k < ring + damp && begin + k < out.size(); ++k) {
        const float y = string[position];
        const float fade = k < ring ? 1.0f : 1.0f - static_cast<float>(k - ring) / damp;
        out[begin + k] += note.gain * fade * y;
        const size_t next = position + 1 == period ? 0 : position + 1;
        string[position] = decay * 0.5f * (y + string[next]);
        position = next;
    }
}

} // namespace

std::vector<float> demoPhrase(int32_t sampleRate) {
    std::vector<float> out(static_cast<size_t>(kLength * sampleRate), 0.0f);
    Noise noise;
    for (const Note& note : kPhrase) pluck(out, sampleRate, note, noise);
    float peak = 0.0f;
    for (float s : out) peak = std::max(peak, std::fabs(s));
    if (peak > 0.0f)
        for (float& s : out) s *= kPeak / peak;
    return out;
}

} // namespace render
