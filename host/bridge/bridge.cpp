/*
 * Turns what an audio host hands over into what the plugin takes, and back: timed changes, channel
 * pointers, transport, entry values and their text, and saved state. A Session sizes the change
 * list and spare channel arrays up front; after that a block's changes are cleared, added one by
 * one and passed to the plugin as one array. The slots in that array and the table of latest slots
 * must always agree, because clearing and coalescing both navigate by them.
 */
#include "host/bridge/bridge.h"

#include "host/identity.h"
#include "host/state_record.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace kvo::bridge {

// --- the block's timed changes
void ChangeList::prepare(int32_t parameterCount) {
    parameters = parameterCount > 0 ? parameterCount : 0;
    // Sized in full here so that add only writes into existing slots; `used`, not the vector's
    // size, says how many are filled.
    room.resize(kMaxChanges);
    // A value and a modulation per parameter, and the bypass.
    latest.assign(static_cast<size_t>(2 * parameters + 1), -1);
    used = 0;
    cursor = 0;
}

// Values come first, then modulations, then the bypass: with 3 parameters the keys are 0 to 2, 3
// to 5, and 6. The bypass is tested before the range check, so it gets its key whatever number its
// index has.
int32_t ChangeList::keyOf(const ParameterChange& change) const noexcept {
    if (change.index == kBypassIndex) return 2 * parameters;
    if (change.index < 0 || change.index >= parameters) return -1;
    return change.kind == ChangeKind::Modulation ? parameters + change.index : change.index;
}

// Resets only the table entries the stored changes point to, so the cost follows the changes and
// not the parameter count. It has to walk the slots before `used` drops to 0, or old slot numbers
// would survive into the next block.
void ChangeList::forget() noexcept {
    for (int32_t i = 0; i < used; ++i) {
        const int32_t key = keyOf(room[static_cast<size_t>(i)]);
        if (key >= 0) latest[static_cast<size_t>(key)] = -1;
    }
    used = 0;
    cursor = 0;
}

void ChangeList::add(const ParameterChange& change) noexcept {
    const int32_t key = keyOf(change);
    // Dropping unknown indices here means a stored slot has a valid key, which coalesce relies on
    // when it indexes `latest` unchecked.
    if (key < 0) return;
    if (used < static_cast<int32_t>(room.size())) {
        latest[static_cast<size_t>(key)] = used;
        room[static_cast<size_t>(used++)] = change;
        return;
    }
    coalesce(change, key);
}

// Out of line: only a block denser than the room comes here.
[[gnu::noinline]] void ChangeList::coalesce(const ParameterChange& change, int32_t key) noexcept {
    int32_t slot = latest[static_cast<size_t>(key)];
    if (slot < 0) {
        // A slot that is not the latest of its own parameter: a point a later one supersedes.
        while (cursor < used) {
            const int32_t other = keyOf(room[static_cast<size_t>(cursor)]);
            // A slot passed over here stays the latest of its key until the list is cleared, since
            // with the room full later changes overwrite it in place. The cursor therefore never
            // has to go back, and the search costs one pass per block.
            if (latest[static_cast<size_t>(other)] != cursor) break;
            ++cursor;
        }
        // Every slot the latest of a parameter of its own: more parameters than room.
        if (cursor >= used) return;
        slot = cursor++;
        ParameterChange& taken = room[static_cast<size_t>(slot)];
        // The earlier frame wins: a slot at frame 10 taken by a change at frame 500 stays at 10.
        // When changes arrive in frame order, this keeps the array in that order too.
        const int32_t frame = taken.frame < change.frame ? taken.frame : change.frame;
        taken = change;
        taken.frame = frame;
        latest[static_cast<size_t>(key)] = slot;
        return;
    }
    ParameterChange& kept = room[static_cast<size_t>(slot)];
    // Index and kind already match because the key does, so only the value needs replacing; the
    // value held before is lost.
    kept.normalized = change.normalized;
    if (change.frame < kept.frame) kept.frame = change.frame;
}

// Out of line: hosts hand a bus of the effect's own channels.
float** spreadChannels(float** data, int32_t count, int32_t wanted, float** spare) noexcept {
    // With one channel and two wanted, both pointers name channel 0. Needs a count of at least 1,
    // which channelsOf checks first, and room for `wanted` pointers in `spare`.
    for (int32_t c = 0; c < wanted; ++c) spare[c] = data[c < count ? c : count - 1];
    return spare;
}

void applyNow(Plugin& plugin, const ParameterChange& change) {
    if (change.index == kBypassIndex)
        plugin.setBypass(change.normalized >= 0.5f);
    else if (change.kind == ChangeKind::Modulation)
        plugin.setModulation(change.index, change.normalized);
    else
        plugin.setNormalized(change.index, change.normalized);
}

Transport steadyTransport(bool playing, bool recording, bool cycleActive, bool hasTempo,
                          double tempo, bool hasTimeSignature, int32_t numerator,
                          int32_t denominator) noexcept {
    Transport transport;
    transport.hasTimeInfo = true;
    transport.isPlaying = playing;
    transport.isRecording = recording;
    transport.isCycleActive = cycleActive;
    if (hasTempo) transport.takeHostTempo(tempo);
    // Both numbers must be positive or neither is taken, so a half-valid signature leaves the pair
    // at the Transport's defaults.
    if (hasTimeSignature && numerator > 0 && denominator > 0) {
        transport.timeSigNumerator = numerator;
        transport.timeSigDenominator = denominator;
    }
    transport.beatIsQuarter = true;
    return transport;
}

void copyText(char* buffer, size_t capacity, const std::string& text) noexcept {
    // Without this, capacity - 1 would wrap to a huge size. With a capacity of 8, a 10-byte text
    // gives 7 bytes and the terminator.
    if (capacity == 0) return;
    const size_t n = text.size() < capacity - 1 ? text.size() : capacity - 1;
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

// --- the designated entries
EntryInfo entryInfo(const Plugin& plugin, Entry entry, int32_t index) noexcept {
    const int32_t programs = plugin.programCount();
    switch (entry) {
    case Entry::Bypass:
        return {"Bypass", "", 0.0, 1.0, 0.0, 1, true, false};
    case Entry::Program:
        return {"Program", "",
                0.0,       programs > 1 ? programs - 1.0 : 0.0,
                0.0,       programs > 1 ? programs - 1 : 0,
                true,      true};
    case Entry::Parameter:
    case Entry::None:
        break;
    }
    if (!plugin.isParameter(index)) return {"", "", 0.0, 0.0, 0.0, 0, false, false};
    const Parameter& p = plugin.params[static_cast<size_t>(index)];
    // Steps are the gaps between values, one fewer than the values: 4 choices give 3, and an
    // integer range of -12 to 12 gives 24. Other kinds stay at 0.
    int32_t steps = 0;
    if (p.kind == ParameterKind::Bool)
        steps = 1;
    else if (p.kind == ParameterKind::Choice)
        steps = p.choices.empty() ? 0 : static_cast<int32_t>(p.choices.size()) - 1;
    else if (p.kind == ParameterKind::Int)
        steps = static_cast<int32_t>(std::lround(p.max - p.min));
    // The name and unit point into the plugin's own strings, so they hold only while that
    // parameter's strings are left unchanged.
    return {p.name.c_str(), p.unit.c_str(), p.min,         p.max,
            p.defaultValue, steps,          p.automatable, p.kind == ParameterKind::Choice};
}

double entryValue(const Plugin& plugin, Entry entry, int32_t index, int32_t program) noexcept {
    switch (entry) {
    case Entry::Bypass:
        return plugin.isBypassed() ? 1.0 : 0.0;
    case Entry::Program:
        return program;
    case Entry::Parameter:
        return plugin.getPlain(index);
    case Entry::None:
        break;
    }
    return 0.0;
}

int32_t programOfKey(const Plugin& plugin, const char* key) noexcept {
    if (!key || key[0] == '\0') return -1;
    bool digits = true;
    for (const char* c = key; *c; ++c) digits = digits && *c >= '0' && *c <= '9';
    // Six digits at most keep the number well within int32_t. Such a key is only ever an index:
    // "12" with no program 12 gives -1, without a search by name. A longer run of digits is looked
    // up as a name.
    if (digits && std::strlen(key) <= 6) {
        const auto index = static_cast<int32_t>(std::strtol(key, nullptr, 10));
        return plugin.isProgram(index) ? index : -1;
    }
    double program = -1.0;
    return entryParse(plugin, Entry::Program, 0, key, program) ? static_cast<int32_t>(program) : -1;
}

std::string entryText(Plugin& plugin, Entry entry, int32_t index, double plain) {
    switch (entry) {
    case Entry::Bypass:
        return plain >= 0.5 ? "On" : "Off";
    case Entry::Program: {
        // lround has no defined result for NaN or infinity, so those read as program 0.
        const auto program = static_cast<int32_t>(std::lround(std::isfinite(plain) ? plain : 0.0));
        return plugin.isProgram(program) ? plugin.programs[static_cast<size_t>(program)].name
                                         : std::string();
    }
    case Entry::Parameter:
        return plugin.valueText(index, static_cast<float>(plain));
    case Entry::None:
        break;
    }
    return {};
}

// `plain` is written only on success, so a caller's preset value survives a failure. Where program
// names repeat, the first match wins.
bool entryParse(const Plugin& plugin, Entry entry, int32_t index, const char* text, double& plain) {
    if (!text) return false;
    switch (entry) {
    case Entry::Bypass:
        if (std::strcmp(text, "On") == 0 || std::strcmp(text, "on") == 0) {
            plain = 1.0;
            return true;
        }
        if (std::strcmp(text, "Off") == 0 || std::strcmp(text, "off") == 0) {
            plain = 0.0;
            return true;
        }
        return false;
    case Entry::Program:
        for (int32_t i = 0; i < plugin.programCount(); ++i) {
            if (plugin.programs[static_cast<size_t>(i)].name == text) {
                plain = i;
                return true;
            }
        }
        return false;
    case Entry::Parameter: {
        float normalized = 0.0f;
        if (!plugin.parseValue(index, text, normalized)) return false;
        // The parsed value is normalised, while callers of this function expect the plain one.
        plain = toPlain(plugin.params[static_cast<size_t>(index)], normalized);
        return true;
    }
    case Entry::None:
        break;
    }
    return false;
}

// --- the state
void writeState(Plugin& plugin, std::vector<uint8_t>& bytes) {
    plugin.writeStateChunk(bytes);
    wrapState(bytes, plugin.isBypassed());
}

bool readState(Plugin& plugin, const uint8_t* data, size_t size) {
    OpenedState opened;
    if (!openState(data, size, opened)) return false;
    if (!plugin.readStateChunk(opened.chunk, opened.size)) return false;
    // Comes after both steps that can fail, so a refused state leaves the bypass as it was.
    plugin.setBypass(opened.bypassed);
    return true;
}

// --- one instance's share
Session::Session(Plugin& plugin)
    : plugin(plugin), inputs(plugin.numInputs), outputs(plugin.numOutputs) {
    // The list's keys are laid out for the parameter count at this moment, so the plugin's
    // parameters must be registered before a Session is built.
    changes.prepare(plugin.parameterCount());
    spareInputs.resize(static_cast<size_t>(plugin.numInputs > 0 ? plugin.numInputs : 1));
    spareOutputs.resize(static_cast<size_t>(plugin.numOutputs > 0 ? plugin.numOutputs : 1));
    stateBytes.reserve(4096);
}

// --- what the formats report
uint32_t tailFrames(const Plugin& plugin, double rate) noexcept {
    constexpr double kTailRate = 44100.0;
    // Written as a negation so that a NaN rate gives 0 as well. A tail of 22050 at a rate of 48000
    // comes to 24000 frames.
    if (plugin.tailSize <= 0 || !(rate > 0.0)) return 0;
    const double frames = std::round(plugin.tailSize / kTailRate * rate);
    // Converting a double too large for uint32_t is undefined, so the result is capped before the
    // cast.
    return frames >= 4294967295.0 ? UINT32_MAX : static_cast<uint32_t>(frames);
}

VersionText::VersionText() noexcept {
    const int32_t v = pluginIdentity().version;
    // The last decimal digit is left out: 1234 reads as "1.2.3".
    std::snprintf(text, sizeof text, "%d.%d.%d", static_cast<int>(v / 1000),
                  static_cast<int>(v / 100 % 10), static_cast<int>(v / 10 % 10));
}

bool EntryCount::exit() noexcept {
    int32_t now = count.load(std::memory_order_acquire);
    // A failed exchange reloads `now`, so the test for a positive count is made again before each
    // retry and concurrent exits cannot take the count below 0. On success `now` still holds the
    // count before the decrement, hence the test on return.
    while (now > 0 && !count.compare_exchange_weak(now, now - 1, std::memory_order_acq_rel)) {
    }
    return now > 0;
}

} // namespace kvo::bridge
