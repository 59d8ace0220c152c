// The MPE settings call 'MPEs' on an effect that has MPE role parameters and program locks:
// arbitrary request types, declared record sizes and fields, mixed with program changes, value
// changes and chunk loads. A set must be read back by the next get as the documented limits make
// it, and no call may touch a byte beyond the record the host declared.
#include "fuzz/mpe_effect.h"

#include <algorithm>
#include <memory>

using namespace tavimor::fuzzing;

namespace {

// Turns the fuzz input into up to 32 calls on one effect instance and compares its answers with
// rules worked out here. The low three bits of each operation byte pick the call, the higher bits
// its details. An accepted set becomes an Expected by clamping the record's own fields, and
// checkGet holds a fresh get against it. Every operation ends with checkState and a get without
// expectations, so the next one starts from a state that has just been checked.
constexpr int32_t kRecordSize = 64;

// The host's record on the heap, exactly as long as it says (but never shorter than its size
// field), so a write past it is a reported overflow.
struct Record {
    // The buffer length is clamped but the size field is not: -5 gives 4 bytes that say -5, and
    // 1000 gives 256 bytes that say 1000. The 0xa5 fill exposes bytes that a get should have
    // written but left alone.
    explicit Record(int32_t declared)
        : length(size_t(std::clamp(declared, 4, 256))), bytes(new uint8_t[length]) {
        std::memset(bytes.get(), 0xa5, length);
        std::memcpy(bytes.get(), &declared, 4);
    }
    // A field that does not fit into a short record is dropped, and get reads such a field as 0.
    void set(size_t offset, int32_t value) {
        if (offset + 4 <= length) std::memcpy(bytes.get() + offset, &value, 4);
    }
    int32_t get(size_t offset) const {
        int32_t value = 0;
        if (offset + 4 <= length) std::memcpy(&value, bytes.get() + offset, 4);
        return value;
    }
    // Must stay declared before bytes: members are initialized in declaration order, and the array
    // takes its size from length.
    size_t length;
    std::unique_ptr<uint8_t[]> bytes;
};

intptr_t mpeCall(Instance& instance, intptr_t type, void* record) {
    return instance.dispatch(vst::effVendorSpecific, kvo::vst2::kSelectorMpe, type, record);
}

struct Expected {
    bool enabled;
    bool upper;
    int32_t members;
    int32_t range;
};

// The zone and reserved-byte checks hold for any state. A null expected stops after them, for
// callers that cannot know the current settings.
void checkGet(Instance& instance, const Expected* expected) {
    Record record(kRecordSize);
    if (mpeCall(instance, 1, record.bytes.get()) != 1) crash("MPE get refused", 0, 0.0);
    const int32_t first = record.get(16);
    const int32_t last = record.get(20);
    if (record.get(4) != 1 || first < 0 || last > 15 || first > last)
        crash("MPE get answered an impossible zone", first, last);
    for (size_t offset = 28; offset < kRecordSize; ++offset) {
        if (record.bytes[offset] != 0) crash("MPE get left reserved bytes", int32_t(offset), 0.0);
    }
    if (expected == nullptr) return;
    // The upper zone ends at 14 and grows downwards, the lower one starts at 1 and grows upwards:
    // 3 members give 12 to 14 or 1 to 3.
    const int32_t wantFirst = expected->upper ? 15 - expected->members : 1;
    const int32_t wantLast = expected->upper ? 14 : expected->members;
    if (record.get(8) != int32_t(expected->enabled) || record.get(12) != int32_t(expected->upper) ||
        first != wantFirst || last != wantLast || record.get(24) != expected->range)
        crash("MPE get does not answer the settings just set", first, last);
    kvo::Plugin* plugin = tavimor::reliability::pluginOf(instance.effect);
    if (plugin->getPlain(plugin->lockParam1) != (expected->enabled ? 1.0f : 0.0f))
        crash("first lock does not follow the MPE state", plugin->lockParam1, 0.0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static tavimor::reliability::ChunkMirror mirror(&createMpeEffect);
    Instance instance(&createMpeEffect, (size & 1) == 0);
    Bytes in(data, size);
    for (int call = 0; call < 32 && in.remaining() > 0; ++call) {
        const uint8_t op = in.byte();
        switch (op & 7) {
        case 0:
        case 1:
        case 2: { // set
            // Unless both 0x18 bits are set, the size is 62 to 69, close around the 64 that
            // decides the answer: op >> 5 of 1 gives 63, refused, and 2 gives 64, accepted.
            const int32_t declared = (op & 0x18) == 0x18 ? in.i32() : kRecordSize + (op >> 5) - 2;
            Record record(declared);
            for (size_t offset = 8; offset < 28; offset += 4) {
                const uint8_t pick = in.byte();
                // Picks below 0xf0 give -16 to 223, which reaches past both ends of the limits.
                record.set(offset, pick < 0xf0 ? int32_t(pick) - 16 : in.i32());
            }
            const intptr_t answer = mpeCall(instance, 2, record.bytes.get());
            if (answer != (declared >= kRecordSize ? 1 : 0))
                crash("MPE set answered wrongly for its size", declared, double(answer));
            if (answer == 1) {
                const bool upper = record.get(12) == 1;
                // Computed in 64 bits because 15 minus a very negative first channel overflows
                // int32_t. An upper first channel of 12 gives 3 members; 20 gives -5, clamped to
                // 1, so the get must answer 14 to 14.
                const int64_t members =
                    upper ? 15 - int64_t(record.get(16)) : int64_t(record.get(20));
                const Expected expected{record.get(8) != 0, upper,
                                        int32_t(std::clamp<int64_t>(members, 1, 15)),
                                        std::clamp(record.get(24), 0, 96)};
                checkGet(instance, &expected);
            }
            break;
        }
        case 3:
            checkGet(instance, nullptr);
            break;
        case 4: { // other request types, a null record, a short record
            Record record((op & 8) != 0 ? kRecordSize : int32_t(op >> 4));
            // An op of 0x1c makes a full record with type 1, which must be answered with 1; 0x14
            // makes the same request with a declared size of 1 and must get 0.
            const intptr_t type = (op & 0x80) != 0 ? intptr_t(in.i32()) : intptr_t(op >> 4);
            void* pointer = (op & 0x40) != 0 ? nullptr : record.bytes.get();
            const intptr_t answer = mpeCall(instance, type, pointer);
            const bool handled =
                pointer != nullptr && record.get(0) >= kRecordSize && (type == 1 || type == 2);
            if (answer != (handled ? 1 : 0))
                crash("MPE call answered wrongly", int32_t(type), double(answer));
            break;
        }
        case 5:
            // Program numbers run from -8 to 23, so negative ones are tried too.
            instance.dispatch(vst::effSetProgram, 0, intptr_t(op >> 3) - 8);
            break;
        case 6:
            instance.effect->setParameter(instance.effect, (op >> 3) % 10 - 1, in.f32());
            break;
        default: {
            void* chunk = nullptr;
            const intptr_t length = instance.dispatch(vst::effGetChunk, 0, 0, &chunk);
            // The set reads from a separate copy, not from the memory the effect itself handed
            // out.
            const std::vector<uint8_t> copy(static_cast<uint8_t*>(chunk),
                                            static_cast<uint8_t*>(chunk) + length);
            instance.dispatch(vst::effSetChunk, 0, length, const_cast<uint8_t*>(copy.data()));
            break;
        }
        }
        checkState(instance.effect, mirror);
        checkGet(instance, nullptr);
    }
    return 0;
}
