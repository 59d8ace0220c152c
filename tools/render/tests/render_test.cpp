// Drives the tavimor-render program as a user would and checks the files it writes, through
// Tavimor and through plug-ins written elsewhere.
#include "tools/render/locate.h"
#include "tools/render/render.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <elf.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sched.h>
#include <set>
#include <sndfile.h>
#include <sstream>
#include <string>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Result {
    int status = -1;
    std::string out;
    std::string err;
};

struct Audio {
    int channels = 0;
    int sampleRate = 0;
    int format = 0;
    std::vector<float> samples; // interleaved

    int64_t frames() const { return channels ? samples.size() / channels : 0; }
    float peak(int channel) const {
        float peak = 0.0f;
        for (size_t i = channel; i < samples.size(); i += channels)
            peak = std::max(peak, std::fabs(samples[i]));
        return peak;
    }
    double rms(int64_t from) const {
        double sum = 0.0;
        for (size_t i = from * channels; i < samples.size(); ++i) sum += samples[i] * samples[i];
        return std::sqrt(sum / std::max<double>(1.0, samples.size() - from * channels));
    }
    bool finite() const {
        return std::all_of(samples.begin(), samples.end(),
                           [](float s) { return std::isfinite(s); });
    }
};

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// An environment variable for the child: a value, or none to remove it.
typedef std::pair<std::string, std::optional<std::string>> EnvVar;

// What a test arranges in the child before the tool starts: a folder to start in, a mount of its
// own. Answering false skips the case (the child exits with kSkipped).
typedef std::function<bool()> InChild;
constexpr int kSkipped = 77;

// Starts the tool with its standard output and error going to files in `scratch`.
pid_t start(const fs::path& scratch, const std::vector<std::string>& args,
            const std::vector<EnvVar>& env = {}, const fs::path& tool = TAVIMOR_RENDER_PATH,
            const InChild& inChild = {}) {
    const fs::path out = scratch / "stdout.txt", err = scratch / "stderr.txt";
    const pid_t child = fork();
    if (child == 0) {
        const int outFd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int errFd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(outFd, STDOUT_FILENO);
        dup2(errFd, STDERR_FILENO);
        for (const auto& [name, value] : env) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
        if (inChild && !inChild()) _exit(kSkipped);
        std::vector<std::string> words;
        std::stringstream launcher(TAVIMOR_RENDER_LAUNCHER);
        for (std::string word; std::getline(launcher, word, '|');)
            if (!word.empty()) words.push_back(word);
        words.push_back(tool.string());
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    return child;
}

Result finish(const fs::path& scratch, pid_t child) {
    int status = 0;
    waitpid(child, &status, 0);
    Result result;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = slurp(scratch / "stdout.txt");
    result.err = slurp(scratch / "stderr.txt");
    return result;
}

Result run(const fs::path& scratch, const std::vector<std::string>& args,
           const std::vector<EnvVar>& env = {}, const fs::path& tool = TAVIMOR_RENDER_PATH,
           const InChild& inChild = {}) {
    return finish(scratch, start(scratch, args, env, tool, inChild));
}

Audio readAudio(const fs::path& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    Audio audio;
    if (!file) {
        ADD_FAILURE() << "cannot read " << path << ": " << sf_strerror(nullptr);
        return audio;
    }
    audio.channels = info.channels;
    audio.sampleRate = info.samplerate;
    audio.format = info.format;
    audio.samples.resize(info.frames * info.channels);
    sf_readf_float(file, audio.samples.data(), info.frames);
    sf_close(file);
    return audio;
}

void writeAudio(const fs::path& path, const Audio& audio) {
    SF_INFO info{};
    info.channels = audio.channels;
    info.samplerate = audio.sampleRate;
    info.format = audio.format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    sf_writef_float(file, audio.samples.data(), audio.frames());
    sf_close(file);
}

// Decaying partials, different on each channel unless `sameChannels`.
Audio testSignal(int channels, int sampleRate, double seconds, float level = 0.3f,
                 bool sameChannels = false, int format = SF_FORMAT_WAV | SF_FORMAT_FLOAT) {
    Audio audio{channels, sampleRate, format, {}};
    const int64_t frames = std::llround(seconds * sampleRate);
    audio.samples.resize(frames * channels);
    for (int64_t f = 0; f < frames; ++f) {
        const double t = static_cast<double>(f) / sampleRate;
        for (int c = 0; c < channels; ++c) {
            const double pitch = sameChannels ? 220.0 : 220.0 * (1 + c * 0.25);
            const double s =
                std::sin(2 * M_PI * pitch * t) + 0.5 * std::sin(2 * M_PI * 3.01 * pitch * t);
            audio.samples[f * channels + c] = static_cast<float>(level * s * std::exp(-1.5 * t));
        }
    }
    return audio;
}

std::set<std::string> listing(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
    return names;
}

// A character device to write to: as root a node of our own, so that a tool which wrongly renames
// over it cannot replace the machine's own; anyone else may use the machine's, which they cannot
// replace. Nothing where root cannot make a usable node.
std::optional<fs::path> characterDevice(const fs::path& folder, const char* name, unsigned minor) {
    const fs::path own = folder / name;
    if (mknod(own.c_str(), S_IFCHR | 0666, makedev(1, minor)) == 0) {
        const int fd = open(own.c_str(), O_WRONLY);
        if (fd >= 0) {
            close(fd);
            return own;
        }
        fs::remove(own);
    }
    if (geteuid() != 0) return fs::path("/dev") / name;
    return std::nullopt;
}

// The --list row of the parameter called `name`, or nothing.
std::string parameterRow(const std::string& list, const std::string& name) {
    std::istringstream lines(list);
    for (std::string line; std::getline(lines, line);)
        if (line.find("  " + name + "  ") != std::string::npos) return line;
    return {};
}

class Render : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(TAVIMOR_RENDER_TEST_OUTPUT);
        std::string pattern = std::string(TAVIMOR_RENDER_TEST_OUTPUT) + "/run-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        scratch = pattern;
        dir = scratch / "files";
        fs::create_directories(dir);
    }
    void TearDown() override {
        if (!HasFailure()) fs::remove_all(scratch);
    }

    std::string file(const std::string& name) const { return (dir / name).string(); }
    Result render(std::vector<std::string> args) const {
        args.insert(args.begin(), {"--plugin", TAVIMOR_PLUGIN_PATH});
        return run(scratch, args);
    }
    // Renders `input` to a fresh file and reads it back.
    Audio rendered(const std::string& input, const std::string& output,
                   std::vector<std::string> options) const {
        options.insert(options.begin(), {input, file(output)});
        const Result result = render(options);
        EXPECT_EQ(result.status, 0) << result.err;
        return result.status == 0 ? readAudio(file(output)) : Audio{};
    }

    fs::path scratch;
    fs::path dir;
};

// Which file channel each plug-in input gets: frame f of file channel c holds 10 f + c + 1, so
// every input shows where it came from; 0 is silence.
TEST(FeedInputs, MapsFileChannelsToPluginInputs) {
    struct Case {
        int32_t fileChannels;
        size_t pluginInputs;
        std::vector<float> firstFrame; // per input, frame 0
    };
    const Case cases[] = {
        {1, 2, {1.0f, 1.0f}},             // a mono file feeds every input
        {2, 1, {1.5f}},                   // a mono plug-in gets the average
        {2, 2, {1.0f, 2.0f}},             // stereo, channel by channel
        {2, 3, {1.0f, 2.0f, 0.0f}},       // an input the file lacks is silent
        {3, 2, {1.0f, 2.0f}},             // a channel beyond the inputs is left out
        {4, 4, {1.0f, 2.0f, 3.0f, 4.0f}}, // any other count, channel by channel
    };
    constexpr int64_t kFrames = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.fileChannels << " channels into " << c.pluginInputs << " inputs");
        std::vector<float> file;
        for (int64_t f = 0; f < kFrames + 1; ++f) // one frame more than is fed
            for (int32_t ch = 0; ch < c.fileChannels; ++ch)
                file.push_back(static_cast<float>(10 * f + ch + 1));
        std::vector<std::vector<float>> inputs(c.pluginInputs, std::vector<float>(kFrames, -1.0f));
        render::feedInputs(file.data(), c.fileChannels, kFrames, inputs);
        for (size_t i = 0; i < c.pluginInputs; ++i) {
            for (int64_t f = 0; f < kFrames; ++f) {
                const float expected = c.firstFrame[i] == 0.0f ? 0.0f : c.firstFrame[i] + 10.0f * f;
                EXPECT_EQ(inputs[i][f], expected) << "input " << i << ", frame " << f;
            }
        }
    }
}

TEST_F(Render, ProgramByNameIndexOrFileName) {
    writeAudio(file("in.wav"), testSignal(2, 48000, 0.5));
    const std::vector<std::string> quick = {"--tail", "0.1"};
    const auto withProgram = [&](const std::string& program, const std::string& out) {
        std::vector<std::string> options = quick;
        options.insert(options.end(), {"--program", program});
        return rendered(file("in.wav"), out, options);
    };
    const Audio byName = withProgram("String Ensemble", "name.wav");
    EXPECT_EQ(withProgram("3", "index.wav").samples, byName.samples);
    EXPECT_EQ(withProgram("string-ensemble", "slug.wav").samples, byName.samples);

    // Program 0 holds the defaults, another program sounds different.
    const Audio plain = rendered(file("in.wav"), "plain.wav", quick);
    EXPECT_EQ(withProgram("Chorus I", "first.wav").samples, plain.samples);
    EXPECT_NE(byName.samples, plain.samples);
    EXPECT_TRUE(byName.finite());
}

TEST_F(Render, SetUsesThePluginsTextParsing) {
    const Result list =
        render({"--list", "--set", "out=-6", "--set", "trdiv=1/4", "--set", "chtype=I+II"});
    ASSERT_EQ(list.status, 0) << list.err;
    const auto row = [&](const std::string& start) {
        const size_t at = list.out.find(start);
        return at == std::string::npos ? std::string()
                                       : list.out.substr(at, list.out.find('\n', at) - at);
    };
    EXPECT_NE(row("  35     out").find("-6.0 dB"), std::string::npos) << list.out;
    EXPECT_NE(row("  34     trdiv").find(" 1/4 "), std::string::npos) << list.out;
    EXPECT_NE(row("  1      chtype").find(" I+II "), std::string::npos) << list.out;

    // Quiet enough for the output clipper to stay out of the way.
    writeAudio(file("in.wav"), testSignal(2, 48000, 1.0, 0.05f));
    const Audio plain = rendered(file("in.wav"), "plain.wav", {"--tail", "0"});
    const Audio quieter = rendered(file("in.wav"), "quiet.wav", {"--tail", "0", "--set", "out=-6"});
    const int64_t settled = 4800;
    EXPECT_NEAR(20 * std::log10(quieter.rms(settled) / plain.rms(settled)), -6.0, 0.5);
}

// --set goes to the plug-in's own parser; a refusal says what the parameter takes.
TEST_F(Render, SetConvertsUnitsAndRefusesWhatNamesNoValue) {
    struct Case {
        std::string set;
        std::string shows; // in the --list row; empty: refused with `message`
        std::string message;
    };
    const Case cases[] = {
        {"vbrise=2.5s", " 2500 ms ", ""},
        {"vbrise=350ms", " 350 ms ", ""},
        {"trrate=500mHz", " 0.50 Hz ", ""},
        {"out=-6dB", " -6.0 dB ", ""},
        {"tron=ON", " On ", ""},
        {"tron=1", " On ", ""},
        {"chtype=i+ii", " I+II ", ""},
        {"trdiv=10", " 1/4 ", ""},
        {"trdiv=1/8t", " 1/8T ", ""},
        {"vbrate=7junk", "", "'7junk' for parameter 'vbrate': give a number from 0.5 to 12 Hz"},
        {"chmix=150", "", "'150' for parameter 'chmix': give a number from 0 to 100 %"},
        {"vbrise=2.5Hz", "", "'2.5Hz' for parameter 'vbrise': give a number from 5 to 3000 ms"},
        {"tron=0.6", "", "'0.6' for parameter 'tron': give On or Off (or 1 or 0)"},
        {"chtype=IV", "",
         "'IV' for parameter 'chtype': give one of I, II, I+II (or its index, 0 to 2)"},
        {"phstg=2", "", "'2' for parameter 'phstg': give one of 4, 6, 8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.set);
        const Result list = render({"--list", "--set", c.set});
        const std::string id = c.set.substr(0, c.set.find('='));
        if (c.shows.empty()) {
            EXPECT_EQ(list.status, 1);
            EXPECT_EQ(list.err, "tavimor-render: the plug-in refused " + c.message + "\n");
        } else {
            ASSERT_EQ(list.status, 0) << list.err;
            EXPECT_NE(parameterRow(list.out, id).find(c.shows), std::string::npos) << list.out;
        }
    }
}

TEST_F(Render, SavedStateRendersLikeTheSettingsItWasSavedFrom) {
    writeAudio(file("in.wav"), testSignal(2, 44100, 0.5));
    const std::vector<std::string> settings = {"--program", "Jet Flanger", "--set",
                                               "flfb=-30",  "--set",       "flmix=80"};
    std::vector<std::string> saving = settings;
    saving.insert(saving.end(), {"--save-state", file("jet.state"), "--tail", "0.2"});
    const Audio original = rendered(file("in.wav"), "original.wav", saving);
    const Audio restored = rendered(file("in.wav"), "restored.wav",
                                    {"--load-state", file("jet.state"), "--tail", "0.2"});
    const Audio plain = rendered(file("in.wav"), "plain.wav", {"--tail", "0.2"});
    EXPECT_EQ(restored.samples, original.samples);
    EXPECT_NE(plain.samples, original.samples);

    // A state can be kept without rendering anything.
    saving = settings;
    saving.insert(saving.end(), {"--save-state", file("only.state")});
    ASSERT_EQ(render(saving).status, 0);
    EXPECT_EQ(slurp(file("only.state")), slurp(file("jet.state")));
    EXPECT_EQ(slurp(file("only.state")).substr(0, 4), "KVOP");
}

TEST_F(Render, TailFollowsTheInputUpToTheCap) {
    // Tavimor declares 88200 frames of tail. The chorus's hiss never falls below -100 dBFS, but it
    // is the plug-in's own floor, so a program with the chorus on ends with its declared tail too.
    struct Case {
        std::vector<std::string> options;
        int64_t tail;
    };
    const Case cases[] = {
        {{}, 88200},
        {{"--program", "Jet Flanger"}, 88200},
        {{"--program", "Jet Flanger", "--block", "37"}, 88200},
        {{"--tail", "0.5"}, 22050},
        {{"--tail", "0.5", "--block", "1000"}, 22050},
        {{"--tail", "0"}, 0},
    };
    writeAudio(file("in.wav"), testSignal(2, 44100, 0.25));
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.options));
        const Audio out = rendered(file("in.wav"), "out.wav", c.options);
        EXPECT_EQ(out.frames(), 11025 + c.tail);
        EXPECT_EQ(out.channels, 2);
        EXPECT_EQ(out.sampleRate, 44100);
    }
}

// Every program with the chorus on hisses at about -80 dBFS for ever; its tail ends once the
// ringing has fallen into that hiss, and what it renders is what a render without a tail of the
// input and its silence after would play.
TEST_F(Render, ChorusTailEndsInItsOwnHiss) {
    constexpr int64_t kPhrase = 2 * 44100;
    const Audio phrase = testSignal(2, 44100, 2.0);
    Audio padded = phrase;
    padded.samples.resize(padded.samples.size() + 2 * 4 * 44100, 0.0f); // 4 s of silence after
    writeAudio(file("in.wav"), phrase);
    writeAudio(file("padded.wav"), padded);
    for (const char* program :
         {"Chorus I", "Chorus II", "Chorus I+II", "String Ensemble", "Lush Everything"}) {
        SCOPED_TRACE(program);
        const Audio out = rendered(file("in.wav"), "out.wav", {"--program", program});
        EXPECT_GE(out.frames(), kPhrase + 88200);
        EXPECT_LE(out.frames(), kPhrase + 3 * 44100);
        const Audio whole =
            rendered(file("padded.wav"), "whole.wav", {"--program", program, "--tail", "0"});
        ASSERT_GE(whole.samples.size(), out.samples.size());
        EXPECT_TRUE(std::equal(out.samples.begin(), out.samples.end(), whole.samples.begin()));
        // Hiss above -100 dBFS to the end, which alone would have kept the render going.
        double last = 0.0; // the loudest sample of the last 0.1 s
        for (size_t i = out.samples.size() - 2 * 4410; i < out.samples.size(); ++i)
            last = std::max(last, std::fabs(static_cast<double>(out.samples[i])));
        EXPECT_GT(last, 1e-5);
        EXPECT_LT(last, 1e-3);
    }
}

// The ring plug-in plays bursts, 40 ms in every 100 ms, for "Ring" seconds after the input stops,
// then stays at its floor: by default just under -100 dBFS, -80 dBFS as a hiss would, or silence.
// 0.74 s at 44100 Hz is 32634 frames and ends on the last frame of a burst, so a render ended by
// quiet ends 0.1 s (4410 frames) after it.
TEST_F(Render, TailRingsOutUntilQuietWithinTheDeclaredTailAndTheCap) {
    struct Case {
        const char* ring;     // seconds
        const char* declared; // frames
        const char* floor;
        std::vector<std::string> options;
        int64_t tail;
    };
    constexpr const char *kUnder = "5e-6", *kHiss = "1e-4", *kSilence = "0";
    const Case cases[] = {
        {"0.74", "0", kUnder, {}, 32634 + 4410},
        {"0.74", "0", kUnder, {"--block", "37"}, 32634 + 4410},
        {"0.74", "1000", kUnder, {}, 32634 + 4410},
        {"0", "0", kUnder, {}, 4410}, // the input itself was loud until its end
        {"0.74", "88200", kUnder, {}, 88200},
        {"5", "0", kUnder, {"--tail", "2"}, 88200},
        {"0.74", "88200", kUnder, {"--tail", "1"}, 44100},
        {"0.74", "0", kUnder, {"--tail", "0"}, 0},
        // A floor above -100 dBFS ends the tail once the ringing is down to it, not at the cap.
        {"0.74", "0", kHiss, {}, 32634 + 4410},
        {"0.74", "0", kHiss, {"--block", "37"}, 32634 + 4410},
        {"0", "0", kHiss, {}, 4410},
        {"0.74", "88200", kHiss, {}, 88200},
        {"5", "0", kHiss, {"--tail", "2"}, 88200}, // never quiet within the cap
        {"0.74", "0", kHiss, {"--tail", "0"}, 0},
        {"0.74", "0", kSilence, {}, 32634 + 4410},
    };
    Audio in{2, 44100, SF_FORMAT_WAV | SF_FORMAT_FLOAT, std::vector<float>(2 * 11025, 0.25f)};
    writeAudio(file("in.wav"), in);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "ring " << c.ring << " s, tail " << c.declared << ", floor " << c.floor
                     << " " << ::testing::PrintToString(c.options));
        std::vector<std::string> args = {"--plugin",     TAVIMOR_RING_PLUGIN_PATH,
                                         file("in.wav"), file("out.wav"),
                                         "--set",        std::string("Ring=") + c.ring,
                                         "--set",        std::string("Tail=") + c.declared,
                                         "--set",        std::string("Floor=") + c.floor};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const Result result = run(scratch, args);
        ASSERT_EQ(result.status, 0) << result.err;
        const Audio out = readAudio(file("out.wav"));
        ASSERT_EQ(out.frames(), 11025 + c.tail);
        // Ended by quiet: the file's last 0.1 s is the floor and the frame before it was loud.
        if (c.tail == 32634 + 4410 || c.tail == 4410) {
            const auto level = [&](int64_t frame) { return std::fabs(out.samples[2 * frame]); };
            EXPECT_GE(level(out.frames() - 4411), 0.25f);
            for (int64_t f = out.frames() - 4410; f < out.frames(); ++f)
                ASSERT_EQ(level(f), std::strtof(c.floor, nullptr)) << f;
        }
    }
}

// A tail that decays smoothly onto a floor above -100 dBFS ends 0.1 s after its level first comes
// within 6 dB (an amplitude ratio of 10^(6/20)) of the floor. The decay's steepness turns a rule
// taken as a power ratio, or as 6 dB over nothing, into a tail thousands of frames off.
TEST_F(Render, ASmoothDecayEndsWhereItComesWithinSixDecibelsOfTheFloor) {
    struct Case {
        const char* floor;
        const char* decay; // dB a second
    };
    const Case cases[] = {{"1e-3", "60"}, {"1e-4", "40"}, {"3e-3", "120"}};
    writeAudio(file("in.wav"), Audio{2, 44100, SF_FORMAT_WAV | SF_FORMAT_FLOAT,
                                     std::vector<float>(2 * 11025, 0.25f)});
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "floor " << c.floor << ", " << c.decay << " dB/s");
        const Result result =
            run(scratch, {"--plugin", TAVIMOR_RING_PLUGIN_PATH, file("in.wav"), file("out.wav"),
                          "--set", std::string("Floor=") + c.floor, "--set",
                          std::string("Decay=") + c.decay, "--tail", "60"});
        ASSERT_EQ(result.status, 0) << result.err;
        // The last frame louder than the floor plus 6 dB, as the plug-in computes its level.
        const double floor = std::strtod(c.floor, nullptr);
        const double decay = std::strtod(c.decay, nullptr);
        const float threshold = static_cast<float>(floor) * 1.9952623f;
        int64_t lastLoud = -1;
        for (int64_t t = 0; t < 60 * 44100; ++t) {
            const auto level = static_cast<float>(
                floor + 0.5 * std::pow(10.0, -decay * static_cast<double>(t) / 44100.0 / 20.0));
            if (!(level <= threshold))
                lastLoud = t;
            else
                break;
        }
        ASSERT_GT(lastLoud, 0);
        EXPECT_EQ(readAudio(file("out.wav")).frames(), 11025 + lastLoud + 1 + 4410);
    }
}

// A tail that goes on past what was expected grows the bar's total; the bar holds meanwhile.
TEST(Progress, GrowingTotalNeverMovesTheBarBack) {
    render::Progress progress(100);
    progress.advance(50);
    EXPECT_EQ(progress.fraction(), 0.5);
    progress.grow(100);
    progress.advance(10); // 60 of 200
    EXPECT_EQ(progress.fraction(), 0.5);
    progress.advance(90);
    EXPECT_EQ(progress.fraction(), 0.75);
    progress.advance(100); // more than was ever expected
    EXPECT_EQ(progress.fraction(), 1.0);
}

// The render counts its tail into the bar as it learns it, ending with all of it done: the
// declared tail, a ring that outlasts it, and the cap.
TEST_F(Render, ProgressCountsTheTailAsItGoesOn) {
    struct Case {
        const char* ring;
        const char* declared;
        double cap; // seconds
        int64_t tail;
    };
    const Case cases[] = {
        {"0.74", "0", 30.0, 32634 + 4410},
        {"0.74", "1000", 30.0, 32634 + 4410},
        {"0.1", "88200", 30.0, 88200},
        {"5", "0", 2.0, 88200},
        {"0.74", "0", 0.0, 0},
    };
    writeAudio(file("in.wav"), Audio{2, 44100, SF_FORMAT_WAV | SF_FORMAT_FLOAT,
                                     std::vector<float>(2 * 11025, 0.25f)});
    const render::PluginLibrary library(TAVIMOR_RING_PLUGIN_PATH);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "ring " << c.ring << " s, tail " << c.declared
                                          << ", cap " << c.cap << " s");
        const auto make = [&] {
            auto plugin =
                std::make_unique<render::LoadedPlugin>(library, 44100.0, 512, render::Transport{});
            EXPECT_TRUE(plugin->setParamText(0, c.ring));
            EXPECT_TRUE(plugin->setParamText(1, c.declared));
            return plugin;
        };
        const std::unique_ptr<render::LoadedPlugin> plugin = make();
        render::AudioReader reader(file("in.wav"));
        render::AudioWriter writer(file("out.wav"), reader.format());
        render::Progress progress(reader.frames());
        const int64_t tail = render::renderAudio(*plugin, reader, writer,
                                                 render::tailFor(*plugin, c.cap, make), progress);
        EXPECT_EQ(tail, c.tail);
        EXPECT_EQ(progress.done(), 11025 + c.tail);
        EXPECT_EQ(progress.total(), progress.done());
        EXPECT_EQ(progress.fraction(), 1.0);
    }
}

TEST_F(Render, MonoInputFeedsBothInputs) {
    const Audio mono = testSignal(1, 48000, 0.5, 0.3f, true);
    Audio stereo = testSignal(2, 48000, 0.5, 0.3f, true);
    writeAudio(file("mono.wav"), mono);
    writeAudio(file("stereo.wav"), stereo);
    for (const char* program : {"Auto Pan", "Chorus II"}) {
        SCOPED_TRACE(program);
        const std::vector<std::string> options = {"--program", program, "--tail", "0.1"};
        const Audio fromMono = rendered(file("mono.wav"), "from-mono.wav", options);
        const Audio fromStereo = rendered(file("stereo.wav"), "from-stereo.wav", options);
        EXPECT_EQ(fromMono.channels, 2);
        EXPECT_EQ(fromMono.samples, fromStereo.samples);
        EXPECT_GT(fromMono.peak(0), 0.01f);
        EXPECT_GT(fromMono.peak(1), 0.01f);
    }
}

TEST_F(Render, WritesTheInputsFormatUnlessToldOtherwise) {
    struct Case {
        int input;
        std::string format;
        int major;
    };
    const Case cases[] = {
        {SF_FORMAT_FLAC | SF_FORMAT_PCM_16, "", SF_FORMAT_FLAC},
        {SF_FORMAT_AIFF | SF_FORMAT_PCM_24, "", SF_FORMAT_AIFF},
        {SF_FORMAT_FLAC | SF_FORMAT_PCM_16, "wav", SF_FORMAT_WAV},
        {SF_FORMAT_WAV | SF_FORMAT_FLOAT, "flac", SF_FORMAT_FLAC},
        {SF_FORMAT_OGG | SF_FORMAT_VORBIS, "", SF_FORMAT_OGG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format + " from " + std::to_string(c.input));
        writeAudio(file("in"), testSignal(1, 44100, 0.3, 0.3f, false, c.input));
        std::vector<std::string> options = {"--tail", "0"};
        if (!c.format.empty()) options.insert(options.end(), {"--format", c.format});
        const Audio out = rendered(file("in"), "out", options);
        EXPECT_EQ(out.format & SF_FORMAT_TYPEMASK, c.major);
        EXPECT_EQ(out.channels, 2);
        EXPECT_GT(out.peak(0), 0.01f);
    }
}

TEST_F(Render, TempoReachesTheSyncedTremolo) {
    writeAudio(file("in.wav"), testSignal(2, 48000, 1.0, 0.3f, true));
    const auto at = [&](const char* tempo, bool sync, const char* out) {
        return rendered(file("in.wav"), out,
                        {"--program", "Opto Tremolo", "--set", sync ? "trsync=On" : "trsync=Off",
                         "--set", "trdiv=1/4", "--tempo", tempo, "--tail", "0"});
    };
    EXPECT_NE(at("60", true, "a.wav").samples, at("150", true, "b.wav").samples);
    EXPECT_EQ(at("60", false, "c.wav").samples, at("150", false, "d.wav").samples);
}

TEST_F(Render, HostFeedsTransportAndChannelsBlockByBlock) {
    Audio in{2, 44100, SF_FORMAT_WAV | SF_FORMAT_FLOAT, {}};
    for (int f = 0; f < 4410; ++f) in.samples.insert(in.samples.end(), {0.25f, 0.5f});
    writeAudio(file("in.wav"), in);
    const Result result =
        run(scratch, {"--plugin", TAVIMOR_PROBE_PLUGIN_PATH, file("in.wav"), file("out.wav"),
                      "--tempo", "90", "--time-sig", "6/8", "--block", "256", "--tail", "0.5"});
    ASSERT_EQ(result.status, 0) << result.err;
    const Audio out = readAudio(file("out.wav"));
    ASSERT_EQ(out.channels, 5);
    // The probe plays to silence what it plays after the input, so its own floor ends the render
    // with the tail it declares.
    ASSERT_EQ(out.frames(), 4410 + 1000);

    constexpr int kPlaying = 2 | 512 | 1024 | 2048 | 8192; // playing; ppq, tempo, bars, time sig
    for (int64_t f = 0; f < out.frames(); ++f) {
        const float* frame = &out.samples[f * 5];
        const int64_t blockStart = f - f % 256;
        ASSERT_EQ(frame[0], f < 4410 ? 0.375f : 0.0f) << f; // the two channels averaged
        ASSERT_EQ(frame[1], static_cast<float>(f)) << f;
        ASSERT_NEAR(frame[2], blockStart / 44100.0 * 1.5, 1e-6) << f;
        ASSERT_EQ(frame[3], f < 256 ? kPlaying | 1 : kPlaying) << f; // changed, first block only
        ASSERT_EQ(frame[4], 608.0f) << f;
    }
}

// The ELF machine a library is built for; a tool can load only its own architecture's.
uint16_t elfMachine(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    unsigned char header[EI_NIDENT + 4] = {};
    in.read(reinterpret_cast<char*>(header), sizeof header);
    return static_cast<uint16_t>(header[EI_NIDENT + 2] | header[EI_NIDENT + 3] << 8);
}

#if defined(__x86_64__)
constexpr uint16_t kOwnMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr uint16_t kOwnMachine = EM_AARCH64;
#elif defined(__arm__)
constexpr uint16_t kOwnMachine = EM_ARM;
#endif

TEST_F(Render, BadInputGetsOneMessageAndLeavesNoFile) {
    writeAudio(file("in.wav"), testSignal(2, 48000, 0.2));
    std::ofstream(file("notes.txt")) << "not audio\n";
    std::ofstream(file("bad.state")) << "KVOX not a state";
    fs::create_directories(dir / "sub");
    fs::create_symlink(file("in.wav"), file("link.wav"));
    fs::create_hard_link(file("in.wav"), file("hard.wav"));
    writeAudio(file("six.wav"), testSignal(6, 48000, 0.2));
    {
        // The start of a shared library for another machine than this one.
        unsigned char elf[64] = {0x7f, 'E', 'L', 'F', ELFCLASS32, ELFDATA2LSB, EV_CURRENT};
        elf[EI_NIDENT] = ET_DYN;
        elf[EI_NIDENT + 2] = kOwnMachine == EM_ARM ? EM_386 : EM_ARM;
        std::ofstream(file("other.so"), std::ios::binary)
            .write(reinterpret_cast<const char*>(elf), sizeof elf);
    }
    writeAudio(file("kept.wav"), testSignal(1, 48000, 0.1));
    const std::string input = slurp(file("in.wav")), kept = slurp(file("kept.wav"));
    const std::set<std::string> before = listing(dir);

    struct Case {
        std::vector<std::string> args;
        std::string message;
        int status;
    };
    const std::string in = file("in.wav"), out = file("out.wav");
    const Case cases[] = {
        {{file("missing.wav"), out}, "cannot read '" + file("missing.wav") + "': No such file", 1},
        {{file("notes.txt"), out}, "'" + file("notes.txt") + "' is not an audio file", 1},
        {{in, out, "--format", "mp4"}, "--format: unknown format 'mp4'", 2},
        {{in, out, "--plugin", TAVIMOR_NOT_PLUGIN_PATH}, "is not a VST 2.4 plug-in", 1},
        {{in, out, "--plugin", file("notes.txt")},
         "cannot load plug-in '" + file("notes.txt") + "': it is not a shared library",
         1},
        {{in, out, "--plugin", TAVIMOR_NULL_PLUGIN_PATH}, "VSTPluginMain answered null", 1},
        {{in, out, "--plugin", file("other.so")},
         std::string("': it is built for ") +
             (kOwnMachine == EM_ARM ? "32-bit x86" : "32-bit ARM") + ", this tool for ",
         1},
        {{in, out, "--program", "Bagpipes"}, "unknown program 'Bagpipes'", 1},
        {{in, out, "--program", "14"}, "unknown program '14'", 1},
        {{in, out, "--set", "volume=-6"}, "unknown parameter 'volume'", 1},
        {{in, out, "--set", "chtype=IV"}, "the plug-in refused 'IV' for parameter 'chtype'", 1},
        {{in, out, "--set", "out=loud"}, "the plug-in refused 'loud' for parameter 'out'", 1},
        {{in, out, "--set", "out"}, "--set wants ID=TEXT, not 'out'", 2},
        {{in, out, "--load-state", file("bad.state")}, "rejected the state in", 1},
        {{in, out, "--load-state", file("none.state")}, "cannot read '" + file("none.state"), 1},
        {{in, (dir / "sub" / ".." / "in.wav").string()}, "refusing to overwrite the input", 1},
        {{in, file("link.wav")}, "refusing to overwrite the input", 1},
        {{in, file("hard.wav")}, "refusing to overwrite the input", 1},
        {{in, file("nowhere/out.wav")}, "cannot write '" + file("nowhere/out.wav"), 1},
        {{in}, "OUT is missing", 2},
        // Found before anything is rendered, and nothing left behind.
        {{in, file("sub")}, "cannot write '" + file("sub") + "': it is a folder", 1},
        {{in, out, "--save-state", file("nowhere/x.state")},
         "cannot write '" + file("nowhere/x.state") + "': the folder '" + file("nowhere") +
             "' does not exist",
         1},
        {{in, file("kept.wav"), "-n"}, "not replacing '" + file("kept.wav") + "': it exists", 1},
        {{in, file("kept.wav"), "--no-clobber"}, "not replacing", 1},
        {{in, out, "--save-state", file("kept.wav"), "-n"}, "not replacing", 1},
        {{file("six.wav"), out},
         "'" + file("six.wav") +
             "' has 6 channels and the plug-in 2 inputs: channels 3 to 6 would be lost",
         1},
        {{in, out, "--tail", "1e15"}, "--tail: '1e15' is out of range: give 0 to 3600 seconds", 2},
        {{in, out, "--tail", "nan"}, "--tail: 'nan' is out of range", 2},
        {{in, out, "--tail", "-1"}, "--tail: '-1' is out of range", 2},
        {{in, out, "--tempo", "0"},
         "--tempo: '0' is out of range: give 1 to 999 beats per minute",
         2},
        {{in, out, "--tempo", "NaN"}, "--tempo: 'NaN' is out of range", 2},
        {{in, out, "--programm", "3"}, "unknown option '--programm'; did you mean '--program'?", 2},
        {{in, out, "--tial=2"}, "unknown option '--tial'; did you mean '--tail'?", 2},
        {{in, out, "--format", "flac"}, "--format flac contradicts the extension of '" + out, 2},
        {{in, file("out.ogg"), "--format", "opus"}, "--format opus contradicts", 2},
        {{in, "-", "--list"}, "--list and OUT '-' would both write to standard output", 2},
        {{in, out, "--save-state", "-"}, "--save-state takes a file name, not '-'", 2},
        {{in, out, "--set", "out=-6", "tron=On"},
         "unexpected argument 'tron=On': --set takes one ID=VALUE, so repeat --set",
         2},
        {{in, out, file("third.wav")}, "unexpected argument '" + file("third.wav") + "'", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        std::vector<std::string> args = c.args;
        if (std::find(args.begin(), args.end(), "--plugin") == args.end())
            args.insert(args.begin(), {"--plugin", TAVIMOR_PLUGIN_PATH});
        const Result result = run(scratch, args);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.err.rfind("tavimor-render: ", 0), 0u) << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        EXPECT_EQ(listing(dir), before);
        EXPECT_EQ(slurp(file("in.wav")), input);
        EXPECT_EQ(slurp(file("kept.wav")), kept);
    }

    // A device that is always full, outside `dir`.
    if (const std::optional<fs::path> full = characterDevice(scratch, "full", 7)) {
        const Result result = render({in, full->string()});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, "tavimor-render: cannot write '" + full->string() +
                                  "': No space left on device\n");
        EXPECT_EQ(fs::status(*full).type(), fs::file_type::character);
        EXPECT_EQ(listing(dir), before);
    }
}

// Reads everything from `path` (a FIFO, or a socket it listens on) while the tool writes, into a
// file the test reads back.
class Drain {
public:
    Drain(fs::path from, fs::path to, bool socket) : to_(std::move(to)) {
        if (socket) {
            listener_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::snprintf(address.sun_path, sizeof address.sun_path, "%s", from.c_str());
            EXPECT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
            EXPECT_EQ(listen(listener_, 1), 0);
        }
        thread_ = std::thread([this, from] {
            const int fd =
                listener_ >= 0 ? accept(listener_, nullptr, nullptr) : open(from.c_str(), O_RDONLY);
            std::ofstream out(to_, std::ios::binary);
            char buffer[65536];
            for (ssize_t got; fd >= 0 && (got = read(fd, buffer, sizeof buffer)) > 0;)
                out.write(buffer, got);
            if (fd >= 0) close(fd);
        });
    }
    ~Drain() {
        thread_.join();
        if (listener_ >= 0) close(listener_);
    }

private:
    fs::path to_;
    int listener_ = -1;
    std::thread thread_;
};

// Whatever OUT names, the render is what a new file would get, and nothing but a regular file is
// renamed over: a FIFO, socket or device is written in place, a symlink is followed.
TEST_F(Render, WritesWhateverOutNamesWithoutReplacingIt) {
    writeAudio(file("in.wav"),
               testSignal(2, 44100, 0.5, 0.3f, false, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    const Audio expected = rendered(file("in.wav"), "expected.wav", {"--tail", "0.1"});
    ASSERT_EQ(expected.frames(), 22050 + 4410);

    enum Kind { kNew, kPrivate, kLink, kDangling, kFifo, kSocket, kNull, kLongName };
    struct Case {
        const char* what;
        Kind kind;
    };
    const Case cases[] = {
        {"a new name", kNew},
        {"a private file", kPrivate},
        {"a symlink to a file", kLink},
        {"a symlink to nothing yet", kDangling},
        {"a FIFO", kFifo},
        {"a socket", kSocket},
        {"a null device", kNull},
        {"a name of 255 bytes", kLongName},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir);
        fs::create_directories(dir);
        writeAudio(file("in.wav"),
                   testSignal(2, 44100, 0.5, 0.3f, false, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
        std::string out = file("out.wav");
        fs::path written = out; // where the audio ends up
        std::optional<Drain> drain;
        switch (c.kind) {
        case kNew:
            break;
        case kPrivate:
            std::ofstream(out) << "old";
            fs::permissions(out, fs::perms::owner_read | fs::perms::owner_write);
            break;
        case kLink:
            std::ofstream(file("target.wav")) << "old";
            fs::create_symlink("target.wav", out);
            written = file("target.wav");
            break;
        case kDangling:
            fs::create_symlink("target.wav", out);
            written = file("target.wav");
            break;
        case kFifo:
            ASSERT_EQ(mkfifo(out.c_str(), 0644), 0);
            written = file("drained.wav");
            drain.emplace(out, written, false);
            break;
        case kSocket:
            out = file("sock");
            written = file("drained.wav");
            drain.emplace(out, written, true);
            break;
        case kNull:
            if (const std::optional<fs::path> null = characterDevice(scratch, "null", 3)) {
                out = null->string();
            } else {
                continue; // no device of our own to try
            }
            written.clear();
            break;
        case kLongName:
            out = file(std::string(251, 'n') + ".wav");
            written = out;
            break;
        }
        const fs::file_status before = fs::symlink_status(out);
        const Result result = render({file("in.wav"), out, "--tail", "0.1"});
        drain.reset();
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err, "");
        if (c.kind != kNew && c.kind != kLongName) {
            EXPECT_EQ(fs::symlink_status(out).type(), before.type());
        }
        if (c.kind == kPrivate) {
            EXPECT_EQ(fs::status(out).permissions(),
                      fs::perms::owner_read | fs::perms::owner_write);
        }
        if (!written.empty()) {
            const Audio got = readAudio(written);
            EXPECT_EQ(got.samples, expected.samples);
            EXPECT_EQ(got.format & SF_FORMAT_TYPEMASK, SF_FORMAT_WAV);
        }
        // No temporary file is left beside it.
        for (const std::string& name : listing(dir))
            EXPECT_NE(name.rfind(".tavimor-", 0), 0u) << name;
    }
}

// The machine's own null device, written by a user who may not replace it (root's child becomes
// nobody for this), as any writable device is: in place.
TEST_F(Render, NullDeviceTakesTheRenderAsAnyUser) {
    writeAudio(file("in.wav"), testSignal(2, 44100, 0.2));
    fs::permissions(scratch, fs::perms::all, fs::perm_options::add);
    fs::permissions(dir, fs::perms::all, fs::perm_options::add);
    const bool root = geteuid() == 0;
    const auto asNobody = [root] { return !root || (setgid(65534) == 0 && setuid(65534) == 0); };
    const Result result =
        run(scratch, {"--plugin", TAVIMOR_PLUGIN_PATH, file("in.wav"), "/dev/null", "--tail", "0"},
            {}, TAVIMOR_RENDER_PATH, asNobody);
    if (result.status == kSkipped) GTEST_SKIP() << "cannot become another user";
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(fs::status("/dev/null").type(), fs::file_type::character);
}

// "-" reads standard input and writes WAV to standard output, through pipes as much as files.
TEST_F(Render, DashMeansStandardInputAndOutput) {
    writeAudio(file("in.flac"),
               testSignal(2, 44100, 0.5, 0.3f, false, SF_FORMAT_FLAC | SF_FORMAT_PCM_24));
    const Audio expected = rendered(file("in.flac"), "expected.wav", {"--tail", "0.1"});
    const std::string expectedBytes = slurp(file("expected.wav"));
    // In the child: `from` piped into standard input, standard output piped into `to`.
    const auto piped = [](const fs::path& from, const fs::path& to) {
        return [from, to] {
            if (!from.empty()) {
                int fds[2];
                if (pipe(fds) != 0) return false;
                if (fork() == 0) {
                    close(fds[0]);
                    const std::string bytes = slurp(from);
                    (void)!write(fds[1], bytes.data(), bytes.size());
                    _exit(0);
                }
                close(fds[1]);
                dup2(fds[0], STDIN_FILENO);
            }
            if (!to.empty()) {
                int fds[2];
                if (pipe(fds) != 0) return false;
                if (fork() == 0) {
                    close(fds[1]);
                    // Named only once whole: nothing waits for this process but the file.
                    const fs::path part = to.string() + ".part";
                    const int fd = open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                    char buffer[65536];
                    for (ssize_t got; (got = read(fds[0], buffer, sizeof buffer)) > 0;)
                        (void)!write(fd, buffer, got);
                    close(fd);
                    std::rename(part.c_str(), to.c_str());
                    _exit(0);
                }
                close(fds[0]);
                dup2(fds[1], STDOUT_FILENO);
            }
            return true;
        };
    };
    struct Case {
        const char* what;
        std::string in, out;
        InChild inChild;
        fs::path written;
    };
    const fs::path captured = scratch / "stdout.txt", drained = file("drained.wav");
    // The drain may still be writing when the tool has ended; it names its file once whole.
    const auto readWhenWhole = [](const fs::path& path) {
        for (int waited = 0; !fs::exists(path) && waited < 1000; ++waited)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return readAudio(path);
    };
    const Case cases[] = {
        {"a pipe in", "-", file("out.wav"), piped(file("in.flac"), {}), file("out.wav")},
        {"a pipe out", file("in.flac"), "-", piped({}, drained), drained},
        {"pipes both ways", "-", "-", piped(file("in.flac"), drained), drained},
        {"a file out", file("in.flac"), "-", {}, captured},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(drained);
        const Result result =
            run(scratch, {"--plugin", TAVIMOR_PLUGIN_PATH, c.in, c.out, "--tail", "0.1"}, {},
                TAVIMOR_RENDER_PATH, c.inChild);
        ASSERT_EQ(result.status, 0) << result.err;
        const Audio got = readWhenWhole(c.written);
        EXPECT_EQ(got.samples, expected.samples);
        if (c.out == "-") {
            EXPECT_EQ(got.format, SF_FORMAT_WAV | SF_FORMAT_PCM_24);
            // Past the header, the bytes of the file a name would have got.
            EXPECT_EQ(slurp(c.written).substr(44), expectedBytes.substr(44));
        } else {
            EXPECT_EQ(slurp(c.written), expectedBytes);
        }
        EXPECT_FALSE(fs::exists(file("-")));
    }

    // A format that goes back to its header at the end reaches a pipe whole, once it is done.
    for (const auto& [out, format] :
         std::vector<std::pair<std::string, std::string>>{{"-", "flac"}, {"-", "aiff"}}) {
        SCOPED_TRACE(format);
        fs::remove(drained);
        const Result result = run(scratch,
                                  {"--plugin", TAVIMOR_PLUGIN_PATH, file("in.flac"), out, "--tail",
                                   "0.1", "--format", format},
                                  {}, TAVIMOR_RENDER_PATH, piped({}, drained));
        ASSERT_EQ(result.status, 0) << result.err;
        const Audio named = rendered(file("in.flac"), "expected." + format, {"--tail", "0.1"});
        const Audio got = readWhenWhole(drained);
        EXPECT_EQ(got.format, named.format);
        EXPECT_EQ(got.samples, named.samples);
    }
}

// OUT's extension names the format, as --format does; where both name one they must agree, and an
// extension that names none keeps the input's.
TEST_F(Render, FormatFollowsTheExtension) {
    struct Case {
        std::string out;
        std::string format; // --format
        int expected;       // major format and, where it is fixed, subtype
    };
    const Case cases[] = {
        {"out.wav", "", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
        {"out.flac", "", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
        {"OUT.FLAC", "", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
        {"out.aiff", "", SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
        {"out.aif", "", SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
        {"out.ogg", "", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
        {"out.opus", "", SF_FORMAT_OGG | SF_FORMAT_OPUS},
        {"out.mp3", "", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III},
        {"out.flac", "flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
        {"out.data", "", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
        {"out.data", "aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
        {"out", "ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
    };
    writeAudio(file("in.wav"),
               testSignal(2, 48000, 0.3, 0.3f, false, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out + " --format " + c.format);
        std::vector<std::string> options = {"--tail", "0"};
        if (!c.format.empty()) options.insert(options.end(), {"--format", c.format});
        const Audio out = rendered(file("in.wav"), c.out, options);
        EXPECT_EQ(out.format & (SF_FORMAT_TYPEMASK | SF_FORMAT_SUBMASK), c.expected);
        EXPECT_EQ(out.channels, 2);
        EXPECT_GT(out.peak(0), 0.01f);
        fs::remove(file(c.out));
    }
}

// The cap on the tail is bounded before it becomes frames, so no sum over it can overflow.
TEST(TailFor, BoundsTheCap) {
    const render::PluginLibrary library(TAVIMOR_RING_PLUGIN_PATH);
    const auto make = [&] {
        return std::make_unique<render::LoadedPlugin>(library, 44100.0, 512, render::Transport{});
    };
    const auto plugin = make();
    struct Case {
        double seconds;
        int64_t cap;
    };
    const Case cases[] = {
        {1e15, 3600 * 44100}, {HUGE_VAL, 3600 * 44100}, {3600.0, 3600 * 44100}, {NAN, 0}, {-1.0, 0},
        {0.5, 22050},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(render::tailFor(*plugin, c.seconds, make).cap, c.cap);
    }
}

TEST_F(Render, WarnsOfATruncatedFile) {
    writeAudio(file("in.wav"),
               testSignal(2, 44100, 0.5, 0.3f, false, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    Result result = render({file("in.wav"), file("out.wav"), "--tail", "0"});
    ASSERT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    fs::resize_file(file("in.wav"), fs::file_size(file("in.wav")) / 2);
    result = render({file("in.wav"), file("out.wav"), "--tail", "0"});
    ASSERT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "tavimor-render: warning: '" + file("in.wav") +
                              "': premature end of file; rendering what it holds\n");
    EXPECT_NEAR(readAudio(file("out.wav")).frames(), 22050 / 2, 100);
}

// An interrupt ends the work with 130, as a shell reports a program the signal ended, and takes
// the temporary files with it; here the tool waits on a reader of its FIFO that stopped reading.
TEST_F(Render, InterruptExitsWith130AndLeavesNothing) {
    writeAudio(file("in.wav"), testSignal(2, 44100, 2.0));
    const std::string fifo = file("out.wav");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    const pid_t child = start(scratch, {"--plugin", TAVIMOR_PLUGIN_PATH, file("in.wav"), fifo,
                                        "--save-state", file("x.state")});
    const int reader = open(fifo.c_str(), O_RDONLY);
    ASSERT_GE(reader, 0);
    char some[1024];
    ASSERT_GT(read(reader, some, sizeof some), 0);
    usleep(300000);
    kill(child, SIGINT);
    const Result result = finish(scratch, child);
    close(reader);
    EXPECT_EQ(result.status, 130) << result.err;
    EXPECT_EQ(listing(dir), (std::set<std::string>{"in.wav", "out.wav"}));
}

// A full disk is named as such. The small file system is mounted in a mount namespace of the
// tool's own, which only root may make; elsewhere the test skips.
TEST_F(Render, FullDiskSaysSo) {
    writeAudio(file("in.wav"), testSignal(2, 44100, 1.0));
    const fs::path small = scratch / "small";
    fs::create_directories(small);
    const auto mounted = [small] {
        return unshare(CLONE_NEWNS) == 0 &&
               mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
               mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") == 0;
    };
    const Result result = run(
        scratch, {"--plugin", TAVIMOR_PLUGIN_PATH, file("in.wav"), (small / "out.wav").string()},
        {}, TAVIMOR_RENDER_PATH, mounted);
    if (result.status == kSkipped) GTEST_SKIP() << "no mount namespace of our own here";
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "tavimor-render: cannot write '" + (small / "out.wav").string() +
                              "': No space left on device\n");
}

// A library named without a folder is the file in the current folder, not a search of the
// library path.
TEST_F(Render, PluginNamedWithoutAFolderIsAFileHere) {
    fs::copy_file(TAVIMOR_PLUGIN_PATH, file("mine.so"));
    const std::string folder = dir.string();
    const auto inDir = [folder] { return chdir(folder.c_str()) == 0; };
    Result result = run(scratch, {"--plugin", "mine.so", "--list"}, {}, TAVIMOR_RENDER_PATH, inDir);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out.substr(0, result.out.find('\n')), "Library: " + file("mine.so"));
    result = run(scratch, {"--plugin", "yours.so", "--list"}, {}, TAVIMOR_RENDER_PATH, inDir);
    EXPECT_EQ(result.err,
              "tavimor-render: cannot load plug-in 'yours.so': No such file or directory\n");
}

TEST_F(Render, HelpFitsEightyColumns) {
    const Result help = run(scratch, {"--help"});
    ASSERT_EQ(help.status, 0);
    std::istringstream lines(help.out);
    for (std::string line; std::getline(lines, line);) {
        EXPECT_LE(line.size(), 80u) << line;
        for (const char* tag : {"TEXT", "FLOAT", "INT", ":NUMBER", "[Option"})
            EXPECT_EQ(line.find(tag), std::string::npos) << line;
    }
    for (const char* part : {"Usage: tavimor-render", "Examples:", "Exit status:"})
        EXPECT_NE(help.out.find(part), std::string::npos) << part;
}

TEST_F(Render, DemoRendersEveryProgramAndTheDryPhrase) {
    const Result result = render({"--demo", file("demo")});
    ASSERT_EQ(result.status, 0) << result.err;
    const std::set<std::string> files = listing(dir / "demo");
    EXPECT_EQ(files.size(), 15u);
    for (const char* name : {"dry.wav", "00-chorus-i.wav", "02-chorus-i-ii.wav",
                             "03-string-ensemble.wav", "13-seasick.wav"})
        EXPECT_EQ(files.count(name), 1u) << name;
    EXPECT_NE(result.out.find(fs::absolute(dir / "demo").lexically_normal().string()),
              std::string::npos)
        << result.out;

    const Audio dry = readAudio(dir / "demo" / "dry.wav");
    EXPECT_EQ(dry.sampleRate, 48000);
    EXPECT_NEAR(dry.peak(0), 0.5f, 0.01f);
    for (const std::string& name : files) {
        SCOPED_TRACE(name);
        const Audio audio = readAudio(dir / "demo" / name);
        EXPECT_TRUE(audio.finite());
        EXPECT_GT(audio.peak(0), 0.05f);
        EXPECT_GE(audio.frames(), dry.frames());
    }
}

// The dial plug-in parses no text, so --set searches its display; every answer is read back.
TEST_F(Render, SetSearchesADisplayThatFallsTurnsOrSteps) {
    struct Case {
        std::string name;
        std::string text;
        std::string shows; // empty: refused with `message`
        std::string message;
    };
    const Case cases[] = {
        {"Falling", "-6.1", "-6.10", ""},
        {"Falling", "18.37", "18.37", ""},
        {"Vee", "1.5", "1.50", ""}, // the first of its two places
        {"Steps", "20", "20", ""},
        {"Level", "-6", "-6.00", ""}, // its lowest value shows no number
        {"Steps", "25", "",
         "parameter 'Steps' shows '20' after setting it to '25': the plug-in "
         "did not take the value"},
        {"Falling", "30", "", "the plug-in refused '30' for parameter 'Falling'"},
        {"Vee", "-6", "", "the plug-in refused '-6' for parameter 'Vee'"},
        {"Falling", "loud", "", "the plug-in refused 'loud' for parameter 'Falling'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + "=" + c.text);
        const Result list = run(scratch, {"--plugin", TAVIMOR_DIAL_PLUGIN_PATH, "--list", "--set",
                                          c.name + "=" + c.text});
        if (c.shows.empty()) {
            EXPECT_EQ(list.status, 1);
            EXPECT_EQ(list.err, "tavimor-render: " + c.message + "\n");
        } else {
            ASSERT_EQ(list.status, 0) << list.err;
            EXPECT_NE(parameterRow(list.out, c.name).find("  " + c.shows + "  "), std::string::npos)
                << list.out;
        }
    }
}

TEST_F(Render, SetOnAThirdPartyEqualiserShowsTheGainAsked) {
    const fs::path plugin = "/usr/lib/vst/3BandEQ-vst.so";
    if (!fs::exists(plugin)) GTEST_SKIP() << plugin << " is missing; install dpf-plugins-vst";
    if (elfMachine(plugin) != kOwnMachine)
        GTEST_SKIP() << plugin << " is built for another machine";
    // It parses no text; -6 dB sits on a scan step, 7.3 dB between two, which a float value can
    // come only so close to.
    const Result list =
        run(scratch, {"--plugin", plugin, "--list", "--set", "Low=-6", "--set", "Mid=7.3"});
    ASSERT_EQ(list.status, 0) << list.err;
    const auto gain = [&](const std::string& name) {
        std::istringstream row(parameterRow(list.out, name));
        std::string index, id, shownName, unit;
        double value = NAN;
        row >> index >> id >> shownName >> value >> unit;
        EXPECT_EQ(unit, "dB") << list.out;
        return value;
    };
    EXPECT_EQ(gain("Low"), -6.0);
    EXPECT_NEAR(gain("Mid"), 7.3, 1e-5);
}

// Without --plugin: the build tree beside the tool, then $VST_PATH, ~/.vst, /usr/local/lib/vst,
// /usr/lib/vst. A copy of the tool in a tree of our own, and copies of the probe plug-in under the
// names it looks for, take the files away one by one.
TEST_F(Render, DefaultPluginIsFoundInOrder) {
    const fs::path tree = scratch / "tree", home = scratch / "home";
    const fs::path tool = tree / "tools" / "render" / "tavimor-render";
    fs::create_directories(tool.parent_path());
    fs::copy_file(TAVIMOR_RENDER_PATH, tool);
    const auto place = [&](const fs::path& library) {
        fs::create_directories(library.parent_path());
        fs::copy_file(TAVIMOR_PROBE_PLUGIN_PATH, library, fs::copy_options::overwrite_existing);
    };
    const fs::path inTree = tree / "libtavimor.so", beside = tree / "tools/render/libtavimor.so",
                   inPathBuild = scratch / "vst-b/libtavimor.so",
                   inPath = scratch / "vst-b/tavimor.so", inHome = home / ".vst/tavimor.so";
    for (const fs::path& library : {inTree, beside, inPathBuild, inPath, inHome}) place(library);
    fs::create_directories(scratch / "vst-a");
    const std::vector<EnvVar> env = {
        {"VST_PATH", (scratch / "vst-a").string() + "::" + (scratch / "vst-b").string()},
        {"HOME", home.string()}};

    struct Step {
        fs::path expected;
        fs::path removed; // after this step
    };
    const Step steps[] = {
        {inTree, inTree}, {beside, beside}, {inPath, inPath}, {inPathBuild, scratch / "vst-b"},
        {inHome, inHome},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.expected);
        const Result list = run(scratch, {"--list"}, env, tool);
        ASSERT_EQ(list.status, 0) << list.err;
        EXPECT_EQ(list.out.substr(0, list.out.find('\n')), "Library: " + step.expected.string());
        fs::remove_all(step.removed);
    }

    // Nothing of ours left but what may be installed on this machine.
    const Result last =
        run(scratch, {"--list"}, {{"VST_PATH", std::nullopt}, {"HOME", std::nullopt}}, tool);
    std::optional<fs::path> installed;
    for (const char* folder : {"/usr/local/lib/vst", "/usr/lib/vst"})
        for (const char* name : render::kLibraryNames)
            if (!installed && fs::exists(fs::path(folder) / name))
                installed = fs::path(folder) / name;
    if (installed) {
        EXPECT_EQ(last.out.substr(0, last.out.find('\n')), "Library: " + installed->string());
    } else {
        EXPECT_EQ(last.status, 1);
        EXPECT_NE(last.err.find("no tavimor.so beside the tool nor in /usr/local/lib/vst, "
                                "/usr/lib/vst; give one with --plugin"),
                  std::string::npos)
            << last.err;
    }
}

TEST(VstFolders, FollowTheSearchOrder) {
    using Folders = std::vector<fs::path>;
    EXPECT_EQ(render::vstFolders("/a::rel/b:", "/home/u"),
              (Folders{"/a", "rel/b", "/home/u/.vst", "/usr/local/lib/vst", "/usr/lib/vst"}));
    EXPECT_EQ(render::vstFolders(nullptr, ""), (Folders{"/usr/local/lib/vst", "/usr/lib/vst"}));
}

struct ForeignPlugin {
    const char* file;
    const char* parameter; // a name it lists
    const char* setting;   // by name, through the plug-in's display when it parses no text
};

void listAndRender(const fs::path& scratch, const fs::path& dir, const char* package,
                   const std::vector<ForeignPlugin>& plugins) {
    const fs::path folder = "/usr/lib/vst";
    for (const ForeignPlugin& plugin : plugins)
        if (!fs::exists(folder / plugin.file))
            GTEST_SKIP() << (folder / plugin.file) << " is missing; install " << package;
    for (const ForeignPlugin& plugin : plugins)
        if (elfMachine(folder / plugin.file) != kOwnMachine)
            GTEST_SKIP() << (folder / plugin.file) << " is built for another architecture";

    writeAudio(dir / "in.wav", testSignal(2, 44100, 0.5));
    for (const ForeignPlugin& plugin : plugins) {
        SCOPED_TRACE(plugin.file);
        const std::string path = (folder / plugin.file).string();
        const Result list = run(scratch, {"--plugin", path, "--list"});
        ASSERT_EQ(list.status, 0) << list.err;
        EXPECT_NE(list.out.find(plugin.parameter), std::string::npos) << list.out;
        EXPECT_NE(list.out.find("Programs:"), std::string::npos) << list.out;

        const std::string out = (dir / "out.wav").string();
        const Result result = run(scratch, {"--plugin", path, (dir / "in.wav").string(), out,
                                            "--set", plugin.setting, "--tail", "0.5"});
        ASSERT_EQ(result.status, 0) << result.err;
        const Audio audio = readAudio(out);
        EXPECT_GE(audio.frames(), 22050);
        EXPECT_TRUE(audio.finite());
        for (int c = 0; c < audio.channels; ++c) EXPECT_GT(audio.peak(c), 0.01f) << c;
        EXPECT_LT(audio.peak(0), 8.0f);
    }
}

TEST_F(Render, ZamPluginsListAndRender) {
    listAndRender(scratch, dir, "zam-plugins",
                  {{"ZamDelay-vst.so", "Feedback", "Dry/Wet=0.5"},
                   {"ZamComp-vst.so", "Threshold", "Threshold=-20"}});
}

TEST_F(Render, DpfPluginsListAndRender) {
    listAndRender(
        scratch, dir, "dpf-plugins-vst",
        {{"PingPongPan-vst.so", "Width", "Width=40"}, {"3BandEQ-vst.so", "Master", "Low=-6"}});
}

} // namespace
