// The two vendor-specific calls (effVendorSpecific) of the framework, shared by the plug-in and
// the tools that speak them: the selectors travel in the index argument, the request in the value
// argument, its data behind the pointer.
#pragma once

#include "host/fourcc.h"

#include <cstdint>

namespace kvo::vst2 {

// MPE settings: the pointer is an MpeSettings record.
constexpr int32_t kSelectorMpe = fourCharCode('M', 'P', 'E', 's');
// The JSON descriptor and the bulk value calls.
constexpr int32_t kSelectorDescriptor = fourCharCode('K', 'V', 'o', 's');

enum DescriptorCommand : intptr_t {
    kDescribe = 1,  // data: a text pointer the call fills; answers the text's length
    kSetValues = 2, // data: int32 count, then that many plain floats; answers the count or 0
    kGetValues = 3, // data: room for one plain float per parameter; answers the count
};

enum MpeRequest : intptr_t {
    kMpeGet = 1,
    kMpeSet = 2,
};

// The host's MPE settings record; native byte order.
struct MpeSettings {
    int32_t size; // as the host declares it; at least 64
    int32_t valid;
    int32_t enabled;
    int32_t zone; // 0 lower, 1 upper
    int32_t firstMemberChannel;
    int32_t lastMemberChannel;
    int32_t pitchBendRange;
    int32_t reserved[9];
};
static_assert(sizeof(MpeSettings) == 64);

} // namespace kvo::vst2
