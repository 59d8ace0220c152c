// STUB
#include "host/plugin.h"
namespace kvo {
intptr_t Plugin::dispatch(int32_t, int32_t, intptr_t, void*, float) { return 0; }
void Plugin::resume() {}
intptr_t Plugin::callHost(int32_t, int32_t, intptr_t, void*, float) { return 0; }
} // namespace kvo
