// STUB
#include "host/plugin.h"
namespace kvo {
void Plugin::processBlock(float**, float**, int32_t) {}
} // namespace kvo
