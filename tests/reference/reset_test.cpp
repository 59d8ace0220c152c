// The effect's reset clears every module's state, whichever way a host asks for it. Two effects
// with the same controls, one fed loud audio and one silence, must sound alike once reset: only
// what the audio left behind (delay lines, filters, feedback, envelopes) told them apart. The
// reference chain, reset alongside, catches what the audio cannot reach (LFO phases, followers).
#include "reference/drive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace tavimor::oracle {
namespace {

constexpr double kRate = 44100.0;

// Programs whose running modules hold audio for a long while: the phaser's colour, the flanger's
// feedback, both chorus modes, the vibrato in both voicings, the tremolo's followers, and one with
// three modules at once.
constexpr int32_t kPrograms[] = {6, 8, 9, 0, 3, 4, 5, 10, 11, 12};
// The tremolo alone keeps nothing of the audio; only the reference can tell its reset.
bool keepsAudio(int32_t program) {
    return program != 10 && program != 11;
}

using Route = std::function<void(EffectPair&, int32_t program)>;

struct Render {
    Stereo library;
    Stereo reference;
};

Render renderThrough(EffectPair& pair, const Stereo& input) {
    Render out{input, input};
    const int64_t frames = static_cast<int64_t>(input.left.size());
    for (int64_t start = 0; start < frames; start += 512) {
        const int32_t n = static_cast<int32_t>(std::min<int64_t>(512, frames - start));
        const size_t at = static_cast<size_t>(start);
        pair.block(input.left.data() + at, input.right.data() + at, n, 120.0,
                   out.library.left.data() + at, out.library.right.data() + at,
                   out.reference.left.data() + at, out.reference.right.data() + at);
    }
    return out;
}

struct Twins {
    EffectPair loud{kRate};
    EffectPair quiet{kRate};
    Render fromLoud;
    Render fromQuiet;
};

// Both twins run `program` for 0.2 s, one on loud audio and one on silence; then `route` on both;
// then both get the same signal.
void renderTwins(Twins& twins, int32_t program, const Route& route) {
    const Stereo loud = testSignal(kRate, static_cast<int64_t>(0.2 * kRate), 0.9);
    const Stereo silence{std::vector<float>(loud.left.size()),
                         std::vector<float>(loud.left.size())};
    for (EffectPair* pair : {&twins.loud, &twins.quiet}) pair->programChange(program);
    renderThrough(twins.loud, loud);
    renderThrough(twins.quiet, silence);
    route(twins.loud, program);
    route(twins.quiet, program);
    // Silence first: what a module kept from before the reset would ring out on its own.
    Stereo after = testSignal(kRate, static_cast<int64_t>(0.07 * kRate), 0.4);
    for (size_t i = 0; i < 2048; ++i) after.left[i] = after.right[i] = 0.0f;
    twins.fromLoud = renderThrough(twins.loud, after);
    twins.fromQuiet = renderThrough(twins.quiet, after);
}

// The frames from `from` on.
Stereo after(const Stereo& s, size_t from) {
    return {{s.left.begin() + static_cast<std::ptrdiff_t>(from), s.left.end()},
            {s.right.begin() + static_cast<std::ptrdiff_t>(from), s.right.end()}};
}

// A reset the host makes clears at once; one a program, chunk or bulk set leaves for the next
// block, while the effect sounds, fades the old state out first: it is heard until the fade
// ends, and from there on nothing of it.
enum class Heard { Never, DuringFade };

void expectClearedBy(const Route& route, Heard heard) {
    for (int32_t program : kPrograms) {
        SCOPED_TRACE(::testing::Message() << "program " << program);
        Twins twins;
        renderTwins(twins, program, route);
        const size_t fade =
            heard == Heard::Never ? 0 : static_cast<size_t>(twins.loud.effect.resetFadeFrames);
        EXPECT_EQ(firstDifference(after(twins.fromLoud.library, fade),
                                  after(twins.fromQuiet.library, fade)),
                  "")
            << "audio from before the reset still heard";
        if (fade > 0 && keepsAudio(program)) {
            EXPECT_NE(firstDifference(twins.fromLoud.library, twins.fromQuiet.library), "")
                << "the old audio dropped without a fade";
        }
        EXPECT_EQ(firstDifference(twins.fromLoud.library, twins.fromLoud.reference), "")
            << "against the reference";
    }
}

// What the tests below rely on: without a reset the twins differ, and an effect left as it was
// differs from a reference that was reset.
TEST(Reset, StateLeftOverWouldBeHeard) {
    for (int32_t program : kPrograms) {
        SCOPED_TRACE(::testing::Message() << "program " << program);
        Twins twins;
        renderTwins(twins, program,
                    [](EffectPair& pair, int32_t) { pair.chain.reset(pair.plain().data()); });
        if (keepsAudio(program)) {
            EXPECT_NE(firstDifference(twins.fromLoud.library, twins.fromQuiet.library), "");
        }
        EXPECT_NE(firstDifference(twins.fromLoud.library, twins.fromLoud.reference), "");
    }
}

TEST(Reset, ClearsEveryModuleOnResume) {
    expectClearedBy([](EffectPair& pair, int32_t) { pair.resume(); }, Heard::Never);
}

TEST(Reset, ClearsEveryModuleOnProgramChange) {
    expectClearedBy([](EffectPair& pair, int32_t program) { pair.programChange(program); },
                    Heard::DuringFade);
}

TEST(Reset, ClearsEveryModuleOnChunkLoad) {
    expectClearedBy(
        [](EffectPair& pair, int32_t program) {
            EffectPair source(kRate);
            source.programChange(program);
            pair.chunkLoad(source.chunk());
        },
        Heard::DuringFade);
}

} // namespace
} // namespace tavimor::oracle
