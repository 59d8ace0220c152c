// A small LV2 host of our own for the tests: loads the bundle's binary with dlopen, finds
// lv2_descriptor, and runs one instance with its own buffers, a URID map and the options a host
// may give. What it knows of the ports it takes from the layout the binary shares with its Turtle.
#pragma once

#include "host/lv2/ports.h"
#include "host/plugin.h"
#include "host/variant.h"

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/time/time.h>
#include <lv2/urid/urid.h>

#include <dlfcn.h>

#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace lv2test {

// The URIDs a host hands out: 1 for the first URI it is asked, and so on.
class UridMap {
public:
    UridMap() {
        map.handle = this;
        map.map = [](LV2_URID_Map_Handle handle, const char* uri) {
            return static_cast<UridMap*>(handle)->id(uri);
        };
    }
    LV2_URID id(const std::string& uri) {
        for (size_t i = 0; i < uris.size(); ++i)
            if (uris[i] == uri) return static_cast<LV2_URID>(i + 1);
        uris.push_back(uri);
        return static_cast<LV2_URID>(uris.size());
    }
    LV2_URID_Map map{};

private:
    std::vector<std::string> uris;
};

// An atom sequence built byte by byte, 8-aligned as hosts hand them over. `raw` writes anything,
// so the tests can say what a broken host would.
class Sequence {
public:
    explicit Sequence(UridMap& urids) : urids(urids) { clear(); }
    void clear(uint32_t unit = 0) {
        bytes.assign(16, 0);
        put32(4, urids.id(LV2_ATOM__Sequence));
        put32(8, unit);
        finish();
    }
    // An event of the given type whose body is `body` (padded to 8 bytes after it).
    void event(int64_t frames, LV2_URID type, const std::vector<uint8_t>& body,
               uint32_t declaredSize) {
        const size_t at = bytes.size();
        bytes.resize(at + 16);
        std::memcpy(&bytes[at], &frames, 8);
        put32(at + 8, declaredSize);
        put32(at + 12, type);
        bytes.insert(bytes.end(), body.begin(), body.end());
        while (bytes.size() % 8 != 0) bytes.push_back(0);
        finish();
    }
    // A time:Position object with one double-valued property per pair; `blank` types it
    // atom:Blank, as older hosts write it.
    void position(int64_t frames, const std::vector<std::pair<const char*, double>>& properties,
                  bool blank = false) {
        std::vector<uint8_t> body(8, 0);
        const LV2_URID otype = urids.id(LV2_TIME__Position);
        std::memcpy(&body[4], &otype, 4);
        for (const auto& [key, value] : properties) {
            const uint32_t header[4] = {urids.id(key), 0, 8, urids.id(LV2_ATOM__Double)};
            const auto* raw = reinterpret_cast<const uint8_t*>(header);
            body.insert(body.end(), raw, raw + sizeof header);
            const auto* number = reinterpret_cast<const uint8_t*>(&value);
            body.insert(body.end(), number, number + 8);
        }
        event(frames, urids.id(blank ? LV2_ATOM__Blank : LV2_ATOM__Object), body,
              static_cast<uint32_t>(body.size()));
    }
    void tempo(int64_t frames, double bpm, bool blank = false) {
        position(frames, {{LV2_TIME__beatsPerMinute, bpm}}, blank);
    }
    // Sets the sequence's own size field, true or not.
    void declareSize(uint32_t size) { put32(0, size); }
    void* data() {
        storage.assign((bytes.size() + 7) / 8 + 1, 0);
        std::memcpy(storage.data(), bytes.data(), bytes.size());
        return storage.data();
    }
    std::vector<uint8_t> bytes;

private:
    void put32(size_t at, uint32_t value) { std::memcpy(&bytes[at], &value, 4); }
    void finish() { put32(0, static_cast<uint32_t>(bytes.size() - 8)); }
    UridMap& urids;
    std::vector<uint64_t> storage;
};

class Library {
public:
    explicit Library(const char* path) : handle(dlopen(path, RTLD_NOW | RTLD_LOCAL)) {
        if (!handle) throw std::runtime_error(std::string("dlopen: ") + dlerror());
        const auto entry =
            reinterpret_cast<const LV2_Descriptor* (*)(uint32_t)>(dlsym(handle, "lv2_descriptor"));
        if (!entry) throw std::runtime_error("no lv2_descriptor");
        descriptor = entry(0);
        second = entry(1);
        past = entry(2);
    }
    ~Library() { dlclose(handle); }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    void* handle;
    const LV2_Descriptor* descriptor = nullptr;
    const LV2_Descriptor* second = nullptr; // the mono variant's
    const LV2_Descriptor* past = nullptr;
};

struct HostOptions {
    bool map = true;
    int32_t maxBlock = 0; // 0: no options feature
    kvo::Variant variant = kvo::Variant::Stereo;
};

// One instance with separate stereo buffers, a control value per parameter and the time port.
class Instance {
public:
    Instance(const Library& library, double rate, HostOptions options = {})
        : descriptor(options.variant == kvo::Variant::Mono ? *library.second : *library.descriptor),
          reference(kvo::createVariant(options.variant)), layout(kvo::lv2::portLayout(*reference)),
          sequence(urids) {
        blockLength = options.maxBlock;
        const LV2_Options_Option list[] = {
            {LV2_OPTIONS_INSTANCE, 0, urids.id(LV2_BUF_SIZE__maxBlockLength), sizeof(int32_t),
             urids.id(LV2_ATOM__Int), &blockLength},
            {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr},
        };
        const LV2_Feature mapFeature{LV2_URID__map, &urids.map};
        const LV2_Feature optionsFeature{LV2_OPTIONS__options,
                                         const_cast<LV2_Options_Option*>(list)};
        std::vector<const LV2_Feature*> features;
        if (options.map) features.push_back(&mapFeature);
        if (options.maxBlock > 0) features.push_back(&optionsFeature);
        features.push_back(nullptr);
        handle = descriptor.instantiate(&descriptor, rate, "", features.data());
        controls.resize(static_cast<size_t>(reference->parameterCount()));
        for (size_t i = 0; i < controls.size(); ++i)
            controls[i] = reference->params[i].defaultValue;
        if (!handle) return;
        for (size_t i = 0; i < controls.size(); ++i)
            descriptor.connect_port(handle, layout.firstControl + static_cast<uint32_t>(i),
                                    &controls[i]);
    }
    ~Instance() {
        if (handle) descriptor.cleanup(handle);
    }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    int32_t parameter(const char* id) const {
        for (int32_t i = 0; i < reference->parameterCount(); ++i)
            if (reference->params[static_cast<size_t>(i)].id == id) return i;
        throw std::runtime_error(std::string("no parameter ") + id);
    }
    void set(const char* id, float value) { controls[static_cast<size_t>(parameter(id))] = value; }
    void program(int32_t index) {
        const kvo::Program& p = reference->programs[static_cast<size_t>(index)];
        for (size_t i = 0; i < controls.size(); ++i) controls[i] = p.values[i];
    }
    void connectTime(bool connected) {
        descriptor.connect_port(handle, layout.timePort, connected ? sequence.data() : nullptr);
    }
    // The enabled port: unconnected, or connected to `enabled`.
    void connectEnabled(bool connected) {
        descriptor.connect_port(handle, layout.enabledPort, connected ? &enabled : nullptr);
    }
    // The audio ports, at the ports the layout gives them: a mono variant's one input hears the
    // left side.
    void connectAudio(const std::array<float*, 2>& inputs, const std::array<float*, 2>& outputs) {
        for (uint32_t c = 0; c < 2; ++c) {
            if (c < layout.firstOutput - layout.firstInput)
                descriptor.connect_port(handle, layout.firstInput + c, inputs[c]);
            descriptor.connect_port(handle, layout.firstOutput + c, outputs[c]);
        }
    }
    void activate() { descriptor.activate(handle); }
    void deactivate() {
        if (descriptor.deactivate) descriptor.deactivate(handle);
    }

    // The interleaved stereo signal in runs of the given lengths, cycling through them; before
    // each run `between(run index)` may change ports.
    template <typename Between>
    std::vector<float> process(const std::vector<float>& interleaved,
                               const std::vector<uint32_t>& runs, Between between) {
        const size_t frames = interleaved.size() / 2;
        std::vector<float> output(frames * 2);
        size_t position = 0;
        for (size_t run = 0; position < frames; ++run) {
            const size_t n = std::min<size_t>(runs[run % runs.size()], frames - position);
            std::vector<float> inL(n), inR(n), outL(n, 3.0f), outR(n, 3.0f);
            for (size_t i = 0; i < n; ++i) {
                inL[i] = interleaved[2 * (position + i)];
                inR[i] = interleaved[2 * (position + i) + 1];
            }
            connectAudio({inL.data(), inR.data()}, {outL.data(), outR.data()});
            between(run);
            descriptor.run(handle, static_cast<uint32_t>(n));
            for (size_t i = 0; i < n; ++i) {
                output[2 * (position + i)] = outL[i];
                output[2 * (position + i) + 1] = outR[i];
            }
            position += n;
        }
        return output;
    }
    std::vector<float> process(const std::vector<float>& interleaved,
                               const std::vector<uint32_t>& runs) {
        return process(interleaved, runs, [](size_t) {});
    }

    const LV2_Descriptor& descriptor;
    std::unique_ptr<kvo::Plugin> reference; // the parameter table and programs
    kvo::lv2::PortLayout layout;
    UridMap urids;
    Sequence sequence;
    std::vector<float> controls;
    float enabled = 1.0f;
    int32_t blockLength = 0;
    LV2_Handle handle = nullptr;
};

} // namespace lv2test
