// Changes made while the effect sounds are heard as the change itself, never as a click: a steady
// tone, one change every 150 ms, and the largest sample-to-sample step of the output against the
// same render left alone at either setting.
#include "effect/tavimor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace tavimor::testing {
namespace {

constexpr double kRate = 48000.0;
constexpr int64_t kFirstChange = 14400; // 300 ms: every module has settled
// About 150 ms, and no whole number of the tone's cycles: each change meets the tone at another
// phase, so a jump cannot hide at a zero crossing.
constexpr int64_t kChangeEvery = 7373;
constexpr int32_t kChanges = 8;
constexpr int64_t kMeasureFrom = 12000; // 250 ms: past what a fresh start does
constexpr int64_t kFrames = kFirstChange + kChanges * kChangeEvery;

// A change of settings above this factor of the steady step is heard as a click. A steady render
// varies its own step by a few percent with the LFOs; a click from a dropped state or a switched
// path is several times the step (the faults this guards against were 4.6 to 27 times).
constexpr double kLimit = 1.5;

enum class Signal { Sine, Noise };

// A 440 Hz sine at half scale, or noise at half scale through a 1 kHz lowpass, whose small steps
// let a click stand out as it does on a tone.
std::vector<float> signal(Signal kind) {
    std::vector<float> x(static_cast<size_t>(kFrames));
    uint32_t n = 0x2545f491u;
    float state = 0.0f;
    const float c = 1.0f - std::exp(-2.0f * 3.14159265f * 1000.0f / static_cast<float>(kRate));
    for (size_t i = 0; i < x.size(); ++i) {
        if (kind == Signal::Sine) {
            x[i] = 0.5f * static_cast<float>(
                              std::sin(2.0 * M_PI * 440.0 * static_cast<double>(i) / kRate));
        } else {
            n ^= n << 13;
            n ^= n >> 17;
            n ^= n << 5;
            state += c * (static_cast<float>(static_cast<int32_t>(n)) / 2147483648.0f - state);
            x[i] = 1.5f * state;
        }
    }
    return x;
}

using Setting = std::function<void(Tavimor&)>;

struct Case {
    std::string name;
    Setting base; // before the first block
    Setting a;    // also before the first block; the changes alternate b, a, b, ...
    Setting b;
};

// The largest step from kMeasureFrom on, with `changes` switching a/b between blocks.
double largestStep(const Case& c, Signal kind, int32_t blockSize, bool changes, bool startAtB) {
    Tavimor effect;
    effect.sampleRate = kRate;
    effect.blockSize = blockSize;
    effect.activate();
    c.base(effect);
    (startAtB ? c.b : c.a)(effect);
    const std::vector<float> in = signal(kind);
    std::vector<float> outL(in.size()), outR(in.size());
    int64_t nextChange = changes ? kFirstChange : kFrames;
    int32_t count = 0;
    for (int64_t start = 0; start < kFrames; start += blockSize) {
        if (start >= nextChange) {
            (++count % 2 == 1 ? c.b : c.a)(effect);
            nextChange += kChangeEvery;
        }
        const int32_t frames = static_cast<int32_t>(std::min<int64_t>(blockSize, kFrames - start));
        float* inputs[2] = {const_cast<float*>(in.data() + start),
                            const_cast<float*>(in.data() + start)};
        float* outputs[2] = {outL.data() + start, outR.data() + start};
        effect.processBlock(inputs, outputs, frames);
    }
    double step = 0.0;
    for (size_t i = static_cast<size_t>(kMeasureFrom); i < in.size(); ++i) {
        step = std::max(step, static_cast<double>(std::fabs(outL[i] - outL[i - 1])));
        step = std::max(step, static_cast<double>(std::fabs(outR[i] - outR[i - 1])));
    }
    return step;
}

Setting values(std::vector<std::pair<Control, float>> plain) {
    return [plain](Tavimor& effect) {
        for (const auto& [index, value] : plain) effect.setPlain(index, value);
    };
}
Setting program(int32_t index) {
    return [index](Tavimor& effect) { effect.applyProgram(index); };
}
const Setting nothing = [](Tavimor&) {};

// Every module off but the ones named on.
Setting only(std::vector<Control> on) {
    return [on](Tavimor& effect) {
        for (Control c : {kChorusOn, kVibratoOn, kPhaserOn, kFlangerOn, kTremoloOn})
            effect.setPlain(c, std::find(on.begin(), on.end(), c) != on.end() ? 1.0f : 0.0f);
    };
}

std::vector<Case> switchCases() {
    std::vector<Case> list;
    const std::pair<const char*, Control> modules[] = {{"Chorus On", kChorusOn},
                                                       {"Vibrato On", kVibratoOn},
                                                       {"Phaser On", kPhaserOn},
                                                       {"Flanger On", kFlangerOn},
                                                       {"Tremolo On", kTremoloOn}};
    for (const auto& [name, on] : modules) {
        list.push_back({name, only({}), values({{on, 0.0f}}), values({{on, 1.0f}})});
    }
    return list;
}

std::vector<Case> choiceCases() {
    struct Choice {
        const char* name;
        Control module;
        Control choice;
        float a, b;
    };
    const Choice choices[] = {
        {"Phase Stages 4/8", kPhaserOn, kPhaserStages, 0, 2},
        {"Phase Stages 4/6", kPhaserOn, kPhaserStages, 0, 1},
        {"Phase Stages 6/8", kPhaserOn, kPhaserStages, 1, 2},
        {"Phase Color", kPhaserOn, kPhaserColor, 0, 1},
        {"Flange Shape", kFlangerOn, kFlangerShape, 0, 1},
        {"Chorus Type I/II", kChorusOn, kChorusType, 0, 1},
        {"Chorus Type II/I+II", kChorusOn, kChorusType, 1, 2},
        {"Ensemble", kChorusOn, kEnsemble, 0, 1},
        {"Vib Mode", kVibratoOn, kVibratoMode, 0, 1},
        {"Trem Shape Sine/Tri", kTremoloOn, kTremoloShape, 0, 1},
        {"Trem Shape Tri/Opto", kTremoloOn, kTremoloShape, 1, 3},
        {"Trem Shape Sine/Square", kTremoloOn, kTremoloShape, 0, 2},
        {"Trem Sync", kTremoloOn, kTremoloSync, 0, 1},
    };
    std::vector<Case> list;
    for (const Choice& c : choices) {
        list.push_back(
            {c.name, only({c.module}), values({{c.choice, c.a}}), values({{c.choice, c.b}})});
    }
    return list;
}

// Each program again, which resets it while it sounds, and each with another five along.
std::vector<Case> programCases() {
    std::vector<Case> list;
    for (int32_t p = 0; p < 14; ++p) {
        list.push_back(
            {"program " + std::to_string(p) + " again", nothing, program(p), program(p)});
        const int32_t q = (p + 5) % 14;
        list.push_back({"program " + std::to_string(p) + "/" + std::to_string(q), nothing,
                        program(p), program(q)});
    }
    return list;
}

void expectNoClicks(const std::vector<Case>& cases) {
    const bool table = std::getenv("TAVIMOR_TRANSITION_TABLE") != nullptr;
    for (const Case& c : cases) {
        for (Signal kind : {Signal::Sine, Signal::Noise}) {
            for (int32_t blockSize : {32, 64, 512}) {
                const char* signalName = kind == Signal::Sine ? "sine" : "noise";
                SCOPED_TRACE(::testing::Message()
                             << c.name << ", " << signalName << ", blocks of " << blockSize);
                const double steady = std::max(largestStep(c, kind, blockSize, false, false),
                                               largestStep(c, kind, blockSize, false, true));
                const double ratio = largestStep(c, kind, blockSize, true, false) / steady;
                if (table) {
                    std::printf("%-24s %-5s %4d  %.2f\n", c.name.c_str(), signalName, blockSize,
                                ratio);
                }
                EXPECT_LE(ratio, kLimit) << "times the steady step";
            }
        }
    }
}

TEST(Transitions, ModuleSwitchesOnAndOff) {
    expectNoClicks(switchCases());
}

TEST(Transitions, ChoicesThatChangeThePath) {
    expectNoClicks(choiceCases());
}

TEST(Transitions, ProgramChanges) {
    expectNoClicks(programCases());
}

} // namespace
} // namespace tavimor::testing
