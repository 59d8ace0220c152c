// Byte-wise reads of a fuzz input that cannot run past its end: every target reads its script so.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tavimor::fuzzing {

// Turns a fuzz input into numbers through one position that only moves forward; past the end,
// byte() gives zeros, and so do the wider reads built on it. The data is borrowed and must outlive
// the reader.
class Bytes {
public:
    Bytes(const uint8_t* data, size_t size) : data(data), size(size) {}
    size_t remaining() const { return size - position; }
    uint8_t byte() { return position < size ? data[position++] : 0; }
    // Lowest byte first: 01 02 and then the end gives 0x0201.
    uint32_t u32() {
        uint32_t value = 0;
        for (int shift = 0; shift < 32; shift += 8) value |= static_cast<uint32_t>(byte()) << shift;
        return value;
    }
    int32_t i32() { return static_cast<int32_t>(u32()); }
    // Any bit pattern passes, NaN and infinity included.
    float f32() {
        const uint32_t bits = u32();
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    double f64() {
        uint64_t bits = u32();
        bits |= static_cast<uint64_t>(u32()) << 32;
        double value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    const uint8_t* rest() const { return data + position; }
    // Stops at the end, so remaining() cannot wrap around.
    void skip(size_t n) { position += n < remaining() ? n : remaining(); }

private:
    const uint8_t* data;
    size_t size;
    size_t position = 0;
};

} // namespace tavimor::fuzzing
