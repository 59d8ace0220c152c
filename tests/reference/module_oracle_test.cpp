// Each module's block path against its reference form, bit for bit: every choice of its controls,
// switched on and off, at every rate and in host blocks of every pattern.
#include "effect/parameter_table.h"
#include "reference/drive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <type_traits>
#include <utility>

namespace tavimor::oracle {
namespace {

using Overrides = std::vector<std::pair<Control, float>>;

// The effect's parameter defaults, as plain values by index: from its table, so a parameter
// added there is never read here as 0.
constexpr std::array<float, kParameterCount> tableDefaults() {
    std::array<float, kParameterCount> values{};
    for (size_t i = 0; i < values.size(); ++i) values[i] = kParameterTable[i].defaultValue;
    return values;
}
constexpr std::array<float, kParameterCount> kDefaults = tableDefaults();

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
                {{kVibratoDepth, 100}, {kVibratoRate, 12}},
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

template <class Module>
constexpr bool kIsReference =
    std::is_same_v<Module, reference::Phaser> || std::is_same_v<Module, reference::Flanger> ||
    std::is_same_v<Module, reference::Chorus> || std::is_same_v<Module, reference::Vibrato> ||
    std::is_same_v<Module, reference::Tremolo>;

// One block's control update; only the tremolo takes the tempo.
template <class Module> void update(Module& m, const Table& t, double tempo) {
    if constexpr (std::is_same_v<Module, Tremolo>) {
        m.updateControls(t, tempo);
    } else if constexpr (std::is_same_v<Module, reference::Tremolo>) {
        m.updateControls(t.values.data(), tempo);
    } else if constexpr (kIsReference<Module>) {
        m.updateControls(t.values.data());
    } else {
        m.updateControls(t);
    }
}

// When the module's switch is on, by fraction of the render: on, off for a moment (it turns
// around without going idle), on, then off long enough to go idle, and on again from cleared
// state.
struct Schedule {
    double offFrom = 0.4, offTo = 0.42;
    double idleFrom = 0.5, idleTo = 0.9;
    bool on(double at) const {
        return !((at >= offFrom && at < offTo) || (at >= idleFrom && at < idleTo));
    }
};

template <class Case>
std::string renderAndCompare(double rate, const std::vector<int32_t>& pattern, int64_t frames,
                             const Stereo& input, Stereo& fromLibrary, bool& wentIdle) {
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
        wentIdle = wentIdle || (start > 0 && reference.sw.idle);
        start += n;
    }
    return firstDifference(fromLibrary, fromReference);
}

template <class Case> class ModuleOracle : public ::testing::Test {};
using Cases = ::testing::Types<PhaserCase, FlangerCase, ChorusCase, VibratoCase, TremoloCase>;
TYPED_TEST_SUITE(ModuleOracle, Cases);

// One render of `frames` in the pattern's blocks: the library's bits are the reference's, and
// more than `changed` frames differ from the input.
template <class Case>
void checkAgainstReference(double rate, const BlockPattern& pattern, int64_t frames,
                           int64_t changed, bool& wentIdle) {
    const Stereo input = testSignal(rate, frames);
    Stereo output;
    const std::string difference =
        renderAndCompare<Case>(rate, pattern.blocks, frames, input, output, wentIdle);
    ASSERT_EQ(difference, "") << rate << " Hz, blocks of " << pattern.blocks.front() << "...";
    EXPECT_GT(changedFrames(input, output), changed) << "the module hardly ran";
}

// Every block pattern at every rate; a full render is long enough for the off stretch to reach
// idle.
TYPED_TEST(ModuleOracle, MatchesTheReferenceBitForBit) {
    for (double rate : kRates) {
        for (const BlockPattern& pattern : blockPatterns()) {
            const int64_t frames = static_cast<int64_t>((pattern.full(rate) ? 0.4 : 0.05) * rate);
            bool wentIdle = false;
            ASSERT_NO_FATAL_FAILURE(
                checkAgainstReference<TypeParam>(rate, pattern, frames, frames / 2, wentIdle));
            if (pattern.full(rate)) {
                EXPECT_TRUE(wentIdle) << rate << " Hz: the off stretch is too short to go idle";
            }
        }
    }
}

// Below the usual rates the shortest delays fall under the reads' floor of 2 samples (the
// ensemble's under 2.6 kHz, the vibrato's under 1.7 kHz, the flanger's 0.08 ms under 25 kHz),
// where a run that cannot be shown to stay within it must clamp as the reference does. Each
// setting lasts long enough for the smoothers and the vibrato's rise to reach the deepest sweep.
TYPED_TEST(ModuleOracle, AtLowRatesTheReadsClampAsTheReferenceDoes) {
    for (double rate : {1000.0, 2000.0, 8000.0, 22050.0}) {
        for (const BlockPattern& pattern : blockPatterns()) {
            const int64_t frames = static_cast<int64_t>(4000.0 + 0.05 * rate);
            bool wentIdle = false;
            ASSERT_NO_FATAL_FAILURE(
                checkAgainstReference<TypeParam>(rate, pattern, frames, frames / 4, wentIdle));
        }
    }
}

// The rise re-arms only after 0.2 s with the envelope under 0.003: a quiet tone, a pause that
// keeps it there 0.4 s, a tone, a pause that keeps it there 0.15 s, a tone. Only the onset after
// the first pause restarts the rise.
TEST(VibratoOracle, RiseRestartsOnlyAfterALongPause) {
    for (double rate : {44100.0, 96000.0}) {
        // The envelope falls from the tone's 0.05 to 0.003 in about ln(0.05 / 0.003) / 0.0003
        // samples.
        const double fall = std::log(0.05 / 0.003) / 0.0003 / rate;
        const double pauses[2][2] = {{0.1, 0.1 + fall + 0.4},
                                     {0.65 + fall, 0.65 + 2 * fall + 0.15}};
        const auto at = [rate](double seconds) { return static_cast<int64_t>(seconds * rate); };
        const int64_t frames = at(pauses[1][1] + 0.1);
        Stereo input{std::vector<float>(static_cast<size_t>(frames)),
                     std::vector<float>(static_cast<size_t>(frames))};
        for (int64_t i = 0; i < frames; ++i) {
            bool pause = false;
            for (const auto& p : pauses) pause = pause || (i >= at(p[0]) && i < at(p[1]));
            const double t = static_cast<double>(i) / rate;
            const float x = pause ? 0.0f : static_cast<float>(0.05 * std::sin(1382.3 * t));
            input.left[static_cast<size_t>(i)] = x;
            input.right[static_cast<size_t>(i)] = -0.5f * x;
        }
        for (const BlockPattern& pattern : blockPatterns()) {
            if (!pattern.full(rate)) continue;
            Table table;
            table.values[kVibratoOn] = 1.0f;
            table.values[kVibratoDepth] = 100.0f;
            table.values[kVibratoRise] = 150.0f;
            Vibrato library;
            reference::Vibrato reference;
            library.prepare(static_cast<float>(rate));
            reference.prepare(static_cast<float>(rate));
            Stereo fromLibrary = input;
            Stereo fromReference = input;
            int32_t rearmed = 0; // times the reference went silent again after an onset
            bool wasSilent = true;
            int64_t block = 0;
            for (int64_t start = 0; start < frames; ++block) {
                const int32_t n = static_cast<int32_t>(std::min<int64_t>(
                    pattern.blocks[static_cast<size_t>(block) % pattern.blocks.size()],
                    frames - start));
                update(library, table, 120.0);
                update(reference, table, 120.0);
                library.processBlock(fromLibrary.left.data() + start,
                                     fromLibrary.right.data() + start, n);
                for (int64_t i = start; i < start + n; ++i) {
                    reference.processSample(fromReference.left[static_cast<size_t>(i)],
                                            fromReference.right[static_cast<size_t>(i)]);
                    rearmed += reference.silent && !wasSilent ? 1 : 0;
                    wasSilent = reference.silent;
                }
                start += n;
            }
            ASSERT_EQ(firstDifference(fromLibrary, fromReference), "")
                << rate << " Hz, blocks of " << pattern.blocks.front() << "...";
            EXPECT_EQ(rearmed, 1) << "only the long pause re-arms the rise";
        }
    }
}

} // namespace
} // namespace tavimor::oracle
