// Each module's block path against its reference form, bit for bit: every choice of its controls,
// switched on and off, at every rate and in host blocks of every pattern.
#include "reference/drive.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>

namespace tavimor::oracle {
namespace {

using Overrides = std::vector<std::pair<Control, float>>;

// The effect's parameter defaults, as plain values by index.
constexpr std::array<float, kParameterCount> kDefaults = {
    1.0f, 0.0f,  50.0f, 50.0f,  50.0f, 30.0f, 0.0f, 50.0f, 50.0f, // chorus, ensemble
    0.0f, 5.5f,  50.0f, 350.0f, 0.0f,  0.0f,                      // vibrato
    0.0f, 0.4f,  70.0f, 1.0f,   0.0f,  50.0f,                     // phaser
    0.0f, 0.25f, 70.0f, 40.0f,  45.0f, 50.0f, 0.0f,               // flanger
    0.0f, 4.0f,  60.0f, 0.0f,   0.0f,  0.0f,  7.0f,               // tremolo
    0.0f};                                                        // output

class Table final : public ControlReader {
public:
    std::array<float, kParameterCount> values = kDefaults;
    float plain(int32_t index) const noexcept override {
        return values[static_cast<size_t>(index)];
    }
};

// Per module: the library class, its reference, its switch, and settings that between them take
// every choice and the ends of every range.
struct PhaserCase {
    using Library = Phaser;
    using Reference = reference::Phaser;
    static constexpr Control kOn = kPhaserOn;
    static std::vector<Overrides> settings() {
        // The first setting keeps the colour at exactly 0 until the next one turns it on.
        return {{{kPhaserStages, 1}, {kPhaserColor, 0}},
                {},
                {{kPhaserStages, 2}, {kPhaserDepth, 100}, {kPhaserMix, 100}, {kPhaserRate, 10}},
                {{kPhaserDepth, 0}, {kPhaserMix, 100}, {kPhaserRate, 0.05f}},
                {{kPhaserStages, 2}, {kPhaserColor, 0}, {kPhaserMix, 0}}};
    }
};
struct FlangerCase {
    using Library = Flanger;
    using Reference = reference::Flanger;
    static constexpr Control kOn = kFlangerOn;
    static std::vector<Overrides> settings() {
        // The first setting keeps the feedback amount at exactly 0 until the next one raises it.
        return {{{kFlangerFeedback, 0}, {kFlangerMix, 100}, {kFlangerRate, 0.05f}},
                {},
                {{kFlangerFeedback, 100}, {kFlangerShape, 1}, {kFlangerMix, 100}},
                {{kFlangerFeedback, -100}, {kFlangerManual, 100}, {kFlangerDepth, 100}},
                {{kFlangerManual, 0}, {kFlangerDepth, 100}, {kFlangerRate, 10}},
                {{kFlangerFeedback, 0}, {kFlangerMix, 0}}};
    }
};
struct ChorusCase {
    using Library = Chorus;
    using Reference = reference::Chorus;
    static constexpr Control kOn = kChorusOn;
    static std::vector<Overrides> settings() {
        return {{},
                {{kChorusType, 1}, {kChorusDepth, 100}, {kChorusRate, 0}},
                {{kChorusType, 2}, {kChorusGrit, 100}, {kChorusRate, 100}, {kChorusMix, 100}},
                {{kEnsemble, 1}},
                {{kEnsemble, 1}, {kEnsembleSpeed, 100}, {kEnsembleDepth, 100}, {kChorusGrit, 0}},
                {{kEnsemble, 1}, {kEnsembleSpeed, 0}, {kEnsembleDepth, 0}, {kChorusMix, 0}}};
    }
};
struct VibratoCase {
    using Library = Vibrato;
    using Reference = reference::Vibrato;
    static constexpr Control kOn = kVibratoOn;
    static std::vector<Overrides> settings() {
        return {{},
                {{kVibratoMode, 1}, {kVibratoDepth, 100}, {kVibratoRate, 12}},
                {{kVibratoRise, 5}, {kVibratoLevel, -12}, {kVibratoRate, 0.5f}},
                {{kVibratoMode, 1}, {kVibratoRise, 3000}, {kVibratoLevel, 12}},
                {{kVibratoDepth, 0}}};
    }
};
struct TremoloCase {
    using Library = Tremolo;
    using Reference = reference::Tremolo;
    static constexpr Control kOn = kTremoloOn;
    static std::vector<Overrides> settings() {
        return {{},
                {{kTremoloShape, 1}, {kTremoloStereo, 100}, {kTremoloDepth, 100}},
                {{kTremoloShape, 2}, {kTremoloSync, 1}, {kTremoloDivision, 0}},
                {{kTremoloShape, 3}, {kTremoloStereo, 50}, {kTremoloRate, 20}},
                {{kTremoloShape, 2}, {kTremoloSync, 1}, {kTremoloDivision, 16}},
                {{kTremoloShape, 3}, {kTremoloSync, 1}, {kTremoloDepth, 0}}};
    }
};

// Tempi a host may send: plain, unusual, and those the tremolo must refuse.
constexpr double kTempi[] = {120.0, 87.5, std::nan(""), 0.0, 999.0, 1.0, 300.0, -40.0};

void update(Tremolo& m, const Table& t, double tempo) {
    m.updateControls(t, tempo);
}
void update(reference::Tremolo& m, const Table& t, double tempo) {
    m.updateControls(t.values.data(), tempo);
}
template <class Module> void update(Module& m, const Table& t, double) {
    if constexpr (std::is_base_of_v<ModuleSwitch, Module>) {
        m.updateControls(t);
    } else {
        m.updateControls(t.values.data());
    }
}

// When the module's switch is on, by fraction of the render: on, off for a moment (it turns
// around without going idle), on, then off long enough to go idle, and on again from cleared
// state.
struct Schedule {
    double offFrom = 0.45, offTo = 0.47;
    double idleFrom = 0.6, idleTo = 0.85;
    bool on(double at) const {
        return !((at >= offFrom && at < offTo) || (at >= idleFrom && at < idleTo));
    }
};

template <class Case>
std::string renderAndCompare(double rate, const std::vector<int32_t>& pattern, int64_t frames,
                             const Stereo& input, Stereo& fromLibrary) {
    typename Case::Library library;
    typename Case::Reference reference;
    library.prepare(static_cast<float>(rate));
    reference.prepare(static_cast<float>(rate));
    const std::vector<Overrides> settings = Case::settings();
    const Schedule schedule;
    fromLibrary = input;
    Stereo fromReference = input;
    int64_t block = 0;
    for (int64_t start = 0; start < frames; ++block) {
        const int32_t n = static_cast<int32_t>(std::min<int64_t>(
            pattern[static_cast<size_t>(block) % pattern.size()], frames - start));
        Table table;
        const double at = static_cast<double>(start) / static_cast<double>(frames);
        // Every setting twice over the render, whatever its length.
        const Overrides& setting =
            settings[static_cast<size_t>(at * 2.0 * static_cast<double>(settings.size())) %
                     settings.size()];
        for (const auto& [index, value] : setting) table.values[index] = value;
        for (Control c :
             {kPhaserRate, kPhaserDepth, kPhaserMix, kFlangerRate, kFlangerManual, kFlangerDepth,
              kFlangerFeedback, kChorusRate, kChorusDepth, kChorusMix, kEnsembleSpeed,
              kVibratoDepth, kVibratoLevel, kTremoloRate, kTremoloDepth, kTremoloStereo})
            table.values[c] = nudged(table.values[c], block);
        table.values[Case::kOn] = schedule.on(at) ? 1.0f : 0.0f;
        const double tempo = kTempi[static_cast<size_t>(block) % std::size(kTempi)];
        update(library, table, tempo);
        update(reference, table, tempo);
        library.processBlock(fromLibrary.left.data() + start, fromLibrary.right.data() + start, n);
        for (int64_t i = start; i < start + n; ++i)
            reference.processSample(fromReference.left[static_cast<size_t>(i)],
                                    fromReference.right[static_cast<size_t>(i)]);
        start += n;
    }
    return firstDifference(fromLibrary, fromReference);
}

template <class Case> class ModuleOracle : public ::testing::Test {};
using Cases = ::testing::Types<PhaserCase, FlangerCase, ChorusCase, VibratoCase, TremoloCase>;
TYPED_TEST_SUITE(ModuleOracle, Cases);

// Every block pattern at every rate; a full render is long enough for the off stretch to reach
// idle.
TYPED_TEST(ModuleOracle, MatchesTheReferenceBitForBit) {
    for (double rate : kRates) {
        for (const BlockPattern& pattern : blockPatterns()) {
            const int64_t frames = static_cast<int64_t>((pattern.full ? 0.5 : 0.05) * rate);
            const Stereo input = testSignal(rate, frames);
            Stereo output;
            const std::string difference =
                renderAndCompare<TypeParam>(rate, pattern.blocks, frames, input, output);
            ASSERT_EQ(difference, "")
                << rate << " Hz, blocks of " << pattern.blocks.front() << "...";
            EXPECT_GT(changedFrames(input, output), frames / 2) << "the module hardly ran";
        }
    }
}

} // namespace
} // namespace tavimor::oracle
