// kvo::Plugin: the one base class of every effect on the framework. It holds everything a host
// can see or ask about; the concrete effect derives from it and supplies process().
//
// Threads: the host calls the dispatcher and setParameter from one thread (often its UI thread)
// and processReplacing/effProcessEvents from its audio thread. Nothing here locks; values cross
// between the two only through the value cells and the pendingReset flag.
#pragma once

#include "host/vst2/vendor.h"
#include "host/vst2/vst.h"
#include "params/parameter.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kvo {

// A queued short MIDI message.
struct MidiEvent {
    int32_t deltaFrames; // offset in its block, 0 or more
    uint8_t status;
    uint8_t data1;
    uint8_t data2;
    uint8_t size; // meaningful bytes, 1 to 3
};

// What one block hands to process(); lives on the stack for that call only.
struct ProcessContext {
    float** inputs;  // host's input channel array, may be null
    float** outputs; // host's output channel array
    int32_t numInputs;
    int32_t numOutputs;
    int32_t numFrames; // 1 or more
    const MidiEvent* events;
    int32_t numEvents; // 0 to 1024, sorted by deltaFrames, all below numFrames
    double sampleRate;
    bool hasTimeInfo;
    bool isPlaying;
    bool isRecording;
    bool isCycleActive;
    bool tempoValid;
    bool ppqValid;
    double tempo;            // bpm; 120 without a valid host tempo
    double ppqPosition;      // quarter notes
    double barStartPosition; // quarter notes
    double cycleStart;       // quarter notes
    double cycleEnd;         // quarter notes
    double samplePosition;   // samples
    int32_t timeSigNumerator;
    int32_t timeSigDenominator;
};

// A program: a name and one plain value per parameter, in parameter order.
struct Program {
    std::string name;
    std::vector<float> values;
};

// The plug-in side of the MPE configuration.
struct MpeConfig {
    bool enabled;
    bool upperZone;
    int32_t memberChannels; // 1 to 15
    int32_t pitchBendRange; // semitones, 0 to 96
};

constexpr int32_t kMaxEvents = 1024;
using vst2::kSelectorDescriptor;
using vst2::kSelectorMpe;
using vst2::MpeSettings;

class Plugin {
public:
    Plugin();
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    // Slots 0 and 1: frees every value cell, then the containers.
    virtual ~Plugin();
    // Slot 2. [dispatcher thread on resume, host not processing; audio thread from the block loop]
    // May allocate.
    virtual void prepare(double sampleRate, int32_t maxBlockSize);
    // Slot 3. Same threads as prepare; no allocation.
    virtual void reset();
    // Slot 4. [audio thread] no allocation, no locks
    virtual void process(const ProcessContext& context) = 0;
    // Slot 5. [audio thread] a result other than 1 scales every output sample of the block
    virtual float outputGain();
    // Slot 6. On the thread that changed the value.
    virtual void parameterChanged(int32_t index, float plain);
    // Slot 7. [dispatcher thread] bytes appended after the parameter records of the chunk
    virtual void saveExtraState(std::vector<uint8_t>& bytes);
    // Slot 8. [dispatcher thread]
    virtual void loadExtraState(const uint8_t* data, uint32_t size);
    // Slot 9. [dispatcher thread] true when it wrote its own text for the value
    virtual bool formatParameter(int32_t index, std::string& text, float plain);

    // --- registration, from the effect's constructor only
    int32_t addParameter(const Parameter& parameter);
    void addProgram(const char* programName, const std::vector<std::pair<int32_t, float>>& values);

    // --- value access, any thread. A NaN is refused: the cell keeps its value.
    void setNormalized(int32_t index, float normalized);
    void setPlain(int32_t index, float plain);
    float getNormalized(int32_t index) const;
    float getPlain(int32_t index) const;
    int32_t parameterCount() const { return static_cast<int32_t>(params.size()); }

    // --- value text and the host's parameter queries [dispatcher thread]
    std::string parameterDisplay(int32_t index);
    bool parseParameterText(int32_t index, const char* text);
    // Each writes nothing for a bad index or a null buffer; texts are cut after 31 bytes.
    void writeParameterName(int32_t index, char* text) const;
    void writeParameterLabel(int32_t index, char* text) const;
    void writeParameterDisplay(int32_t index, char* text);
    bool canBeAutomated(int32_t index) const;
    bool writeParameterProperties(int32_t index, vst::VstParameterProperties* properties) const;

    // --- programs [dispatcher thread]
    void applyProgram(int32_t index);
    void writeProgramName(char* text) const;
    bool writeProgramNameIndexed(int32_t index, char* text) const;
    int32_t programCount() const { return static_cast<int32_t>(programs.size()); }

    // --- state chunk [dispatcher thread]
    const std::vector<uint8_t>& writeStateChunk();
    bool readStateChunk(const uint8_t* data, size_t size);

    // --- descriptor, vendor-specific 'KVos' [dispatcher thread]
    intptr_t descriptorCall(intptr_t subCommand, void* data);

    // --- events and MPE
    void queueEvents(const vst::VstEvents* events); // [audio thread]
    int32_t handleMpeSettings(intptr_t type, void* record);
    MpeConfig readMpeSettings() const;
    void applyMpeSettings(const MpeConfig& config);
    void setPlainNotify(int32_t index, float plain);

    // --- host adapter
    intptr_t dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);
    void resume();
    void processBlock(float** inputs, float** outputs, int32_t frames); // [audio thread]
    // Calls the host only once linked (hostCallback and effect both set); 0 otherwise.
    intptr_t callHost(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);
    void raisePendingReset() { pendingReset.store(true, std::memory_order_release); }

    // --- fields, in the documented order
    vst::AEffect* effect = nullptr;
    vst::HostCallback hostCallback = nullptr;
    const char* name = "";
    const char* vendor = "";
    int32_t uniqueId = 0;
    int32_t version = 0;
    bool isInstrument = false;
    int32_t numInputs = 0;
    int32_t numOutputs = 0;
    bool receivesMidi = false;
    bool sendsMidi = false;
    int32_t initialDelay = 0;
    int32_t tailSize = 0;
    std::vector<Parameter> params;
    // One cell per parameter, never moved; relaxed atomics so a reader sees a value whole.
    std::vector<std::unique_ptr<std::atomic<float>>> valueCells;
    std::vector<Program> programs;
    int32_t lockParam1 = -1;
    int32_t mpeEnableParam = -1;
    int32_t mpeZoneParam = -1;
    int32_t mpeMemberChannelsParam = -1;
    int32_t mpePitchBendRangeParam = -1;
    int32_t lockParam2 = -1;
    std::vector<uint8_t> lockGroups;
    int32_t currentProgram = 0;
    double sampleRate = 44100.0;
    int32_t blockSize = 128;
    bool prepared = false;
    std::atomic<bool> pendingReset{false};
    std::vector<uint8_t> stateChunk;
    std::string descriptorText;
    MidiEvent inEvents[kMaxEvents] = {};
    int32_t inEventCount = 0;
    MidiEvent outEvents[kMaxEvents] = {};
    // Send staging: what the host reads outgoing events from.
    vst::VstMidiEvent sendEvents[kMaxEvents] = {};
    struct SendList {
        int32_t numEvents;
        intptr_t reserved;
        vst::VstEvent* events[kMaxEvents];
    } sendList = {};
    int32_t outEventCount = 0;

private:
    // Lock bits of the program-lock switches that are on; 0 without MPE support.
    uint32_t lockMask() const;
    bool isLocked(int32_t index, uint32_t mask) const;
    // Stores a clamped normalised value and calls the hook; what program, chunk and bulk set share.
    void storeNormalized(int32_t index, float normalized);
    friend struct PluginAccess;
};

static_assert(offsetof(Plugin::SendList, events) == offsetof(vst::VstEvents, events));

// The MIDI message length of a status byte.
uint8_t midiMessageSize(uint8_t status);

// Defined by the effect: a new instance of the concrete class.
Plugin* createPlugin();

// The entry function's work for any factory: asks the host's version, creates the object and the
// effect record and links them. Null when the host refuses or anything fails; nothing leaks.
vst::AEffect* createEffect(vst::HostCallback host, Plugin* (*factory)()) noexcept;

} // namespace kvo
