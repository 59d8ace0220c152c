// The effect beside the chains users reach for instead, in one process on the same buffers:
// ffmpeg's filter graph through libavfilter and sox's effects through libsox. Each side's own
// pass-through is timed too and taken off, so every figure is the effect alone. Google Benchmark
// gives each contender's cost on its own; the figures that matter are the alternating rounds at the
// end, in which every contender runs the same frames once per round, so that the drift of a shared
// machine falls on all of them alike.
#include "bench/machine.h"
#include "bench/settings.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/avutil.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
}
#include <sox.h>

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// The ffmpeg graph description spells 48000 out as text, for the sample rate and the time base, so
// a change here has to be made there too.
constexpr int kRate = 48000;

struct Options {
    double seconds = 4.0;
    int rounds = 31;
    int32_t block = 512;    // Tavimor's block, in frames
    int ffmpegFrame = 1024; // samples per channel in each frame the graph is fed
    bool roundsOnly = false;
    size_t soxBuffer = 8192; // bytes: sox's own default, 1024 stereo frames of sox_sample_t
    double gainDb = 0.0;     // on the signal
};

// Filled by parseOptions before anything else is built: the signal's constructor reads the gain,
// TavimorContender's the block size, and the run loops their step sizes.
Options options;

// Leaves through std::exit, so the destructors of the caller's locals do not run.
[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "tavimor_peers: %s\n", message.c_str());
    std::exit(1);
}

// CPU time of the calling thread: time spent waiting for a processor is not counted, and neither
// is work done on another thread. A contender therefore has to do its work on the thread that
// calls run().
double threadSeconds() {
    timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

// The timings' pink noise, 48 kHz, at the --gain asked for.
struct Signal : bench::PinkSignal {
    // Decibels to an amplitude factor: 0 dB gives 1, and 6 dB gives 10^0.3, about 1.995.
    explicit Signal(int64_t frames)
        : PinkSignal(frames, kRate, std::pow(10.0, options.gainDb / 20.0)) {}
};

// One way through the signal: run() takes every frame of it once. What came out is kept beside
// it, wrapping round, for the checks.
class Contender {
public:
    // The signal is held by reference and shared by the contenders, so it must outlive them. The
    // output buffers have its length, which is what keep() wraps at.
    Contender(std::string name, const Signal& signal)
        : name(std::move(name)), signal(signal), outLeft(signal.left.size()),
          outRight(signal.left.size()) {}
    virtual ~Contender() = default;
    virtual void run() = 0;
    // A line on what runs, printed once.
    virtual std::string describe() const { return ""; }

    const std::string name;
    const Signal& signal;
    std::vector<float> outLeft, outRight;
    int64_t produced = 0; // frames out, over every run

protected:
    // Appends to the output buffers as a ring whose write position is produced modulo the signal's
    // length. With 192000 frames and produced at 191500, a piece of 1024 is split: 500 frames go
    // to the end and 524 to the start.
    void keep(const float* left, const float* right, int64_t frames) {
        while (frames > 0) {
            const int64_t at = produced % signal.frames();
            const int64_t count = std::min(frames, signal.frames() - at);
            std::memcpy(outLeft.data() + at, left, sizeof(float) * static_cast<size_t>(count));
            std::memcpy(outRight.data() + at, right, sizeof(float) * static_cast<size_t>(count));
            left += count;
            right += count;
            frames -= count;
            produced += count;
        }
    }
};

class TavimorContender : public Contender {
public:
    TavimorContender(const std::string& setting, const Signal& signal)
        : Contender("tavimor " + setting, signal) {
        const bench::Setting* found = bench::findSetting(setting);
        if (found == nullptr) fail("no setting " + setting);
        plugin = bench::readyPlugin(*found, kRate, options.block);
    }
    // Writes straight to the output buffers at the input's own position instead of going through
    // keep(), which works because a block puts out as many frames as it takes in. The last block
    // is cut to what is left of the signal.
    void run() override {
        const int64_t frames = signal.frames();
        for (int64_t at = 0; at < frames; at += options.block) {
            const int32_t count =
                static_cast<int32_t>(std::min<int64_t>(options.block, frames - at));
            // The casts only fit processBlock's parameter type. The other contenders read the same
            // signal, so the plugin must not write to its inputs.
            float* inputs[2] = {const_cast<float*>(signal.left.data()) + at,
                                const_cast<float*>(signal.right.data()) + at};
            float* outputs[2] = {outLeft.data() + at, outRight.data() + at};
            plugin->processBlock(inputs, outputs, count);
        }
        produced += frames;
    }
    std::unique_ptr<kvo::Plugin> plugin;
};

std::string averror(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// abuffer (planar float, stereo, 48 kHz) → the chain → planar float → abuffersink, on one thread:
// the graph converts between the filters' formats where it must, as it does for every user.
class FfmpegContender : public Contender {
public:
    FfmpegContender(const std::string& name, const std::string& chain, const Signal& signal)
        : Contender(name, signal) {
        description = "abuffer=sample_rate=48000:sample_fmt=fltp:channel_layout=stereo:"
                      "time_base=1/48000," +
                      chain + ",aformat=sample_fmts=fltp,abuffersink";
        graph = avfilter_graph_alloc();
        if (graph == nullptr) fail("no filter graph");
        // Set before the parse, which adds the filters. One thread keeps the graph's work on the
        // thread whose clock threadSeconds() reads.
        graph->nb_threads = 1;
        AVFilterInOut* inputs = nullptr;
        AVFilterInOut* outputs = nullptr;
        // The parse hands back the pads it could not link. A description that starts with abuffer
        // and ends with abuffersink leaves both lists empty; anything left in them means a broken
        // chain. They are freed before either failure is reported.
        int error = avfilter_graph_parse2(graph, description.c_str(), &inputs, &outputs);
        const bool open = inputs != nullptr || outputs != nullptr;
        avfilter_inout_free(&inputs);
        avfilter_inout_free(&outputs);
        if (error < 0) fail("ffmpeg graph " + description + ": " + averror(error));
        if (open) fail("ffmpeg graph " + description + " has open pads");
        // Settles the formats between the filters and inserts converters where they differ, so the
        // graph's filter list is complete only after this call.
        error = avfilter_graph_config(graph, nullptr);
        if (error < 0) fail("ffmpeg graph " + description + ": " + averror(error));
        for (unsigned i = 0; i < graph->nb_filters; ++i) {
            // This is the filter's type, not the name of the instance, which the parser makes up
            // itself.
            const std::string kind = graph->filters[i]->filter->name;
            if (kind == "abuffer") source = graph->filters[i];
            if (kind == "abuffersink") sink = graph->filters[i];
        }
        if (source == nullptr || sink == nullptr) fail("ffmpeg graph without its ends");
        in = av_frame_alloc();
        out = av_frame_alloc();
    }
    // Freeing the graph frees its filter contexts too, source and sink among them, so those two
    // are not freed by themselves.
    ~FfmpegContender() override {
        av_frame_free(&in);
        av_frame_free(&out);
        avfilter_graph_free(&graph);
    }
    // The raw pointers are owned, and a copy would free them a second time.
    FfmpegContender(const FfmpegContender&) = delete;
    FfmpegContender& operator=(const FfmpegContender&) = delete;

    void run() override {
        const int64_t frames = signal.frames();
        for (int64_t at = 0; at < frames; at += options.ffmpegFrame) {
            const int count = static_cast<int>(std::min<int64_t>(options.ffmpegFrame, frames - at));
            // What a caller of the graph does for every frame: a buffer of its own, filled.
            in->format = AV_SAMPLE_FMT_FLTP;
            // The fields are set anew in each pass because handing the frame to the source resets
            // it, and av_frame_get_buffer needs format, channel layout and sample count to size
            // the buffer.
            in->sample_rate = kRate;
            in->nb_samples = count;
            av_channel_layout_default(&in->ch_layout, 2);
            // Counted in samples, which matches the time base of 1/48000. It carries on from one
            // run to the next, so the graph sees one continuous stream and its timestamps never
            // step back.
            in->pts = pts;
            pts += count;
            if (av_frame_get_buffer(in, 0) < 0) fail("no frame buffer");
            std::memcpy(in->extended_data[0], signal.left.data() + at, sizeof(float) * count);
            std::memcpy(in->extended_data[1], signal.right.data() + at, sizeof(float) * count);
            const int error = av_buffersrc_add_frame(source, in); // takes the buffer
            if (error < 0) fail("ffmpeg source: " + averror(error));
            // Takes whatever the graph has ready; a negative result ends the loop, normally
            // because it needs more input. Nothing is flushed at the end of a run, so samples held
            // back by a filter come out during the next one.
            while (av_buffersink_get_frame(sink, out) >= 0) {
                // Planar float has one plane per channel, so the two pointers go to keep() without
                // deinterleaving.
                keep(reinterpret_cast<const float*>(out->extended_data[0]),
                     reinterpret_cast<const float*>(out->extended_data[1]), out->nb_samples);
                // The frame is reused, so its reference to the graph's buffer is dropped before
                // the next one is fetched.
                av_frame_unref(out);
            }
        }
    }

    // Lists the filters of the configured graph, so that converters inserted by
    // avfilter_graph_config show up beside the ones asked for.
    std::string describe() const override {
        std::string filters;
        for (unsigned i = 0; i < graph->nb_filters; ++i) {
            filters += std::string(filters.empty() ? "" : " ") + graph->filters[i]->filter->name;
        }
        return description + "\n    runs: " + filters;
    }

private:
    std::string description;
    AVFilterGraph* graph = nullptr;
    AVFilterContext* source = nullptr;
    AVFilterContext* sink = nullptr;
    AVFrame* in = nullptr;
    AVFrame* out = nullptr;
    int64_t pts = 0;
};

// An effects chain between an input effect that converts the signal to interleaved sox_sample_t
// and an output effect that converts it back: one flow per run, the effects kept between flows.
class SoxContender : public Contender {
public:
    SoxContender(const std::string& name, const std::vector<std::vector<std::string>>& effects,
                 const Signal& signal)
        : Contender(name, signal) {
        sox_encodinginfo_t encoding;
        sox_init_encodinginfo(&encoding);
        encoding.encoding = SOX_ENCODING_SIGN2;
        encoding.bits_per_sample = 32;
        // Rate, channels, precision, length and the headroom multiplier, in that order. The length
        // is left open because drainInput decides where a flow ends.
        sox_signalinfo_t format = {kRate, 2, 32, SOX_UNKNOWN_LEN, nullptr};
        chain = sox_create_effects_chain(&encoding, &encoding);
        if (chain == nullptr) fail("no sox effects chain");
        // Effects run in the order they are added, so the source comes first and the sink last.
        // Each call updates format to what its effect puts out, which the next one takes as input.
        add(inputHandler(), {}, format);
        for (const std::vector<std::string>& effect : effects) {
            const sox_effect_handler_t* handler = sox_find_effect(effect[0].c_str());
            if (handler == nullptr) fail("no sox effect " + effect[0]);
            // The first word names the effect and the rest are its options: {"tremolo", "4", "60"}
            // looks up tremolo and passes it "4" and "60".
            add(handler, {effect.begin() + 1, effect.end()}, format);
            description += (description.empty() ? "" : " ") + join(effect);
        }
        add(outputHandler(), {}, format);
    }
    ~SoxContender() override { sox_delete_effects_chain(chain); }
    // The chain's own two effects hold a pointer to this object, and the destructor deletes the
    // chain, so a copy would share both.
    SoxContender(const SoxContender&) = delete;
    SoxContender& operator=(const SoxContender&) = delete;

    void run() override {
        // Rewinds the signal for a new flow. Without it drainInput would report the end at once
        // from the second run on.
        read = 0;
        if (sox_flow_effects(chain, nullptr, nullptr) != SOX_SUCCESS) fail("sox flow failed");
    }

    std::string describe() const override {
        std::string effects;
        // Reads the chain itself rather than the list asked for, so it also shows the two
        // conversion effects. Index 0 is an effect's first flow; there may be one flow per
        // channel.
        for (size_t i = 0; i < chain->length; ++i) {
            effects += std::string(effects.empty() ? "" : " ") + chain->effects[i][0].handler.name;
        }
        return (description.empty() ? "(no effect)" : description) + "\n    runs: " + effects;
    }

    uint64_t clips() const { return sox_effects_clips(chain); }

private:
    static std::string join(const std::vector<std::string>& words) {
        std::string all;
        for (const std::string& word : words) all += (all.empty() ? "" : " ") + word;
        return all;
    }

    void add(const sox_effect_handler_t* handler, const std::vector<std::string>& arguments,
             sox_signalinfo_t& format) {
        sox_effect_t* effect = sox_create_effect(handler);
        if (effect == nullptr) fail("sox could not make an effect");
        std::vector<char*> argv;
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        // Called even with no arguments, since that is how an effect takes its defaults.
        if (sox_effect_options(effect, static_cast<int>(argv.size()), argv.data()) != SOX_SUCCESS) {
            fail(std::string("sox effect ") + handler->name + " takes no such options");
        }
        // Only our own two effects keep us in their private data.
        if (handler == inputHandler() || handler == outputHandler()) {
            *static_cast<SoxContender**>(effect->priv) = this;
        }
        // Copied first because sox_add_effect writes to format. Asking for the same format on both
        // sides means that no change of rate or channels is requested of the effect.
        const sox_signalinfo_t wanted = format;
        if (sox_add_effect(chain, effect, &format, &wanted) != SOX_SUCCESS) {
            fail(std::string("sox could not add ") + handler->name);
        }
        // Only the outer structure is freed: the chain's copy still points to the private data,
        // which the chain releases when it is deleted.
        std::free(effect); // the chain keeps its own copy
    }

    // The private data holds a pointer to the contender, hence the second dereference. It is valid
    // only for effects made from inputHandler() or outputHandler(), where add() stored that
    // pointer.
    static SoxContender& of(sox_effect_t* effect) {
        return **static_cast<SoxContender**>(effect->priv);
    }

    // The first effect has no input of its own: sox drains it for the signal.
    static int drainInput(sox_effect_t* effect, sox_sample_t* buffer, size_t* samples) {
        SoxContender& self = of(effect);
        // sox counts interleaved samples, two to a frame: room for 2048 samples takes at most 1024
        // frames, and fewer when less of the signal is left.
        const int64_t frames =
            std::min<int64_t>(static_cast<int64_t>(*samples / 2), self.signal.frames() - self.read);
        // Declares the scratch variables that sox's conversion macros use, so it has to stand in
        // the same scope as they do.
        SOX_SAMPLE_LOCALS;
        size_t clipped = 0;
        for (int64_t i = 0; i < frames; ++i) {
            buffer[2 * i] = SOX_FLOAT_32BIT_TO_SAMPLE(self.signal.left[self.read + i], clipped);
            buffer[2 * i + 1] =
                SOX_FLOAT_32BIT_TO_SAMPLE(self.signal.right[self.read + i], clipped);
        }
        self.read += frames;
        *samples = static_cast<size_t>(2 * frames);
        // The call that delivers the last frames still reports success; the next one finds none
        // left, sets the count to 0 and ends the flow.
        return frames > 0 ? SOX_SUCCESS : SOX_EOF;
    }

    static int flowOutput(sox_effect_t* effect, const sox_sample_t* in, sox_sample_t*,
                          size_t* inSamples, size_t* outSamples) {
        SoxContender& self = of(effect);
        // Takes the whole input and passes nothing on, as the last effect in the chain. The count
        // written back tells sox how many samples were used.
        const size_t frames = *inSamples / 2;
        SOX_SAMPLE_LOCALS;
        size_t clipped = 0;
        // sox decides how much arrives in one call, so the conversion goes through fixed buffers
        // in pieces: 2500 frames become 1024, 1024 and 452.
        float left[1024], right[1024];
        for (size_t done = 0; done < frames;) {
            const size_t count = std::min<size_t>(1024, frames - done);
            for (size_t i = 0; i < count; ++i) {
                left[i] = SOX_SAMPLE_TO_FLOAT_32BIT(in[2 * (done + i)], clipped);
                right[i] = SOX_SAMPLE_TO_FLOAT_32BIT(in[2 * (done + i) + 1], clipped);
            }
            self.keep(left, right, static_cast<int64_t>(count));
            done += count;
        }
        *inSamples = 2 * frames;
        *outSamples = 0;
        return SOX_SUCCESS;
    }

    // SOX_EFF_MCHAN gives one instance that handles both channels interleaved, as drainInput lays
    // them out; without it sox would run one flow per channel. The handler is static because add()
    // compares its address to tell our effects from sox's.
    static const sox_effect_handler_t* inputHandler() {
        static const sox_effect_handler_t handler = {
            "peers-input", nullptr,    SOX_EFF_MCHAN, nullptr, nullptr,
            nullptr,       drainInput, nullptr,       nullptr, sizeof(SoxContender*)};
        return &handler;
    }
    // The same layout as the input handler, with the flow callback filled in place of the drain
    // one: this effect is fed samples and does not generate them.
    static const sox_effect_handler_t* outputHandler() {
        static const sox_effect_handler_t handler = {
            "peers-output", nullptr, SOX_EFF_MCHAN, nullptr, nullptr,
            flowOutput,     nullptr, nullptr,       nullptr, sizeof(SoxContender*)};
        return &handler;
    }

    std::string description;
    sox_effects_chain_t* chain = nullptr;
    // Frames of the signal already handed out in the current flow.
    int64_t read = 0;
};

// The contenders, each with the one whose cost it includes besides the effect's.
struct Entry {
    std::unique_ptr<Contender> contender;
    int passThrough; // index of the entry taken off, or -1 for a pass-through itself
};

// Entries refer to one another by index, so they are only ever appended. main clears the list by
// hand, because the contenders must go before sox is shut down and before the signal they refer
// to.
std::vector<Entry> entries;

// Returns the new entry's index, which makeContenders passes on as the pass-through of the entries
// that follow.
int add(std::unique_ptr<Contender> contender, int passThrough) {
    entries.push_back({std::move(contender), passThrough});
    return static_cast<int>(entries.size()) - 1;
}

int find(const std::string& name) {
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].contender->name == name) return static_cast<int>(i);
    }
    fail("no contender " + name);
}

// The second chain differs only in its chorus, where a bar separates the values of the two voices:
// delays 50|60, decays 0.4|0.32 and so on.
const char* kFfmpegChain = "aphaser,flanger,chorus=0.5:0.9:50:0.4:0.25:2,vibrato,tremolo";
const char* kFfmpegTwoVoices =
    "aphaser,flanger,chorus=0.5:0.9:50|60:0.4|0.32:0.25|0.4:2|1.3,vibrato,tremolo";

void makeContenders(const Signal& signal) {
    // Each side's pass-through is added before its effects, since they need its index. It does the
    // same conversions and buffer handling with no effect in between, which is the cost to take
    // off.
    const int ffmpegPass =
        add(std::make_unique<FfmpegContender>("ffmpeg pass-through", "anull", signal), -1);
    add(std::make_unique<FfmpegContender>("ffmpeg chain", kFfmpegChain, signal), ffmpegPass);
    add(std::make_unique<FfmpegContender>("ffmpeg two-voice chain", kFfmpegTwoVoices, signal),
        ffmpegPass);
    const int soxPass =
        add(std::make_unique<SoxContender>("sox pass-through",
                                           std::vector<std::vector<std::string>>{}, signal),
            -1);
    add(std::make_unique<SoxContender>("sox chain",
                                       std::vector<std::vector<std::string>>{
                                           {"phaser"},
                                           {"flanger"},
                                           {"chorus", "0.7", "0.9", "55", "0.4", "0.25", "2", "-t"},
                                           {"tremolo", "4", "60"}},
                                       signal),
        soxPass);
    const int tavimorPass = add(std::make_unique<TavimorContender>("AllOff", signal), -1);
    for (const char* setting : {"FfmpegLike", "SoxLike", "Heaviest", "DefaultProgram"}) {
        add(std::make_unique<TavimorContender>(setting, signal), tavimorPass);
    }
}

// How far the last run's output is from its input, in dB of the input's level (latency aside,
// a chain that runs its effects is far from it); a pass-through must come out as it went in.
double differenceDb(const Contender& c) {
    // Squared differences and squared input are summed over both channels. Silence in place of the
    // signal gives 0 dB, and an error of a thousandth of the amplitude gives -60 dB. Outputs are
    // not aligned in time, so a delay counts as a difference.
    double difference = 0.0, level = 0.0;
    for (size_t i = 0; i < c.signal.left.size(); ++i) {
        const double l = c.outLeft[i] - c.signal.left[i], r = c.outRight[i] - c.signal.right[i];
        difference += l * l + r * r;
        level += c.signal.left[i] * c.signal.left[i] + c.signal.right[i] * c.signal.right[i];
    }
    // Testing for zero first also covers a silent signal, where 0 / 0 would give a NaN.
    return difference == 0.0 ? -INFINITY : 10.0 * std::log10(difference / level);
}

void checkContenders() {
    std::printf("what runs (two runs of each first; output from input, difference in dB):\n");
    for (const Entry& entry : entries) {
        Contender& c = *entry.contender;
        c.run();
        // The second run must put out as much as went in: the first may hold some back (a
        // graph's latency) or add a tail (sox's chorus drains its delay at the end of a flow).
        const int64_t before = c.produced;
        c.run();
        const int64_t out = c.produced - before;
        // The allowance is one ffmpeg frame for every contender: with 192000 frames in and frames
        // of 1024, anything from 190976 to 193024 is accepted.
        if (std::abs(out - c.signal.frames()) > options.ffmpegFrame) {
            fail(c.name + " put out " + std::to_string(out) + " frames of " +
                 std::to_string(c.signal.frames()));
        }
        const double db = differenceDb(c);
        std::printf("  %-24s %7.1f dB", c.name.c_str(), db);
        if (const auto* sox = dynamic_cast<const SoxContender*>(&c)) {
            std::printf(", %llu samples clipped", static_cast<unsigned long long>(sox->clips()));
        }
        std::printf("\n");
        const std::string what = c.describe();
        if (!what.empty()) std::printf("    %s\n", what.c_str());
        // sox's way back to float rounds to 25 bits, some 140 dB down at this level.
        // Tavimor's own (all modules off) keeps the program's output level, so is left out.
        const bool tavimor = dynamic_cast<const TavimorContender*>(&c) != nullptr;
        if (entry.passThrough < 0 && !tavimor && db > -120.0) fail(c.name + " changes the signal");
        // Written as a negation so that a NaN fails as well. An effect closer than -40 dB to its
        // input is taken not to have run, which would make its timing meaningless.
        if (entry.passThrough >= 0 && !(db > -40.0)) fail(c.name + " leaves the signal as it was");
    }
}

void setNsPerFrame(benchmark::State& state, double framesPerIteration) {
    const double frames = static_cast<double>(state.iterations()) * framesPerIteration;
    state.SetItemsProcessed(static_cast<int64_t>(frames));
    // The rate flag divides the value by the measured time and the invert flag turns the result
    // over, giving seconds / (frames * 1e-9), or nanoseconds per frame: 192000 frames in 1.92 ms
    // come out as 10.
    state.counters["ns/frame"] = benchmark::Counter(frames * 1e-9, benchmark::Counter::kIsRate |
                                                                       benchmark::Counter::kInvert);
}

void registerAll() {
    for (Entry& entry : entries) {
        // The benchmark keeps this plain pointer, so the entry has to stay alive until
        // RunSpecifiedBenchmarks has returned.
        Contender* c = entry.contender.get();
        benchmark::RegisterBenchmark(c->name.c_str(), [c](benchmark::State& state) {
            for (auto _ : state) {
                c->run();
                // Makes the compiler treat the output buffers as read, so their writes cannot be
                // dropped.
                benchmark::ClobberMemory();
            }
            setNsPerFrame(state, static_cast<double>(c->signal.frames()));
        })->Unit(benchmark::kMillisecond);
    }
}

struct Spread {
    double median, lowQuartile, highQuartile, min, max;
};

// Takes a copy because it sorts. The list must not be empty: size() - 1 would wrap round and
// front() would have nothing to return, which is why main calls alternate() only with at least one
// round.
Spread spread(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const auto at = [&](double q) {
        // Quantiles between two values are interpolated. With 31 rounds the median is exactly
        // values[15], while the lower quartile falls at position 7.5, halfway between values[7]
        // and values[8].
        const double position = q * static_cast<double>(values.size() - 1);
        const size_t below = static_cast<size_t>(position);
        const size_t above = std::min(below + 1, values.size() - 1);
        return values[below] + (values[above] - values[below]) * (position - below);
    };
    return {at(0.5), at(0.25), at(0.75), values.front(), values.back()};
}

// The format is used for one number at a time and must hold exactly one conversion for a double.
void printSpread(const char* label, const Spread& s, const char* format) {
    std::printf("  %-40s", label);
    std::printf(format, s.median);
    std::printf("   quartiles ");
    std::printf(format, s.lowQuartile);
    std::printf(" to ");
    std::printf(format, s.highQuartile);
    std::printf(", all ");
    std::printf(format, s.min);
    std::printf(" to ");
    std::printf(format, s.max);
    std::printf("\n");
}

// Every round runs each contender once on the whole signal, starting one further along each time.
void alternate() {
    const size_t n = entries.size();
    // One figure serves for everyone, since the contenders share a single signal.
    const double frames = static_cast<double>(entries[0].contender->signal.frames());
    std::vector<std::vector<double>> ns(n);
    for (int round = 0; round < options.rounds; ++round) {
        for (size_t k = 0; k < n; ++k) {
            // With ten entries, round 3 runs 3 to 9 and then 0 to 2, so over ten rounds each
            // contender has stood once in each place and none always follows the same warm-up.
            const size_t i = (k + static_cast<size_t>(round)) % n;
            const double start = threadSeconds();
            entries[i].contender->run();
            // Results are stored by entry and pushed once per round, so ns[i][r] and ns[j][r]
            // belong to the same round. The subtraction and the ratios below rely on that.
            ns[i].push_back((threadSeconds() - start) * 1e9 / frames);
        }
    }
    // Takes off the pass-through's time from the same round, not its median, so that a slow spell
    // which hit both cancels out. An entry without a pass-through comes back as its whole cost.
    // Noise can make a very cheap effect negative.
    const auto effect = [&](int i) {
        std::vector<double> only(ns[static_cast<size_t>(i)]);
        const int pass = entries[static_cast<size_t>(i)].passThrough;
        if (pass >= 0) {
            for (size_t r = 0; r < only.size(); ++r) only[r] -= ns[static_cast<size_t>(pass)][r];
        }
        return only;
    };
    std::printf(
        "\n%d alternating rounds of %.0f frames each, thread CPU time, ns per stereo frame\n"
        "(Tavimor in blocks of %d frames, ffmpeg frames of %d on one thread, sox buffers of %zu "
        "bytes)\n",
        options.rounds, frames, options.block, options.ffmpegFrame, options.soxBuffer);
    std::printf("pass-throughs, whole cost:\n");
    for (size_t i = 0; i < n; ++i) {
        if (entries[i].passThrough < 0) {
            printSpread(entries[i].contender->name.c_str(), spread(ns[i]), "%7.2f");
        }
    }
    std::printf("effect only (the pass-through of the same side taken off in each round):\n");
    for (size_t i = 0; i < n; ++i) {
        if (entries[i].passThrough >= 0) {
            printSpread(entries[i].contender->name.c_str(), spread(effect(static_cast<int>(i))),
                        "%7.2f");
        }
    }
    std::printf("ratios of effect only, one per round:\n");
    const struct {
        const char* label;
        const char* ours;
        const char* theirs;
    } ratios[] = {
        {"ffmpeg-like / ffmpeg chain", "tavimor FfmpegLike", "ffmpeg chain"},
        {"ffmpeg-like / ffmpeg two-voice chain", "tavimor FfmpegLike", "ffmpeg two-voice chain"},
        {"heaviest / ffmpeg chain", "tavimor Heaviest", "ffmpeg chain"},
        {"heaviest / ffmpeg two-voice chain", "tavimor Heaviest", "ffmpeg two-voice chain"},
        {"sox-like / sox chain", "tavimor SoxLike", "sox chain"},
    };
    for (const auto& ratio : ratios) {
        const std::vector<double> ours = effect(find(ratio.ours));
        const std::vector<double> theirs = effect(find(ratio.theirs));
        std::vector<double> each(ours.size());
        // Divided round by round and summarised afterwards, so the median is that of the ratios
        // and not the ratio of two medians. 20 ns against 50 ns gives 0.400: below 1, Tavimor is
        // the cheaper one.
        for (size_t r = 0; r < each.size(); ++r) each[r] = ours[r] / theirs[r];
        printSpread(ratio.label, spread(each), "%7.3f");
    }
}

// Our options, taken out of argv before Google Benchmark reads the rest.
void parseOptions(int& argc, char** argv) {
    // argv is compacted in place. kept never runs ahead of i, so no argument is overwritten before
    // it has been read, and argv[0] stays where it is.
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        // Returns the text after the prefix, or null if the argument does not start with it:
        // "--rounds=5" gives "5". The equals sign in the prefix keeps "--rounds-only" from
        // matching "--rounds=".
        const auto value = [&](const char* prefix) -> const char* {
            const size_t length = std::strlen(prefix);
            return argument.compare(0, length, prefix) == 0 ? argv[i] + length : nullptr;
        };
        if (const char* v = value("--rounds=")) {
            options.rounds = std::atoi(v);
        } else if (const char* v = value("--seconds=")) {
            options.seconds = std::atof(v);
        } else if (const char* v = value("--block=")) {
            options.block = std::atoi(v);
        } else if (const char* v = value("--ffmpeg-frame=")) {
            options.ffmpegFrame = std::atoi(v);
        } else if (const char* v = value("--sox-buffer=")) {
            options.soxBuffer = static_cast<size_t>(std::atoll(v));
        } else if (const char* v = value("--gain=")) {
            options.gainDb = std::atof(v);
        } else if (argument == "--rounds-only") {
            options.roundsOnly = true;
        } else if (argument == "--help") {
            std::printf(
                "tavimor_peers [--rounds=N] [--seconds=S] [--block=FRAMES]\n"
                "    [--ffmpeg-frame=SAMPLES] [--sox-buffer=BYTES] [--gain=DB] [--rounds-only]\n"
                "    [Google Benchmark options]\n"
                "defaults: 31 rounds of 4 s, Tavimor's block 512 frames, ffmpeg frames of "
                "1024 samples, sox buffers of 8192 bytes, the signal's peaks at -8 dBFS "
                "(--gain=6 takes them to -2 dBFS); --rounds=0 leaves the rounds out, "
                "--rounds-only Google Benchmark\n");
            std::exit(0);
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    // A block or ffmpeg frame of 0 would keep the run loops from advancing. Text that is not a
    // number reads as 0, so it is refused here for those two, but for the rounds it means none.
    if (options.rounds < 0 || options.seconds <= 0.0 || options.block < 1 ||
        options.ffmpegFrame < 1 || options.soxBuffer < 64) {
        fail("rounds must be 0 or more; seconds, block and frame positive; sox buffers 64 bytes "
             "or more");
    }
}

} // namespace

int main(int argc, char** argv) {
    // Has to come before Google Benchmark's own parsing, which would report our options as
    // unrecognised and end the program.
    parseOptions(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    av_log_set_level(AV_LOG_ERROR);
    // sox's effects and globals are usable only after this. The buffer size is set before the
    // chains are built, so that every flow uses it.
    if (sox_init() != SOX_SUCCESS) fail("sox_init failed");
    sox_globals.verbosity = 1;
    sox_globals.bufsiz = options.soxBuffer;
    {
        // An instance made just to learn which build createPlugin picks; it is gone before the
        // contenders make theirs.
        std::unique_ptr<kvo::Plugin> plugin(kvo::createPlugin());
        std::printf("measured on: %s\n", bench::machineLine(*plugin).c_str());
    }
    std::printf("ffmpeg %s (libavfilter), sox %s (libsox)\n", av_version_info(), sox_version());
    const Signal signal(static_cast<int64_t>(options.seconds * kRate));
    makeContenders(signal);
    // Runs even when both kinds of timing are turned off. It also leaves each contender with two
    // runs behind it, so no timing starts from a cold state.
    checkContenders();
    if (!options.roundsOnly) {
        registerAll();
        benchmark::RunSpecifiedBenchmarks();
    }
    if (options.rounds > 0) alternate();
    // Deletes the sox chains while the library is still up, so it must stay ahead of sox_quit().
    entries.clear();
    sox_quit();
    benchmark::Shutdown();
    return 0;
}
