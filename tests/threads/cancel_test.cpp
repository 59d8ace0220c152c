// An audio thread cancelled while it is inside the plug-in. Some hosts stop their audio thread
// with an asynchronous pthread_cancel when they remove a plug-in: the process must live on, the
// thread must end, and the instance must then run on as one that was never cancelled. Each
// format's built binary is loaded as its own test host loads it and called through the host's
// own (C) function types.
//
// Each case runs in a child process, so a terminate fails the case without taking the suite
// down, and every wait is bounded.
#include "clap/clap_host.h"
#include "host/vst2/vst.h"
#include "lv2/lv2_host.h"
#include "vst3/vst3_host.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr double kRate = 44100.0;

// One instance of a format, its buffers and the calls a host's audio thread makes to it.
class Target {
public:
    explicit Target(uint32_t frames)
        : frames(frames), inL(frames), inR(frames), outL(frames), outR(frames) {
        uint32_t noise = 7;
        for (uint32_t i = 0; i < frames; ++i) {
            noise = noise * 1664525u + 1013904223u;
            inL[i] = static_cast<float>(noise >> 8) / 8388608.0f - 1.0f;
            inR[i] = 0.5f * inL[i];
        }
    }
    virtual ~Target() = default;
    Target(const Target&) = delete;
    Target& operator=(const Target&) = delete;

    // [the audio thread] one round of what a host's audio thread calls; allocates nothing, since
    // a cancel may land anywhere in it.
    virtual void audioCall() = 0;

    std::vector<float> output() const {
        std::vector<float> both(outL);
        both.insert(both.end(), outR.begin(), outR.end());
        return both;
    }

    const uint32_t frames;
    std::vector<float> inL, inR, outL, outR;
    float* in[2] = {inL.data(), inR.data()};
    float* out[2] = {outL.data(), outR.data()};
};

intptr_t vst2Host(vst::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
    return opcode == vst::audioMasterVersion ? 2400 : 0;
}

// The library stays loaded for the child's life: it ends with _exit.
void* openOnce(const char* path) {
    void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) throw std::runtime_error(dlerror());
    return handle;
}

class Vst2Target final : public Target {
public:
    explicit Vst2Target(uint32_t frames) : Target(frames) {
        static void* library = openOnce(TAVIMOR_PLUGIN_PATH);
        const auto entry =
            reinterpret_cast<vst::AEffect* (*)(vst::HostCallback)>(dlsym(library, "VSTPluginMain"));
        effect = entry != nullptr ? entry(&vst2Host) : nullptr;
        if (effect == nullptr) throw std::runtime_error("no effect");
        dispatch(vst::effSetSampleRate, 0, nullptr, static_cast<float>(kRate));
        dispatch(vst::effSetBlockSize, static_cast<intptr_t>(frames));
        dispatch(vst::effMainsChanged, 1);
    }
    ~Vst2Target() override { dispatch(vst::effClose, 0); }

    // The events, a parameter set to what it holds, and the block.
    void audioCall() override {
        dispatch(vst::effProcessEvents, 0, &events);
        effect->setParameter(effect, 3, effect->getParameter(effect, 3));
        effect->processReplacing(effect, in, out, static_cast<int32_t>(frames));
    }

private:
    intptr_t dispatch(int32_t opcode, intptr_t value, void* ptr = nullptr, float opt = 0.0f) {
        return effect->dispatcher(effect, opcode, 0, value, ptr, opt);
    }
    vst::AEffect* effect = nullptr;
    vst::VstEvents events{};
};

class Lv2Target final : public Target {
public:
    explicit Lv2Target(uint32_t frames) : Target(frames), instance(library(), kRate) {
        if (instance.handle == nullptr) throw std::runtime_error("no instance");
        instance.connectAudio({in[0], in[1]}, {out[0], out[1]});
        instance.activate();
    }
    void audioCall() override { instance.descriptor.run(instance.handle, frames); }

private:
    static const lv2test::Library& library() {
        static const lv2test::Library loaded(TAVIMOR_LV2_BINARY);
        return loaded;
    }
    lv2test::Instance instance;
};

class ClapTarget final : public Target {
public:
    explicit ClapTarget(uint32_t frames) : Target(frames) {
        if (instance.plugin == nullptr || !instance.activate(kRate, frames))
            throw std::runtime_error("no active instance");
        process.steadyTime = -1;
        process.framesCount = frames;
        process.audioInputs = &inBuffer;
        process.audioOutputs = &outBuffer;
        process.audioInputsCount = 1;
        process.audioOutputsCount = 1;
        process.inEvents = &none.list;
    }
    void audioCall() override { instance.plugin->process(instance.plugin, &process); }

private:
    claptest::Instance instance;
    claptest::EventList none;
    clap::AudioBuffer inBuffer{in, nullptr, 2, 0, 0};
    clap::AudioBuffer outBuffer{out, nullptr, 2, 0, 0};
    clap::Process process{};
};

class Vst3Target final : public Target {
public:
    explicit Vst3Target(uint32_t frames) : Target(frames) {
        if (!instance.activate(kRate, static_cast<int32_t>(frames)))
            throw std::runtime_error("no active instance");
        inBus.numChannels = outBus.numChannels = 2;
        inBus.channelBuffers32 = in;
        outBus.channelBuffers32 = out;
        data.processMode = vst3test::kRealtime;
        data.symbolicSampleSize = vst3test::kSample32;
        data.numSamples = static_cast<int32_t>(frames);
        data.numInputs = data.numOutputs = 1;
        data.inputs = &inBus;
        data.outputs = &outBus;
    }
    void audioCall() override { instance.processor->process(data); }

private:
    vst3test::Instance instance;
    vst3test::AudioBusBuffers inBus{};
    vst3test::AudioBusBuffers outBus{};
    vst3test::ProcessData data{};
};

enum class Format { Vst2, Lv2, Clap, Vst3 };

std::unique_ptr<Target> make(Format format, uint32_t frames) {
    switch (format) {
    case Format::Vst2:
        return std::make_unique<Vst2Target>(frames);
    case Format::Lv2:
        return std::make_unique<Lv2Target>(frames);
    case Format::Clap:
        return std::make_unique<ClapTarget>(frames);
    case Format::Vst3:
        return std::make_unique<Vst3Target>(frames);
    }
    return nullptr;
}

// The looping thread: asynchronously cancellable, it calls until it is cancelled.
struct Loop {
    Target* target;
    std::atomic<long> started{0};
    std::atomic<long> completed{0};
    // The host's own cleanup of its thread: it runs only if the unwind crossed our frames.
    std::atomic<bool> hostCleanupRan{false};
};

void markCleanup(void* argument) {
    static_cast<Loop*>(argument)->hostCleanupRan.store(true);
}

void* loopThread(void* argument) {
    auto* loop = static_cast<Loop*>(argument);
    pthread_cleanup_push(markCleanup, loop);
    pthread_setcanceltype(PTHREAD_CANCEL_ASYNCHRONOUS, nullptr);
    for (;;) {
        loop->started.fetch_add(1, std::memory_order_relaxed);
        loop->target->audioCall();
        loop->completed.fetch_add(1, std::memory_order_relaxed);
    }
    pthread_cleanup_pop(0);
    return nullptr;
}

timespec inSeconds(int seconds) {
    timespec deadline{};
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += seconds;
    return deadline;
}

// What a child reports by its exit status.
enum Outcome : int {
    kSurvived = 0,
    kSetupFailed = 10,
    kNeverCalled = 11,
    kThreadNotEnded = 12,
    kWrongOutput = 13,
    kHostCleanupSkipped = 14,
};

// The output of a new instance's call after `calls` calls before it.
std::vector<float> twinOutput(Format format, uint32_t frames, long calls) {
    const std::unique_ptr<Target> twin = make(format, frames);
    for (long i = 0; i <= calls; ++i) twin->audioCall();
    return twin->output();
}

// [child] Rounds of one instance each: the loop cancelled mid-call, then one more call on another
// thread, which must give what an uncancelled twin gives after as many calls. A call the cancel
// ended in is whole or never began, so the twin has made the calls counted done or one more.
int cancelRounds(Format format, uint32_t frames) {
    for (int round = 0; round < 8; ++round) {
        std::unique_ptr<Target> target;
        try {
            target = make(format, frames);
        } catch (const std::exception&) {
            return kSetupFailed;
        }
        // Leaked with the instance when the thread does not end: it may still use them.
        auto* loop = new Loop{target.get()};
        pthread_t thread;
        if (pthread_create(&thread, nullptr, &loopThread, loop) != 0) return kSetupFailed;
        for (int waited = 0; loop->started.load() == 0; ++waited) {
            if (waited > 10000) return kNeverCalled;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        pthread_cancel(thread);
        const timespec deadline = inSeconds(30);
        // glibc may leave the result null rather than PTHREAD_CANCELED: only the ending counts.
        if (pthread_timedjoin_np(thread, nullptr, &deadline) != 0) {
            target.release();
            return kThreadNotEnded;
        }
        const long completed = loop->completed.load();
        const bool cleaned = loop->hostCleanupRan.load();
        delete loop;
        if (!cleaned) return kHostCleanupSkipped;
        std::thread([&] { target->audioCall(); }).join();
        const std::vector<float> got = target->output();
        if (got != twinOutput(format, frames, completed) &&
            got != twinOutput(format, frames, completed + 1))
            return kWrongOutput;
    }
    return kSurvived;
}

// How a child ended: its exit status, or 128 + its signal; -1 when it was still running at the
// deadline (it is killed then).
int runInChild(int (*body)(Format, uint32_t), Format format, uint32_t frames, int seconds) {
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) return -2;
    if (child == 0) _exit(body(format, frames));
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// [child] A thread with no plug-in code at all, cancelled.
[[maybe_unused]] int plainCancel(Format, uint32_t) {
    pthread_t thread;
    const auto spin = [](void*) -> void* {
        pthread_setcanceltype(PTHREAD_CANCEL_ASYNCHRONOUS, nullptr);
        for (;;) pthread_testcancel();
    };
    if (pthread_create(&thread, nullptr, spin, nullptr) != 0) return 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    pthread_cancel(thread);
    const timespec deadline = inSeconds(5);
    return pthread_timedjoin_np(thread, nullptr, &deadline) == 0 ? 0 : 1;
}

std::string describe(int outcome) {
    switch (outcome) {
    case kSurvived:
        return "survived";
    case kSetupFailed:
        return "the instance could not be made";
    case kNeverCalled:
        return "the audio thread never called";
    case kThreadNotEnded:
        return "the cancelled thread did not end";
    case kWrongOutput:
        return "after the cancel the instance ran unlike one never cancelled";
    case kHostCleanupSkipped:
        return "the unwind stopped in our frames: the host's cleanup of its thread never ran";
    case -1:
        return "still running at the deadline";
    case 128 + SIGABRT:
        return "aborted (a terminate: the forced unwind met a frame it may not pass)";
    default:
        return "ended with status " + std::to_string(outcome);
    }
}

class CancelledAudioThread : public ::testing::TestWithParam<Format> {
protected:
    void SetUp() override {
#if defined(__SANITIZE_THREAD__)
        GTEST_SKIP() << "a cancel may land inside the race detector's own code";
#endif
#if defined(__arm__) || defined(__aarch64__)
        // Some emulators of these processors cannot cancel any thread at all.
        if (runInChild(&plainCancel, Format::Vst2, 0, 20) != 0)
            GTEST_SKIP() << "this emulator cannot cancel a thread";
#endif
    }
};

// A long block, where the cancel lands inside the processing, and a short one, where it also
// lands in the calls around it and at the boundaries.
TEST_P(CancelledAudioThread, EndsTheThreadAndTheInstanceRunsOn) {
    for (const uint32_t frames : {1u << 18, 16u}) {
        const int outcome = runInChild(&cancelRounds, GetParam(), frames, 120);
        EXPECT_EQ(outcome, kSurvived) << frames << "-frame blocks: " << describe(outcome);
    }
}

const char* nameOf(Format format) {
    static const char* const names[] = {"Vst2", "Lv2", "Clap", "Vst3"};
    return names[static_cast<int>(format)];
}

std::string formatName(const ::testing::TestParamInfo<Format>& info) {
    return nameOf(info.param);
}

// What ctest lists beside each case, in place of the value's bytes.
[[maybe_unused]] void PrintTo(Format format, std::ostream* out) {
    *out << nameOf(format);
}

INSTANTIATE_TEST_SUITE_P(EveryFormat, CancelledAudioThread,
                         ::testing::Values(Format::Vst2, Format::Lv2, Format::Clap, Format::Vst3),
                         formatName);

} // namespace
