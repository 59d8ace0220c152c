// Every field is copied out with memcpy: the fuzzer hands over buffers at any alignment, and a
// host's sequence is read only within the size its header declares.
#include "host/lv2/atom.h"

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/time/time.h>

#include <cmath>
#include <cstring>

namespace kvo::lv2 {
namespace {

constexpr uint64_t kAtomHeader = 8;      // size, type
constexpr uint64_t kSequenceHeader = 16; // atom header, unit, pad
constexpr uint64_t kEventHeader = 16;    // frames, body's atom header
constexpr uint64_t kObjectHeader = 16;   // atom header, id, otype
constexpr uint64_t kPropertyHeader = 16; // key, context, value's atom header

template <typename T> T load(const uint8_t* at) noexcept {
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

uint64_t padded(uint64_t size) noexcept {
    return (size + 7u) & ~uint64_t{7};
}

// An entry of a sequence or an object: 8 bytes of its own (an event's time stamp, a property's
// key and context), then an atom. Where that atom is, its size and type, and where the entry ends.
struct Entry {
    const uint8_t* atom;
    uint32_t size;
    uint32_t type;
    uint64_t end;
};
static_assert(kEventHeader == kPropertyHeader);

Entry entryAt(const uint8_t* list, uint64_t at) noexcept {
    const uint8_t* atom = list + at + 8;
    const uint32_t size = load<uint32_t>(atom);
    return {atom, size, load<uint32_t>(atom + 4), at + kEventHeader + size};
}

// A number atom of any of the four kinds, as a double, finite or not; false for anything else.
bool readNumber(const uint8_t* value, uint32_t size, uint32_t type, const Urids& urids,
                double& number) noexcept {
    const uint8_t* body = value + kAtomHeader;
    if (type == urids.atomFloat && size >= 4) {
        number = load<float>(body);
    } else if (type == urids.atomDouble && size >= 8) {
        number = load<double>(body);
    } else if (type == urids.atomInt && size >= 4) {
        number = load<int32_t>(body);
    } else if (type == urids.atomLong && size >= 8) {
        number = static_cast<double>(load<int64_t>(body));
    } else {
        return false;
    }
    return true;
}

struct Position {
    bool hasTempo = false, hasSpeed = false, hasBar = false, hasBarBeat = false;
    bool hasBeatsPerBar = false, hasBeatUnit = false, hasFrame = false;
    double tempo = 0, speed = 0, bar = 0, barBeat = 0, beatsPerBar = 0, beatUnit = 0, frame = 0;
};

void readPosition(const uint8_t* object, uint64_t length, const Urids& urids,
                  Position& position) noexcept {
    for (uint64_t at = kObjectHeader; at + kPropertyHeader <= length;) {
        const Entry property = entryAt(object, at);
        if (property.end > length) return;
        const uint32_t key = load<uint32_t>(object + at);
        double number = 0.0;
        if (key != 0 && readNumber(property.atom, property.size, property.type, urids, number)) {
            if (key == urids.timeBeatsPerMinute) {
                // Whatever its number: the core's rule reads it, not the adapter.
                position.hasTempo = true;
                position.tempo = number;
            } else if (!std::isfinite(number)) {
                // No other property says anything usable but a finite number.
            } else if (key == urids.timeSpeed) {
                position.hasSpeed = true;
                position.speed = number;
            } else if (key == urids.timeBar) {
                position.hasBar = number >= 0.0;
                position.bar = number;
            } else if (key == urids.timeBarBeat) {
                position.hasBarBeat = number >= 0.0;
                position.barBeat = number;
            } else if (key == urids.timeBeatsPerBar) {
                position.hasBeatsPerBar = number >= 1.0 && number <= 1024.0;
                position.beatsPerBar = number;
            } else if (key == urids.timeBeatUnit) {
                position.hasBeatUnit = number >= 1.0 && number <= 1024.0;
                position.beatUnit = number;
            } else if (key == urids.timeFrame) {
                position.hasFrame = true;
                position.frame = number;
            }
        }
        at = padded(property.end);
    }
}

// What a position says, over what the host said before; what it leaves out stays.
void apply(const Position& position, Transport& transport) noexcept {
    transport.hasTimeInfo = true;
    if (position.hasTempo) transport.takeHostTempo(position.tempo);
    if (position.hasSpeed) transport.isPlaying = position.speed != 0.0;
    if (position.hasBeatsPerBar) {
        transport.timeSigNumerator = static_cast<int32_t>(std::lround(position.beatsPerBar));
    }
    if (position.hasBeatUnit) {
        transport.timeSigDenominator = static_cast<int32_t>(std::lround(position.beatUnit));
    }
    if (position.hasFrame) transport.samplePosition = position.frame;
    if (position.hasBar && position.hasBarBeat) {
        // The host counts beats of its beat unit; the context counts quarter notes.
        const double quarters = 4.0 / transport.timeSigDenominator;
        transport.barStartPosition = position.bar * transport.timeSigNumerator * quarters;
        transport.ppqPosition = transport.barStartPosition + position.barBeat * quarters;
        transport.ppqValid = true;
    }
}

} // namespace

Urids mapUrids(const LV2_URID_Map& map) {
    const auto id = [&map](const char* uri) { return map.map(map.handle, uri); };
    Urids urids;
    urids.atomSequence = id(LV2_ATOM__Sequence);
    urids.atomBeatTime = id(LV2_ATOM__beatTime);
    urids.atomObject = id(LV2_ATOM__Object);
    urids.atomBlank = id(LV2_ATOM__Blank);
    urids.atomFloat = id(LV2_ATOM__Float);
    urids.atomDouble = id(LV2_ATOM__Double);
    urids.atomInt = id(LV2_ATOM__Int);
    urids.atomLong = id(LV2_ATOM__Long);
    urids.timePosition = id(LV2_TIME__Position);
    urids.timeBeatsPerMinute = id(LV2_TIME__beatsPerMinute);
    urids.timeSpeed = id(LV2_TIME__speed);
    urids.timeBar = id(LV2_TIME__bar);
    urids.timeBarBeat = id(LV2_TIME__barBeat);
    urids.timeBeatsPerBar = id(LV2_TIME__beatsPerBar);
    urids.timeBeatUnit = id(LV2_TIME__beatUnit);
    urids.timeFrame = id(LV2_TIME__frame);
    urids.bufSizeMaxBlockLength = id(LV2_BUF_SIZE__maxBlockLength);
    return urids;
}

void readTransportEvents(const void* sequence, uint32_t frames, const Urids& urids,
                         Transport& transport) noexcept {
    if (sequence == nullptr || urids.atomSequence == 0) return;
    const auto* bytes = static_cast<const uint8_t*>(sequence);
    const uint64_t length = kAtomHeader + load<uint32_t>(bytes);
    if (load<uint32_t>(bytes + 4) != urids.atomSequence || length < kSequenceHeader) return;
    // Time stamps in beats cannot be placed in the run. Any other unit reads as frames: 0 is the
    // frame unit by convention, and some hosts leave the field uninitialised.
    const uint32_t unit = load<uint32_t>(bytes + 8);
    if (unit != 0 && unit == urids.atomBeatTime) return;

    for (uint64_t at = kSequenceHeader; at + kEventHeader <= length;) {
        const Entry event = entryAt(bytes, at);
        if (event.end > length) return;
        const int64_t time = load<int64_t>(bytes + at);
        const bool inRun = time >= 0 && time < static_cast<int64_t>(frames);
        const bool isObject =
            event.type != 0 && (event.type == urids.atomObject || event.type == urids.atomBlank);
        if (inRun && isObject && event.size >= kObjectHeader - kAtomHeader &&
            load<uint32_t>(event.atom + 12) == urids.timePosition && urids.timePosition != 0) {
            Position position;
            readPosition(event.atom, kAtomHeader + event.size, urids, position);
            apply(position, transport);
        }
        at = padded(event.end);
    }
}

} // namespace kvo::lv2
