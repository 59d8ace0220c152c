#include "dsp_test_support.h"
#include "params/parameter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace tavimor::test {
namespace {

// A label's note length in quarter notes, worked out from its text alone: "N/M" is N M-th notes,
// a "D" makes it dotted (half as long again), a "T" a triplet (two thirds).
double quarterNotesOfLabel(const std::string& label) {
    const size_t slash = label.find('/');
    if (slash == std::string::npos) return 0.0;
    char* end = nullptr;
    const double numerator = std::strtod(label.c_str(), nullptr);
    const double denominator = std::strtod(label.c_str() + slash + 1, &end);
    const std::string suffix = end;
    double factor = 1.0;
    if (suffix == "D") {
        factor = 1.5;
    } else if (suffix == "T") {
        factor = 2.0 / 3.0;
    } else if (!suffix.empty()) {
        return 0.0;
    }
    return 4.0 * numerator / denominator * factor;
}

// The mean spacing, in frames, of the gain's falls through its middle, each placed between frames
// by linear interpolation; 0 with fewer than two falls.
double meanFallSpacing(const std::vector<float>& gain, size_t from) {
    double first = -1.0;
    double last = -1.0;
    int falls = 0;
    for (size_t i = from + 1; i < gain.size(); ++i) {
        if (gain[i - 1] >= 0.5f && gain[i] < 0.5f) {
            const double at = static_cast<double>(i - 1) +
                              (gain[i - 1] - 0.5) / (static_cast<double>(gain[i - 1]) - gain[i]);
            if (first < 0.0) first = at;
            last = at;
            ++falls;
        }
    }
    return falls < 2 ? 0.0 : (last - first) / (falls - 1);
}

// Every division the parameter offers: the synced sine tremolo at full depth, on a constant input,
// repeats at the note length its label names. A low sample rate keeps the long notes cheap.
TEST(DspTremolo, EveryDivisionRepeatsAtTheNoteLengthItsLabelNames) {
    const float sampleRate = 8000.0f;
    const std::vector<std::string> labels = kvo::tempoDivisionLabels();
    ASSERT_EQ(labels.size(), static_cast<size_t>(kTempoDivisionCount));
    for (const double tempo : {120.0, 97.0}) {
        for (int32_t division = 0; division < kTempoDivisionCount; ++division) {
            const std::string& label = labels[static_cast<size_t>(division)];
            SCOPED_TRACE(label + " at " + std::to_string(tempo) + " bpm");
            const double beats = quarterNotesOfLabel(label);
            ASSERT_GT(beats, 0.0) << "label not understood";
            const double period = beats * 60.0 / tempo * sampleRate; // frames

            Tremolo m;
            m.prepare(sampleRate);
            Controls c;
            c.set(kTremoloOn, 1.0f)
                .set(kTremoloSync, 1.0f)
                .set(kTremoloDivision, static_cast<float>(division))
                .set(kTremoloShape, static_cast<float>(Tremolo::kSine))
                .set(kTremoloDepth, 100.0f)
                .set(kTremoloStereo, 0.0f);
            // A fifth of a second for the depth to settle, then three and a half periods.
            const size_t settle = static_cast<size_t>(sampleRate / 5.0f);
            const int64_t frames = static_cast<int64_t>(settle + 3.5 * period);
            const Stereo out = run(
                m, c, frames, [](int64_t) { return 1.0f; }, [](int64_t) { return 1.0f; }, 0, tempo);
            const double measured = meanFallSpacing(out.left, settle);
            // The triplets are five-digit decimals, a few parts in 10^5 off the exact thirds, and
            // the float phase's rounded steps stretch or shrink the longest notes by a few parts
            // in 10^4: far below the sixth of a dotted note or the third of a triplet.
            EXPECT_NEAR(measured, period, period * 1e-3);
        }
    }
}

} // namespace
} // namespace tavimor::test
