// A plug-in library whose entry function refuses every host.
#include "host/vst2/vst.h"

extern "C" __attribute__((visibility("default"))) vst::AEffect* VSTPluginMain(vst::HostCallback) {
    return nullptr;
}
