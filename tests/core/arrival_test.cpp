// Values reach the sound as they were set. One set after an activation but before the first block
// sounds as one set before the activation; one changed while playing glides to exactly its value,
// not to a rounding short of it.
#include "core/rig.h"

#include <algorithm>
#include <functional>
#include <vector>

namespace tavimor::testing {
namespace {

// Both tests feed the same tone to two Rig instances that differ in when a value is set, then
// compare their outputs bit for bit over a range of frames. renderBlocks plays a stretch of the
// tone, and apply makes a change outside any block. Input and outputs share one frame numbering,
// so a later call carries on where the previous one ended.
constexpr int32_t kBlock = 256;

// [from, to) of `in` in blocks of kBlock, `first` as the first block's timed changes.
void renderBlocks(Rig& rig, const Stereo& in, Stereo& out, int32_t from, int32_t to,
                  const std::vector<kvo::ParameterChange>& first = {}) {
    // The last block is cut to what remains: 2000 frames make seven blocks of 256 and one of 208.
    for (int32_t start = from; start < to; start += kBlock) {
        rig.render(in, out, start, std::min(kBlock, to - start),
                   start == from ? first : std::vector<kvo::ParameterChange>{});
    }
}

bool sameRange(const Stereo& a, const Stereo& b, int32_t from, int32_t to) {
    // `to` must not be below `from`, as a negative length would become a huge size_t. Comparing
    // bytes is stricter than comparing floats: 0.0 and -0.0 count as different.
    const auto bytes = static_cast<size_t>(to - from) * sizeof(float);
    return std::memcmp(a.left.data() + from, b.left.data() + from, bytes) == 0 &&
           std::memcmp(a.right.data() + from, b.right.data() + from, bytes) == 0;
}

// What a host does between blocks with a change it holds, or the core at the change's frame.
void apply(kvo::Plugin& plugin, const kvo::ParameterChange& change) {
    // The bypass index is tested first because it goes through setBypass, not setNormalized; 1.0
    // switches it on and 0.0 off.
    if (change.index == kvo::kBypassIndex) {
        plugin.setBypass(change.normalized >= 0.5f);
    } else {
        plugin.setNormalized(change.index, change.normalized);
    }
}

TEST(Start, AValueSetBeforeTheFirstBlockSoundsAsIfSetBeforeTheActivation) {
    const int32_t out = Rig().index("out");
    const float minusSix = kvo::toNormalized(Rig().plugin->params[static_cast<size_t>(out)], -6.0f);
    struct Case {
        const char* what;
        bool bypassedBefore; // bypassed at the first activation
        kvo::ParameterChange change;
    };
    // The last case starts bypassed, since otherwise switching the bypass off would change
    // nothing.
    const Case cases[] = {
        {"Output at -6 dB", false, {0, out, minusSix}},
        {"bypass on", false, {0, kvo::kBypassIndex, 1.0f}},
        {"bypass off, activated bypassed", true, {0, kvo::kBypassIndex, 0.0f}},
    };
    enum class Way { BetweenActivationAndBlock, AtTheFirstFrame };
    constexpr int32_t kPlayed = 2000;
    constexpr int32_t kFrames = 4096;
    const Stereo in = Stereo::tone(kPlayed + kFrames);
    for (const Case& c : cases) {
        for (const bool played : {false, true}) {
            for (const Way way : {Way::BetweenActivationAndBlock, Way::AtTheFirstFrame}) {
                SCOPED_TRACE(std::string(c.what) + (played ? ", re-activated after playing" : "") +
                             (way == Way::AtTheFirstFrame ? ", at the first frame" : ""));
                Rig before({"phon", "flon", "chon", "tron"}, false);
                Rig after({"phon", "flon", "chon", "tron"}, false);
                Stereo beforeOut(kPlayed + kFrames);
                Stereo afterOut(kPlayed + kFrames);
                // Both rigs get the same first activation, so only the place of the change around
                // the second one differs.
                for (Rig* rig : {&before, &after}) {
                    rig->plugin->setBypass(c.bypassedBefore);
                    rig->plugin->activate();
                }
                // Unplayed, frames 0 to 1999 stay unrendered in both rigs; the comparison starts
                // at kPlayed either way.
                if (played) {
                    renderBlocks(before, in, beforeOut, 0, kPlayed);
                    renderBlocks(after, in, afterOut, 0, kPlayed);
                }
                apply(*before.plugin, c.change);
                before.plugin->activate();
                after.plugin->activate();
                std::vector<kvo::ParameterChange> atFirstFrame;
                if (way == Way::AtTheFirstFrame) {
                    atFirstFrame.push_back(c.change);
                } else {
                    apply(*after.plugin, c.change);
                }
                renderBlocks(before, in, beforeOut, kPlayed, kPlayed + kFrames);
                renderBlocks(after, in, afterOut, kPlayed, kPlayed + kFrames, atFirstFrame);
                // The range includes the very first frame, so a glide or fade from the old value
                // would fail here.
                EXPECT_TRUE(sameRange(beforeOut, afterOut, kPlayed, kPlayed + kFrames));
            }
        }
    }
}

TEST(Smoothing, AValueChangedWhilePlayingArrivesExactlyAtIt) {
    struct Case {
        const char* what;
        std::initializer_list<const char*> modulesOn;
        const char* id;
        float value;
    };
    const Case cases[] = {
        {"Output at -6 dB", {}, "out", -6.0f},
        {"Vib Level at -6 dB", {"vbon"}, "vblvl", -6.0f},
        {"Chorus Depth at 25 %", {"chon"}, "chdep", 25.0f},
    };
    constexpr int32_t kChange = 12000; // 0.25 s at 48 kHz
    constexpr int32_t kEnd = 96000;
    // Frame 84000 leaves the glide 72000 frames, 1.5 s at 48 kHz, and the last 12000 frames are
    // compared.
    constexpr int32_t kSettled = kEnd - 12000;
    const Stereo in = Stereo::tone(kEnd);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // From the start, the value set before the activation.
        Rig set(c.modulesOn, false);
        set.plugin->setPlain(set.index(c.id), c.value);
        set.plugin->activate();
        Stereo setOut(kEnd);
        renderBlocks(set, in, setOut, 0, kEnd);

        Rig changed(c.modulesOn);
        Stereo changedOut(kEnd);
        // 12000 is no multiple of 256, so this stretch ends in a block of 224 and later blocks
        // start at other frames than the reference's. The match at the end therefore also needs a
        // sound independent of the block cuts.
        renderBlocks(changed, in, changedOut, 0, kChange);
        changed.plugin->setPlain(changed.index(c.id), c.value);
        renderBlocks(changed, in, changedOut, kChange, kEnd);

        // This also guards the next check, which a value with no effect on the sound would pass.
        EXPECT_FALSE(sameRange(setOut, changedOut, kChange, kChange + kBlock)) << "no glide";
        EXPECT_TRUE(sameRange(setOut, changedOut, kSettled, kEnd));
    }
}

} // namespace
} // namespace tavimor::testing
