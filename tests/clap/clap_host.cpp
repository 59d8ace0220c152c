/*
 * Runs one CLAP plug-in instance from the host's side, for tests. The constructor fills the host's
 * callback tables, then creates and initialises the plug-in and fetches its parameter and state
 * extensions. The callbacks find their Instance through hostData and count rescans and preset
 * results in its record. Audio needs a successful activate() before process(), which converts
 * between interleaved blocks and the separate channel buffers of CLAP. Parameter values and saved
 * state are read through the fetched extensions.
 */
#include "clap_host.h"

namespace claptest {

const Library& library() {
    // Loaded on the first call and kept until the program ends.
    static const Library loaded(TAVIMOR_CLAP_BINARY);
    return loaded;
}

Instance::Instance(const Library& library, const char* id) {
    hostParams.rescan = [](const clap::Host* h, uint32_t) {
        static_cast<Instance*>(h->hostData)->record.rescans++;
    };
    hostParams.clear = [](const clap::Host*, clap::Id, uint32_t) {};
    hostParams.requestFlush = [](const clap::Host*) {};
    hostPresetLoad.onError = [](const clap::Host* h, uint32_t, const char*, const char*, int32_t,
                                const char*) {
        static_cast<Instance*>(h->hostData)->record.presetErrors++;
    };
    hostPresetLoad.loaded = [](const clap::Host* h, uint32_t, const char*, const char*) {
        static_cast<Instance*>(h->hostData)->record.presetsLoaded++;
    };
    host.clapVersion = clap::kVersion;
    // The callbacks are plain function pointers and capture nothing, so this pointer is their one
    // way back to the Instance.
    host.hostData = this;
    host.name = "test host";
    host.vendor = "tests";
    host.url = "";
    host.version = "1";
    // Null tells the plug-in that the host lacks an extension.
    host.getExtension = [](const clap::Host* h, const char* ext) -> const void* {
        auto* self = static_cast<Instance*>(h->hostData);
        if (std::strcmp(ext, clap::kExtParams) == 0) return &self->hostParams;
        if (std::strcmp(ext, clap::kExtPresetLoad) == 0) return &self->hostPresetLoad;
        return nullptr;
    };
    host.requestRestart = host.requestProcess = host.requestCallback = [](const clap::Host*) {};
    plugin = library.factory->createPlugin(library.factory, &host, id);
    // When the factory makes no plug-in, the instance stays empty with plugin, params and state
    // null, which a test can check.
    if (!plugin) return;
    if (!plugin->init(plugin)) throw std::runtime_error("init failed");
    params = extension<clap::PluginParams>(clap::kExtParams);
    state = extension<clap::PluginState>(clap::kExtState);
}

Instance::~Instance() {
    if (!plugin) return;
    if (active) plugin->deactivate(plugin);
    plugin->destroy(plugin);
}

bool Instance::activate(double rate, uint32_t maxFrames) {
    active = plugin->activate(plugin, rate, 1, maxFrames);
    if (active) plugin->startProcessing(plugin);
    return active;
}

// The block is both input and output: its samples are overwritten with the result. Four floats are
// two frames.
int32_t Instance::process(std::vector<float>& block, const EventList* events,
                          const clap::EventTransport* transport, uint32_t inputChannels) {
    const size_t n = block.size() / 2;
    std::vector<float> left(n), right(n), outLeft(n, 0.0f), outRight(n, 0.0f);
    for (size_t i = 0; i < n; ++i) {
        left[i] = block[2 * i];
        right[i] = block[2 * i + 1];
    }
    float* inputs[2] = {left.data(), right.data()};
    float* outputs[2] = {outLeft.data(), outRight.data()};
    clap::AudioBuffer in{inputs, nullptr, inputChannels, 0, 0};
    clap::AudioBuffer out{outputs, nullptr, 2, 0, 0};
    // Stands in when no events are given, so the plug-in gets a valid empty list and not a null
    // pointer.
    EventList none;
    clap::Process process{};
    // In CLAP, -1 means that no steady sample count is available.
    process.steadyTime = -1;
    process.framesCount = static_cast<uint32_t>(n);
    process.transport = transport;
    process.audioInputs = &in;
    process.audioOutputs = &out;
    process.audioInputsCount = 1;
    process.audioOutputsCount = 1;
    process.inEvents = events ? &events->list : &none.list;
    const int32_t status = plugin->process(plugin, &process);
    for (size_t i = 0; i < n; ++i) {
        block[2 * i] = outLeft[i];
        block[2 * i + 1] = outRight[i];
    }
    return status;
}

std::vector<double> Instance::values() const {
    std::vector<double> all;
    const uint32_t count = params->count(plugin);
    for (uint32_t i = 0; i < count; ++i) {
        clap::ParamInfo info{};
        params->getInfo(plugin, i, &info);
        // Values are asked for by id, which need not equal the index, so the id is looked up
        // first.
        all.push_back(value(info.id));
    }
    return all;
}

std::vector<uint8_t> Instance::save() const {
    MemoryStream stream;
    // A failed save returns no bytes, even if some were already written.
    if (!state->save(plugin, &stream.out)) return {};
    return stream.bytes;
}

} // namespace claptest
