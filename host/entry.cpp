// STUB: replaced by the host adapter work.
#include "host/plugin.h"

namespace kvo {
vst::AEffect* createEffect(vst::HostCallback, Plugin* (*)()) noexcept { return nullptr; }
} // namespace kvo

extern "C" __attribute__((visibility("default"))) vst::AEffect* VSTPluginMain(vst::HostCallback host) {
    return kvo::createEffect(host, &kvo::createPlugin);
}
