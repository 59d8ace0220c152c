// The time port's reader: the host's transport from the time:Position objects of an atom
// sequence. It trusts nothing of the sequence but the buffer that its own header's size spans.
#pragma once

#include "host/plugin.h"

#include <lv2/urid/urid.h>

#include <cstdint>
#include <cstring>

namespace kvo::lv2 {

// The URIDs the reader compares with; 0 where the host has none.
struct Urids {
    LV2_URID atomSequence = 0; // what the time port must hold
    LV2_URID atomBeatTime = 0; // the one time unit we cannot place in a run
    LV2_URID atomObject = 0;   // a position is an object,
    LV2_URID atomBlank = 0;    // or the older blank node
    LV2_URID atomFloat = 0;    // the four number kinds a property may take
    LV2_URID atomDouble = 0;
    LV2_URID atomInt = 0;
    LV2_URID atomLong = 0;
    LV2_URID timePosition = 0;
    LV2_URID timeBeatsPerMinute = 0;
    LV2_URID timeSpeed = 0;
    LV2_URID timeBar = 0;
    LV2_URID timeBarBeat = 0;
    LV2_URID timeBeatsPerBar = 0;
    LV2_URID timeBeatUnit = 0;
    LV2_URID timeFrame = 0;
    LV2_URID bufSizeMaxBlockLength = 0;
};

// [main thread] may allocate inside the host's map
Urids mapUrids(const LV2_URID_Map& map);

// What readTransport does for a sequence that holds at least one event.
void readTransportEvents(const void* sequence, uint32_t frames, const Urids& urids,
                         Transport& transport) noexcept;

// [audio thread] no allocation, no locks. Applies, in sequence order, every time:Position whose
// event lies inside a run of `frames`; anything malformed, unknown or later is passed over.
// `sequence` is the port's buffer: an LV2_Atom header and the `size` bytes it declares.
// Inline: most runs' time port holds no event, and then only its size is read.
inline void readTransport(const void* sequence, uint32_t frames, const Urids& urids,
                          Transport& transport) noexcept {
    if (sequence == nullptr) return;
    // The sequence's body: its time unit and a pad word, then events of 16 bytes or more.
    constexpr uint32_t kFirstEventEnd = 8 + 16;
    uint32_t size;
    std::memcpy(&size, sequence, sizeof size);
    if (size >= kFirstEventEnd) readTransportEvents(sequence, frames, urids, transport);
}

} // namespace kvo::lv2
