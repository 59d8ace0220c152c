// The state chunk: every parameter by id with its plain and normalised value, then the effect's
// extra bytes. Little-endian byte by byte, so 32- and 64-bit builds write the same chunk.
#include "host/plugin.h"

#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

namespace kvo {
namespace {

constexpr uint8_t kMagic[4] = {'K', 'V', 'O', 'P'};
constexpr uint32_t kChunkVersion = 2;      // 2 added the normalised value to each record
constexpr size_t kHeaderSize = 12;         // magic, version, record count
constexpr size_t kMaxIdLength = 255;       // the length is one byte
constexpr float kPlainTolerance = 0.0001f; // relative, with 1 added so values near 0 still match

void appendU32(std::vector<uint8_t>& bytes, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back(static_cast<uint8_t>(value >> shift));
}

void appendFloat(std::vector<uint8_t>& bytes, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    appendU32(bytes, bits);
}

uint32_t readU32(const uint8_t* bytes) {
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

float readFloat(const uint8_t* bytes) {
    const uint32_t bits = readU32(bytes);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

} // namespace

void Plugin::writeStateChunk(std::vector<uint8_t>& chunk) {
    chunk.clear();
    for (uint8_t byte : kMagic) chunk.push_back(byte);
    appendU32(chunk, kChunkVersion);
    appendU32(chunk, static_cast<uint32_t>(params.size()));
    for (size_t i = 0; i < params.size(); ++i) {
        const std::string& id = params[i].id;
        const size_t length = id.size() < kMaxIdLength ? id.size() : kMaxIdLength;
        chunk.push_back(static_cast<uint8_t>(length));
        chunk.insert(chunk.end(), id.begin(), id.begin() + static_cast<ptrdiff_t>(length));
        appendFloat(chunk, getPlain(static_cast<int32_t>(i)));
        appendFloat(chunk, getNormalized(static_cast<int32_t>(i)));
    }
    std::vector<uint8_t> extra;
    saveExtraState(extra);
    appendU32(chunk, static_cast<uint32_t>(extra.size()));
    chunk.insert(chunk.end(), extra.begin(), extra.end());
}

// Every field is checked against size before it is read; a length byte is trusted only as far as
// the bytes that remain.
bool Plugin::readStateChunk(const uint8_t* data, size_t size) {
    if (data == nullptr || size < kHeaderSize || std::memcmp(data, kMagic, sizeof kMagic) != 0)
        return false;
    const uint32_t version = readU32(data + 4);
    const uint32_t recordCount = readU32(data + 8);
    const bool hasNormalized = version >= 2;
    const uint32_t mask = lockMask();

    // Read whole before anything is stored, so a chunk cut short changes nothing.
    std::vector<std::pair<int32_t, float>> values;
    values.reserve(params.size());
    size_t position = kHeaderSize;
    for (uint32_t record = 0; record < recordCount; ++record) {
        if (position >= size) return false;
        const size_t idLength = data[position];
        const uint8_t* id = data + position + 1;
        const size_t valueBytes = hasNormalized ? 8 : 4;
        // position < size, so the subtraction cannot wrap.
        if (1 + idLength + valueBytes > size - position) return false;
        const float plain = readFloat(id + idLength);
        const float saved = hasNormalized ? readFloat(id + idLength + 4) : 0.0f;
        position += 1 + idLength + valueBytes;

        int32_t index = -1;
        for (size_t i = 0; i < params.size(); ++i) {
            const std::string& candidate = params[i].id;
            if (candidate.size() == idLength && std::memcmp(candidate.data(), id, idLength) == 0) {
                index = static_cast<int32_t>(i);
                break;
            }
        }
        if (index < 0 || isLocked(index, mask)) continue;

        const Parameter& p = params[static_cast<size_t>(index)];
        float value;
        if (hasNormalized && saved >= 0.0f && saved <= 1.0f &&
            std::fabs(toPlain(p, saved) - plain) <= (std::fabs(plain) + 1.0f) * kPlainTolerance) {
            value = saved;
        } else {
            value = toNormalized(p, plain);
        }
        // A NaN plain value in a damaged chunk: keep the parameter as it is and go on.
        if (std::isnan(value)) continue;
        values.emplace_back(index, value);
    }

    for (const auto& [index, value] : values) storeNormalized(index, value);
    if (size - position >= 4) {
        const uint32_t extraLength = readU32(data + position);
        if (extraLength != 0 && extraLength <= size - position - 4)
            loadExtraState(data + position + 4, extraLength);
    }
    raisePendingReset();
    return true;
}

} // namespace kvo
