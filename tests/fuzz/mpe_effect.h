// A small effect that switches on what Tavimor leaves off: MPE role parameters, both program
// locks with lock groups, MIDI in and out. Its process checks what the block loop hands it and
// echoes every incoming event back out.
#pragma once

#include "fuzz/fuzz_host.h"
#include "support/parameters.h"

namespace tavimor::fuzzing {

// Builds a stereo plug-in with eight parameters and two programs, and renders silence, so nothing
// it does depends on the sound fed to it. The constructor keeps what addParameter returns for the
// MPE and lock parameters in the base class's fields, while gain and shape are added without that.
// process runs its checks in order: the block's own counts first, then one event at a time, each
// echoed after its checks, and the outputs are cleared last.
class MpeEffect final : public kvo::Plugin {
public:
    MpeEffect() {
        name = "MPE test";
        vendor = "test";
        uniqueId = kvo::fourCharCode('M', 'p', 'e', 't');
        version = 1;
        numInputs = 2;
        numOutputs = 2;
        receivesMidi = true;
        sendsMidi = true;
        mpeEnableParam = addParameter(make(kvo::ParameterKind::Bool, "mpe", 0, 1, 0));
        mpeZoneParam = addParameter(make(kvo::ParameterKind::Bool, "zone", 0, 1, 0));
        mpeMemberChannelsParam = addParameter(make(kvo::ParameterKind::Int, "members", 0, 15, 15));
        mpePitchBendRangeParam = addParameter(make(kvo::ParameterKind::Int, "bend", 0, 96, 48));
        lockParam1 = addParameter(make(kvo::ParameterKind::Bool, "lock1", 0, 1, 0));
        lockParam2 = addParameter(make(kvo::ParameterKind::Bool, "lock2", 0, 1, 0));
        addParameter(make(kvo::ParameterKind::Float, "gain", -24, 12, 0));
        addParameter(kvo::makeChoiceParameter("shape", "shape", {"a", "b", "c"}, 1));
        // Entries follow the order of the addParameter calls: the four MPE parameters share group
        // 1, the two locks have 0 and gain has 2. Inserting a parameter earlier shifts these
        // positions and the indices in the programs below.
        lockGroups = {1, 1, 1, 1, 0, 0, 2};
        // Pairs are parameter index and plain value: {3, 12} sets bend to 12 and {7, 2} picks the
        // third shape, "c".
        addProgram("locked", {{0, 1}, {1, 1}, {2, 5}, {3, 12}, {6, -6}, {7, 2}});
        addProgram("open", {{0, 0}, {3, 96}, {6, 6}});
    }

    void process(const kvo::ProcessContext& context) override {
        // Comes before the loops because numEvents bounds the reads of events and numFrames sizes
        // the memset. Exactly kMaxEvents events is still accepted.
        if (context.numFrames < 1 || context.numEvents < 0 || context.numEvents > kvo::kMaxEvents)
            crash("bad block context", context.numEvents, context.numFrames);
        for (int32_t i = 0; i < context.numEvents; ++i) {
            const kvo::MidiEvent& event = context.events[i];
            if (event.deltaFrames < 0 || event.deltaFrames >= context.numFrames)
                crash("event outside its block", i, event.deltaFrames);
            // Equal offsets pass, so several events may share a frame: 0, 5, 5 is in order, 5, 4
            // is not.
            if (i > 0 && context.events[i - 1].deltaFrames > event.deltaFrames)
                crash("events not sorted", i, event.deltaFrames);
            if (event.size != kvo::midiMessageSize(event.status))
                crash("event size does not fit its status", i, event.size);
            if (context.outEvents != nullptr) context.outEvents->push(event);
        }
        for (int32_t c = 0; c < context.numOutputs; ++c) {
            float* out = context.outputs ? context.outputs[c] : nullptr;
            if (out != nullptr) std::memset(out, 0, sizeof(float) * size_t(context.numFrames));
        }
    }

private:
    static kvo::Parameter make(kvo::ParameterKind kind, const char* id, float min, float max,
                               float defaultValue) {
        return testing::makeParameter(kind, id, min, max, defaultValue);
    }
};

inline kvo::Plugin* createMpeEffect() {
    return new MpeEffect();
}

} // namespace tavimor::fuzzing
