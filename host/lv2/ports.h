// What the LV2 binary and its Turtle agree on besides the identity (the URI, in host/identity.h):
// the order of the ports. Audio inputs, audio outputs, one control input per parameter in
// parameter order, then the time port.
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
    uint32_t count;
};

inline PortLayout portLayout(const Plugin& plugin) noexcept {
    PortLayout layout{};
    layout.firstInput = 0;
    layout.firstOutput = layout.firstInput + static_cast<uint32_t>(plugin.numInputs);
    layout.firstControl = layout.firstOutput + static_cast<uint32_t>(plugin.numOutputs);
    layout.timePort = layout.firstControl + static_cast<uint32_t>(plugin.parameterCount());
    layout.count = layout.timePort + 1;
    return layout;
}

} // namespace kvo::lv2
