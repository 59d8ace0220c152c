// A minimal effect for the parameter tests: registers only what a test asks for and records what
// the framework tells it.
#pragma once

#include "host/plugin.h"
#include "support/parameters.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace kvo::testing {

// Gives tests a plug-in that leaves audio untouched, builders for parameters, and a recorder for
// calls to the host. Parameter changes append to a log in arrival order. Extra state is saved from
// one buffer and loaded into another, so a test can set what goes out and inspect what came in.
// The recorder occupies the plug-in's notifier pointer while it exists, so the plug-in must
// outlive it.
class TestPlugin : public Plugin {
public:
    void process(const ProcessContext&) override {}
    void parameterChanged(int32_t index, float plain) override {
        changes.emplace_back(index, plain);
    }
    void saveExtraState(std::vector<uint8_t>& bytes) override {
        bytes.insert(bytes.end(), extraOut.begin(), extraOut.end());
    }
    void loadExtraState(const uint8_t* data, uint32_t size) override {
        // Replaces the previous load's bytes; the counter tells a load of zero bytes from no load
        // at all.
        extraIn.assign(data, data + size);
        ++extraLoads;
    }

    std::vector<std::pair<int32_t, float>> changes;
    std::vector<uint8_t> extraOut;
    std::vector<uint8_t> extraIn;
    int extraLoads = 0;
};

inline Parameter floatParameter(const char* id, float min, float max, float defaultValue) {
    return tavimor::testing::makeParameter(ParameterKind::Float, id, min, max, defaultValue);
}

inline Parameter intParameter(const char* id, float min, float max, float defaultValue) {
    Parameter p = floatParameter(id, min, max, defaultValue);
    p.kind = ParameterKind::Int;
    return p;
}

inline Parameter boolParameter(const char* id, float defaultValue) {
    Parameter p = floatParameter(id, 0.0f, 1.0f, defaultValue);
    p.kind = ParameterKind::Bool;
    return p;
}

inline std::vector<uint8_t> stateChunkOf(Plugin& plugin) {
    std::vector<uint8_t> chunk;
    plugin.writeStateChunk(chunk);
    return chunk;
}

// Records what the plug-in tells its host, while it lives.
struct HostRecorder final : HostNotifier {
    enum Kind { Automated, DisplayChanged };
    struct Call {
        Kind kind;
        int32_t index;
        float normalized;
    };

    // One recorder per plug-in at a time: there is one pointer, and the destructor clears it
    // whoever set it.
    explicit HostRecorder(Plugin& plugin) : plugin(plugin) { plugin.notifier = this; }
    ~HostRecorder() { plugin.notifier = nullptr; }
    // A copy's destructor would clear the notifier while the original still records.
    HostRecorder(const HostRecorder&) = delete;
    HostRecorder& operator=(const HostRecorder&) = delete;

    void parameterAutomated(int32_t index, float normalized) noexcept override {
        calls.push_back({Automated, index, normalized});
    }
    void displayChanged() noexcept override { calls.push_back({DisplayChanged, 0, 0.0f}); }

    Plugin& plugin;
    std::vector<Call> calls;
};

} // namespace kvo::testing
