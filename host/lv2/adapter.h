// The LV2 adapter: one object per instance, between the host and a kvo::Plugin. It owns what only
// this interface has: the port pointers, the last control values it saw, the URIDs and the
// transport the time port has told it. Everything else it forwards to the plug-in.
#pragma once

#include "host/lv2/atom.h"
#include "host/lv2/ports.h"
#include "host/plugin.h"

#include <lv2/core/lv2.h>

#include <memory>
#include <vector>

namespace kvo::lv2 {

class Adapter {
public:
    // [main thread] A plug-in whose sample rate is set, told its longest block.
    Adapter(std::unique_ptr<Plugin> plugin, const LV2_Feature* const* features);
    Adapter(const Adapter&) = delete;
    Adapter& operator=(const Adapter&) = delete;

    // [audio thread] no allocation: the host may move ports between runs.
    void connect(uint32_t port, void* data) noexcept;
    // [main thread, host not running]
    void activate();
    // [audio thread] no allocation, no locks; any number of frames.
    void run(uint32_t frames);

    Plugin& plugin;
    // The host's longest run, or kDefaultMaxBlock: each block the plug-in sees is at most this.
    int32_t maxBlock = kDefaultMaxBlock;
    bool hasUrids = false;
    Urids urids;
    Transport transport;

private:
    void takeControls();

    std::unique_ptr<Plugin> owned;
    PortLayout layout;
    std::vector<float*> inputs;
    std::vector<float*> outputs;
    // The channel pointers of a run's later turns, past 2^31 frames.
    std::vector<float*> sliceInputs;
    std::vector<float*> sliceOutputs;
    std::vector<const float*> controls;
    // The last value seen on each control port; what the first run takes is kept here too.
    std::vector<float> seen;
    const void* timePort = nullptr;
    bool firstRun = true;
};

} // namespace kvo::lv2
