// A block whose controls and tempo have not moved since the last skips reading and updating
// them. Each way a control or the tempo can move must still be heard from the next block on,
// exactly as when every block reads and updates everything: the reference run forces that by
// moving, before each block, a control of the vibrato, which is off and never heard.
#include "core/rig.h"

#include <functional>

namespace tavimor::testing {
namespace {

constexpr int32_t kBlock = 64;
constexpr int32_t kBlocks = 24;
constexpr int32_t kFrames = kBlock * kBlocks;

struct Route {
    const char* name;
    // Between blocks `block` and `block + 1`.
    std::function<void(Rig&, int32_t block)> between;
    // The host's tempo for a block.
    std::function<double(int32_t block)> tempo = [](int32_t) { return 120.0; };
};

Stereo renderWith(const Route& route, bool readEveryBlock) {
    Rig rig;
    rig.plugin->setPlain(rig.index("trsync"), 1.0f);
    const Stereo in = Stereo::tone(kFrames);
    Stereo out(kFrames);
    Stereo& source = const_cast<Stereo&>(in);
    for (int32_t b = 0; b < kBlocks; ++b) {
        if (readEveryBlock)
            rig.plugin->setModulation(rig.index("vbrate"), b % 2 == 0 ? 0.5f : 0.0f);
        float* inputs[2] = {source.left.data() + b * kBlock, source.right.data() + b * kBlock};
        float* outputs[2] = {out.left.data() + b * kBlock, out.right.data() + b * kBlock};
        kvo::Block block;
        block.inputs = inputs;
        block.outputs = outputs;
        block.frames = kBlock;
        block.transport.hasTimeInfo = block.transport.tempoValid = true;
        block.transport.tempo = route.tempo(b);
        rig.plugin->run(block);
        route.between(rig, b);
    }
    return out;
}

std::vector<uint8_t> chunkWithFasterPhaser() {
    Rig other;
    other.plugin->setPlain(other.index("phrate"), 3.5f);
    other.plugin->setPlain(other.index("trsync"), 1.0f);
    std::vector<uint8_t> chunk;
    other.plugin->writeStateChunk(chunk);
    return chunk;
}

TEST(UnmovedControls, EveryRouteOfAChangeIsHeardFromTheNextBlock) {
    const std::vector<uint8_t> chunk = chunkWithFasterPhaser();
    const Route routes[] = {
        {"a value",
         [](Rig& r, int32_t b) {
             if (b == 7) r.plugin->setPlain(r.index("phrate"), 3.5f);
         }},
        {"a choice",
         [](Rig& r, int32_t b) {
             if (b == 7) r.plugin->setPlain(r.index("phstg"), 2.0f);
         }},
        {"a switch",
         [](Rig& r, int32_t b) {
             if (b == 7) r.plugin->setPlain(r.index("chon"), 0.0f);
         }},
        {"a program",
         [](Rig& r, int32_t b) {
             if (b == 7) r.plugin->applyProgram(3);
         }},
        {"a chunk",
         [&chunk](Rig& r, int32_t b) {
             if (b == 7) r.plugin->readStateChunk(chunk.data(), chunk.size());
         }},
        {"a modulation and its end",
         [](Rig& r, int32_t b) {
             if (b == 7) r.plugin->setModulation(r.index("phrate"), 2.0f);
             if (b == 15) r.plugin->setModulation(r.index("phrate"), 0.0f);
         }},
        {"activation clearing a modulation",
         [](Rig& r, int32_t b) {
             if (b == 5) r.plugin->setModulation(r.index("phdep"), -40.0f);
             if (b == 11) r.plugin->activate();
         }},
        {"a reset taken by a block",
         [](Rig& r, int32_t b) {
             if (b == 9) r.plugin->raisePendingReset();
         }},
        {"a new rate without activation",
         [](Rig& r, int32_t b) {
             if (b == 9) r.plugin->setSampleRate(44100.0);
         }},
        {"the tempo alone", [](Rig&, int32_t) {},
         [](int32_t b) { return b < 8    ? 120.0
                                : b < 16 ? 97.0
                                         : 160.0; }},
    };
    Route still{"nothing", [](Rig&, int32_t) {}};
    const Stereo unchanged = renderWith(still, true);
    for (const Route& route : routes) {
        SCOPED_TRACE(route.name);
        const Stereo reference = renderWith(route, true);
        // Otherwise the comparison below proves nothing.
        ASSERT_FALSE(reference.sameBits(unchanged));
        EXPECT_TRUE(renderWith(route, false).sameBits(reference));
    }
}

} // namespace
} // namespace tavimor::testing
