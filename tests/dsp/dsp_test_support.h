// Shared helpers of the DSP tests: a control table at the parameter defaults, block-wise driving
// of a module the way the effect does it, and measurement of a sine through a module.
#pragma once

#include "dsp/chorus.h"
#include "dsp/controls.h"
#include "dsp/flanger.h"
#include "dsp/phaser.h"
#include "dsp/tremolo.h"
#include "dsp/vibrato.h"
#include "effect/parameter_table.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <vector>

namespace tavimor::test {

constexpr double kPiD = 3.14159265358979323846;

// Plain values by index, starting at the defaults of the effect's parameter table.
class Controls final : public ControlReader {
public:
    std::array<float, kParameterCount> values = [] {
        std::array<float, kParameterCount> defaults{};
        for (const ParameterRow& row : kParameterTable) defaults[row.control] = row.defaultValue;
        return defaults;
    }();

    float plain(int32_t index) const noexcept override { return values[index]; }
    Controls& set(Control index, float value) {
        values[index] = value;
        return *this;
    }
};

inline void update(Phaser& m, const Controls& c, double = 120.0) {
    m.updateControls(c);
}
inline void update(Flanger& m, const Controls& c, double = 120.0) {
    m.updateControls(c);
}
inline void update(Chorus& m, const Controls& c, double = 120.0) {
    m.updateControls(c);
}
inline void update(Vibrato& m, const Controls& c, double = 120.0) {
    m.updateControls(c);
}
inline void update(Tremolo& m, const Controls& c, double tempo = 120.0) {
    m.updateControls(c, tempo);
}

using Signal = std::function<float(int64_t frame)>;

struct Stereo {
    std::vector<float> left;
    std::vector<float> right;
};

// Runs frames in blocks of 128 with one control update per block, as the effect does. The frame
// counter continues across calls through `start`.
template <class Module>
Stereo run(Module& m, const Controls& c, int64_t frames, const Signal& inLeft,
           const Signal& inRight, int64_t start = 0, double tempo = 120.0) {
    Stereo out;
    out.left.reserve(static_cast<size_t>(frames));
    out.right.reserve(static_cast<size_t>(frames));
    for (int64_t i = 0; i < frames; ++i) {
        if (i % 128 == 0) update(m, c, tempo);
        float l = inLeft(start + i);
        float r = inRight(start + i);
        m.processSample(l, r);
        out.left.push_back(l);
        out.right.push_back(r);
    }
    return out;
}

template <class Module>
Stereo run(Module& m, const Controls& c, int64_t frames, const Signal& both, int64_t start = 0) {
    return run(m, c, frames, both, both, start);
}

inline Signal sine(double hz, double sampleRate, double amplitude = 0.5) {
    return [=](int64_t n) {
        return static_cast<float>(amplitude * std::sin(2.0 * kPiD * hz * n / sampleRate));
    };
}

inline Signal silence() {
    return [](int64_t) { return 0.0f; };
}

inline Signal impulseAt(int64_t at, float value = 1.0f) {
    return [=](int64_t n) { return n == at ? value : 0.0f; };
}

// Amplitude of the hz component of x[from..], by correlation over whole periods where possible.
inline double amplitudeAt(const std::vector<float>& x, size_t from, double hz, double sampleRate) {
    double re = 0.0;
    double im = 0.0;
    const size_t count = x.size() - from;
    for (size_t i = from; i < x.size(); ++i) {
        const double w = 2.0 * kPiD * hz * static_cast<double>(i) / sampleRate;
        re += x[i] * std::cos(w);
        im += x[i] * std::sin(w);
    }
    return 2.0 * std::sqrt(re * re + im * im) / static_cast<double>(count);
}

inline float largestStep(const std::vector<float>& x, size_t from = 1) {
    float largest = 0.0f;
    for (size_t i = std::max<size_t>(from, 1); i < x.size(); ++i) {
        largest = std::max(largest, std::fabs(x[i] - x[i - 1]));
    }
    return largest;
}

} // namespace tavimor::test
