// A small VST3 host of our own for the tests: loads the bundle's binary with dlopen, calls
// ModuleEntry, reads the factory and runs one instance with its own buffers, parameter queues and
// streams. The host's objects live on the test's stack: their counts are kept but never free them.
#pragma once

#include "host/variant.h"
#include "host/vst3/vst3.h"

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace vst3test {

using namespace ::vst3;

constexpr ParamID kProgramId = 0x70726f67;
constexpr ParamID kBypassId = 0x62797073;

// The counting every host object here shares.
template <typename Interface> class Counted : public Interface {
public:
    tresult queryInterface(const TUID iid, void** obj) override {
        if (!obj) return kInvalidArgument;
        *obj = nullptr;
        if (sameUid(iid, kFUnknownIid) || sameUid(iid, ownIid)) {
            *obj = this;
            addRef();
            return kResultOk;
        }
        return kNoInterface;
    }
    uint32_t addRef() override { return static_cast<uint32_t>(++references); }
    uint32_t release() override { return static_cast<uint32_t>(--references); }

    int references = 0;

protected:
    explicit Counted(const Uid& iid) : ownIid(iid) {}
    ~Counted() = default;

private:
    Uid ownIid;
};

class Library {
public:
    explicit Library(const char* path) {
        handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (!handle) throw std::runtime_error(std::string("dlopen: ") + dlerror());
        entry = reinterpret_cast<bool (*)(void*)>(dlsym(handle, "ModuleEntry"));
        exit = reinterpret_cast<bool (*)()>(dlsym(handle, "ModuleExit"));
        auto get = reinterpret_cast<IPluginFactory* (*)()>(dlsym(handle, "GetPluginFactory"));
        if (!entry || !exit || !get || !entry(handle)) throw std::runtime_error("no module entry");
        factory = get();
        if (!factory) throw std::runtime_error("no factory");
    }
    ~Library() {
        factory->release();
        exit();
        dlclose(handle);
    }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    void* handle = nullptr;
    bool (*entry)(void*) = nullptr;
    bool (*exit)() = nullptr;
    IPluginFactory* factory = nullptr;
};

// One library for the whole test program.
const Library& library();

// Bytes through a stream; `step` bytes at most per read or write, a failure after `failAfter`
// bytes.
class MemoryStream final : public Counted<IBStream> {
public:
    MemoryStream() : Counted(kIBStreamIid) {}
    std::vector<uint8_t> bytes;
    size_t position = 0;
    size_t step = SIZE_MAX;
    size_t failAfter = SIZE_MAX;

    tresult read(void* buffer, int32_t numBytes, int32_t* numBytesRead) override {
        if (numBytesRead) *numBytesRead = 0;
        if (position >= failAfter) return kResultFalse;
        size_t n = std::min<size_t>(static_cast<size_t>(numBytes), bytes.size() - position);
        n = std::min({n, step, failAfter - position});
        if (n > 0) std::memcpy(buffer, bytes.data() + position, n);
        position += n;
        if (numBytesRead) *numBytesRead = static_cast<int32_t>(n);
        return kResultOk;
    }
    tresult write(void* buffer, int32_t numBytes, int32_t* numBytesWritten) override {
        const size_t n = std::min<size_t>(static_cast<size_t>(numBytes), step);
        const auto* from = static_cast<const uint8_t*>(buffer);
        bytes.insert(bytes.end(), from, from + n);
        if (numBytesWritten) *numBytesWritten = static_cast<int32_t>(n);
        return kResultOk;
    }
    tresult seek(int64_t pos, int32_t mode, int64_t* result) override {
        const int64_t base = mode == kSeekSet   ? 0
                             : mode == kSeekCur ? static_cast<int64_t>(position)
                                                : static_cast<int64_t>(bytes.size());
        if (base + pos < 0) return kInvalidArgument;
        position = static_cast<size_t>(base + pos);
        if (result) *result = static_cast<int64_t>(position);
        return kResultOk;
    }
    tresult tell(int64_t* pos) override {
        if (pos) *pos = static_cast<int64_t>(position);
        return kResultOk;
    }
};

class ParamQueue final : public Counted<IParamValueQueue> {
public:
    explicit ParamQueue(ParamID id) : Counted(kIParamValueQueueIid), id(id) {}
    ParamID id;
    std::vector<std::pair<int32_t, double>> points;

    ParamID getParameterId() override { return id; }
    int32_t getPointCount() override { return static_cast<int32_t>(points.size()); }
    tresult getPoint(int32_t index, int32_t& offset, ParamValue& value) override {
        if (index < 0 || index >= getPointCount()) return kInvalidArgument;
        offset = points[static_cast<size_t>(index)].first;
        value = points[static_cast<size_t>(index)].second;
        return kResultOk;
    }
    tresult addPoint(int32_t offset, ParamValue value, int32_t& index) override {
        index = getPointCount();
        points.emplace_back(offset, value);
        return kResultOk;
    }
};

class Changes final : public Counted<IParameterChanges> {
public:
    Changes() : Counted(kIParameterChangesIid) {}
    Changes(const Changes&) = delete;
    Changes& operator=(const Changes&) = delete;
    ~Changes() {
        for (ParamQueue* q : queues) delete q;
    }
    // A point on the queue of `id`, made when there is none.
    void add(ParamID id, int32_t offset, double value) {
        int32_t index = 0;
        addParameterData(id, index);
        queues[static_cast<size_t>(index)]->points.emplace_back(offset, value);
    }
    // A queue of its own, even where one for the id exists.
    ParamQueue& queue(ParamID id) {
        queues.push_back(new ParamQueue(id));
        return *queues.back();
    }
    void clear() {
        for (ParamQueue* q : queues) delete q;
        queues.clear();
    }
    bool nullQueue = false; // answers a null queue first

    int32_t getParameterCount() override {
        return static_cast<int32_t>(queues.size()) + (nullQueue ? 1 : 0);
    }
    IParamValueQueue* getParameterData(int32_t index) override {
        if (nullQueue) {
            if (index == 0) return nullptr;
            --index;
        }
        if (index < 0 || index >= static_cast<int32_t>(queues.size())) return nullptr;
        return queues[static_cast<size_t>(index)];
    }
    IParamValueQueue* addParameterData(const ParamID& id, int32_t& index) override {
        for (size_t i = 0; i < queues.size(); ++i) {
            if (queues[i]->id == id) {
                index = static_cast<int32_t>(i);
                return queues[i];
            }
        }
        index = static_cast<int32_t>(queues.size());
        queues.push_back(new ParamQueue(id));
        return queues.back();
    }

    std::vector<ParamQueue*> queues;
};

class Handler final : public Counted<IComponentHandler> {
public:
    Handler() : Counted(kIComponentHandlerIid) {}
    int restarts = 0;
    int valuesChanged = 0; // restarts that said the values changed
    int32_t lastFlags = 0;
    // While above 0 the host is inside a call of its own to the plug-in, holding its locks: a
    // restart then is a call back into it that would deadlock a host whose restart takes them.
    std::atomic<int> busy{0};
    std::atomic<int> reentered{0};
    tresult beginEdit(ParamID) override { return kResultOk; }
    tresult performEdit(ParamID, ParamValue) override { return kResultOk; }
    tresult endEdit(ParamID) override { return kResultOk; }
    tresult restartComponent(int32_t flags) override {
        if (busy.load() > 0) ++reentered;
        ++restarts;
        if (flags & kParamValuesChanged) ++valuesChanged;
        lastFlags = flags;
        return kResultOk;
    }
};

// A host context with a Linux run loop of timers only, fired by the test.
class RunLoop final : public Counted<IRunLoop> {
public:
    RunLoop() : Counted(kIRunLoopIid) {}
    std::vector<ITimerHandler*> timers;
    tresult registerEventHandler(IEventHandler*, int) override { return kNotImplemented; }
    tresult unregisterEventHandler(IEventHandler*) override { return kNotImplemented; }
    tresult registerTimer(ITimerHandler* handler, uint64_t) override {
        timers.push_back(handler);
        return kResultOk;
    }
    tresult unregisterTimer(ITimerHandler* handler) override {
        timers.erase(std::remove(timers.begin(), timers.end(), handler), timers.end());
        return kResultOk;
    }
    void fire() {
        for (ITimerHandler* t : std::vector<ITimerHandler*>(timers)) t->onTimer();
    }
};

// One instance as a host holds it: the component, and the other interfaces asked of it.
class Instance {
public:
    explicit Instance(const Library& library = vst3test::library(), FUnknown* context = nullptr,
                      kvo::Variant variant = kvo::Variant::Stereo);
    ~Instance();
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    // The variant's buses, the setup, active and processing.
    bool activate(double rate = 44100.0, int32_t maxFrames = 1024);
    // One block of interleaved stereo in place of the input; `changes` and `context` go with it.
    // With a mono input, the left side alone is the input bus's one channel.
    tresult process(std::vector<float>& interleavedBlock, Changes* changes = nullptr,
                    ProcessContext* context = nullptr, Changes* outChanges = nullptr);
    bool monoInput = false;
    // The variant made: the mono one's input bus has one channel.
    kvo::Variant variant;
    // The signal in blocks of the given sizes, cycled; `before(block, changes)` fills each
    // block's changes.
    template <typename Before>
    std::vector<float> render(const std::vector<float>& signal, const std::vector<int32_t>& blocks,
                              Before before) {
        std::vector<float> output;
        const size_t frames = signal.size() / 2;
        Changes changes;
        size_t position = 0;
        for (size_t block = 0; position < frames; ++block) {
            const size_t n = std::min<size_t>(static_cast<size_t>(blocks[block % blocks.size()]),
                                              frames - position);
            std::vector<float> part(signal.begin() + static_cast<long>(2 * position),
                                    signal.begin() + static_cast<long>(2 * (position + n)));
            changes.clear();
            before(block, changes);
            process(part, &changes, context);
            output.insert(output.end(), part.begin(), part.end());
            position += n;
        }
        return output;
    }
    std::vector<float> render(const std::vector<float>& signal,
                              const std::vector<int32_t>& blocks) {
        return render(signal, blocks, [](size_t, Changes&) {});
    }
    // A plain value set through the controller, as a host's own control does.
    void setPlain(ParamID id, double plain) {
        controller->setParamNormalized(id, controller->plainParamToNormalized(id, plain));
    }
    double plain(ParamID id) const {
        return controller->normalizedParamToPlain(id, controller->getParamNormalized(id));
    }
    // As a host does it: inside a call of its own, holding its locks.
    void selectProgram(int32_t program, int32_t count) {
        const Busy busy(handler);
        controller->setParamNormalized(kProgramId, static_cast<double>(program) / (count - 1));
    }
    // The table's values, normalised; not the program change and the bypass, which no state holds.
    std::vector<double> values() const;
    std::vector<uint8_t> save() const;
    tresult load(MemoryStream& stream) {
        const Busy busy(handler);
        return component->setState(&stream);
    }
    tresult load(const std::vector<uint8_t>& bytes) {
        MemoryStream stream;
        stream.bytes = bytes;
        return load(stream);
    }

    struct Busy {
        explicit Busy(Handler& handler) : handler(handler) { ++handler.busy; }
        ~Busy() { --handler.busy; }
        Handler& handler;
    };

    // The transport every block of render() is handed; none when null.
    ProcessContext* context = nullptr;
    IComponent* component = nullptr;
    IAudioProcessor* processor = nullptr;
    IEditController* controller = nullptr;
    IUnitInfo* units = nullptr;
    Handler handler;
    bool active = false;
};

std::u16string u16(const char* text);
std::string utf8(const char16_t* text);

} // namespace vst3test
