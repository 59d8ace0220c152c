// How a choice's plain value names one of its labels, for the modules and the parameter text alike.
#pragma once

#include <cmath>
#include <cstdint>

namespace tavimor {

// The nearest index, limited to 0..last.
inline int32_t choiceIndex(float plain, int32_t last) noexcept {
    const long index = std::lround(plain);
    return index < 0 ? 0 : (index > last ? last : static_cast<int32_t>(index));
}

} // namespace tavimor
