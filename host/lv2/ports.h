// What the LV2 binary and its Turtle agree on besides the identity (the URI, in host/identity.h):
// the order of the ports. Audio inputs, audio outputs, one control input per parameter in
// parameter order, the time port, the host's enabled port, then one control output per LFO with
// its phase, for the editor. Each group after the controls came last so that no port of a saved
// session moved.
#pragma once

#include "host/plugin.h"

#include <cstdint>

namespace kvo::lv2 {

// Used when the host names no maximum block length; longer runs are worked in slices of it.
constexpr int32_t kDefaultMaxBlock = 4096;

struct PortLayout {
    uint32_t firstInput;
    uint32_t firstOutput;
    uint32_t firstControl;
    uint32_t timePort;
    uint32_t enabledPort; // lv2:enabled: 0 bypasses, unconnected is enabled
    uint32_t firstLfo;    // the LFOs' phases, 0 to 1, in the order an editor shows them
    uint32_t count;
};

inline PortLayout portLayout(const Plugin& plugin) noexcept {
    PortLayout layout{};
    layout.firstInput = 0;
    layout.firstOutput = layout.firstInput + static_cast<uint32_t>(plugin.numInputs);
    layout.firstControl = layout.firstOutput + static_cast<uint32_t>(plugin.numOutputs);
    layout.timePort = layout.firstControl + static_cast<uint32_t>(plugin.parameterCount());
    layout.enabledPort = layout.timePort + 1;
    layout.firstLfo = layout.enabledPort + 1;
    layout.count = layout.firstLfo + static_cast<uint32_t>(plugin.lfoCount);
    return layout;
}

} // namespace kvo::lv2
