// A small CLAP host of our own for the tests: loads tavimor.clap with dlopen, reads clap_entry,
// and runs one instance with its own buffers, event lists and streams. Events are kept as raw
// bytes, so a test can hand over whatever a broken host would.
#pragma once

#include "host/clap/clap.h"

#include <dlfcn.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace claptest {

// Opens the binary, finds its entry, initialises it and only then asks for the factory. The
// factory and the plug-ins made by it live in the loaded code, so this object must outlive them.
class Library {
public:
    explicit Library(const char* path) {
        // RTLD_NOW resolves every symbol at once, so a missing function fails here and not in the
        // middle of a test. RTLD_LOCAL keeps the plug-in's symbols out of the lookup for libraries
        // loaded later.
        handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (!handle) throw std::runtime_error(std::string("dlopen: ") + dlerror());
        entry = static_cast<const clap::PluginEntry*>(dlsym(handle, "clap_entry"));
        if (!entry || !entry->init(path)) throw std::runtime_error("no usable clap_entry");
        factory =
            static_cast<const clap::PluginFactory*>(entry->getFactory(clap::kPluginFactoryId));
    }
    ~Library() {
        // Must come before dlclose, which may unmap the code that deinit runs.
        entry->deinit();
        dlclose(handle);
    }
    // A copy would deinitialise and close the same handle a second time.
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    void* handle = nullptr;
    const clap::PluginEntry* entry = nullptr;
    const clap::PluginFactory* factory = nullptr;
};

// One library for the whole test program.
const Library& library();

// An input event list over raw event records.
class EventList {
public:
    EventList() {
        list.ctx = this;
        list.size = [](const clap::InputEvents* l) {
            return static_cast<uint32_t>(static_cast<EventList*>(l->ctx)->events.size());
        };
        // The pointer stays good until clear() or the end of the list: adding events may move the
        // inner vectors, but not the bytes they own.
        list.get = [](const clap::InputEvents* l, uint32_t i) -> const clap::EventHeader* {
            auto* self = static_cast<EventList*>(l->ctx);
            if (i >= self->events.size()) return nullptr;
            return reinterpret_cast<const clap::EventHeader*>(self->events[i].data());
        };
    }
    // The list's ctx points at this object, so a copy would still answer with the events of the
    // original.
    EventList(const EventList&) = delete;
    EventList& operator=(const EventList&) = delete;

    // Storage is in 64-bit words so that the header and any doubles are aligned when read in
    // place. The size is rounded up: 20 bytes take (20 + 7) / 8 = 3 words. Events keep the order
    // in which they were added and are not sorted by time.
    template <typename Event> void add(const Event& event) {
        std::vector<uint64_t> bytes((sizeof(Event) + 7) / 8);
        std::memcpy(bytes.data(), &event, sizeof(Event));
        events.push_back(std::move(bytes));
    }
    void value(uint32_t time, clap::Id id, double value) { add(paramValue(time, id, value)); }
    // The amount is an offset on the parameter's value and does not replace it, unlike value().
    void mod(uint32_t time, clap::Id id, double amount) {
        clap::EventParamMod event{};
        event.header = header(time, clap::kEventParamMod, sizeof event);
        event.paramId = id;
        // In CLAP, -1 matches any note, port, channel or key, so the event applies to the
        // parameter as a whole.
        event.noteId = -1;
        event.portIndex = event.channel = event.key = -1;
        event.amount = amount;
        add(event);
    }
    void clear() { events.clear(); }
    bool empty() const { return events.empty(); }

    // The size is that of the event structure itself, not the rounded length that add() stores.
    static clap::EventHeader header(uint32_t time, uint16_t type, size_t size) {
        return {static_cast<uint32_t>(size), time, clap::kCoreEventSpace, type, 0};
    }
    static clap::EventParamValue paramValue(uint32_t time, clap::Id id, double value) {
        clap::EventParamValue event{};
        event.header = header(time, clap::kEventParamValue, sizeof event);
        event.paramId = id;
        event.noteId = -1;
        event.portIndex = event.channel = event.key = -1;
        event.value = value;
        return event;
    }

    clap::InputEvents list{};
    std::vector<std::vector<uint64_t>> events;
};

// Bytes through a stream; `step` bytes at most per read, a failure after `failAfter` bytes.
struct MemoryStream {
    // Both the source of reads and the target of writes, so what was saved can be loaded from the
    // same object. Writes append and leave position alone.
    std::vector<uint8_t> bytes;
    size_t position = 0;
    size_t step = SIZE_MAX;
    size_t failAfter = SIZE_MAX;
    clap::IStream in{};
    clap::OStream out{};

    MemoryStream() {
        in.ctx = out.ctx = this;
        // With 10 bytes, a step of 4 and failAfter 6, large reads return 4, then 2, then -1. At
        // the end of the bytes a read returns 0, which means end of stream in CLAP.
        in.read = [](const clap::IStream* s, void* buffer, uint64_t size) -> int64_t {
            auto* self = static_cast<MemoryStream*>(s->ctx);
            if (self->position >= self->failAfter) return -1;
            size_t n = std::min<size_t>(size, self->bytes.size() - self->position);
            n = std::min(n, self->step);
            // Cannot wrap, because the check above has returned unless position is below
            // failAfter.
            n = std::min(n, self->failAfter - self->position);
            if (n > 0) std::memcpy(buffer, self->bytes.data() + self->position, n);
            self->position += n;
            return static_cast<int64_t>(n);
        };
        // Takes at most step bytes per call, so a plug-in has to go on writing the rest. failAfter
        // has no effect here.
        out.write = [](const clap::OStream* s, const void* buffer, uint64_t size) -> int64_t {
            auto* self = static_cast<MemoryStream*>(s->ctx);
            const size_t n = std::min<size_t>(size, self->step);
            const auto* from = static_cast<const uint8_t*>(buffer);
            self->bytes.insert(self->bytes.end(), from, from + n);
            return static_cast<int64_t>(n);
        };
    }
    MemoryStream(const MemoryStream&) = delete;
    MemoryStream& operator=(const MemoryStream&) = delete;
};

// What the host records of the plug-in's calls to it.
struct HostRecord {
    int rescans = 0;
    int presetsLoaded = 0;
    int presetErrors = 0;
};

// Owns the plug-in and the host tables it was given. Those tables are members, so they still exist
// while the destructor calls destroy(). The host structure points back at this object, which is
// why it cannot be copied.
class Instance {
public:
    explicit Instance(const Library& library = claptest::library(),
                      const char* id = "com.korvash.tavimor");
    ~Instance();
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    // The cast is unchecked: the type must be the one that belongs to the id. The result is null
    // when the plug-in does not offer the extension.
    template <typename Extension> const Extension* extension(const char* id) const {
        return static_cast<const Extension*>(plugin->getExtension(plugin, id));
    }
    bool activate(double rate = 44100.0, uint32_t maxFrames = 1024);
    // One block of interleaved stereo in place of the inputs; `events` go with it. With one input
    // channel, the left side alone is the input port's channel.
    int32_t process(std::vector<float>& interleavedBlock, const EventList* events = nullptr,
                    const clap::EventTransport* transport = nullptr, uint32_t inputChannels = 2);
    // The signal in blocks of the given sizes, cycled; `before(block, events)` fills each block's
    // events.
    template <typename Before>
    std::vector<float> render(const std::vector<float>& signal, const std::vector<uint32_t>& blocks,
                              Before before) {
        // 300 frames with sizes 128 and 64 run as blocks of 128, 64 and 108, the last one cut to
        // what is left. The sizes must not be empty or all zero, or the loop could not advance.
        std::vector<float> output;
        const size_t frames = signal.size() / 2;
        EventList events;
        size_t position = 0;
        for (size_t block = 0; position < frames; ++block) {
            const size_t n = std::min<size_t>(blocks[block % blocks.size()], frames - position);
            std::vector<float> part(signal.begin() + static_cast<long>(2 * position),
                                    signal.begin() + static_cast<long>(2 * (position + n)));
            // One list serves all blocks, so it is emptied first; otherwise the events of earlier
            // blocks would be sent again.
            events.clear();
            before(block, events);
            // Replaces the input in part with the output, which is then appended.
            process(part, &events, transport);
            output.insert(output.end(), part.begin(), part.end());
            position += n;
        }
        return output;
    }
    std::vector<float> render(const std::vector<float>& signal,
                              const std::vector<uint32_t>& blocks) {
        return render(signal, blocks, [](size_t, EventList&) {});
    }
    // Delivers parameter events without a block of audio.
    void flush(const EventList& events) { params->flush(plugin, &events.list, nullptr); }
    double value(clap::Id id) const {
        // Returned unchanged if the plug-in writes no value, for example for an unknown id.
        double v = -1.0;
        params->getValue(plugin, id, &v);
        return v;
    }
    std::vector<double> values() const;
    std::vector<uint8_t> save() const;
    // Reading starts at the stream's current position, so a stream that was already read must have
    // position set back to 0.
    bool load(MemoryStream& stream) const { return state->load(plugin, &stream.in); }
    // Works on a copy in a fresh stream, without a step limit or a failure point.
    bool load(const std::vector<uint8_t>& bytes) const {
        MemoryStream stream;
        stream.bytes = bytes;
        return load(stream);
    }

    // The transport every block of render() is handed; none when null.
    const clap::EventTransport* transport = nullptr;
    clap::Host host{};
    HostRecord record;
    const clap::Plugin* plugin = nullptr;
    const clap::PluginParams* params = nullptr;
    const clap::PluginState* state = nullptr;
    // Holds the result of the last activate(); the destructor deactivates only when it is true.
    bool active = false;

private:
    clap::HostParams hostParams{};
    clap::HostPresetLoad hostPresetLoad{};
};

} // namespace claptest
