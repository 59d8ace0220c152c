// The instance side of the LV2 adapter: ports in, the core's block path out. Exceptions are caught
// by the free functions in front of it.
#include "host/lv2/adapter.h"

#include <lv2/atom/atom.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace kvo::lv2 {
namespace {

const void* findFeature(const LV2_Feature* const* features, const char* uri) noexcept {
    if (features == nullptr) return nullptr;
    for (const LV2_Feature* const* feature = features; *feature != nullptr; ++feature) {
        if ((*feature)->URI != nullptr && std::strcmp((*feature)->URI, uri) == 0)
            return (*feature)->data;
    }
    return nullptr;
}

// The host's maximum block length from its options, or 0 when it names none that can be used.
int32_t maxBlockOption(const LV2_Options_Option* options, const Urids& urids) noexcept {
    if (options == nullptr) return 0;
    for (const LV2_Options_Option* option = options; option->key != 0; ++option) {
        if (option->key != urids.bufSizeMaxBlockLength || option->value == nullptr) continue;
        int64_t length = 0;
        if (option->type == urids.atomInt && option->size >= sizeof(int32_t)) {
            length = *static_cast<const int32_t*>(option->value);
        } else if (option->type == urids.atomLong && option->size >= sizeof(int64_t)) {
            length = *static_cast<const int64_t*>(option->value);
        }
        // Past a million frames a block stops being a block; the default slices it.
        if (length >= 1 && length <= (1 << 20)) return static_cast<int32_t>(length);
    }
    return 0;
}

// The time port counts beats of the host's beat unit.
Transport hostTransport() noexcept {
    Transport transport;
    transport.beatIsQuarter = false;
    return transport;
}

uint32_t bitsOf(float value) noexcept {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Four ports' bits side by side.
using FourWords = uint32_t __attribute__((vector_size(16)));
static_assert(kControlGroup == 4);

[[gnu::always_inline]] inline FourWords fourPorts(const float* const* ports) noexcept {
    return FourWords{bitsOf(*ports[0]), bitsOf(*ports[1]), bitsOf(*ports[2]), bitsOf(*ports[3])};
}

} // namespace

Adapter::Adapter(std::unique_ptr<Plugin> created, Variant variant,
                 const LV2_Feature* const* features)
    : owned(std::move(created)), variant(variant) {
    Plugin& plugin = *owned;
    if (const auto* map = static_cast<const LV2_URID_Map*>(findFeature(features, LV2_URID__map));
        map != nullptr && map->map != nullptr) {
        urids = mapUrids(*map);
        hasUrids = true;
        const auto* options =
            static_cast<const LV2_Options_Option*>(findFeature(features, LV2_OPTIONS__options));
        if (const int32_t length = maxBlockOption(options, urids)) maxBlock = length;
    }
    plugin.setBlockSize(maxBlock);
    longestTurn = static_cast<uint32_t>(INT32_MAX) / static_cast<uint32_t>(maxBlock) *
                  static_cast<uint32_t>(maxBlock);
    block.maxPiece = maxBlock;
    block.transport = hostTransport();

    layout = portLayout(plugin);
    inputs.assign(static_cast<size_t>(plugin.numInputs), nullptr);
    outputs.assign(static_cast<size_t>(plugin.numOutputs), nullptr);
    sliceInputs = inputs;
    sliceOutputs = outputs;
    aimBlock();
    // Whole groups: a port past the last reads its own entry, a NaN that always equals itself.
    controlCount = static_cast<size_t>(plugin.parameterCount());
    const size_t groups = (controlCount + kControlGroup - 1) / kControlGroup;
    seen.assign(groups * kControlGroup, std::nanf(""));
    controls.resize(seen.size());
    for (size_t i = 0; i < controls.size(); ++i) controls[i] = &seen[i];
    lfoPortCount = std::min<uint32_t>(layout.count - layout.firstLfo, Plugin::kMaxLfos);
}

void Adapter::connect(uint32_t port, void* data) noexcept {
    if (port < layout.firstOutput) {
        inputs[port - layout.firstInput] = static_cast<float*>(data);
    } else if (port < layout.firstControl) {
        outputs[port - layout.firstOutput] = static_cast<float*>(data);
    } else if (port < layout.timePort) {
        const uint32_t i = port - layout.firstControl;
        controls[i] = data != nullptr ? static_cast<const float*>(data) : &seen[i];
    } else if (port == layout.timePort) {
        timePort = data;
    } else if (port == layout.enabledPort) {
        enabledPort = static_cast<const float*>(data);
    } else if (port < layout.firstLfo + lfoPortCount) {
        lfoPorts[port - layout.firstLfo] = static_cast<float*>(data);
        bool any = false;
        for (uint32_t m = 0; m < lfoPortCount; ++m) any |= lfoPorts[m] != nullptr;
        if (any != lfoConnected)
            owned->lfoReaders.fetch_add(any ? 1 : -1, std::memory_order_relaxed);
        lfoConnected = any;
    }
}

// Toggled ports read on from 0.5, as the parameter switches do; a NaN says nothing, so the last
// word stands (enabled, for an instance that has heard none).
bool Adapter::enabledByPort() noexcept {
    if (enabledPort == nullptr) {
        enabled = true;
    } else if (const float value = *enabledPort; !std::isnan(value)) {
        enabled = value >= 0.5f;
    }
    return enabled;
}

void Adapter::activate() {
    if (hasRun) {
        std::unique_ptr<Plugin> fresh(createVariant(variant));
        if (fresh && fresh->setSampleRate(owned->sampleRate)) {
            fresh->setBlockSize(maxBlock);
            // The old instance goes here, on the main thread, never on the audio thread.
            owned = std::move(fresh);
            hasRun = false;
        }
    }
    // Bypassed from the first frame, with no fade, when the host activates it switched off.
    owned->setBypass(!enabledByPort());
    owned->activate();
    firstRun = true;
    // A host that keeps its transport sends it again; one that has none gets 120 bpm.
    block.transport = hostTransport();
}

// The first run starts from every port's value as a program load would; later runs store what
// moved. A NaN is refused by the core and stays refused until the port changes again.
void Adapter::takeControls() {
    Plugin& plugin = *owned;
    plugin.setBypass(!enabledByPort());
    // One per parameter: every plug-in this adapter makes has the same table.
    const size_t count = controlCount;
    const float* const* ports = controls.data();
    float* last = seen.data();
    if (firstRun) {
        for (size_t i = 0; i < count; ++i)
            last[i] = ports[i] != &last[i] ? *ports[i] : std::nanf("");
        plugin.setAllPlain(last, static_cast<int32_t>(count));
        firstRun = false;
        return;
    }
    // Most runs move nothing: a pass that only compares, without a branch a port, comes first. It
    // is the same pass for every layout of the host's buffers, so none costs more than another:
    // four ports at once where their values load into vector lanes cheaply, else one at a time
    // (32-bit ARM's base build has no vector registers).
    const size_t padded = controls.size();
#if defined(__aarch64__) || defined(__x86_64__)
    FourWords moved = {};
    for (size_t i = 0; i < padded; i += kControlGroup) {
        FourWords before;
        std::memcpy(&before, last + i, sizeof before);
        moved |= fourPorts(ports + i) ^ before;
    }
    if ((moved[0] | moved[1] | moved[2] | moved[3]) == 0) return;
#else
    uint32_t moved = 0;
#pragma GCC unroll 4
    for (size_t i = 0; i < padded; ++i) moved |= bitsOf(*ports[i]) ^ bitsOf(last[i]);
    if (moved == 0) return;
#endif
    for (size_t i = 0; i < count; ++i) {
        const float value = *ports[i];
        if (bitsOf(value) == bitsOf(last[i])) continue;
        last[i] = value;
        plugin.setPlain(static_cast<int32_t>(i), value);
    }
}

void Adapter::run(uint32_t frames) {
    hasRun = true;
    takeControls();
    if (frames == 0) return;
    Plugin& plugin = *owned;
    if (hasUrids) readTransport(timePort, frames, urids, block.transport);

    // A run longer than any 32-bit block goes in turns; the core slices each into maxBlock. The
    // block keeps the transport between runs: hosts send a position when it jumps, not every run,
    // and the core rolls it on past each block.
    for (uint32_t offset = 0; offset < frames;) {
        const uint32_t left = frames - offset;
        const uint32_t n = left < longestTurn ? left : longestTurn;
        if (offset > 0) {
            for (size_t c = 0; c < inputs.size(); ++c)
                sliceInputs[c] = inputs[c] != nullptr ? inputs[c] + offset : nullptr;
            for (size_t c = 0; c < outputs.size(); ++c)
                sliceOutputs[c] = outputs[c] != nullptr ? outputs[c] + offset : nullptr;
            block.inputs = sliceInputs.empty() ? nullptr : sliceInputs.data();
            block.outputs = sliceOutputs.empty() ? nullptr : sliceOutputs.data();
        }
        block.frames = static_cast<int32_t>(n);
        plugin.run(block);
        offset += n;
    }
    if (frames > longestTurn) aimBlock();
    if (lfoConnected) {
        for (uint32_t m = 0; m < lfoPortCount; ++m)
            if (lfoPorts[m]) *lfoPorts[m] = plugin.lfoPhases[m].load(std::memory_order_relaxed);
    }
}

void Adapter::aimBlock() noexcept {
    block.inputs = inputs.empty() ? nullptr : inputs.data();
    block.outputs = outputs.empty() ? nullptr : outputs.data();
}

} // namespace kvo::lv2
