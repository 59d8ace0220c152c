// A minimal effect for the parameter tests: registers only what a test asks for and records what
// the framework tells it.
#pragma once

#include "host/plugin.h"
#include "support/parameters.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace kvo::testing {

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

// Records every host call; install with link().
struct HostRecorder {
    struct Call {
        int32_t opcode;
        int32_t index;
        intptr_t value;
        void* ptr;
        float opt;
    };

    static std::vector<Call>& calls() {
        static std::vector<Call> recorded;
        return recorded;
    }
    static intptr_t callback(vst::AEffect*, int32_t opcode, int32_t index, intptr_t value,
                             void* ptr, float opt) {
        calls().push_back({opcode, index, value, ptr, opt});
        return 0;
    }

    explicit HostRecorder(Plugin& plugin) {
        calls().clear();
        plugin.effect = &effect;
        plugin.hostCallback = &callback;
    }

    vst::AEffect effect{};
};

} // namespace kvo::testing
