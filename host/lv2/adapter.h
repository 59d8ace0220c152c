// The LV2 adapter: one object per instance, between the host and a kvo::Plugin. It owns what only
// this interface has: the port pointers, the last control values it saw, the URIDs and the
// transport the time port has told it. Everything else it forwards to the plug-in.
//
// LV2 asks activate to forget all history, so an activate after the instance has run swaps in a
// new plug-in: nothing the old one heard (LFO phases, smoothers, delay lines, fades) can leak
// through a reset that keeps what a VST 2.4 resume must keep. The ports, the URIDs and the
// longest block belong to the adapter and stay.
#pragma once

#include "host/lv2/atom.h"
#include "host/lv2/ports.h"
#include "host/plugin.h"
#include "host/variant.h"

#include <lv2/core/lv2.h>

#include <memory>
#include <vector>

namespace kvo::lv2 {

// The control ports a run compares at once.
constexpr size_t kControlGroup = 4;

class Adapter {
public:
    // [main thread] A plug-in of `variant` whose sample rate is set, told its longest block.
    Adapter(std::unique_ptr<Plugin> plugin, Variant variant, const LV2_Feature* const* features);
    Adapter(const Adapter&) = delete;
    Adapter& operator=(const Adapter&) = delete;

    // [audio thread] no allocation: the host may move ports between runs.
    void connect(uint32_t port, void* data) noexcept;
    // [main thread, host not running] may allocate: it may make a new plug-in.
    void activate();
    // [audio thread] no allocation, no locks; any number of frames.
    void run(uint32_t frames);

    Plugin& plugin() noexcept { return *owned; }
    // The host's longest run, or kDefaultMaxBlock: each block the plug-in sees is at most this.
    int32_t maxBlock = kDefaultMaxBlock;
    bool hasUrids = false;
    Urids urids;

private:
    void takeControls();
    // The block at the ports' own channel arrays.
    void aimBlock() noexcept;
    // The enabled port's word: false only for a connected port that reads off.
    bool enabledByPort() noexcept;

    std::unique_ptr<Plugin> owned;
    Variant variant; // what a fresh plug-in is made as
    PortLayout layout;
    std::vector<float*> inputs;
    std::vector<float*> outputs;
    // The channel pointers of a run's later turns, past 2^31 frames.
    std::vector<float*> sliceInputs;
    std::vector<float*> sliceOutputs;
    // Each control port's buffer; one the host has not connected reads its own entry of `seen`,
    // which never moves, so no run has to ask which are connected.
    std::vector<const float*> controls;
    // The last value seen on each control port; what the first run takes is kept here too. Sized
    // once, to whole groups of kControlGroup: `controls` points into it.
    std::vector<float> seen;
    size_t controlCount = 0; // the ports; `controls` and `seen` run on to a whole group
    const void* timePort = nullptr;
    const float* enabledPort = nullptr;
    float* lfoPorts[Plugin::kMaxLfos] = {}; // one per LFO, null while unconnected
    uint32_t lfoPortCount = 0;
    bool lfoConnected = false; // any of them; the plug-in then counts this instance a reader
    bool enabled = true;
    bool firstRun = true;
    // Whether the plug-in has run since it was made: until then it is as fresh as a new one.
    bool hasRun = false;
    // What every run hands the core, set up once: only its length changes from run to run, and its
    // transport is the one the time port has told, rolled on past the runs since.
    Block block;
    // The longest turn of a run: whole blocks of maxBlock within 32 bits.
    uint32_t longestTurn = 0;
};

} // namespace kvo::lv2
