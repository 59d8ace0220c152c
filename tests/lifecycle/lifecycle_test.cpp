// Instances created and closed in every state a host leaves them in, by the ten thousand, and the
// library loaded and unloaded around its instances. Leaks are caught by LeakSanitizer (sanitizer
// build), valgrind (tools/check-reliability) and, in every build, by the heap in use.
#include "fuzz/checks.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

namespace {

intptr_t host(vst::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
    static vst::VstTimeInfo time = [] {
        vst::VstTimeInfo t{};
        t.tempo = 133.0;
        t.flags = vst::kVstTempoValid | vst::kVstTransportPlaying;
        return t;
    }();
    if (opcode == vst::audioMasterVersion) return 2400;
    if (opcode == vst::audioMasterGetTime) return reinterpret_cast<intptr_t>(&time);
    return 0;
}

int instanceCount() {
    const char* count = std::getenv("TAVIMOR_LIFECYCLE_INSTANCES");
    return count != nullptr && std::atoi(count) > 0 ? std::atoi(count) : 10000;
}

size_t heapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

intptr_t dispatch(vst::AEffect* effect, int32_t opcode, int32_t index = 0, intptr_t value = 0,
                  void* ptr = nullptr, float opt = 0.0f) {
    return effect->dispatcher(effect, opcode, index, value, ptr, opt);
}

// In place, as many hosts do; true when every sample came out finite and bounded.
bool processBlock(vst::AEffect* effect, int32_t frames) {
    std::vector<float> left(size_t(frames), 0.25f), right(size_t(frames), -0.25f);
    float* io[2] = {left.data(), right.data()};
    effect->processReplacing(effect, io, io, frames);
    return !tavimor::reliability::checkOutput(left.data(), frames, 0) &&
           !tavimor::reliability::checkOutput(right.data(), frames, 1);
}

// The states a host leaves an instance in before it closes it.
void bringToState(vst::AEffect* effect, int state) {
    switch (state) {
    case 0: // created and closed at once (a host scanning its plug-ins)
        break;
    case 1: // suspended without ever being resumed
        dispatch(effect, vst::effMainsChanged, 0, 0);
        break;
    case 2: // resumed twice, never processed
        dispatch(effect, vst::effMainsChanged, 0, 1);
        dispatch(effect, vst::effMainsChanged, 0, 1);
        break;
    case 3: // processed without a resume
        processBlock(effect, 64);
        break;
    case 4: { // resumed at a high rate, processed, suspended
        dispatch(effect, vst::effSetSampleRate, 0, 0, nullptr, 192000.0f);
        dispatch(effect, vst::effMainsChanged, 0, 1);
        dispatch(effect, vst::effSetProgram, 0, 12);
        processBlock(effect, 752);
        processBlock(effect, 272);
        dispatch(effect, vst::effMainsChanged, 0, 0);
        break;
    }
    case 5: { // the chunk and descriptor buffers handed out, then a chunk loaded
        void* chunk = nullptr;
        const intptr_t size = dispatch(effect, vst::effGetChunk, 0, 0, &chunk);
        const std::vector<uint8_t> copy(static_cast<uint8_t*>(chunk),
                                        static_cast<uint8_t*>(chunk) + size);
        char* text = nullptr;
        dispatch(effect, vst::effVendorSpecific, kvo::vst2::kSelectorDescriptor, 1, &text);
        dispatch(effect, vst::effSetChunk, 0, size, const_cast<uint8_t*>(copy.data()));
        break;
    }
    case 6: { // events queued and a reset pending, closed before the block that takes them
        vst::VstMidiEvent note{};
        note.type = vst::kVstMidiType;
        note.byteSize = sizeof note;
        note.midiData[0] = char(0x90);
        note.midiData[1] = 60;
        note.midiData[2] = 100;
        vst::VstEvents events{};
        events.numEvents = 1;
        events.events[0] = reinterpret_cast<vst::VstEvent*>(&note);
        dispatch(effect, vst::effMainsChanged, 0, 1);
        dispatch(effect, vst::effProcessEvents, 0, 0, &events);
        dispatch(effect, vst::effSetProgram, 0, 3);
        break;
    }
    default: // prepared at one rate, then unprepared by a new rate that is never used
        processBlock(effect, 128);
        dispatch(effect, vst::effSetSampleRate, 0, 0, nullptr, 96000.0f);
        dispatch(effect, vst::effSetBlockSize, 0, 4096);
        break;
    }
}

constexpr int kStates = 8;

// Creates and closes instances first to last, up to 32 open at once and closed oldest first, so
// creations and closes interleave.
void cycle(int first, int last) {
    std::deque<vst::AEffect*> open;
    for (int i = first; i < last; ++i) {
        vst::AEffect* effect =
            kvo::vst2::createEffect(i % 3 == 0 ? nullptr : &host, &kvo::createPlugin);
        ASSERT_NE(effect, nullptr) << "instance " << i;
        bringToState(effect, (i / 3) % kStates);
        open.push_back(effect);
        if (open.size() > 32) {
            dispatch(open.front(), vst::effClose);
            open.pop_front();
        }
    }
    for (vst::AEffect* effect : open) dispatch(effect, vst::effClose);
}

TEST(Lifecycle, TenThousandInstancesCloseInEveryStateWithoutLeaking) {
    const int count = instanceCount();
    const int warmUp = std::min(count, 3 * kStates * 4);
    cycle(0, warmUp);
    const size_t heapAfterWarmUp = heapInUse();
    cycle(warmUp, count);
    // A few bytes kept per instance would add up to far more than this over ten thousand.
    EXPECT_LE(heapInUse(), heapAfterWarmUp + 16 * 1024);
}

// The host loads the library, uses it, closes its last instance and unloads it, again and again.
TEST(Lifecycle, LibraryLoadsAndUnloadsAroundItsInstances) {
    using Entry = vst::AEffect* (*)(vst::HostCallback);
    int unloaded = 0;
    for (int round = 0; round < 40; ++round) {
        void* library = dlopen(TAVIMOR_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << dlerror();
        auto entry = reinterpret_cast<Entry>(dlsym(library, "VSTPluginMain"));
        ASSERT_NE(entry, nullptr);
        vst::AEffect* effects[3] = {entry(&host), entry(&host), entry(nullptr)};
        for (int i = 0; i < 3; ++i) {
            ASSERT_NE(effects[i], nullptr);
            bringToState(effects[i], (round + i) % kStates);
            EXPECT_TRUE(processBlock(effects[i], 256));
        }
        for (vst::AEffect* effect : effects) dispatch(effect, vst::effClose);
        ASSERT_EQ(dlclose(library), 0) << dlerror();
        void* still = dlopen(TAVIMOR_PLUGIN_PATH, RTLD_NOW | RTLD_NOLOAD);
        if (still == nullptr) {
            ++unloaded;
        } else {
            dlclose(still);
        }
    }
    RecordProperty("unloaded", unloaded);
}

} // namespace
