// What the CLAP and VST3 adapters share, written once: the kept block and its timed changes, the
// channel arrays, the steady part of the host's transport, the state with the adapters' own record
// around the framework's chunk, the designated entries after the parameter table (bypass, program
// selector), the deferred notice of changed values, the tail at the running rate, the version
// text and the count of the library's entries. Each adapter converts its own host's records into
// these; nothing here speaks either interface.
#pragma once

#include "host/plugin.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace kvo::bridge {

// Changes one block holds before they are coalesced.
constexpr int32_t kMaxChanges = 4096;
// The largest state a load reads before refusing it.
constexpr size_t kMaxStateBytes = 1u << 24;

// --- the block's timed changes
//
// Room for kMaxChanges; past that they coalesce, so the last value of every queue always arrives,
// at its frame or earlier: a change for a parameter that already has one overwrites the value of
// its latest, and one for a parameter with none takes the slot of a point some later point of its
// own parameter supersedes. [audio thread, but prepare]
class ChangeList {
public:
    // [main thread] May allocate.
    void prepare(int32_t parameterCount);
    // Forgets the last block's changes.
    void clear() noexcept {
        if (used > 0) forget();
    }
    void add(const ParameterChange& change) noexcept;
    ParameterChange* data() noexcept { return used > 0 ? room.data() : nullptr; }
    int32_t count() const noexcept { return used; }

private:
    int32_t keyOf(const ParameterChange& change) const noexcept;
    void forget() noexcept;
    void coalesce(const ParameterChange& change, int32_t key) noexcept;

    std::vector<ParameterChange> room;
    std::vector<int32_t> latest; // per parameter and kind: its latest slot, or -1
    int32_t parameters = 0;
    int32_t used = 0;
    int32_t cursor = 0; // slots before it are each the latest of their parameter
};

// A change applied between blocks, as the first frame of the next block would take it.
void applyNow(Plugin& plugin, const ParameterChange& change);

// --- channel arrays
//
// The host's channels of a bus as the effect takes them: the host's own array when it has as
// many as the effect's count, else its channels with the last repeated (a mono bus heard on both
// sides) through `spare`, which holds the effect's count. Null for a missing or empty bus.
float** spreadChannels(float** data, int32_t count, int32_t wanted, float** spare) noexcept;
[[gnu::always_inline]] inline float** channelsOf(float** data, int32_t count, int32_t wanted,
                                                 float** spare) noexcept {
    if (!data || count < 1) return nullptr;
    return count >= wanted ? data : spreadChannels(data, count, wanted, spare);
}

// --- the steady part of the host's transport
//
// Hosts send the same transport from block to block but for its positions: the fields that stay
// are compared as a key of words, and the transport made of them is kept until they move.
struct SteadyKey {
    uint64_t words[4] = {0, 0, 0, 0};
    // Without branches: a block compares all four every time.
    bool operator==(const SteadyKey& other) const noexcept {
        return ((words[0] ^ other.words[0]) | (words[1] ^ other.words[1]) |
                (words[2] ^ other.words[2]) | (words[3] ^ other.words[3])) == 0;
    }
};

inline uint64_t bitsOf(double value) noexcept {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// The steady part as every host's record gives it: a flagged tempo is taken as the host gives it,
// as every format takes it; a time signature of no beats reads as none. Beats are quarter notes.
Transport steadyTransport(bool playing, bool recording, bool cycleActive, bool hasTempo,
                          double tempo, bool hasTimeSignature, int32_t numerator,
                          int32_t denominator) noexcept;

class SteadyTransport {
public:
    // The transport of the steady part `key` names; `make` builds it when the key moved.
    template <typename Make>
    [[gnu::always_inline]] const Transport& of(const SteadyKey& key, Make make) noexcept {
        if (!(key == kept)) {
            kept = key;
            remake(make);
        }
        return transport;
    }
    // As a record of zeros makes it: a first block that matches those fields hears its own.
    template <typename Make> void start(const SteadyKey& key, Make make) noexcept {
        kept = key;
        remake(make);
    }

private:
    // Out of line, as a host rarely changes these; the key stays in registers on the way.
    template <typename Make> [[gnu::noinline]] void remake(Make& make) noexcept {
        transport = make();
    }
    SteadyKey kept;
    Transport transport;
};

// Copies as much of `text` as fits, always terminated.
void copyText(char* buffer, size_t capacity, const std::string& text) noexcept;

// --- the designated entries: after the table, the bypass and the program selector. Only the
// flags a format reports differ; their text, parse and values are read the same way everywhere.
enum class Entry { Parameter, Bypass, Program, None };

// What a host is told of an entry; a format adds its own flags.
struct EntryInfo {
    const char* name;
    const char* unit;
    double min;
    double max;
    double defaultValue; // plain
    int32_t steps;       // 0 for a continuous value
    bool automatable;
    bool isList; // its steps have names
};
EntryInfo entryInfo(const Plugin& plugin, Entry entry, int32_t index) noexcept;
// The plain value an entry holds; `program` is the format's selected program.
double entryValue(const Plugin& plugin, Entry entry, int32_t index, int32_t program) noexcept;
// The program a preset's key names: its index as digits, or its name. -1 for none.
int32_t programOfKey(const Plugin& plugin, const char* key) noexcept;

// "On" and "Off" for the bypass; a program's name; a parameter's text of any plain value.
std::string entryText(Plugin& plugin, Entry entry, int32_t index, double plain);
// The plain value typed text names: 0 or 1, a program's index, or a parameter's plain value.
// Nothing is stored. False for text that names none.
bool entryParse(const Plugin& plugin, Entry entry, int32_t index, const char* text, double& plain);

// --- the state: the framework's chunk inside the adapters' own record (host/state_record.h),
// which adds what the format keeps as a parameter and the framework does not (the bypass).
void writeState(Plugin& plugin, std::vector<uint8_t>& bytes);
// Either the record or a bare framework chunk (what a VST 2.4 host saved: no bypass). All or
// nothing: a state that fails anywhere changes nothing.
bool readState(Plugin& plugin, const uint8_t* data, size_t size);

// Bytes from a host's stream until it ends, kMaxStateBytes at most. `read(buffer, capacity, end)`
// gives the bytes it read (at most capacity), below 0 for a failure, and sets `end` at the last
// piece.
template <typename Read> bool readStream(std::vector<uint8_t>& bytes, Read read) {
    bytes.clear();
    uint8_t piece[4096];
    for (bool end = false; !end;) {
        const int64_t got = read(piece, sizeof piece, end);
        if (got < 0 || static_cast<uint64_t>(got) > sizeof piece) return false;
        if (got == 0) break;
        if (bytes.size() + static_cast<size_t>(got) > kMaxStateBytes) return false;
        bytes.insert(bytes.end(), piece, piece + got);
    }
    return true;
}

// All of `bytes` to a host's stream. `write(data, size)` gives the bytes it took, 0 or less for a
// failure.
template <typename Write> bool writeStream(const std::vector<uint8_t>& bytes, Write write) {
    size_t done = 0;
    while (done < bytes.size()) {
        const size_t left = bytes.size() - done;
        const int64_t written = write(bytes.data() + done, left);
        if (written <= 0 || static_cast<uint64_t>(written) > left) return false;
        done += static_cast<size_t>(written);
    }
    return true;
}

// --- the notice of changed values (its rule below)
//
// The rule, for every notice to the host:
// - A change the host caused itself is not echoed back from inside its own call. Hosts hold locks
//   around their calls to us (one VST3 host holds its process lock while it sets the program
//   parameter, and its restartComponent takes that lock again): a call back from in there
//   deadlocks it.
// - A change it must hear of (a program or a state set while it plays, a value the plug-in
//   changed) is kept here and told later, never skipped because a block is running:
//   - on its main thread from the host's own run loop or timer where it gives one (CLAP's
//     request_callback, a VST3 host's run loop);
//   - else at the next main-thread call that is not nested in a change and that hosts make to
//     read values, not to change them: that one host also holds its lock around the next change
//     it makes, so a call that changes is no place to tell it of the last;
//   - and, where the format has one, through the next block's own output, which reaches the host
//     without a call back into it.
class Notice {
public:
    // [any thread]
    void raise() noexcept {
        pending.store(true, std::memory_order_release);
        pendingBlock.store(true, std::memory_order_release);
    }
    // [audio thread] True once after each raise: the block reports the values in its output.
    bool takeForBlock() noexcept {
        return pendingBlock.load(std::memory_order_relaxed) &&
               pendingBlock.exchange(false, std::memory_order_acq_rel);
    }
    // [main thread] True once after each raise, and never inside a change or inside the telling:
    // the caller tells the host then.
    bool take() noexcept {
        if (depth > 0 || !pending.load(std::memory_order_acquire)) return false;
        return pending.exchange(false, std::memory_order_acq_rel);
    }
    // [main thread] Open for a call that changes values, and while the host is being told.
    class Scope {
    public:
        explicit Scope(Notice& notice) noexcept : notice(notice) { ++notice.depth; }
        ~Scope() { --notice.depth; }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        Notice& notice;
    };

private:
    std::atomic<bool> pending{false};
    std::atomic<bool> pendingBlock{false};
    int32_t depth = 0;
};

// --- what one instance of either adapter keeps: the block from block to block (so a block sets
// only what the host's call changes, and the fields no block sets stay as made), its changes, the
// steady transport, the notice and the state's bytes.
class Session {
public:
    explicit Session(Plugin& plugin);

    // The channels of the host's first bus each way, as channelsOf gives them.
    [[gnu::always_inline]] float** inputsOf(float** data, int32_t count) noexcept {
        return channelsOf(data, count, inputs, spareInputs.data());
    }
    [[gnu::always_inline]] float** outputsOf(float** data, int32_t count) noexcept {
        return channelsOf(data, count, outputs, spareOutputs.data());
    }
    // [audio thread] The block with the changes taken since changes.clear().
    void run() {
        block.changes = changes.data();
        block.changeCount = changes.count();
        plugin.run(block);
    }
    // [main thread] The state through a host's stream (readStream, writeStream).
    template <typename Write> bool save(Write write) {
        writeState(plugin, stateBytes);
        return writeStream(stateBytes, write);
    }
    template <typename Read> bool load(Read read) {
        return readStream(stateBytes, read) &&
               readState(plugin, stateBytes.data(), stateBytes.size());
    }

    Plugin& plugin;
    Block block;
    SteadyTransport steady;
    ChangeList changes;
    Notice notice;
    std::vector<uint8_t> stateBytes;

private:
    // The effect's channels, and where a bus with fewer is handed on from.
    int32_t inputs;
    int32_t outputs;
    std::vector<float*> spareInputs;
    std::vector<float*> spareOutputs;
};

// --- what the formats report of the effect
// The tail at `rate`: the core counts it in frames at 44100 Hz, the VST 2.4 answer at any rate.
uint32_t tailFrames(const Plugin& plugin, double rate) noexcept;
// "major.minor.patch" of the identity's version.
struct VersionText {
    char text[32];
    VersionText() noexcept;
};

// Hosts may enter a library more than once; it is ready while any entry is unanswered by an exit.
class EntryCount {
public:
    void enter() noexcept { count.fetch_add(1, std::memory_order_acq_rel); }
    // False when there was no entry to answer.
    bool exit() noexcept;
    bool entered() const noexcept { return count.load(std::memory_order_acquire) > 0; }

private:
    std::atomic<int32_t> count{0};
};

} // namespace kvo::bridge
