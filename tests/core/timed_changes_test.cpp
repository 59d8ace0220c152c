// Changes timed inside a block: a change at frame k sounds exactly like the block cut at k with
// the change made between the two parts, and a piece's events and transport are the block's as
// seen from the piece's first frame.
#include "core/rig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tavimor::testing {
namespace {

constexpr int32_t kBlock = 600;
constexpr int32_t kWarmUp = 1500; // the modules switched on and sounding

// What the changes of one case are, with `k` their frame.
using Changes = std::vector<kvo::ParameterChange>;
using MakeChanges = Changes (*)(const Rig& rig, int32_t k);

// The two parts of the render before and after the warm-up in one block, the changes timed.
Stereo timed(const Changes& changes) {
    Rig rig;
    const Stereo in = Stereo::tone(kWarmUp + kBlock);
    Stereo out(kWarmUp + kBlock);
    rig.render(in, out, 0, kWarmUp, {});
    rig.render(in, out, kWarmUp, kBlock, changes);
    return out;
}

// The same block cut at every frame a change names, each change made between the parts in the
// order given.
Stereo cut(Changes changes) {
    Rig rig;
    const Stereo in = Stereo::tone(kWarmUp + kBlock);
    Stereo out(kWarmUp + kBlock);
    rig.render(in, out, 0, kWarmUp, {});
    std::stable_sort(changes.begin(), changes.end(),
                     [](const auto& a, const auto& b) { return a.frame < b.frame; });
    int32_t start = 0;
    size_t next = 0;
    while (start < kBlock) {
        while (next < changes.size() && changes[next].frame <= start) {
            rig.plugin->setNormalized(changes[next].index, changes[next].normalized);
            ++next;
        }
        const int32_t end = next < changes.size() ? changes[next].frame : kBlock;
        rig.render(in, out, kWarmUp + start, end - start, {});
        start = end;
    }
    return out;
}

TEST(TimedChanges, AChangeAtFrameKSoundsLikeTheBlockCutAtK) {
    struct Case {
        const char* what;
        MakeChanges changes;
    };
    const Case cases[] = {
        {"a continuous control",
         [](const Rig& r, int32_t k) {
             return Changes{{k, r.index("fldep"), 0.15f}};
         }},
        {"a choice",
         [](const Rig& r, int32_t k) {
             return Changes{{k, r.index("phstg"), 1.0f}};
         }},
        {"a switch",
         [](const Rig& r, int32_t k) {
             return Changes{{k, r.index("tron"), 0.0f}};
         }},
        // Out of order as handed over: the core sorts by frame, keeping the order at one frame,
        // so the last value given for the depth is the one heard.
        {"several at one frame, in order",
         [](const Rig& r, int32_t k) {
             return Changes{{k, r.index("chdep"), 1.0f},
                            {0, r.index("phrate"), 0.9f},
                            {k, r.index("phstg"), 0.5f},
                            {k, r.index("chdep"), 0.05f}};
         }},
    };
    // Either side of the first frames, the effect's 256-frame slices and the last frame.
    const int32_t frames[] = {0, 1, 2, 255, 256, 257, 383, 511, 512, 513, 598, 599};
    const Rig names;
    for (const Case& c : cases) {
        std::vector<Stereo> references;
        for (const int32_t k : frames) {
            SCOPED_TRACE(std::string(c.what) + " at frame " + std::to_string(k));
            const Changes changes = c.changes(names, k);
            const Stereo got = timed(changes);
            references.push_back(cut(changes));
            EXPECT_TRUE(got.sameBits(references.back()));
        }
        // A change one frame late is heard: the property would hold for no reason otherwise.
        for (size_t i = 0; i + 1 < references.size(); ++i) {
            if (frames[i] + 1 != frames[i + 1]) continue;
            EXPECT_FALSE(references[i].sameBits(references[i + 1]))
                << c.what << " at " << frames[i] << " and one frame later";
        }
    }
}

TEST(TimedChanges, FramesOutsideTheBlockAreClampedAndUnknownIndicesPassedOver) {
    const Rig names;
    const int32_t depth = names.index("fldep");
    struct Case {
        const char* what;
        Changes timed;
        Changes cut;
    };
    const Case cases[] = {
        {"before the block", {{-40, depth, 0.2f}}, {{0, depth, 0.2f}}},
        {"at the block's end", {{kBlock, depth, 0.2f}}, {{kBlock - 1, depth, 0.2f}}},
        {"far past it", {{1 << 30, depth, 0.2f}}, {{kBlock - 1, depth, 0.2f}}},
        {"no parameter", {{100, 9999, 0.2f}, {100, -1, 0.2f}}, {}},
        // The cell refuses a NaN; the value already there stays.
        {"a NaN", {{100, depth, kNaN}}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(timed(c.timed).sameBits(cut(c.cut))) << c.what;
    }
}

TEST(TimedChanges, EachPieceHasItsEventsTransportAndChangedValues) {
    Probe probe;
    probe.setSampleRate(48000.0);
    probe.activate();
    Stereo in = Stereo::tone(100);
    Stereo out(100);
    kvo::MidiEvent events[] = {{10, 0x90, 60, 100, 3}, {30, 0x80, 60, 0, 3}, {99, 0x90, 62, 1, 3}};
    kvo::ParameterChange changes[] = {{70, 0, 0.75f}, {30, 0, 0.25f}};
    kvo::MidiQueue sent;
    kvo::Block block;
    block.inputs = in.channels();
    block.outputs = out.channels();
    block.frames = 100;
    block.events = events;
    block.eventCount = 3;
    block.changes = changes;
    block.changeCount = 2;
    block.outEvents = &sent;
    block.transport.hasTimeInfo = block.transport.isPlaying = block.transport.ppqValid = true;
    block.transport.tempo = 90.0;
    block.transport.samplePosition = 1000.0;
    block.transport.ppqPosition = 2.0;
    probe.run(block);

    ASSERT_EQ(probe.pieces.size(), 3u);
    struct Expected {
        int32_t frames;
        float value;
        std::vector<int32_t> eventOffsets;
        double samplePosition;
    };
    const Expected expected[] = {
        {30, 0.5f, {10}, 1000.0}, {40, 0.25f, {0}, 1030.0}, {30, 0.75f, {29}, 1070.0}};
    double ppq = 2.0;
    for (size_t i = 0; i < 3; ++i) {
        const Probe::Piece& piece = *probe.pieces[i];
        SCOPED_TRACE("piece " + std::to_string(i));
        EXPECT_EQ(piece.frames, expected[i].frames);
        EXPECT_EQ(piece.value, expected[i].value);
        EXPECT_EQ(piece.eventOffsets, expected[i].eventOffsets);
        EXPECT_EQ(piece.transport.samplePosition, expected[i].samplePosition);
        EXPECT_EQ(piece.transport.ppqPosition, ppq);
        EXPECT_EQ(piece.transport.tempo, 90.0);
        ppq += piece.frames * 90.0 / (60.0 * 48000.0);
    }
    EXPECT_EQ(block.transport.samplePosition, 1100.0);
    EXPECT_EQ(block.transport.ppqPosition, ppq);
    // What each piece sent lies in the block where the piece sent it.
    ASSERT_EQ(sent.count, 3);
    EXPECT_EQ(sent.events[0].deltaFrames, 0);
    EXPECT_EQ(sent.events[1].deltaFrames, 30);
    EXPECT_EQ(sent.events[2].deltaFrames, 70);
}

TEST(TimedChanges, PiecesAreCutAtMaxPieceAndAStoppedTransportStays) {
    Probe probe;
    probe.setSampleRate(48000.0);
    probe.activate();
    Stereo in = Stereo::tone(250);
    Stereo out(250);
    kvo::ParameterChange change{120, 0, 0.25f};
    kvo::Block block;
    block.inputs = in.channels();
    block.outputs = out.channels();
    block.frames = 250;
    block.changes = &change;
    block.changeCount = 1;
    block.maxPiece = 100;
    block.transport.samplePosition = 5.0;
    probe.run(block);
    std::vector<int32_t> lengths;
    for (const auto& piece : probe.pieces) {
        lengths.push_back(piece->frames);
        EXPECT_EQ(piece->transport.samplePosition, 5.0);
    }
    EXPECT_EQ(lengths, (std::vector<int32_t>{100, 20, 100, 30}));
    EXPECT_EQ(block.transport.samplePosition, 5.0);
}

} // namespace
} // namespace tavimor::testing
