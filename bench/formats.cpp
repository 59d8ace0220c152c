// One setting through one deliverable, loaded by path as a host loads it: the instance made, set,
// activated and run through that format's own entry points only. The block loop is kept out of
// line so callgrind can count it alone (bench/formats). With --hash it prints a hash of the output
// in tavimor_frames' form instead: every format must print the same one as the core does.
//
// Each host does per block what a host playing back does and no more: it moves its transport on
// (a playing 120 bpm 4/4 timeline, its musical position worked out from the sample position, as a
// host does for each block) and makes the format's one process call on buffers, event lists and
// records set up once. Parameters are set before activation, so no block carries an event.
#include "bench/machine.h"
#include "bench/settings.h"
#include "clap/clap_host.h"
#include "lv2/lv2_host.h"
#include "tools/render/loaded_plugin.h"
#include "vst3/vst3_host.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr double kTempo = 120.0;

// Dense automation: every block carries a change of the chorus mix every kDenseFrames frames, to
// and fro between two values, as a host with a drawn curve sends it (CLAP and VST3).
bool denseAutomation = false;
constexpr int32_t kDenseFrames = 8;
constexpr float kDenseMix[2] = {40.0f, 60.0f};
constexpr double kBeatsPerBar = 4.0;

// The host's own clock: the frame the next block starts at and where that is in the music.
struct Clock {
    double sampleRate;
    int64_t frame = 0;

    double beats() const noexcept {
        return static_cast<double>(frame) / sampleRate * kTempo / 60.0;
    }
    double barStart() const noexcept { return std::floor(beats() / kBeatsPerBar) * kBeatsPerBar; }
};

// The table's parameters, for the one format whose host API has only normalised values.
const kvo::Plugin& table() {
    static const std::unique_ptr<kvo::Plugin> reference(kvo::createPlugin());
    return *reference;
}

// VST 2.4 through the render tool's host: it answers each block's time request itself.
class Vst2Host {
public:
    // One plug-in in the library: no variant.
    Vst2Host(const char* path, double rate, int32_t block, bench::StereoBuffers& buffers,
             kvo::Variant)
        : library(path), plugin(library, rate, block, render::Transport{}), buffers(buffers),
          block(block) {}

    void setPlain(int32_t index, float plain) {
        plugin.setNormalized(index,
                             kvo::toNormalized(table().params[static_cast<size_t>(index)], plain));
    }
    void start() { plugin.start(); }
    void afterFirstBlock() {}
    void process() { plugin.process(buffers.inputs, buffers.outputs, block); }

private:
    render::PluginLibrary library;
    render::LoadedPlugin plugin;
    bench::StereoBuffers& buffers;
    int32_t block;
};

class ClapHost {
public:
    ClapHost(const char* path, double rate, int32_t block, bench::StereoBuffers& buffers,
             kvo::Variant variant)
        : library(path), instance(library, kvo::variantIds(variant).clapId), clock{rate},
          rate(rate), block(block) {
        if (!instance.plugin) throw std::runtime_error("the factory made no plug-in");
        in = {buffers.inputs, nullptr, variant == kvo::Variant::Mono ? 1u : 2u, 0, 0};
        out = {buffers.outputs, nullptr, 2, 0, 0};
        outEvents.ctx = nullptr;
        outEvents.tryPush = [](const clap::OutputEvents*, const clap::EventHeader*) {
            return false;
        };
        transport.header = claptest::EventList::header(0, clap::kEventTransport, sizeof transport);
        transport.flags = clap::kTransportHasTempo | clap::kTransportHasBeatsTimeline |
                          clap::kTransportHasSecondsTimeline | clap::kTransportHasTimeSignature |
                          clap::kTransportIsPlaying;
        transport.tempo = kTempo;
        transport.timeSigNumerator = 4;
        transport.timeSigDenominator = 4;
        data.steadyTime = 0;
        data.framesCount = static_cast<uint32_t>(block);
        data.transport = &transport;
        data.audioInputs = &in;
        data.audioOutputs = &out;
        data.audioInputsCount = 1;
        data.audioOutputsCount = 1;
        data.inEvents = &none.list;
        data.outEvents = &outEvents;
        for (int32_t at = 0; denseAutomation && at < block; at += kDenseFrames) {
            dense.value(static_cast<uint32_t>(at), static_cast<clap::Id>(tavimor::kChorusMix),
                        kDenseMix[(at / kDenseFrames) % 2]);
        }
        if (denseAutomation) data.inEvents = &dense.list;
    }

    void setPlain(int32_t index, float plain) {
        settings.value(0, static_cast<clap::Id>(index), plain);
    }
    void start() {
        instance.flush(settings);
        if (!instance.activate(rate, static_cast<uint32_t>(block)))
            throw std::runtime_error("activate failed");
    }
    void afterFirstBlock() {}
    void process() {
        const double beats = clock.beats();
        transport.songPosBeats = static_cast<int64_t>(beats * clap::kBeatTimeFactor);
        transport.barStart = static_cast<int64_t>(clock.barStart() * clap::kBeatTimeFactor);
        transport.songPosSeconds =
            static_cast<int64_t>(static_cast<double>(clock.frame) / rate * clap::kSecTimeFactor);
        data.steadyTime = clock.frame;
        instance.plugin->process(instance.plugin, &data);
        clock.frame += block;
    }

private:
    claptest::Library library;
    claptest::Instance instance;
    claptest::EventList settings;
    claptest::EventList none;
    claptest::EventList dense;
    clap::AudioBuffer in{};
    clap::AudioBuffer out{};
    clap::OutputEvents outEvents{};
    clap::EventTransport transport{};
    clap::Process data{};
    Clock clock;
    double rate;
    int32_t block;
};

class Vst3Host {
public:
    Vst3Host(const char* path, double rate, int32_t block, bench::StereoBuffers& buffers,
             kvo::Variant variant)
        : library(path), instance(library, nullptr, variant), clock{rate}, rate(rate),
          block(block) {
        in.numChannels = variant == kvo::Variant::Mono ? 1 : 2;
        in.channelBuffers32 = buffers.inputs;
        out.numChannels = 2;
        out.channelBuffers32 = buffers.outputs;
        context.state =
            vst3::ProcessContext::kPlaying | vst3::ProcessContext::kProjectTimeMusicValid |
            vst3::ProcessContext::kTempoValid | vst3::ProcessContext::kBarPositionValid |
            vst3::ProcessContext::kTimeSigValid | vst3::ProcessContext::kContTimeValid;
        context.sampleRate = rate;
        context.tempo = kTempo;
        context.timeSigNumerator = 4;
        context.timeSigDenominator = 4;
        data.processMode = vst3::kRealtime;
        data.symbolicSampleSize = vst3::kSample32;
        data.numSamples = block;
        data.numInputs = 1;
        data.numOutputs = 1;
        data.inputs = &in;
        data.outputs = &out;
        data.inputParameterChanges = &inChanges;
        data.outputParameterChanges = &outChanges;
        data.processContext = &context;
        const kvo::Parameter& mix = table().params[tavimor::kChorusMix];
        for (int32_t at = 0; denseAutomation && at < block; at += kDenseFrames) {
            inChanges.add(tavimor::kChorusMix, at,
                          kvo::toNormalized(mix, kDenseMix[(at / kDenseFrames) % 2]));
        }
    }

    void setPlain(int32_t index, float plain) {
        instance.setPlain(static_cast<vst3::ParamID>(index), plain);
    }
    void start() {
        if (!instance.activate(rate, block)) throw std::runtime_error("activate failed");
    }
    void afterFirstBlock() {}
    void process() {
        context.projectTimeSamples = clock.frame;
        context.continousTimeSamples = clock.frame;
        context.projectTimeMusic = clock.beats();
        context.barPositionMusic = clock.barStart();
        instance.processor->process(data);
        clock.frame += block;
    }

private:
    vst3test::Library library;
    vst3test::Instance instance;
    // Empty, as a host's are in a block without automation, but with dense automation.
    vst3test::Changes inChanges;
    vst3test::Changes outChanges;
    vst3::AudioBusBuffers in{};
    vst3::AudioBusBuffers out{};
    vst3::ProcessContext context{};
    vst3::ProcessData data{};
    Clock clock;
    double rate;
    int32_t block;
};

// Ports connected once. The time port tells the position once, in the first block, and is empty
// after it: hosts send a position when it jumps. Scattered, each control port has storage of its
// own on the heap, as most hosts lay them out, instead of one array.
class Lv2Host {
public:
    Lv2Host(const char* path, double rate, int32_t block, bench::StereoBuffers& buffers,
            kvo::Variant variant, bool scattered = false)
        : library(path), instance(library, rate, {true, block, variant}), buffers(buffers),
          block(static_cast<uint32_t>(block)) {
        if (!instance.handle) throw std::runtime_error("instantiate failed");
        if (scattered) {
            for (size_t i = 0; i < instance.controls.size(); ++i) {
                apart.push_back(std::make_unique<ApartPort>());
                apart.back()->value = instance.controls[i];
                instance.descriptor.connect_port(
                    instance.handle, instance.layout.firstControl + static_cast<uint32_t>(i),
                    &apart.back()->value);
            }
        }
    }

    void setPlain(int32_t index, float plain) {
        instance.controls[static_cast<size_t>(index)] = plain;
        if (!apart.empty()) apart[static_cast<size_t>(index)]->value = plain;
    }
    void start() {
        const LV2_Descriptor& d = instance.descriptor;
        const kvo::lv2::PortLayout& layout = instance.layout;
        d.connect_port(instance.handle, layout.firstInput, buffers.inputs[0]);
        if (layout.firstOutput - layout.firstInput == 2)
            d.connect_port(instance.handle, layout.firstInput + 1, buffers.inputs[1]);
        d.connect_port(instance.handle, layout.firstOutput, buffers.outputs[0]);
        d.connect_port(instance.handle, layout.firstOutput + 1, buffers.outputs[1]);
        instance.sequence.position(0, {{LV2_TIME__speed, 1.0},
                                       {LV2_TIME__beatsPerMinute, kTempo},
                                       {LV2_TIME__beatsPerBar, kBeatsPerBar},
                                       {LV2_TIME__beatUnit, 4.0},
                                       {LV2_TIME__bar, 0.0},
                                       {LV2_TIME__barBeat, 0.0},
                                       {LV2_TIME__frame, 0.0}});
        instance.connectTime(true);
        instance.connectEnabled(true);
        instance.activate();
    }
    void afterFirstBlock() {
        instance.sequence.clear();
        instance.connectTime(true);
    }
    void process() { instance.descriptor.run(instance.handle, block); }

private:
    // A port's value beside room of its own, as a host's port object holds it.
    struct ApartPort {
        float value = 0.0f;
        char rest[60] = {};
    };
    lv2test::Library library;
    lv2test::Instance instance;
    std::vector<std::unique_ptr<ApartPort>> apart;
    bench::StereoBuffers& buffers;
    uint32_t block;
};

class ScatteredLv2Host : public Lv2Host {
public:
    ScatteredLv2Host(const char* path, double rate, int32_t block, bench::StereoBuffers& buffers,
                     kvo::Variant variant)
        : Lv2Host(path, rate, block, buffers, variant, true) {}
};

template <typename Host> [[gnu::noinline]] void runBlocks(Host& host, int64_t blocks) {
    for (int64_t i = 0; i < blocks; ++i) host.process();
}

template <typename Host>
uint64_t hashBlocks(Host& host, const bench::StereoBuffers& buffers, int64_t blocks) {
    uint64_t hash = 0xcbf29ce484222325ull;
    for (int64_t i = 0; i < blocks; ++i) {
        host.process();
        hash = bench::hashSamples(bench::hashSamples(hash, buffers.outLeft), buffers.outRight);
    }
    return hash;
}

struct Run {
    const char* binary;
    const bench::Setting* setting;
    int64_t frames;
    double rate;
    int32_t block;
    bool hash;
    kvo::Variant variant;
};

template <typename Host> int runFormat(const Run& run) {
    bench::StereoBuffers buffers(run.block);
    Host host(run.binary, run.rate, run.block, buffers, run.variant);
    for (const auto& [index, value] : run.setting->plain) host.setPlain(index, value);
    host.start();
    // 0.25 s, as readyPlugin runs: past the 94 ms switch fade at every rate.
    const int32_t warmUp = static_cast<int32_t>(run.rate * 0.25) / run.block + 1;
    host.process();
    host.afterFirstBlock();
    for (int32_t i = 1; i < warmUp; ++i) host.process();

    const int64_t blocks = (run.frames + run.block - 1) / run.block;
    if (run.hash) {
        std::printf("%016llx\n",
                    static_cast<unsigned long long>(hashBlocks(host, buffers, blocks)));
        return 0;
    }
    runBlocks(host, blocks);
    // The deliverable picks its build as this program's own instance does.
    std::printf("%s: %lld frames at %.0f Hz in blocks of %d; %s\n", run.setting->name,
                static_cast<long long>(blocks * run.block), run.rate, run.block,
                bench::machineLine(table()).c_str());
    return 0;
}

int usage() {
    std::fprintf(stderr,
                 "usage: tavimor_formats vst2|clap|vst3[-dense]|lv2[-mono]|lv2-scattered BINARY "
                 "SETTING [FRAMES] [RATE] [BLOCK] [--hash]\n"
                 "  -mono: the mono variant, fed the left input\n"
                 "  lv2-scattered: each control port in storage of its own\n"
                 "  clap-dense, vst3-dense: a change every 8 frames of every block\n"
                 "settings:");
    for (const bench::Setting& setting : bench::settings()) {
        std::fprintf(stderr, " %s", setting.name);
    }
    std::fprintf(stderr, "\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) return usage();
    std::string format = argv[1];
    Run run{};
    run.variant = kvo::Variant::Stereo;
    const std::string suffix = "-dense";
    if ((format == "clap" + suffix || format == "vst3" + suffix)) {
        denseAutomation = true;
        format.resize(format.size() - suffix.size());
    }
    const std::string mono = "-mono";
    if (format.size() > mono.size() &&
        format.compare(format.size() - mono.size(), mono.size(), mono) == 0 &&
        format != "vst2-mono") {
        run.variant = kvo::Variant::Mono;
        format.resize(format.size() - mono.size());
    }
    // dlopen searches the library path for a bare name; a file name here means the file.
    const std::string binary =
        std::strchr(argv[2], '/') ? std::string(argv[2]) : "./" + std::string(argv[2]);
    run.binary = binary.c_str();
    run.setting = bench::findSetting(argv[3]);
    if (run.setting == nullptr) {
        std::fprintf(stderr, "tavimor_formats: no setting '%s'\n", argv[3]);
        return 2;
    }
    run.frames = argc > 4 ? std::atoll(argv[4]) : 48000;
    run.rate = argc > 5 ? std::atof(argv[5]) : 48000.0;
    run.block = argc > 6 ? std::atoi(argv[6]) : 64;
    run.hash = argc > 7 && std::string(argv[7]) == "--hash";
    if (run.frames < 1 || run.rate < 1000.0 || run.block < 1) {
        std::fprintf(
            stderr,
            "tavimor_formats: frames and block must be positive, the rate 1000 Hz or more\n");
        return 2;
    }
    try {
        if (format == "vst2") return runFormat<Vst2Host>(run);
        if (format == "clap") return runFormat<ClapHost>(run);
        if (format == "vst3") return runFormat<Vst3Host>(run);
        if (format == "lv2") return runFormat<Lv2Host>(run);
        if (format == "lv2-scattered") return runFormat<ScatteredLv2Host>(run);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tavimor_formats: %s: %s\n", format.c_str(), e.what());
        return 1;
    }
    std::fprintf(stderr, "tavimor_formats: no format '%s'\n", format.c_str());
    return usage();
}
