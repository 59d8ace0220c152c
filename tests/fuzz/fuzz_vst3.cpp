// The VST3 instance with arbitrary parameter queues (any id, offset and value, NaN and infinity
// included, points out of order, null queues) through process and setParamNormalized, blocks of
// arbitrary length, arbitrary process contexts, and arbitrary bytes as a state read in pieces of
// arbitrary size. After every block the output is finite and bounded and every value inside 0 to
// 1; a state that loads saves back to bytes that load the same.
#include "fuzz/bytes.h"
#include "fuzz/checks.h"
#include "host/identity.h"
#include "vst3/vst3_host.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

// Drives one fresh plug-in instance per input along one of two paths, chosen by the lowest bit of
// the first byte. One path feeds the remaining bytes to setState through a Stream and, if they
// load, carries the saved state through a second instance. The other sets values through the
// controller, goes through setup and activation, and processes up to 12 blocks with queues made by
// fill. Subject owns the interface references and checks the parameter ranges; a broken rule ends
// in crash, which aborts the process.
extern "C" vst3::IPluginFactory* GetPluginFactory();

namespace {

using namespace vst3test;

using tavimor::fuzzing::Bytes;

[[noreturn]] void crash(const char* what, double value) {
    std::fprintf(stderr, "fuzz_vst3: %s (%.9g)\n", what, value);
    std::abort();
}

// A stream over part of the input, `step` bytes at most per read, failing at `failAt`.
class Stream final : public Counted<IBStream> {
public:
    // A step of 0 becomes 1, because a read that succeeds with no bytes would look like the end of
    // the data.
    Stream(const uint8_t* data, size_t size, size_t step, size_t failAt)
        : Counted(kIBStreamIid), data(data), size(size), step(step ? step : 1), failAt(failAt) {}
    tresult read(void* buffer, int32_t bytes, int32_t* got) override {
        if (got) *got = 0;
        // The limit is tested only where a read starts, so a read may run past it: with step 5 and
        // failAt 8, large reads succeed at 0 and 5, and the one at 10 fails. At the end of the
        // data a read succeeds with 0 bytes.
        if (position >= failAt) return kResultFalse;
        size_t n = size - position;
        if (n > size_t(bytes)) n = size_t(bytes);
        if (n > step) n = step;
        // Streams used only for saving have a null data pointer, which memcpy must not be given.
        if (n > 0) std::memcpy(buffer, data + position, n);
        position += n;
        if (got) *got = int32_t(n);
        return kResultOk;
    }
    // Collects everything in written, apart from the data being read; step and failAt do not apply
    // to writes.
    tresult write(void* buffer, int32_t bytes, int32_t* done) override {
        const auto* from = static_cast<const uint8_t*>(buffer);
        written.insert(written.end(), from, from + bytes);
        if (done) *done = bytes;
        return kResultOk;
    }
    // A state has to load and save without seeking.
    tresult seek(int64_t, int32_t, int64_t*) override { return kNotImplemented; }
    tresult tell(int64_t* pos) override {
        if (pos) *pos = int64_t(position);
        return kResultOk;
    }
    std::vector<uint8_t> written;

private:
    // Borrowed, so the bytes must outlive the stream; when a saved state is read again, they
    // belong to the other stream's written vector.
    const uint8_t* data;
    size_t size;
    size_t step;
    size_t failAt;
    size_t position = 0;
};

// Holds three references to the plug-in: one from createInstance and one from each queryInterface
// call.
struct Subject {
    IComponent* component = nullptr;
    IAudioProcessor* processor = nullptr;
    IEditController* controller = nullptr;

    Subject() {
        IPluginFactory* factory = GetPluginFactory();
        void* obj = nullptr;
        const auto* cid =
            reinterpret_cast<const char*>(kvo::pluginIdentity().vst3.processorClassId);
        if (factory->createInstance(cid, reinterpret_cast<const char*>(kIComponentIid.bytes),
                                    &obj) != kResultOk)
            crash("no instance", 0.0);
        // Released before the instance is used, so the instance must work without this reference
        // to the factory.
        factory->release();
        component = static_cast<IComponent*>(obj);
        component->initialize(nullptr);
        component->queryInterface(kIAudioProcessorIid.bytes, reinterpret_cast<void**>(&processor));
        component->queryInterface(kIEditControllerIid.bytes, reinterpret_cast<void**>(&controller));
        if (!processor || !controller) crash("an interface is missing", 0.0);
    }
    ~Subject() {
        component->terminate();
        processor->release();
        controller->release();
        // The component goes last, after the two queried interfaces, so its release must bring the
        // count to 0; anything else means a reference was leaked during the run.
        if (component->release() != 0) crash("references left", 0.0);
    }
    // A copy would release the same references a second time.
    Subject(const Subject&) = delete;
    Subject& operator=(const Subject&) = delete;

    void checkValues() const {
        const int32_t count = controller->getParameterCount();
        for (int32_t i = 0; i < count; ++i) {
            ParameterInfo info{};
            if (controller->getParameterInfo(i, info) != kResultOk) crash("no info", i);
            const double value = controller->getParamNormalized(info.id);
            // Written as a negated range test so that NaN, which fails both comparisons, is caught
            // as well.
            if (!(value >= 0.0 && value <= 1.0)) crash("value outside 0 to 1", value);
        }
    }
};

// Favours ids that exist: bytes below 150 wrap onto the ordinary parameters, so 40 with 16
// parameters gives 8. Only bytes from 200 up give an arbitrary id. The parameters argument must
// not be 0, as it is a divisor.
ParamID idOf(Bytes& in, int32_t parameters) {
    const uint8_t choice = in.byte();
    return choice < 150   ? ParamID(choice % parameters)
           : choice < 180 ? kBypassId
           : choice < 200 ? kProgramId
                          : in.u32();
}

void fill(Changes& changes, Bytes& in, int32_t parameters) {
    // The same Changes object serves all blocks, so the queues of the previous block have to go
    // first.
    changes.clear();
    changes.nullQueue = (in.byte() & 15) == 0;
    const uint32_t queues = in.byte() % 12u;
    for (uint32_t q = 0; q < queues; ++q) {
        ParamQueue& queue = changes.queue(idOf(in, parameters));
        const uint32_t points = in.byte() % 8u;
        for (uint32_t p = 0; p < points; ++p) {
            const uint8_t kind = in.byte();
            // Without the top bit, offsets are multiples of 4 from 0 to 1020; with it they can be
            // negative or far beyond the block. Nothing sorts them.
            const int32_t offset = (kind & 0x80) ? int32_t(in.u32()) : int32_t(in.byte()) * 4;
            // The short form covers -0.1 to 1.175, a little past both ends: byte 20 gives 0 and
            // byte 220 gives 1.
            const double value = (kind & 0x40) ? in.f64() : double(in.byte()) / 200.0 - 0.1;
            queue.points.emplace_back(offset, value);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Bytes in(data, size);
    const uint8_t mode = in.byte();
    Subject instance;

    if (mode & 1) {
        // A state in pieces, maybe failing part way; refused or not, the values stay in range.
        const size_t step = in.byte() % 64u;
        // A limit of 0 makes the very first read fail; SIZE_MAX is never reached, so that stream
        // does not fail.
        const size_t failAt = (mode & 2) ? in.byte() * 8u : SIZE_MAX;
        Stream stream(in.rest(), in.remaining(), step, failAt);
        const bool loaded = instance.component->setState(&stream) == kResultOk;
        instance.checkValues();
        if (loaded) {
            Stream saved(nullptr, 0, 1, SIZE_MAX);
            if (instance.component->getState(&saved) != kResultOk) crash("save failed", 0.0);
            // A new instance carries nothing over from the first load, so equal bytes show that
            // the saved state alone restores everything that is saved. This load goes through the
            // controller interface, in pieces of 7 bytes.
            Subject other;
            Stream again(saved.written.data(), saved.written.size(), 7, SIZE_MAX);
            if (other.controller->setState(&again) != kResultOk) crash("a saved state refused", 0);
            Stream twice(nullptr, 0, 1, SIZE_MAX);
            other.controller->getState(&twice);
            if (twice.written != saved.written) crash("state changed through a load", 0.0);
        }
        return 0;
    }

    // Leaves two parameters out of the count, since idOf picks kBypassId and kProgramId by cases
    // of their own.
    const int32_t parameters = instance.controller->getParameterCount() - 2;
    // Values through the controller, as a host's own controls set them.
    const uint32_t sets = in.byte() % 8u;
    for (uint32_t i = 0; i < sets; ++i) {
        const ParamID id = idOf(in, parameters);
        instance.controller->setParamNormalized(id, (in.byte() & 1) ? in.f64() : in.byte() / 255.0);
    }
    SpeakerArrangement stereo = kArrStereo, out = kArrStereo;
    instance.processor->setBusArrangements(&stereo, 1, &out, 1);
    // Gives 1 to 2041 frames. The blocks below can have up to 2999 and are not cut to this
    // maximum, yet process must still accept them.
    const int32_t maxFrames = 1 + in.byte() * 8;
    ProcessSetup setup{kRealtime, kSample32, maxFrames, 44100.0};
    if (instance.processor->setupProcessing(setup) != kResultOk) crash("setup refused", maxFrames);
    // Activation follows the setup and comes before setProcessing, the order VST3 expects of a
    // host.
    if (instance.component->setActive(true) != kResultOk) crash("activate refused", 0.0);
    instance.processor->setProcessing(true);
    Changes changes;
    // Seeding the noise from the input keeps a failing run repeatable.
    uint32_t seed = mode;
    for (int block = 0; block < 12 && in.remaining() > 0; ++block) {
        const int32_t frames = in.byte() % 4u == 0 ? int32_t(in.u32() % 3000u) : in.byte() * 4;
        fill(changes, in, parameters);
        // Exactly the block's frames: a read or write past them is a reported overflow.
        const size_t room = frames > 0 ? size_t(frames) : 1;
        std::vector<float> inL(room), inR(room), outL(room), outR(room);
        for (int32_t i = 0; i < frames; ++i) {
            seed = seed * 1664525u + 1013904223u;
            // The top 24 bits of the seed are scaled to -0.25 up to just below 0.25: a shifted
            // value of 12582912 gives 1.5 - 1, times 0.25, which is 0.125.
            inL[size_t(i)] = 0.25f * (float(seed >> 8) / 8388608.0f - 1.0f);
            inR[size_t(i)] = -inL[size_t(i)];
        }
        float* ins[2] = {inL.data(), inR.data()};
        float* outs[2] = {outL.data(), outR.data()};
        const uint8_t shape = in.byte();
        const bool inPlace = (shape & 1) != 0;
        AudioBusBuffers input{};
        input.numChannels = 2;
        input.channelBuffers32 = ins;
        AudioBusBuffers output{};
        output.numChannels = 2;
        // In place, input and output share the same channel pointers, so the plug-in overwrites
        // the samples it reads.
        output.channelBuffers32 = inPlace ? ins : outs;
        ProcessContext context{};
        context.state = in.u32();
        context.tempo = (shape & 2) ? in.f64() : 40.0 + in.byte();
        context.projectTimeMusic = (shape & 4) ? in.f64() : in.byte();
        // The cast makes bytes above 127 negative, 200 becoming -56, and 0 can occur in both
        // halves of the time signature.
        context.timeSigNumerator = int8_t(in.byte());
        context.timeSigDenominator = int8_t(in.byte());
        ProcessData process{};
        process.symbolicSampleSize = kSample32;
        process.numSamples = frames;
        process.numInputs = 1;
        process.inputs = &input;
        process.numOutputs = 1;
        process.outputs = &output;
        // The queues were read from the input even when they are withheld here; the next fill
        // discards them.
        process.inputParameterChanges = (shape & 8) ? nullptr : &changes;
        process.processContext = (shape & 16) ? &context : nullptr;
        if (instance.processor->process(process) != kResultOk) crash("process refused", frames);
        const std::vector<float>& left = inPlace ? inL : outL;
        const std::vector<float>& right = inPlace ? inR : outR;
        for (int32_t i = 0; i < frames; ++i) {
            for (float sample : {left[size_t(i)], right[size_t(i)]}) {
                // The negated comparison also catches NaN.
                if (!(std::fabs(sample) <= tavimor::reliability::kOutputLimit))
                    crash("output out of bounds", sample);
            }
        }
        instance.checkValues();
    }
    // Undoes the start in reverse order, before the destructor of Subject terminates the
    // component.
    instance.processor->setProcessing(false);
    instance.component->setActive(false);
    return 0;
}
