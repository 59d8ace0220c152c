// The built library as a host sees it: loaded with dlopen, entered by name, unloaded after close.
#include "host_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <dlfcn.h>
#include <string>

using hosttest::RecordingHost;

namespace {

using EntryFunction = vst::AEffect* (*)(vst::HostCallback);

// Owns one handle and cannot be copied, so the library is closed once.
class LoadedLibrary {
public:
    // RTLD_NOW resolves all symbols at once, so an unresolved one fails here and not in the middle
    // of processing. RTLD_LOCAL keeps the library's symbols from serving libraries loaded later.
    LoadedLibrary() : handle(dlopen(TAVIMOR_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL)) {}
    ~LoadedLibrary() {
        if (handle) dlclose(handle);
    }
    LoadedLibrary(const LoadedLibrary&) = delete;
    LoadedLibrary& operator=(const LoadedLibrary&) = delete;

    // Call this after checking the handle. The result is null when the name is not exported.
    EntryFunction entry() const {
        return reinterpret_cast<EntryFunction>(dlsym(handle, "VSTPluginMain"));
    }

    void* handle;
};

TEST(HostLibrary, LoadsRunsAndUnloadsLikeAHostWould) {
    // Twice: a host may unload the library after its last instance and load it again.
    for (int load = 0; load < 2; ++load) {
        // Lives for one pass of the loop, so the effect has to be closed before the end of the
        // pass, while its code is still mapped.
        LoadedLibrary library;
        ASSERT_NE(library.handle, nullptr) << dlerror();
        const EntryFunction entry = library.entry();
        ASSERT_NE(entry, nullptr) << dlerror();

        RecordingHost host;
        vst::AEffect* effect = entry(&RecordingHost::callback);
        ASSERT_NE(effect, nullptr);
        EXPECT_EQ(effect->magic, vst::kEffectMagic);
        EXPECT_EQ(effect->flags, 48);
        EXPECT_EQ(effect->numInputs, 2);
        EXPECT_EQ(effect->numOutputs, 2);
        EXPECT_EQ(effect->uniqueID, kvo::fourCharCode('T', 'v', 'm', 'r'));
        EXPECT_EQ(effect->version, 1000);
        EXPECT_EQ(effect->ioRatio, 1.0f);
        EXPECT_NE(effect->processReplacing, nullptr);
        EXPECT_EQ(effect->process, nullptr);
        EXPECT_EQ(effect->processDoubleReplacing, nullptr);
        // Loading and creating may ask the host for its version and nothing more.
        ASSERT_EQ(host.calls.size(), 1u);
        EXPECT_EQ(host.calls[0].opcode, vst::audioMasterVersion);

        // Plays the part of Instance::dispatch, which cannot be used here because Instance goes
        // through the createEffect linked into the test and not through the loaded library.
        auto dispatch = [effect](int32_t opcode, int32_t index = 0, intptr_t value = 0,
                                 void* ptr = nullptr, float opt = 0.0f) {
            return effect->dispatcher(effect, opcode, index, value, ptr, opt);
        };
        char text[80] = {};
        EXPECT_EQ(dispatch(vst::effGetEffectName, 0, 0, text), 1);
        EXPECT_EQ(std::string(text), "Tavimor");
        EXPECT_EQ(dispatch(vst::effGetVendorString, 0, 0, text), 1);
        EXPECT_EQ(std::string(text), "Korvash");
        EXPECT_EQ(dispatch(vst::effGetProductString, 0, 0, text), 1);
        EXPECT_EQ(std::string(text), "Tavimor");
        EXPECT_EQ(dispatch(vst::effGetVstVersion), 2400);
        EXPECT_EQ(dispatch(vst::effGetVendorVersion), 1000);
        // Asked before a sample rate is sent, so the answer rests on the starting state of the
        // plug-in.
        EXPECT_EQ(dispatch(vst::effGetTailSize), 88200);

        // What a host lists: 36 parameters and the 14 factory programs.
        ASSERT_EQ(effect->numParams, 36);
        ASSERT_EQ(effect->numPrograms, 14);
        // The first row holds parameter names and the second program names; the columns are the
        // first and last index, 0 and 35 or 0 and 13.
        const char* const firstAndLast[][2] = {{"Chorus On", "Output"}, {"Chorus I", "Seasick"}};
        // The name is written although the answer is 0, unlike the program name below, which
        // answers 1.
        EXPECT_EQ(dispatch(vst::effGetParamName, 0, 0, text), 0);
        EXPECT_STREQ(text, firstAndLast[0][0]);
        dispatch(vst::effGetParamName, 35, 0, text);
        EXPECT_STREQ(text, firstAndLast[0][1]);
        EXPECT_EQ(dispatch(vst::effGetProgramNameIndexed, 0, 0, text), 1);
        EXPECT_STREQ(text, firstAndLast[1][0]);
        EXPECT_EQ(dispatch(vst::effGetProgramNameIndexed, 13, 0, text), 1);
        EXPECT_STREQ(text, firstAndLast[1][1]);

        // Rate and block size come before switching on, so the effect is prepared with the values
        // that the block then uses.
        dispatch(vst::effSetSampleRate, 0, 0, nullptr, 48000.0f);
        dispatch(vst::effSetBlockSize, 0, 256);
        dispatch(vst::effMainsChanged, 0, 1);
        std::vector<float> inL(256), inR(256), outL(256, 9.0f), outR(256, 9.0f);
        for (int i = 0; i < 256; ++i) {
            // One cycle takes 2π / 0.05, about 126 samples, so the block holds two full cycles of
            // a tone near 382 Hz at 48000.
            inL[i] = 0.5f * std::sin(0.05f * static_cast<float>(i));
            inR[i] = inL[i];
        }
        float* in[2] = {inL.data(), inR.data()};
        float* out[2] = {outL.data(), outR.data()};
        effect->processReplacing(effect, in, out, 256);
        for (int i = 0; i < 256; ++i) {
            // ASSERT stops at the first bad sample and prints its index, instead of reporting up
            // to 256 failures.
            ASSERT_TRUE(std::isfinite(outL[i]) && std::isfinite(outR[i])) << i;
        }
        // One block was processed, so the time was asked for once.
        EXPECT_EQ(host.count(vst::audioMasterGetTime), 1);
        // Switched off first, then closed; after effClose the effect pointer is dead and the
        // library may be unloaded.
        dispatch(vst::effMainsChanged, 0, 0);
        EXPECT_EQ(dispatch(vst::effClose), 0);
    }
}

} // namespace
