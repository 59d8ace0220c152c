// What the host adapter tests share: a small effect that records what the framework asks of it, a
// host callback that records what the framework asks of the host, and an instance made through
// the entry function and closed through effClose.
#pragma once

#include "host/denormals.h"
#include "host/vst2/adapter.h"

#include <cstring>
#include <deque>
#include <functional>
#include <vector>

namespace hosttest {

// One recorded call of prepare. The list keeps them in order, so a test can check how often and
// with what values the framework prepared the effect.
struct Prepare {
    double sampleRate;
    int32_t maxBlockSize;
};

// Declares no parameters or programs of its own; tests that need them derive from it. What it
// records is public and read through Instance::plugin().
class TestEffect : public kvo::Plugin {
public:
    // The declarations are set in the constructor because createEffect copies them into the record
    // once the object exists.
    TestEffect() {
        name = "Test Effect";
        vendor = "Test Vendor";
        uniqueId = kvo::fourCharCode('T', 'e', 's', 't');
        version = 7;
        numInputs = 2;
        numOutputs = 2;
        tailSize = 1234;
    }

    void prepare(double rate, int32_t maxBlockSize) override {
        prepares.push_back({rate, maxBlockSize});
    }
    void reset() override { ++resets; }
    void process(const kvo::ProcessContext& context) override {
        ++processes;
        lastContext = context;
        // The copied context holds a pointer to the events, not the events, so they are copied
        // here while the call lasts. Each block replaces the list of the block before.
        events.assign(context.events, context.events + context.numEvents);
        // The mask may hold several bits, so the comparison asks for all of them; a plain nonzero
        // test would accept one. The control state belongs to the thread and is read here to catch
        // what the plug-in's own code runs under.
        flushToZeroSet = (kvo::readFloatControl() & kvo::kFlushToZeroBits) == kvo::kFlushToZeroBits;
        // volatile makes the multiplication happen at run time, under the current mode, instead of
        // being folded by the compiler. Half of the smallest normal number is a denormal: nonzero
        // in normal mode, exactly 0 when flushed.
        volatile float smallestNormal = 1.17549435e-38f; // FLT_MIN
        flushedDenormal = smallestNormal * 0.5f == 0.0f;
        // Runs last, so a hook sees the records above already updated. Calling an empty
        // std::function would throw, hence the test.
        if (onProcess) onProcess(context);
    }
    float outputGain() override { return gain; }
    void parameterChanged(int32_t index, float plain) override {
        changes.push_back({index, plain});
    }

    std::vector<Prepare> prepares;
    int resets = 0;
    int processes = 0;
    kvo::ProcessContext lastContext{};
    std::vector<kvo::MidiEvent> events;
    bool flushToZeroSet = false;
    bool flushedDenormal = false;
    float gain = 1.0f;
    std::function<void(const kvo::ProcessContext&)> onProcess;
    std::vector<std::pair<int32_t, float>> changes;
};

// Gives each effect type a plain function that createEffect can take as a factory. The new object
// passes to the caller.
template <class Effect> kvo::Plugin* make() {
    return new Effect();
}

// Keeps the arguments as values. Of the effect it notes whether there was one, and the data
// pointer is left out, as what it points to may not outlive the call.
struct HostCall {
    bool withEffect;
    int32_t opcode;
    int32_t index;
    intptr_t value;
    float opt;
};

// One recording host at a time; the callback is a plain function, as hosts pass it.
class RecordingHost {
public:
    // A callback carries no user pointer of its own choosing, so the living host is found through
    // a static member. A second host alive at the same time would take over the calls.
    RecordingHost() { current = this; }
    ~RecordingHost() { current = nullptr; }
    RecordingHost(const RecordingHost&) = delete;
    RecordingHost& operator=(const RecordingHost&) = delete;

    static intptr_t callback(vst::AEffect* effect, int32_t opcode, int32_t index, intptr_t value,
                             void* ptr, float opt) {
        RecordingHost* host = current;
        // Lets an instance outlive its host: its late calls get 0 and touch no destroyed object.
        if (!host) return 0;
        // Logged before the switch, so requests that are merely answered with 0 are counted too.
        host->calls.push_back({effect != nullptr, opcode, index, value, opt});
        switch (opcode) {
        case vst::audioMasterVersion:
            return host->versionAnswer;
        case vst::audioMasterGetTime:
            // The address stays valid while the host lives, and a test may change the time between
            // blocks.
            return host->answerTime ? reinterpret_cast<intptr_t>(&host->time) : 0;
        case vst::audioMasterProcessEvents:
            // Holds the latest list alone; a call without a list leaves it empty.
            host->sent.clear();
            if (ptr) {
                const auto* list = static_cast<const vst::VstEvents*>(ptr);
                const vst::VstEvent* const* events = list->events;
                for (int32_t i = 0; i < list->numEvents; ++i) {
                    // Copied by value, so a test can look at the events after the sender has
                    // reused its buffers. The cast takes each entry to be a MIDI record.
                    host->sent.push_back(*reinterpret_cast<const vst::VstMidiEvent*>(events[i]));
                }
            }
            return 1;
        default:
            return 0;
        }
    }

    int count(int32_t opcode) const {
        int n = 0;
        for (const HostCall& call : calls) n += call.opcode == opcode ? 1 : 0;
        return n;
    }

    std::vector<HostCall> calls;
    intptr_t versionAnswer = 2400;
    bool answerTime = false;
    vst::VstTimeInfo time{};
    std::vector<vst::VstMidiEvent> sent;

private:
    static inline RecordingHost* current = nullptr;
};

// An instance as a host holds it: the record from the entry function, closed with effClose.
template <class Effect = TestEffect> class Instance {
public:
    explicit Instance(vst::HostCallback host = nullptr)
        : effect(kvo::vst2::createEffect(host, &make<Effect>)) {}
    ~Instance() {
        // The record is gone after this call. Creation may have failed, so null is skipped.
        if (effect) effect->dispatcher(effect, vst::effClose, 0, 0, nullptr, 0.0f);
    }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    // The cast is valid because the constructor gave make<Effect> as the factory. Like the methods
    // below, it needs an effect that is not null.
    Effect& plugin() { return *static_cast<Effect*>(kvo::vst2::pluginOf(effect)); }
    kvo::vst2::Adapter& adapter() { return *kvo::vst2::adapterOf(effect); }
    intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                      float opt = 0.0f) {
        return effect->dispatcher(effect, opcode, index, value, ptr, opt);
    }
    void process(float** inputs, float** outputs, int32_t frames) {
        effect->processReplacing(effect, inputs, outputs, frames);
    }

    vst::AEffect* effect;
};

// Separate input and output buffers of one block.
struct StereoBlock {
    // Input and output start with different values, so an output sample that was not written still
    // reads 7 and stands out.
    explicit StereoBlock(int32_t frames, float input = 0.25f, float output = 7.0f)
        : inL(frames, input), inR(frames, input), outL(frames, output), outR(frames, output) {}
    std::vector<float> inL, inR, outL, outR;
    // Set after the vectors, which are declared first. The pointers lead into this object's own
    // buffers, so a copy of the block would still point into the original.
    float* in[2] = {inL.data(), inR.data()};
    float* out[2] = {outL.data(), outR.data()};
};

// A host's event list: numEvents pointers to records that stay where they are.
class EventList {
public:
    void midi(int32_t deltaFrames, uint8_t status, uint8_t data1 = 0, uint8_t data2 = 0) {
        vst::VstMidiEvent event{};
        event.type = vst::kVstMidiType;
        event.byteSize = sizeof(vst::VstMidiEvent);
        event.deltaFrames = deltaFrames;
        event.midiData[0] = static_cast<char>(status);
        event.midiData[1] = static_cast<char>(data1);
        event.midiData[2] = static_cast<char>(data2);
        // A deque keeps its elements in place when it grows at the end, so the pointers taken
        // below stay valid; a vector could move them.
        records.push_back(event);
        pointers.push_back(reinterpret_cast<vst::VstEvent*>(&records.back()));
    }
    void sysex(int32_t deltaFrames) {
        vst::VstMidiEvent event{};
        // Uses the MIDI record with another type, so one container serves both kinds. It carries
        // no message bytes, since the tests need an entry to be skipped.
        event.type = vst::kVstSysExType;
        event.byteSize = sizeof(vst::VstMidiEvent);
        event.deltaFrames = deltaFrames;
        records.push_back(event);
        pointers.push_back(reinterpret_cast<vst::VstEvent*>(&records.back()));
    }
    void null() { pointers.push_back(nullptr); }

    vst::VstEvents* get() {
        // Storage made of pointer-sized words gives the list the alignment it needs. With the
        // entries at offset 16 and 8-byte pointers, three events take 2 + 3 + 1 = 6 words. Each
        // call builds the list anew, so a pointer from an earlier call must not be used.
        storage.assign(offsetof(vst::VstEvents, events) / sizeof(void*) + pointers.size() + 1, 0);
        auto* list = reinterpret_cast<vst::VstEvents*>(storage.data());
        list->numEvents = static_cast<int32_t>(pointers.size());
        list->reserved = 0;
        // An empty list has no pointers to copy, and memcpy may not be given a null source.
        if (!pointers.empty())
            std::memcpy(reinterpret_cast<unsigned char*>(storage.data()) +
                            offsetof(vst::VstEvents, events),
                        pointers.data(), pointers.size() * sizeof(vst::VstEvent*));
        return list;
    }

private:
    std::deque<vst::VstMidiEvent> records;
    std::vector<vst::VstEvent*> pointers;
    std::vector<uintptr_t> storage;
};

} // namespace hosttest
