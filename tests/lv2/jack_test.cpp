// The bundle under a real-time host: a JACK server on its dummy backend, Debian's jalv driven
// through its console, a test tone through the plug-in and a recording of what comes out. Each
// period gets its own server name, so tests running side by side never meet; everything started
// here is stopped here, by its process id.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using namespace std::chrono_literals;

// A child process with its standard output and error in `log`, and its standard input a pipe
// when asked. Stopped when it goes out of scope: SIGTERM, then SIGKILL if it lingers.
class Child {
public:
    Child(const std::vector<std::string>& args, const std::string& log, bool withInput = false) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        int pipeFds[2] = {-1, -1};
        if (withInput && pipe(pipeFds) == 0) {
            posix_spawn_file_actions_adddup2(&actions, pipeFds[0], 0);
            posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
        } else {
            posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        }
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        std::vector<char*> argv;
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        if (pipeFds[0] >= 0) close(pipeFds[0]);
        input = pipeFds[1];
    }
    ~Child() {
        closeInput();
        stop();
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool running() {
        if (pid <= 0) return false;
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            pid = -1;
            return false;
        }
        return true;
    }
    void say(const std::string& line) {
        if (input >= 0) (void)!write(input, line.data(), line.size());
    }
    void closeInput() {
        if (input >= 0) close(input);
        input = -1;
    }
    // Waits up to `patience` for the child to end by itself, then ends it.
    void stop(std::chrono::milliseconds patience = 0ms) {
        for (auto waited = 0ms; waited < patience && running(); waited += 50ms)
            std::this_thread::sleep_for(50ms);
        if (!running()) return;
        kill(pid, SIGTERM);
        for (int i = 0; i < 40 && running(); ++i) std::this_thread::sleep_for(50ms);
        if (!running()) return;
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }

private:
    pid_t pid = -1;
    int input = -1;
};

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A command's exit status, bounded in time; its output into `log`.
int runFor(const std::string& command, const std::string& log, int seconds) {
    const std::string line =
        "timeout -k 2 " + std::to_string(seconds) + " " + command + " >> '" + log + "' 2>&1";
    return std::system(line.c_str());
}

bool waitFor(const std::string& command, const std::string& log, std::chrono::seconds limit) {
    for (auto start = std::chrono::steady_clock::now();
         std::chrono::steady_clock::now() - start < limit; std::this_thread::sleep_for(100ms))
        if (runFor(command, log, 5) == 0) return true;
    return false;
}

// The samples of a PCM WAV's data chunk as fractions of full scale; 16 or 32 bits.
std::vector<double> readPcm(const std::string& path) {
    const std::string file = readFile(path);
    uint16_t bits = 0;
    for (size_t at = 12; at + 8 <= file.size();) {
        uint32_t size;
        std::memcpy(&size, &file[at + 4], 4);
        if (file.compare(at, 4, "fmt ") == 0 && at + 24 <= file.size())
            std::memcpy(&bits, &file[at + 22], 2);
        if (file.compare(at, 4, "data") == 0) {
            std::vector<double> samples;
            const size_t end = std::min<size_t>(at + 8 + size, file.size());
            for (size_t i = at + 8; i + bits / 8 <= end; i += bits / 8) {
                if (bits == 16) {
                    int16_t v;
                    std::memcpy(&v, &file[i], 2);
                    samples.push_back(v / 32768.0);
                } else if (bits == 32) {
                    int32_t v;
                    std::memcpy(&v, &file[i], 4);
                    samples.push_back(v / 2147483648.0);
                }
            }
            return samples;
        }
        at += 8 + size + (size & 1);
    }
    return {};
}

// The server's xruns whose late clients include `ours` but not `upstream`. The server names every
// client not finished in time; the tone feeds the plug-in, so a tone that is late makes the
// plug-in late too, and that is the machine's stall (a shared build host), not the plug-in's.
struct Xruns {
    size_t all = 0;
    size_t ours = 0;
};

Xruns xruns(const std::string& log, const std::string& ours, const std::string& upstream) {
    Xruns counted;
    bool named = false, upstreamNamed = false;
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.find("XRun: client = ") != std::string::npos) {
            named = named || line.find("client = " + ours + " ") != std::string::npos;
            upstreamNamed =
                upstreamNamed || line.find("client = " + upstream + " ") != std::string::npos;
        } else if (line.find("Process error") != std::string::npos) {
            ++counted.all;
            if (named && !upstreamNamed) ++counted.ours;
            named = upstreamNamed = false;
        }
    }
    return counted;
}

// One run at `period`: a factory preset, then values moved while it runs; finite, audible sound.
// A recording cannot hold a NaN or an infinity as such: they reach it as full-scale samples,
// which no setting here comes near. `counted` gets the server's xruns.
void runAtPeriod(const std::string& dir, int period, int attempt, Xruns& counted) {
    {
        const std::string tag =
            std::to_string(getpid()) + "-" + std::to_string(period) + "-" + std::to_string(attempt);
        setenv("JACK_DEFAULT_SERVER", ("tavimor-test-" + tag).c_str(), 1);
        const std::string serverLog = dir + "/jackd-" + std::to_string(period) + ".log";
        const std::string toolLog = dir + "/tools-" + std::to_string(period) + ".log";
        const std::string jalvLog = dir + "/jalv-" + std::to_string(period) + ".log";
        const std::string recording = dir + "/out-" + std::to_string(period) + ".wav";
        std::filesystem::remove(recording);
        std::filesystem::remove(toolLog);

        Child server({"jackd", "-R", "-d", "dummy", "-r", "48000", "-p", std::to_string(period)},
                     serverLog);
        if (!waitFor("jack_lsp", toolLog, 10s)) {
            server.stop();
            GTEST_SKIP() << "JACK cannot start here (jackd -R -d dummy): " << readFile(serverLog);
        }
        const std::string client = "tavimor-" + tag;
        Child jalv({"jalv", "-n", client, "urn:kvo:tavimor"}, jalvLog, true);
        ASSERT_TRUE(waitFor("sh -c \"jack_lsp | grep -qx '" + client + ":out_r'\"", toolLog, 20s))
            << readFile(jalvLog);
        Child tone({"jack_simple_client", "tone-" + tag}, dir + "/tone.log");
        ASSERT_TRUE(
            waitFor("sh -c \"jack_lsp | grep -qx 'tone-" + tag + ":output2'\"", toolLog, 10s));
        ASSERT_EQ(runFor("jack_connect tone-" + tag + ":output1 " + client + ":in_l", toolLog, 5),
                  0);
        ASSERT_EQ(runFor("jack_connect tone-" + tag + ":output2 " + client + ":in_r", toolLog, 5),
                  0);

        jalv.say("preset urn:kvo:tavimor:preset:lush-everything\n");
        std::this_thread::sleep_for(300ms);
        jalv.say("flon = 1\nflfb = -80\nchmix = 90\nout = -3\ntrsync = 1\n");
        std::this_thread::sleep_for(300ms);
        ASSERT_EQ(runFor("jack_rec -f '" + recording + "' -d 2 -b 32 " + client + ":out_l " +
                             client + ":out_r",
                         toolLog, 20),
                  0)
            << readFile(toolLog);
        jalv.say("enabled = 0\nchtype = 2\nphstg = 2\n");
        std::this_thread::sleep_for(300ms);
        ASSERT_TRUE(jalv.running()) << readFile(jalvLog);
        jalv.closeInput();
        jalv.stop(3000ms);
        tone.stop();
        server.stop();

        const std::vector<double> samples = readPcm(recording);
        ASSERT_GT(samples.size(), 2u * 48000u) << "a short recording: " << readFile(toolLog);
        double energy = 0.0, peak = 0.0;
        for (const double s : samples) {
            energy += s * s;
            peak = std::max(peak, std::fabs(s));
        }
        const double rms = std::sqrt(energy / static_cast<double>(samples.size()));
        EXPECT_GT(rms, 1.0e-3) << "silent";
        EXPECT_LT(peak, 0.99) << "full scale: a non-finite sample or a runaway";
        const std::string log = readFile(serverLog);
        counted = xruns(log, client, "tone-" + tag);
        if (counted.ours > 0) std::printf("%s", log.c_str());
    }
}

// The plug-in must keep up at each period: no xrun the server lays at its client's door. A
// plug-in too slow for the period is late in every run; late periods in a run that a later run
// does not repeat are stalls of the machine (other tests, a shared build host): three runs at most.
TEST(Lv2Jack, JalvRunsThePluginInRealTimeAtSmallAndLargePeriods) {
    const std::string dir = TAVIMOR_TEST_OUTPUT "/jack";
    std::filesystem::create_directories(dir);
    setenv("LV2_PATH", TAVIMOR_LV2_PATH, 1);
    // No client may start a server of its own: the test's server is the only one.
    setenv("JACK_NO_START_SERVER", "1", 1);
    for (const int period : {64, 256}) {
        SCOPED_TRACE("period " + std::to_string(period));
        Xruns counted;
        for (int attempt = 0; attempt < 3; ++attempt) {
            runAtPeriod(dir, period, attempt, counted);
            if (HasFatalFailure() || IsSkipped()) return;
            if (counted.ours == 0) break;
            std::printf("period %d: the plug-in was late; again\n", period);
        }
        EXPECT_EQ(counted.ours, 0u);
        if (counted.all > 0)
            std::printf("period %d: %zu xruns of the machine, none of the plug-in's\n", period,
                        counted.all);
    }
}

// The mono plug-in under jalv with one source on its one input, beside the stereo plug-in with that
// source on both inputs, recorded in the same periods: its two outputs are the stereo plug-in's,
// sample for sample. The modules are off, so the two instances, started at different moments, have
// no phase between them; what is held is the host's wiring: one port in, two written out.
TEST(Lv2Jack, JalvRunsTheMonoPluginAsTheStereoOneFedItsSourceOnBothSides) {
    const std::string dir = TAVIMOR_TEST_OUTPUT "/jack";
    std::filesystem::create_directories(dir);
    setenv("LV2_PATH", TAVIMOR_LV2_PATH, 1);
    setenv("JACK_NO_START_SERVER", "1", 1);
    const std::string tag = std::to_string(getpid()) + "-mono";
    setenv("JACK_DEFAULT_SERVER", ("tavimor-test-" + tag).c_str(), 1);
    const std::string serverLog = dir + "/jackd-mono.log";
    const std::string toolLog = dir + "/tools-mono.log";
    const std::string recording = dir + "/out-mono.wav";
    std::filesystem::remove(recording);
    std::filesystem::remove(toolLog);

    Child server({"jackd", "-R", "-d", "dummy", "-r", "48000", "-p", "256"}, serverLog);
    if (!waitFor("jack_lsp", toolLog, 10s)) {
        server.stop();
        GTEST_SKIP() << "JACK cannot start here (jackd -R -d dummy): " << readFile(serverLog);
    }
    const std::string mono = "mono-" + tag, stereo = "stereo-" + tag, tone = "tone-" + tag;
    Child monoJalv({"jalv", "-n", mono, "urn:kvo:tavimor:mono"}, dir + "/jalv-mono.log", true);
    Child stereoJalv({"jalv", "-n", stereo, "urn:kvo:tavimor"}, dir + "/jalv-stereo.log", true);
    for (const std::string& client : {mono, stereo})
        ASSERT_TRUE(waitFor("sh -c \"jack_lsp | grep -qx '" + client + ":out_r'\"", toolLog, 20s))
            << readFile(dir + "/jalv-" + (client == mono ? "mono" : "stereo") + ".log");
    // One input: no port of the stereo pair's names.
    EXPECT_NE(runFor("sh -c \"jack_lsp | grep -qx '" + mono + ":in_l'\"", toolLog, 5), 0);
    Child source({"jack_simple_client", tone}, dir + "/tone-mono.log");
    ASSERT_TRUE(waitFor("sh -c \"jack_lsp | grep -qx '" + tone + ":output1'\"", toolLog, 10s));
    for (const std::string& to : {mono + ":in", stereo + ":in_l", stereo + ":in_r"})
        ASSERT_EQ(runFor("jack_connect " + tone + ":output1 " + to, toolLog, 5), 0) << to;
    for (Child* jalv : {&monoJalv, &stereoJalv}) jalv->say("chon = 0\nout = -3\n");
    std::this_thread::sleep_for(500ms);
    ASSERT_EQ(runFor("jack_rec -f '" + recording + "' -d 2 -b 32 " + mono + ":out_l " + mono +
                         ":out_r " + stereo + ":out_l " + stereo + ":out_r",
                     toolLog, 20),
              0)
        << readFile(toolLog);
    for (Child* jalv : {&monoJalv, &stereoJalv}) {
        EXPECT_TRUE(jalv->running());
        jalv->closeInput();
        jalv->stop(3000ms);
    }
    source.stop();
    server.stop();

    const std::vector<double> samples = readPcm(recording);
    ASSERT_GT(samples.size(), 4u * 48000u) << "a short recording: " << readFile(toolLog);
    size_t differ = 0;
    double energy = 0.0;
    for (size_t i = 0; i + 4 <= samples.size(); i += 4) {
        if (samples[i] != samples[i + 2] || samples[i + 1] != samples[i + 3]) ++differ;
        energy += samples[i] * samples[i] + samples[i + 1] * samples[i + 1];
    }
    EXPECT_EQ(differ, 0u) << "frames where the mono plug-in's outputs are not the stereo one's";
    EXPECT_GT(energy, 1.0) << "silent";
}

} // namespace
