// The CLAP plug-in record with arbitrary event lists (any type, size, time, id and value, NaN and
// infinity included) through flush and process, blocks of arbitrary length, and arbitrary bytes as
// a state read in pieces of arbitrary size. After every block the output is finite and bounded and
// every value inside its range; a state that loads saves back to bytes that load the same.
#include "fuzz/bytes.h"
#include "fuzz/checks.h"
#include "host/clap/clap.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

// Each input gets a fresh plug-in instance, and the low bit of its first byte chooses between two
// paths. The state path feeds the remaining bytes to load through Stream and, if they are
// accepted, compares a save with the save of a second instance that loaded it. The audio path
// sends one event list through flush before activation, then up to twelve blocks through process,
// refilling the same Events object each time. Bytes are taken strictly in order, so adding,
// dropping or moving a read changes what every stored input means. A broken rule ends in crash,
// whose abort makes the fuzzer report the input.
extern "C" const clap::PluginEntry clap_entry;

namespace {

using tavimor::fuzzing::Bytes;

[[noreturn]] void crash(const char* what, double value) {
    std::fprintf(stderr, "fuzz_clap: %s (%.9g)\n", what, value);
    std::abort();
}

// Raw event records, 8-aligned, each as long as the header says or as its type needs.
struct Events {
    // The uint64_t elements give the alignment. Pointers handed out by list.get point into these
    // buffers and hold only until the next fill.
    std::vector<std::vector<uint64_t>> records;
    clap::InputEvents list{};

    Events() {
        // The callbacks reach the records through this pointer, so a copied or moved Events would
        // still answer from the original object.
        list.ctx = this;
        list.size = [](const clap::InputEvents* l) {
            return uint32_t(static_cast<Events*>(l->ctx)->records.size());
        };
        list.get = [](const clap::InputEvents* l, uint32_t i) -> const clap::EventHeader* {
            auto& records = static_cast<Events*>(l->ctx)->records;
            if (i >= records.size()) return nullptr;
            return reinterpret_cast<const clap::EventHeader*>(records[i].data());
        };
    }

    // Parameters must not be zero, because it is used as a divisor below. Events are left in the
    // order drawn, so their times need not ascend.
    void fill(Bytes& in, uint32_t parameters) {
        records.clear();
        const uint32_t count = in.byte() % 48u;
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t kind = in.byte();
            clap::EventParamValue event{};
            event.header.time = (kind & 0x80) ? in.u32() : in.byte() * 4u;
            event.header.spaceId = (kind & 0x40) ? uint16_t(in.byte()) : clap::kCoreEventSpace;
            event.header.flags = 0;
            const uint8_t choice = in.byte();
            // Most choices give an index below the parameter count: with 36 parameters, choice 100
            // becomes 100 % 36 = 28. Choices 160 to 199 share one fixed id, and the rest take any
            // 32-bit id.
            event.paramId = choice < 160   ? choice % parameters
                            : choice < 200 ? 0x62797073u
                                           : in.u32();
            event.noteId = -1;
            event.value = (kind & 0x20) ? in.f64() : double(in.byte()) - 30.0;
            size_t bytes = sizeof event;
            switch (kind & 7) {
            case 0:
            case 1:
            case 2:
                event.header.type = clap::kEventParamValue;
                break;
            case 3:
            case 4:
                event.header.type = clap::kEventParamMod;
                break;
            case 5: {
                // A transport is larger than the shared event, so it gets its own record with its
                // true size, and the continue skips the common tail below.
                clap::EventTransport transport{};
                transport.header = event.header;
                transport.header.type = clap::kEventTransport;
                transport.header.size = sizeof transport;
                transport.flags = in.byte();
                transport.tempo = (kind & 0x10) ? in.f64() : 40.0 + in.byte();
                transport.songPosBeats = int64_t(in.u32()) << 8;
                transport.timeSigNumerator = in.byte();
                transport.timeSigDenominator = in.byte();
                std::vector<uint64_t> record((sizeof transport + 7) / 8);
                std::memcpy(record.data(), &transport, sizeof transport);
                records.push_back(std::move(record));
                continue;
            }
            default:
                event.header.type = uint16_t(in.byte());
                bytes = sizeof(clap::EventHeader);
                break;
            }
            // The size field says anything; the record is as long as its type needs at least.
            event.header.size = (kind & 0x08) ? in.byte() : uint32_t(bytes);
            // Rounds up to whole 8-byte words: 50 bytes would need (50 + 7) / 8 = 7 words.
            std::vector<uint64_t> record((sizeof event + 7) / 8);
            std::memcpy(record.data(), &event, sizeof event);
            records.push_back(std::move(record));
        }
    }
};

// A stream over the rest of the input, `step` bytes at most per read, failing at `failAt`.
struct Stream {
    // Borrowed, not copied: the bytes must outlive the stream.
    const uint8_t* data;
    size_t size;
    size_t step;
    size_t failAt;
    size_t position = 0;
    clap::IStream in{};
    std::vector<uint8_t> written;
    clap::OStream out{};

    // A step of 0 is raised to 1, since a read that returns 0 means end of stream and would hide
    // the data.
    Stream(const uint8_t* data, size_t size, size_t step, size_t failAt)
        : data(data), size(size), step(step ? step : 1), failAt(failAt) {
        in.ctx = out.ctx = this;
        in.read = [](const clap::IStream* s, void* buffer, uint64_t bytes) -> int64_t {
            auto* self = static_cast<Stream*>(s->ctx);
            // Tested only where a read starts, so a read may run past failAt. With step 10 and
            // failAt 15, the reads at 0 and 10 succeed and the one at 20 fails, given enough data.
            if (self->position >= self->failAt) return -1;
            size_t n = self->size - self->position;
            if (n > bytes) n = size_t(bytes);
            if (n > self->step) n = self->step;
            // An empty stream may hold a null data pointer, which memcpy must not be given even
            // for zero bytes.
            if (n > 0) std::memcpy(buffer, self->data + self->position, n);
            self->position += n;
            return int64_t(n);
        };
        out.write = [](const clap::OStream* s, const void* buffer, uint64_t bytes) -> int64_t {
            auto* self = static_cast<Stream*>(s->ctx);
            const auto* from = static_cast<const uint8_t*>(buffer);
            self->written.insert(self->written.end(), from, from + bytes);
            return int64_t(bytes);
        };
    }
};

const clap::Host& host() {
    // Static because plug-ins keep using the host record after createPlugin returns; all instances
    // share it.
    static clap::Host record = [] {
        clap::Host h{};
        h.clapVersion = clap::kVersion;
        h.name = h.vendor = h.url = h.version = "fuzz";
        h.getExtension = [](const clap::Host*, const char*) -> const void* { return nullptr; };
        h.requestRestart = h.requestProcess = h.requestCallback = [](const clap::Host*) {};
        return h;
    }();
    return record;
}

struct Instance {
    const clap::Plugin* plugin;
    const clap::PluginParams* params;
    const clap::PluginState* state;

    Instance() {
        // The entry must be initialised before getFactory; the static does this once per process,
        // however many instances follow.
        static const bool ready = clap_entry.init("fuzz");
        (void)ready;
        const auto* factory =
            static_cast<const clap::PluginFactory*>(clap_entry.getFactory(clap::kPluginFactoryId));
        plugin = factory->createPlugin(factory, &host(), "com.korvash.tavimor");
        if (!plugin || !plugin->init(plugin)) crash("no instance", 0.0);
        params =
            static_cast<const clap::PluginParams*>(plugin->getExtension(plugin, clap::kExtParams));
        state =
            static_cast<const clap::PluginState*>(plugin->getExtension(plugin, clap::kExtState));
    }
    ~Instance() { plugin->destroy(plugin); }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    void checkValues() const {
        const uint32_t count = params->count(plugin);
        for (uint32_t i = 0; i < count; ++i) {
            clap::ParamInfo info{};
            double value = 0.0;
            if (!params->getInfo(plugin, i, &info) || !params->getValue(plugin, info.id, &value))
                crash("a parameter without info or value", i);
            // Written as a negated range test so that NaN, which fails both comparisons, also
            // crashes.
            if (!(value >= info.minValue && value <= info.maxValue))
                crash("value out of range", value);
        }
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Bytes in(data, size);
    const uint8_t mode = in.byte();
    Instance instance;

    if (mode & 1) {
        // A state in pieces, maybe failing part way; refused or not, the values stay in range.
        const size_t step = in.byte() % 64u;
        const size_t failAt = (mode & 2) ? in.byte() * 8u : SIZE_MAX;
        Stream stream(in.rest(), in.remaining(), step, failAt);
        const bool loaded = instance.state->load(instance.plugin, &stream.in);
        instance.checkValues();
        if (loaded) {
            // The comparison starts from the plug-in's own save, not from the input, because
            // accepted input need not be in the form that save writes.
            Stream saved(nullptr, 0, 1, SIZE_MAX);
            if (!instance.state->save(instance.plugin, &saved.out)) crash("save failed", 0.0);
            Instance other;
            // Seven-byte reads make 4- and 8-byte fields straddle read boundaries.
            Stream again(saved.written.data(), saved.written.size(), 7, SIZE_MAX);
            if (!other.state->load(other.plugin, &again.in)) crash("a saved state refused", 0.0);
            Stream twice(nullptr, 0, 1, SIZE_MAX);
            other.state->save(other.plugin, &twice.out);
            if (twice.written != saved.written) crash("state changed through a load", 0.0);
        }
        return 0;
    }

    const uint32_t parameters = instance.params->count(instance.plugin);
    Events events;
    events.fill(in, parameters);
    instance.params->flush(instance.plugin, &events.list, nullptr);
    const uint32_t maxFrames = 1 + in.byte() * 8u;
    if (!instance.plugin->activate(instance.plugin, 44100.0, 1, maxFrames))
        crash("activate refused", maxFrames);
    instance.plugin->startProcessing(instance.plugin);
    uint32_t seed = mode;
    for (int block = 0; block < 12 && in.remaining() > 0; ++block) {
        // Gives 0 to 2999 frames, or a multiple of 4 up to 1020; zero is a valid draw.
        uint32_t frames = in.byte() % 4u == 0 ? in.u32() % 3000u : in.byte() * 4u;
        events.fill(in, parameters);
        // Exactly the block's frames: a read or write past them is a reported overflow.
        std::vector<float> inL(frames ? frames : 1), inR(inL.size()), outL(inL.size()),
            outR(inL.size());
        for (uint32_t i = 0; i < frames; ++i) {
            // The seed carries on across blocks, so the noise costs no input bytes. Its top 24
            // bits map to -0.25 up to just under 0.25: 12582912 gives 0.25 * (1.5 - 1) = 0.125.
            seed = seed * 1664525u + 1013904223u;
            inL[i] = 0.25f * (float(seed >> 8) / 8388608.0f - 1.0f);
            inR[i] = -inL[i];
        }
        float* ins[2] = {inL.data(), inR.data()};
        float* outs[2] = {outL.data(), outR.data()};
        const bool inPlace = (in.byte() & 1) != 0;
        clap::AudioBuffer input{ins, nullptr, 2, 0, 0};
        // In place, both buffers share the same channel pointers, so the output overwrites the
        // input and must be checked there.
        clap::AudioBuffer output{inPlace ? ins : outs, nullptr, 2, 0, 0};
        clap::Process process{};
        // In CLAP, -1 means that no steady time is available.
        process.steadyTime = -1;
        process.framesCount = frames;
        process.audioInputs = &input;
        process.audioInputsCount = 1;
        process.audioOutputs = &output;
        process.audioOutputsCount = 1;
        // One draw in eight passes no list at all, though the events were still read from the
        // input.
        process.inEvents = (in.byte() & 7) != 0 ? &events.list : nullptr;
        if (instance.plugin->process(instance.plugin, &process) != clap::kProcessContinue)
            crash("process refused", frames);
        const std::vector<float>& left = inPlace ? inL : outL;
        const std::vector<float>& right = inPlace ? inR : outR;
        for (uint32_t i = 0; i < frames; ++i) {
            for (float sample : {left[i], right[i]}) {
                // The negated test catches NaN as well as infinity and overshoot.
                if (!(std::fabs(sample) <= tavimor::reliability::kOutputLimit))
                    crash("output out of bounds", sample);
            }
        }
        instance.checkValues();
    }
    // CLAP wants processing stopped before deactivate, and deactivate before the destroy in the
    // Instance destructor.
    instance.plugin->stopProcessing(instance.plugin);
    instance.plugin->deactivate(instance.plugin);
    return 0;
}
