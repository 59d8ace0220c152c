// A VST 2.4 host with nothing but the C library: it loads a plug-in, selects a program by name and
// runs raw stereo float frames through it in blocks. tools/check-debian11 builds it against an
// older system's C library, where tavimor-render (built against Debian 12's libraries) cannot run.
// No C++ runtime: it links with the C driver, so it needs only libc (and libdl before glibc 2.34).
// Usage: plain_host PLUGIN PROGRAM SAMPLE_RATE IN.raw OUT.raw (interleaved stereo float32)
#include "host/vst2/vst.h"

#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

namespace {

constexpr int32_t kBlock = 512;

intptr_t hostCallback(vst::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
    return opcode == vst::audioMasterVersion ? 2400 : 0;
}

intptr_t dispatch(vst::AEffect* effect, int32_t opcode, int32_t index = 0, intptr_t value = 0,
                  void* ptr = nullptr, float opt = 0.0f) {
    return effect->dispatcher(effect, opcode, index, value, ptr, opt);
}

int fail(const char* what, const char* detail) {
    fprintf(stderr, "plain_host: %s%s\n", what, detail ? detail : "");
    return 1;
}

float interleaved[2 * kBlock];
float left[kBlock], right[kBlock], outLeft[kBlock], outRight[kBlock];

} // namespace

int main(int argc, char** argv) {
    if (argc != 6)
        return fail("usage: plain_host PLUGIN PROGRAM SAMPLE_RATE IN.raw OUT.raw", nullptr);
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!library) return fail("cannot load the plug-in: ", dlerror());
    typedef vst::AEffect* (*Entry)(vst::HostCallback);
    Entry entry = reinterpret_cast<Entry>(dlsym(library, "VSTPluginMain"));
    if (!entry) return fail("no VSTPluginMain in ", argv[1]);
    vst::AEffect* effect = entry(hostCallback);
    if (!effect || effect->magic != vst::kEffectMagic || !effect->processReplacing)
        return fail("not a VST 2.4 plug-in with 32-bit processing: ", argv[1]);

    float rate = 0.0f;
    if (sscanf(argv[3], "%f", &rate) != 1 || rate <= 0.0f) return fail("bad sample rate ", argv[3]);
    dispatch(effect, vst::effOpen);
    dispatch(effect, vst::effSetSampleRate, 0, 0, nullptr, rate);
    dispatch(effect, vst::effSetBlockSize, 0, kBlock);
    int32_t program = -1;
    for (int32_t i = 0; i < effect->numPrograms; ++i) {
        char name[64] = {};
        dispatch(effect, vst::effGetProgramNameIndexed, i, 0, name);
        if (strcmp(name, argv[2]) == 0) program = i;
    }
    if (program < 0) return fail("no program named ", argv[2]);
    dispatch(effect, vst::effSetProgram, 0, program);
    dispatch(effect, vst::effMainsChanged, 0, 1);
    dispatch(effect, vst::effStartProcess);

    FILE* in = fopen(argv[4], "rb");
    FILE* out = fopen(argv[5], "wb");
    if (!in || !out) return fail("cannot open the input or the output", nullptr);
    float* inputs[2] = {left, right};
    float* outputs[2] = {outLeft, outRight};
    for (;;) {
        const size_t frames = fread(interleaved, 2 * sizeof(float), kBlock, in);
        if (frames == 0) break;
        for (size_t i = 0; i < frames; ++i) {
            left[i] = interleaved[2 * i];
            right[i] = interleaved[2 * i + 1];
        }
        effect->processReplacing(effect, inputs, outputs, static_cast<int32_t>(frames));
        for (size_t i = 0; i < frames; ++i) {
            interleaved[2 * i] = outLeft[i];
            interleaved[2 * i + 1] = outRight[i];
        }
        if (fwrite(interleaved, 2 * sizeof(float), frames, out) != frames)
            return fail("cannot write ", argv[5]);
    }
    dispatch(effect, vst::effStopProcess);
    dispatch(effect, vst::effMainsChanged, 0, 0);
    dispatch(effect, vst::effClose);
    fclose(in);
    return fclose(out) == 0 ? 0 : fail("cannot write ", argv[5]);
}
