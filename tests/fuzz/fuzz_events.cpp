// effProcessEvents with arbitrary event fields, counts and types, between blocks of arbitrary
// length. The MIDI test effect checks in its process that every event arrives sorted, inside its
// block and with the size its status byte gives, and echoes them to the host, which checks them
// again; Tavimor gets the same calls and must keep sounding.
#include "fuzz/mpe_effect.h"

#include <cstddef>
#include <memory>

using namespace tavimor::fuzzing;

namespace {

// One host event list: the pointer array the host allocates for numEvents entries, each record
// exactly one VstEvent long.
struct EventList {
    explicit EventList(Bytes& in) {
        const uint32_t count = (uint32_t(in.byte()) << 3 | in.byte() >> 5) % 1100u;
        const uint8_t pattern = in.byte();
        records.reset(new vst::VstEvent[count ? count : 1]);
        list.reset(new uint8_t[sizeof(vst::VstEvents) + sizeof(vst::VstEvent*) * count]);
        auto* events = reinterpret_cast<vst::VstEvents*>(list.get());
        events->numEvents = (pattern & 0x80) != 0 ? -int32_t(count) : int32_t(count);
        events->reserved = 0;
        // The host's array runs past the two entries the record declares.
        auto** slots =
            reinterpret_cast<vst::VstEvent**>(list.get() + offsetof(vst::VstEvents, events));
        // A few described events, the rest repeat them: long lists stay cheap to express.
        vst::VstEvent described[4] = {};
        for (vst::VstEvent& event : described) {
            const uint8_t kind = in.byte();
            event.type = kind < 200 ? vst::kVstMidiType : kind < 230 ? vst::kVstSysExType : kind;
            event.byteSize = (kind & 1) != 0 ? int32_t(sizeof(vst::VstEvent)) : in.i32();
            event.deltaFrames = (kind & 2) != 0 ? in.i32() : in.byte();
            event.flags = in.byte();
            for (char& byte : event.data) byte = static_cast<char>(in.byte());
        }
        for (uint32_t i = 0; i < count; ++i) {
            records[i] = described[i & 3];
            records[i].deltaFrames = int32_t(uint32_t(records[i].deltaFrames) + i % 7);
            const bool missing = (pattern & 0x40) != 0 && i % 5 == 3;
            slots[i] = missing ? nullptr : &records[i];
        }
    }
    vst::VstEvents* events() { return reinterpret_cast<vst::VstEvents*>(list.get()); }

    std::unique_ptr<vst::VstEvent[]> records;
    std::unique_ptr<uint8_t[]> list;
};

void processBlock(Instance& instance, int32_t frames) {
    if (frames < 1) {
        float* none[2] = {nullptr, nullptr};
        instance.effect->processReplacing(instance.effect, none, none, frames);
        return;
    }
    Block block(frames);
    block.noise(uint32_t(frames), 0.25f);
    block.run(instance.effect);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static tavimor::reliability::ChunkMirror mirror(&kvo::createPlugin);
    Host::resetTime();
    Instance midi(&createMpeEffect);
    Instance tavimor(&kvo::createPlugin);
    Bytes in(data, size);
    for (int call = 0; call < 64 && in.remaining() > 0; ++call) {
        const uint8_t op = in.byte();
        switch (op % 4) {
        case 0:
        case 1: {
            EventList list(in);
            vst::VstEvents* events = (op & 0x10) != 0 ? nullptr : list.events();
            if (midi.dispatch(vst::effProcessEvents, 0, 0, events) != 1)
                crash("effProcessEvents did not answer 1", 0, 0.0);
            tavimor.dispatch(vst::effProcessEvents, 0, 0, events);
            break;
        }
        case 2: {
            const int32_t frames = int32_t(in.byte() | (in.byte() & 7) << 8) - 8;
            processBlock(midi, frames);
            processBlock(tavimor, frames);
            break;
        }
        default:
            midi.dispatch(vst::effMainsChanged, 0, op & 0x80 ? 0 : 1);
            tavimor.dispatch(vst::effMainsChanged, 0, op & 0x80 ? 0 : 1);
            break;
        }
        checkState(tavimor.effect, mirror);
        const int32_t queued = kvo::vst2::adapterOf(midi.effect)->inEvents.count;
        if (queued < 0 || queued > kvo::kMaxEvents)
            crash("event queue count out of range", 0, double(queued));
    }
    processBlock(midi, 64);
    processBlock(tavimor, 64);
    return 0;
}
