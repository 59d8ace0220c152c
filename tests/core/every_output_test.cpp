// The effect promises to write every frame of every output it is handed (writesEveryOutput), so the
// block path hands them over uncleared: whatever a host's buffers held before (a NaN here, which
// the output gain keeps) must never reach the listener, through any path of a block.
#include "core/rig.h"

#include <functional>

namespace tavimor::testing {
namespace {

struct Case {
    const char* name;
    std::function<void(Rig&, int32_t block)> before; // before block `block`
    bool monoOut = false;                            // one buffer as both outputs
    bool noRight = false;                            // the right output missing
    bool noInputs = false;
};

TEST(EveryOutput, NoFrameKeepsWhatTheHostsBufferHeld) {
    const Case cases[] = {
        {"steady", [](Rig&, int32_t) {}},
        {"a reset while sounding",
         [](Rig& r, int32_t b) {
             if (b == 3) r.plugin->raisePendingReset();
         }},
        {"a path fade",
         [](Rig& r, int32_t b) {
             if (b == 3) r.plugin->setPlain(r.index("phstg"), 2.0f);
         }},
        {"a module switched off and on",
         [](Rig& r, int32_t b) {
             if (b == 2) r.plugin->setPlain(r.index("flon"), 0.0f);
             if (b == 6) r.plugin->setPlain(r.index("flon"), 1.0f);
         }},
        {"bypass in and out",
         [](Rig& r, int32_t b) {
             if (b == 2) r.plugin->setBypass(true);
             if (b == 7) r.plugin->setBypass(false);
         }},
        {"one buffer for both outputs", [](Rig&, int32_t) {}, true},
        {"no right output", [](Rig&, int32_t) {}, false, true},
        {"no inputs", [](Rig&, int32_t) {}, false, false, true},
    };
    const int32_t lengths[] = {1, 17, 256, 300, 1000};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        const Stereo in = Stereo::tone(1000);
        Stereo& source = const_cast<Stereo&>(in);
        for (int32_t b = 0; b < 10; ++b) {
            c.before(rig, b);
            const int32_t frames = lengths[b % 5];
            Stereo out(frames);
            std::fill(out.left.begin(), out.left.end(), kNaN);
            std::fill(out.right.begin(), out.right.end(), kNaN);
            float* inputs[2] = {source.left.data(), source.right.data()};
            float* outputs[2] = {out.left.data(), c.monoOut ? out.left.data() : out.right.data()};
            if (c.noRight) outputs[1] = nullptr;
            rig.plugin->processBlock(c.noInputs ? nullptr : inputs, outputs, frames);
            for (int32_t i = 0; i < frames; ++i) {
                ASSERT_FALSE(std::isnan(out.left[static_cast<size_t>(i)]))
                    << "block " << b << " frame " << i;
                if (!c.monoOut && !c.noRight) {
                    ASSERT_FALSE(std::isnan(out.right[static_cast<size_t>(i)]))
                        << "block " << b << " frame " << i;
                }
            }
        }
    }
}

} // namespace
} // namespace tavimor::testing
