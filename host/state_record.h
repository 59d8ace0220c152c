// The saved state of the formats whose hosts keep the bypass as a parameter: the framework's chunk
// inside a small record of the adapters' own, which adds the bypass. Version 1: the magic "KVOA",
// the version, a flags word, then the chunk, each word little-endian. Every adapter reads it, so a
// state saved in one format loads in another.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kvo {

// The framework's chunk `bytes` wrapped in the record.
void wrapState(std::vector<uint8_t>& bytes, bool bypassed);

struct OpenedState {
    const uint8_t* chunk = nullptr;
    size_t size = 0;
    bool bypassed = false; // what the record says; a bare chunk says nothing, so false
};

// The chunk inside the record, or a bare framework chunk as it is. False for a record of a
// version this library cannot read, or one cut inside its header.
bool openState(const uint8_t* data, size_t size, OpenedState& opened);

} // namespace kvo
