/*
 * Drives the built VST3 binary through its interfaces as a host would. An Instance gets a
 * component from the library's factory, initializes it and asks that same object for its
 * processor, controller and unit interfaces. activate() negotiates buses and setup and must
 * succeed before process() runs audio through; the destructor undoes these steps in reverse.
 * values() and save() read out the state so that tests can compare it.
 */
#include "vst3_host.h"
#include "host/identity.h"

namespace vst3test {

const Library& library() {
    // A function-local static: the binary is loaded on the first call and shared by later ones
    // until the process ends.
    static const Library loaded(TAVIMOR_VST3_BINARY);
    return loaded;
}

std::u16string u16(const char* text) {
    std::u16string out;
    // Each byte becomes one 16-bit unit, so the text should be ASCII; longer UTF-8 sequences are
    // not decoded. The step through uint8_t stops sign extension, which could turn byte 0xE9 into
    // 0xFFE9.
    for (const char* c = text; *c; ++c) out += static_cast<char16_t>(static_cast<uint8_t>(*c));
    return out;
}

// Works on one 16-bit unit at a time, which covers characters up to U+FFFF but does not join
// surrogate pairs. U+00E9 takes two bytes, C3 A9, and U+20AC takes three, E2 82 AC.
std::string utf8(const char16_t* text) {
    std::string out;
    for (const char16_t* c = text; *c; ++c) {
        if (*c < 0x80) {
            out += static_cast<char>(*c);
        } else if (*c < 0x800) {
            out += static_cast<char>(0xC0 | *c >> 6);
            out += static_cast<char>(0x80 | (*c & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | *c >> 12);
            out += static_cast<char>(0x80 | (*c >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (*c & 0x3F));
        }
    }
    return out;
}

Instance::Instance(const Library& library, FUnknown* context, kvo::Variant variant)
    : variant(variant) {
    IPluginFactory* factory = library.factory;
    void* obj = nullptr;
    // The variant picks the class. The ids are raw bytes, passed as char pointers because the
    // factory's signature asks for them; they are not text.
    const auto* cid = reinterpret_cast<const char*>(kvo::variantIds(variant).processorClassId);
    if (factory->createInstance(cid, reinterpret_cast<const char*>(kIComponentIid.bytes), &obj) !=
            kResultOk ||
        !obj)
        throw std::runtime_error("createInstance failed");
    component = static_cast<IComponent*>(obj);
    if (component->initialize(context) != kResultOk) throw std::runtime_error("initialize failed");
    // Each successful query adds a reference, which the destructor gives back.
    component->queryInterface(kIAudioProcessorIid.bytes, reinterpret_cast<void**>(&processor));
    component->queryInterface(kIEditControllerIid.bytes, reinterpret_cast<void**>(&controller));
    component->queryInterface(kIUnitInfoIid.bytes, reinterpret_cast<void**>(&units));
    if (!processor || !controller || !units) throw std::runtime_error("an interface is missing");
    controller->setComponentHandler(&handler);
}

Instance::~Instance() {
    if (active) {
        // The reverse of activate(): processing stops before the component is made inactive.
        processor->setProcessing(false);
        component->setActive(false);
    }
    // The handler is a member of this object, so the controller has to let go of it before it is
    // destroyed.
    controller->setComponentHandler(nullptr);
    component->terminate();
    units->release();
    controller->release();
    processor->release();
    component->release();
}

bool Instance::activate(double rate, int32_t maxFrames) {
    // The mono variant takes one input channel; the output is stereo for either.
    SpeakerArrangement in = variant == kvo::Variant::Mono ? kArrMono : kArrStereo;
    SpeakerArrangement out = kArrStereo;
    // Buses and setup are settled while the component is inactive, then it is activated, then
    // processing starts. The first refusal ends the sequence with false.
    if (processor->setBusArrangements(&in, 1, &out, 1) != kResultTrue) return false;
    ProcessSetup setup{kRealtime, kSample32, maxFrames, rate};
    if (processor->setupProcessing(setup) != kResultOk) return false;
    if (component->setActive(true) != kResultOk) return false;
    active = processor->setProcessing(true) == kResultOk;
    return active;
}

tresult Instance::process(std::vector<float>& block, Changes* changes, ProcessContext* ctx,
                          Changes* outChanges) {
    // The block is interleaved stereo and is overwritten in place: 512 floats are 256 frames, with
    // frame i at 2i and 2i + 1. The frame count should not exceed the maximum given to activate().
    const size_t n = block.size() / 2;
    // Outputs start as garbage: the plug-in writes every sample or the tests hear it.
    std::vector<float> left(n), right(n), outLeft(n, 7.0f), outRight(n, -7.0f);
    for (size_t i = 0; i < n; ++i) {
        left[i] = block[2 * i];
        right[i] = block[2 * i + 1];
    }
    float* inputs[2] = {left.data(), right.data()};
    float* outputs[2] = {outLeft.data(), outRight.data()};
    AudioBusBuffers in{};
    // With one channel the plug-in is told of the left buffer alone, so the right samples of the
    // block go unheard.
    in.numChannels = monoInput || variant == kvo::Variant::Mono ? 1 : 2;
    in.channelBuffers32 = inputs;
    AudioBusBuffers out{};
    out.numChannels = 2;
    out.channelBuffers32 = outputs;
    ProcessData data{};
    data.processMode = kRealtime;
    data.symbolicSampleSize = kSample32;
    data.numSamples = static_cast<int32_t>(n);
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &in;
    data.outputs = &out;
    data.inputParameterChanges = changes;
    data.outputParameterChanges = outChanges;
    data.processContext = ctx;
    const tresult result = processor->process(data);
    // Copied back whatever the result was, so after a failed call the block shows 7 and -7 where
    // nothing was written.
    for (size_t i = 0; i < n; ++i) {
        block[2 * i] = outLeft[i];
        block[2 * i + 1] = outRight[i];
    }
    return result;
}

std::vector<double> Instance::values() const {
    std::vector<double> all;
    const int32_t count = controller->getParameterCount();
    for (int32_t i = 0; i < count; ++i) {
        ParameterInfo info{};
        controller->getParameterInfo(i, info);
        // Program and bypass are left out, so a position in the result can differ from the
        // controller's parameter index. The order is still the controller's.
        if (info.id == kProgramId || info.id == kBypassId) continue;
        all.push_back(controller->getParamNormalized(info.id));
    }
    return all;
}

std::vector<uint8_t> Instance::save() const {
    MemoryStream stream;
    // An empty result means that the state could not be read.
    if (component->getState(&stream) != kResultOk) return {};
    return stream.bytes;
}

} // namespace vst3test
