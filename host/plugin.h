// kvo::Plugin: the one base class of every effect on the framework, and the core that every host
// adapter (host/vst2/, host/lv2/, host/clap/, host/vst3/) sits on. It holds identity, parameters
// and their value cells, programs, value text, state as bytes, the descriptor, neutral MIDI events
// and what one block hands to process(). It speaks no host interface: an adapter translates its
// host's calls into these and back, and hears about changes the host should know of through a
// HostNotifier.
//
// Where each part is defined:
//   host/plugin.cpp        the life cycle, the block path with its timed changes, the bypass,
//                          the transport roll and MIDI message sizes
//   params/parameters.cpp  registration, value cells, modulation, bulk set, program locks
//   params/mapping.cpp     normalised and plain values (toPlain, toNormalized)
//   params/display.cpp     value text and typed text
//   params/programs.cpp    programs
//   params/chunk.cpp       the state chunk
//   params/descriptor.cpp  the JSON self-description
//   params/mpe.cpp         the MPE setup
//
// Threads: hosts call from a main (dispatcher, parameter) thread and an audio thread. Nothing here
// locks; values cross between the two only through the value cells and the pendingReset flag.
#pragma once

#include "host/denormals.h"
#include "params/parameter.h"

#include <atomic>
#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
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

constexpr int32_t kMaxEvents = 1024;

// A fixed queue of events: its room is part of the object, so filling it never allocates.
struct MidiQueue {
    MidiEvent events[kMaxEvents] = {};
    int32_t count = 0;

    // False, and nothing stored, once the queue is full.
    bool push(const MidiEvent& event) noexcept {
        if (count >= kMaxEvents) return false;
        events[count++] = event;
        return true;
    }
};

// The MIDI message length of a status byte.
uint8_t midiMessageSize(uint8_t status) noexcept;

// The host's transport at a block's first frame, in the one form every adapter fills.
struct Transport {
    bool hasTimeInfo = false;
    bool isPlaying = false;
    bool isRecording = false;
    bool isCycleActive = false;
    bool tempoValid = false;
    bool ppqValid = false;
    // What a beat of `tempo` is: a quarter note, or else a note of the time signature's
    // denominator (hosts that count in their beat unit). Only the position's roll reads it.
    bool beatIsQuarter = true;
    double tempo = 120.0;          // beats per minute; 120 without a valid host tempo
    double ppqPosition = 0.0;      // quarter notes
    double barStartPosition = 0.0; // quarter notes
    double cycleStart = 0.0;       // quarter notes
    double cycleEnd = 0.0;         // quarter notes
    double samplePosition = 0.0;   // samples
    int32_t timeSigNumerator = 4;
    int32_t timeSigDenominator = 4;

    // How every adapter takes the tempo a host gives: its number as it is, flagged valid. No
    // adapter clamps or refuses one, so every format means the same by it: what a tempo outside
    // the range an effect follows means is the effect's rule (the tremolo hears 120 outside
    // (1, 999) and for a NaN). A host that gives no tempo leaves 120.
    void takeHostTempo(double bpm) noexcept {
        tempo = bpm;
        tempoValid = true;
    }

    // Moves a playing transport on by `frames`: hosts send a position when it jumps, not for
    // every piece of audio. A stopped one stays where it is.
    void roll(int32_t frames, double sampleRate) noexcept;
};

// What one call of process() is handed; lives on the stack for that call only.
struct ProcessContext {
    float** inputs;  // input channel array, may be null
    float** outputs; // output channel array
    int32_t numInputs;
    int32_t numOutputs;
    int32_t numFrames; // 1 or more
    const MidiEvent* events;
    int32_t numEvents; // 0 to 1024, sorted by deltaFrames, all below numFrames
    double sampleRate;
    Transport transport; // at the first frame of this call
    // Where process() appends outgoing events (deltaFrames inside this call); sent after it.
    MidiQueue* outEvents;
};

// What a timed change sets: the stored value, or the modulation added to it for the sound only.
enum class ChangeKind : int32_t {
    Value = 0,
    Modulation = 1,
};

// A parameter's new value (or modulation) from a given frame of its block on: what hosts that
// time their changes inside a block send.
struct ParameterChange {
    int32_t frame;    // offset in the block; below 0 reads as 0, at or past the end as the last
    int32_t index;    // a parameter, or kBypassIndex; any other index is passed over
    float normalized; // 0 to 1 as the value cells hold it; for kBypassIndex, 0.5 or more bypasses;
                      // for a modulation, the amount in plain units
    ChangeKind kind = ChangeKind::Value;
};

// The index of a change that switches the soft bypass; no parameter can have it.
constexpr int32_t kBypassIndex = INT32_MIN;

// One block as an adapter hands it to Plugin::run.
struct Block {
    float** inputs = nullptr;  // host's input channel array, may be null, channels may be null
    float** outputs = nullptr; // host's output channel array, may be null, channels may be null
    int32_t frames = 0;        // none or fewer: nothing happens, the events wait
    // Sorted in place (stably) and kept inside the block; on return their offsets are relative
    // to the piece each fell in.
    MidiEvent* events = nullptr;
    int32_t eventCount = 0;
    // Sorted in place (stably: changes at one frame apply in the order given), offsets clamped.
    ParameterChange* changes = nullptr;
    int32_t changeCount = 0;
    // At the block's first frame; on return, rolled on past the block.
    Transport transport;
    MidiQueue* outEvents = nullptr; // emptied, then what process() sent, offsets in the block
    // The longest piece process() is given; 0 for no limit but the changes.
    int32_t maxPiece = 0;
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

// What the plug-in tells its host of its own accord. [the thread that made the change]
class HostNotifier {
public:
    // A parameter's stored value changed by the plug-in's doing (a program, the MPE setup).
    virtual void parameterAutomated(int32_t index, float normalized) noexcept = 0;
    // Names or values the host shows may all have changed.
    virtual void displayChanged() noexcept = 0;

protected:
    ~HostNotifier() = default;
};

class Plugin;

// The first part of every block, whatever the host: flush-to-zero on until the scope ends, the
// effect prepared, a pending reset taken, the events sorted.
class BlockScope {
public:
    BlockScope(const BlockScope&) = delete;
    BlockScope& operator=(const BlockScope&) = delete;

private:
    friend class Plugin;
    BlockScope(Plugin& plugin, const Block& block, int32_t frames) noexcept;
    // Declared first: the mode is set before anything else of the block runs.
    const ScopedFlushToZero flushToZero;

public:
    // What every piece of the block shares.
    ProcessContext context;
};

class Plugin {
public:
    Plugin() = default;
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    // --- the ten virtual operations, in their fixed order
    // Destructor and deleting destructor: the effect's part first, then the containers.
    virtual ~Plugin() = default;
    // [main thread on activation, host not processing; audio thread from a block] May allocate.
    virtual void prepare(double sampleRate, int32_t maxBlockSize);
    // Same threads as prepare; no allocation.
    virtual void reset();
    // [audio thread] no allocation, no locks
    virtual void process(const ProcessContext& context) = 0;
    // [audio thread] a result other than 1 scales every output sample of the block
    virtual float outputGain();
    // On the thread that changed the value.
    virtual void parameterChanged(int32_t index, float plain);
    // [main thread] bytes appended after the parameter records of the state
    virtual void saveExtraState(std::vector<uint8_t>& bytes);
    // [main thread]
    virtual void loadExtraState(const uint8_t* data, uint32_t size);
    // [main thread] true when it wrote its own text for the value
    virtual bool formatParameter(int32_t index, std::string& text, float plain);

    // --- registration, from the effect's constructor only
    int32_t addParameter(const Parameter& parameter);
    void addProgram(const char* programName, const std::vector<std::pair<int32_t, float>>& values);

    // --- value access, any thread. A NaN is refused: the cell keeps its value.
    bool isParameter(int32_t index) const noexcept {
        return index >= 0 && index < parameterCount();
    }
    void setNormalized(int32_t index, float normalized);
    void setPlain(int32_t index, float plain);
    // Inline: the effect reads every parameter at the start of each block.
    float getNormalized(int32_t index) const noexcept {
        if (!isParameter(index)) return 0.0f;
        return valueCells[static_cast<size_t>(index)]->load(std::memory_order_relaxed);
    }
    float getPlain(int32_t index) const;
    int32_t parameterCount() const noexcept { return static_cast<int32_t>(params.size()); }
    // --- modulation [audio thread, or main thread while not processing]: an amount in plain
    // units added to a parameter's value for the sound only; getNormalized, getPlain, the state
    // and the text keep the stored value. A NaN or infinite amount is refused; activate clears
    // them all.
    void setModulation(int32_t index, float plainAmount) noexcept;
    void clearModulation() noexcept;
    float modulationOf(int32_t index) const noexcept {
        return isParameter(index) ? modulation[static_cast<size_t>(index)] : 0.0f;
    }
    // What the effect hears: the stored value plus its modulation, clamped to the range. Without
    // modulation it is getNormalized, bit for bit. [audio thread]
    float soundingNormalized(int32_t index) const noexcept;
    float soundingPlain(int32_t index) const noexcept;
    // Moves on with every store to a value cell or a modulation amount: a block that finds it
    // where the last one did knows no control moved, without reading them. Acquire: the cells
    // read after it hold at least the stores it counts. [any thread]
    uint32_t valueChangeCount() const noexcept {
        return valueChanges.load(std::memory_order_acquire);
    }
    // Which parameters a store has reached since the last take, as bits: bit b of word w stands
    // for every index i with i % kMovedBits == 32 * w + b (for tables of up to kMovedBits, each
    // index alone). Taken once a block by the one thread that runs blocks; a store marks its index
    // before the count moves on, so a block that sees the count move finds the mark. [audio
    // thread]
    static constexpr int32_t kMovedWords = 8;
    static constexpr int32_t kMovedBits = 32 * kMovedWords;
    uint32_t takeMoved(int32_t word) noexcept {
        std::atomic<uint32_t>& marks = movedIndices[word];
        // Looked at before it is taken: the exchange costs more, and most words hold none.
        if (marks.load(std::memory_order_relaxed) == 0) return 0;
        return marks.exchange(0, std::memory_order_acquire);
    }
    // Sets and tells the host, only when the plain value really changes.
    void setPlainNotify(int32_t index, float plain);
    // Every parameter from plain values in index order, then a pending reset: what a bulk set
    // from a tool does. False, and nothing changed, unless count is the parameter count.
    bool setAllPlain(const float* values, int32_t count);

    // --- value text [main thread]; empty for an index out of range
    std::string parameterDisplay(int32_t index);
    // The text of any plain value, one past either end of the range reading as that end.
    std::string valueText(int32_t index, float plain);
    // Typed text to the normalised value it names; nothing is stored. False for text that names
    // no value of the parameter: a number with text after it other than a unit of the parameter's
    // quantity (s/ms, Hz/kHz/mHz, dB, %), which is converted; a number outside the range by more
    // than the display's last digit; a switch but On, Off, 1 or 0 in any case; a choice but a
    // label in any case or its index (not where the labels are numbers). Blanks around are
    // ignored. Every text valueText gives reads back.
    bool parseValue(int32_t index, const char* text, float& normalized) const;
    // parseValue, then the value stored.
    bool parseParameterText(int32_t index, const char* text);

    // --- programs [main thread]
    void applyProgram(int32_t index);
    int32_t programCount() const noexcept { return static_cast<int32_t>(programs.size()); }
    bool isProgram(int32_t index) const noexcept { return index >= 0 && index < programCount(); }

    // --- state as bytes [main thread]: rebuilds `chunk`, its storage reused
    void writeStateChunk(std::vector<uint8_t>& chunk);
    // All or nothing: a chunk that fails anywhere changes no value and raises no reset.
    bool readStateChunk(const uint8_t* data, size_t size);

    // --- the JSON self-description [main thread]: rebuilds `text`
    void writeDescriptor(std::string& text) const;

    // --- MPE, kept in four ordinary parameters
    bool supportsMpe() const noexcept { return mpeEnableParam >= 0; }
    MpeConfig readMpeSettings() const;
    void applyMpeSettings(const MpeConfig& config);

    // --- the host's life cycle, through an adapter
    // Refused (false, nothing changed) when no audio device runs at that rate.
    bool setSampleRate(double rate) noexcept;
    void setBlockSize(int32_t frames) noexcept;
    // [main thread, host not processing] prepare if needed, then reset.
    void activate();
    // [audio thread] no allocation, no locks. The block path of every format: the block runs in
    // pieces cut at the changes' frames, none longer than maxPiece (nor, while the bypass fades,
    // than its own slice). Before each piece the changes at its first frame are applied in order,
    // as between two blocks (setNormalized, so parameterChanged); each piece is one process()
    // call with its own outputs cleared but where they are inputs (or the effect writes every
    // output frame), its events and its transport rolled on by the frames before it, and the
    // output gain.
    void run(Block& block);
    // [audio thread] one whole block for a host with no events and no transport.
    void processBlock(float** inputs, float** outputs, int32_t frames);

    // --- the soft bypass, for hosts that switch a plug-in off themselves; not a parameter and
    // not in the state. Engaged, the output fades linearly to the dry input over about 10 ms,
    // then is the input bit for bit (a subnormal as a zero of its sign) and process() is no longer
    // called; released, the effect is reset, hears the input for bypassWarmUpSeconds while the
    // output stays dry, and fades back in. Released while still fading out, the fade turns around
    // and the effect, still running, is not reset. Set before the first frame after activate (or
    // by a change at that frame), it is engaged or released at once: nothing sounded to fade from.
    // [any thread; a block takes it at its start] A change with kBypassIndex does the same at its
    // frame.
    void setBypass(bool bypassed) noexcept {
        bypassRequest.store(bypassed, std::memory_order_relaxed);
    }
    bool isBypassed() const noexcept { return bypassRequest.load(std::memory_order_relaxed); }

    void raisePendingReset() { pendingReset.store(true, std::memory_order_release); }

    // How long a released bypass lets the freshly reset effect hear the input, still sounding dry,
    // before the fade in: at least its longest delay, or its delayed sound arrives during the fade
    // as a step. 0 fades in at once. [main thread, before activate]
    double bypassWarmUpSeconds = 0.0;

    // --- fields
    // The phases in [0, 1) of the effect's LFOs, as many as lfoCount, in the order an editor
    // shows them: what the effect publishes at the end of each block for an editor's lights.
    // [written on the audio thread, read on any]
    static constexpr int32_t kMaxLfos = 8;
    std::atomic<float> lfoPhases[kMaxLfos] = {};
    int32_t lfoCount = 0;
    // How many read lfoPhases (an open editor, a connected LFO port): with none, a block publishes
    // nothing, and a host that shows no lights pays nothing for them. [changed on any thread]
    std::atomic<int32_t> lfoReaders{0};
    // Told of parameter and display changes; set by the adapter once the host can hear them.
    HostNotifier* notifier = nullptr;
    const char* name = "";   // shown by hosts; VST 2.4 keeps 32 bytes of it
    const char* vendor = ""; // the maker
    int32_t uniqueId = 0;    // four characters; hosts file saved settings under it
    int32_t version = 0;     // thousands major, hundreds minor, the rest micro
    bool isInstrument = false;
    int32_t numInputs = 0;  // audio channels in
    int32_t numOutputs = 0; // audio channels out
    bool receivesMidi = false;
    bool sendsMidi = false;   // an adapter then keeps room to send events
    int32_t initialDelay = 0; // latency in frames
    int32_t tailSize = 0;
    // process() writes every frame of every output channel it is handed, in place or not: the
    // block path need not clear them first.
    bool writesEveryOutput = false;
    std::vector<Parameter> params;
    // One cell per parameter, never moved; relaxed atomics so a reader sees a value whole.
    std::vector<std::unique_ptr<std::atomic<float>>> valueCells;
    // One amount per parameter, plain units; touched only where blocks run, so not atomic.
    std::vector<float> modulation;
    std::atomic<uint32_t> valueChanges{0};
    std::atomic<uint32_t> movedIndices[kMovedWords] = {};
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
    // True only while a block start takes the pending reset: the effect may be sounding, and a
    // reset there replaces audio the listener is hearing.
    bool resettingInBlock = false;

private:
    // The piece's channel arrays past a block's first frame.
    std::vector<float*> pieceInputs;
    std::vector<float*> pieceOutputs;
    // The channel counts they were sized for; -1 before the first sizing.
    int32_t pathInputs = -1;
    int32_t pathOutputs = -1;
    // The dry input of a fading piece, kDryFrames per input channel: in place, the wet output
    // overwrites it.
    std::vector<float> dryInput;
    std::atomic<bool> bypassRequest{false};
    // [audio thread] The fade's state: wet frames of bypassFadeFrames, 0 all dry, and whether
    // process() has stopped since the output became all dry.
    bool bypassTarget = false;
    bool effectIdle = false;
    int32_t bypassFadeFrames = 1;
    int32_t bypassWet = 1;
    int32_t bypassWarmUpFrames = 0;
    int32_t bypassWarmUpLeft = 0; // frames of the warm-up still to run, all dry
    // No frame has run since activate (or ever).
    bool freshStart = true;

    // Sizes what the pieces and the bypass fade use. [where prepare is called; may allocate]
    void prepareBlockPath();
    void applyChange(const ParameterChange& change);
    // One process() call over [start, start + frames) of the block, with its events.
    void runPiece(const Block& block, ProcessContext& context, int32_t start, int32_t frames,
                  const MidiEvent* events, int32_t eventCount);
    // The block in pieces at its changes and the bypass fade's limits, after its start.
    [[gnu::noinline]] void runPieces(Block& block, ProcessContext& context, int32_t changeCount);
    void processPiece(const Block& block, ProcessContext& context, int32_t start, int32_t frames);
    // A piece run as the bypass's state says: wet, dry or a crossfade of the two.
    void runBypassPiece(const Block& block, ProcessContext& context, int32_t start, int32_t frames,
                        const MidiEvent* events, int32_t eventCount);
    // How long the next piece may be while the bypass fades; 0 when it does not.
    int32_t bypassPieceLimit() const noexcept;
    // The input's frames [at, at + count), count at most kDryFrames, into dryInput; a subnormal
    // becomes a zero of its sign.
    void keepDry(const Block& block, int32_t at, int32_t count) noexcept;
    const float* dryOf(int32_t output) const noexcept;

    // Lock bits of the program-lock switches that are on; 0 without MPE support.
    uint32_t lockMask() const;
    bool isLocked(int32_t index, uint32_t mask) const;
    friend class BlockScope;
    void startBlock(ProcessContext& context, int32_t frames, MidiEvent* events,
                    int32_t eventCount) noexcept;
    // Stores a clamped normalised value and calls the hook; what program, chunk and bulk set share.
    void storeNormalized(int32_t index, float normalized);
    // Marks a store to the index (takeMoved), or to every index, then moves the count on.
    void noteMoved(int32_t index) noexcept;
    void noteAllMoved() noexcept;
    void notifyAutomated(int32_t index, float normalized) noexcept {
        if (notifier) notifier->parameterAutomated(index, normalized);
    }
};

// Defined by the effect: a new instance of the concrete class.
Plugin* createPlugin();

} // namespace kvo
