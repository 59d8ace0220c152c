// The version hosts are told against the project's version, the one the packages and
// tavimor-render --version carry: hosts show the reported 1000 as 1.0.0.
#include "host/vst2/vst.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

namespace {

intptr_t host(vst::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
    return opcode == vst::audioMasterVersion ? 2400 : 0;
}

TEST(Version, ReportedToHostsIsTheProjectVersion) {
    void* library = dlopen(TAVIMOR_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto entry =
        reinterpret_cast<vst::AEffect* (*)(vst::HostCallback)>(dlsym(library, "VSTPluginMain"));
    ASSERT_NE(entry, nullptr) << dlerror();
    vst::AEffect* effect = entry(&host);
    ASSERT_NE(effect, nullptr);

    const int expected =
        TAVIMOR_VERSION_MAJOR * 1000 + TAVIMOR_VERSION_MINOR * 100 + TAVIMOR_VERSION_PATCH * 10;
    EXPECT_EQ(effect->version, expected);
    EXPECT_EQ(effect->dispatcher(effect, vst::effGetVendorVersion, 0, 0, nullptr, 0.0f), expected);
    effect->dispatcher(effect, vst::effClose, 0, 0, nullptr, 0.0f);
    dlclose(library);
}

} // namespace
