// The time port's sequence with arbitrary sizes, types, time stamps and property values, read for
// a run of arbitrary length, then one block of Tavimor with whatever transport it made. The bytes
// sit in a buffer of exactly their length, so any read past what the header declares is caught.
//   byte 0-1   the run's length, 1 to 512 frames
//   byte 2-    the port's buffer: an atom header whose size is cut to the bytes there are
#include "fuzz/checks.h"
#include "host/lv2/adapter.h"

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/time/time.h>

#include <cstring>
#include <memory>

namespace {

// Small fixed URIDs, so that random bytes name the known ones often.
const char* const kUris[] = {
    LV2_ATOM__Sequence,
    LV2_ATOM__beatTime,
    LV2_ATOM__Object,
    LV2_ATOM__Blank,
    LV2_ATOM__Float,
    LV2_ATOM__Double,
    LV2_ATOM__Int,
    LV2_ATOM__Long,
    LV2_TIME__Position,
    LV2_TIME__beatsPerMinute,
    LV2_TIME__speed,
    LV2_TIME__bar,
    LV2_TIME__barBeat,
    LV2_TIME__beatsPerBar,
    LV2_TIME__beatUnit,
    LV2_TIME__frame,
    LV2_BUF_SIZE__maxBlockLength,
};

LV2_URID mapUri(LV2_URID_Map_Handle, const char* uri) {
    for (size_t i = 0; i < sizeof kUris / sizeof kUris[0]; ++i)
        if (std::strcmp(uri, kUris[i]) == 0) return static_cast<LV2_URID>(i + 1);
    return 100;
}

int32_t indexOf(const kvo::Plugin& plugin, const char* id) {
    for (int32_t i = 0; i < plugin.parameterCount(); ++i)
        if (plugin.params[static_cast<size_t>(i)].id == id) return i;
    return -1;
}

kvo::lv2::Adapter& adapter() {
    static LV2_URID_Map map{nullptr, &mapUri};
    static const LV2_Feature mapFeature{LV2_URID__map, &map};
    static const LV2_Feature* const features[] = {&mapFeature, nullptr};
    static const std::unique_ptr<kvo::lv2::Adapter> instance = [] {
        std::unique_ptr<kvo::Plugin> plugin(kvo::createPlugin());
        plugin->setSampleRate(48000.0);
        auto made =
            std::make_unique<kvo::lv2::Adapter>(std::move(plugin), kvo::Variant::Stereo, features);
        // Tremolo on and synced: the tempo reaches the sound.
        made->plugin().setPlain(indexOf(made->plugin(), "tron"), 1.0f);
        made->plugin().setPlain(indexOf(made->plugin(), "trsync"), 1.0f);
        made->activate();
        return made;
    }();
    return *instance;
}

int fail(const char* what, double value) {
    std::fprintf(stderr, "fuzz_atom: %s (%.9g)\n", what, value);
    __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 + 8) return 0;
    const uint32_t frames = 1u + (uint32_t(data[0]) | uint32_t(data[1]) << 8) % 512u;
    const size_t length = size - 2;
    std::unique_ptr<uint8_t[]> port(new uint8_t[length]);
    std::memcpy(port.get(), data + 2, length);
    uint32_t declared;
    std::memcpy(&declared, port.get(), 4);
    if (declared > length - 8) declared = static_cast<uint32_t>(length - 8);
    std::memcpy(port.get(), &declared, 4);

    kvo::lv2::Adapter& instance = adapter();
    kvo::Transport transport;
    kvo::lv2::readTransport(port.get(), frames, instance.urids, transport);
    // The tempo passes as the host gave it, any number at all: the block below must bear it.
    if (transport.timeSigNumerator < 1 || transport.timeSigNumerator > 1024)
        return fail("time signature numerator", transport.timeSigNumerator);
    if (transport.timeSigDenominator < 1 || transport.timeSigDenominator > 1024)
        return fail("time signature denominator", transport.timeSigDenominator);

    // The same bytes through the instance, as a host's port for one run.
    std::vector<float> inL(frames, 0.25f), inR(frames, -0.25f), outL(frames), outR(frames);
    const kvo::lv2::PortLayout layout = kvo::lv2::portLayout(instance.plugin());
    instance.connect(layout.firstInput, inL.data());
    instance.connect(layout.firstInput + 1, inR.data());
    instance.connect(layout.firstOutput, outL.data());
    instance.connect(layout.firstOutput + 1, outR.data());
    const uint32_t timePort = layout.timePort;
    instance.connect(timePort, port.get());
    instance.run(frames);
    instance.connect(timePort, nullptr);
    for (const std::vector<float>* out : {&outL, &outR}) {
        if (const tavimor::reliability::Fault fault =
                tavimor::reliability::checkOutput(out->data(), static_cast<int32_t>(frames), 0)) {
            tavimor::reliability::report(fault, "fuzz_atom");
            __builtin_trap();
        }
    }
    return 0;
}
