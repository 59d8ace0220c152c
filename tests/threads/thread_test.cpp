// The two host threads at once: an audio thread processes blocks all the time while the main
// thread sets parameters, switches programs, loads chunks and reads the descriptor. Built with
// ThreadSanitizer by tools/check-reliability, where any race fails the run; in every build the
// output must stay finite and bounded and the state consistent.
#include "fuzz/checks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

namespace {

using tavimor::reliability::Fault;

// The transport flips between playing and stopped under the audio thread's feet.
std::atomic<bool> transportPlaying{true};

intptr_t host(vst::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
    // Filled on the calling thread: only the audio thread asks for the time.
    thread_local vst::VstTimeInfo time{};
    if (opcode == vst::audioMasterVersion) return 2400;
    if (opcode == vst::audioMasterGetTime) {
        time.tempo = 128.0;
        time.timeSigNumerator = 4;
        time.timeSigDenominator = 4;
        time.flags =
            vst::kVstTempoValid | vst::kVstTimeSigValid |
            (transportPlaying.load(std::memory_order_relaxed) ? vst::kVstTransportPlaying : 0);
        return reinterpret_cast<intptr_t>(&time);
    }
    return 0;
}

intptr_t dispatch(vst::AEffect* effect, int32_t opcode, int32_t index = 0, intptr_t value = 0,
                  void* ptr = nullptr, float opt = 0.0f) {
    return effect->dispatcher(effect, opcode, index, value, ptr, opt);
}

vst::AEffect* resumedEffect(float rate) {
    vst::AEffect* effect = kvo::vst2::createEffect(&host, &kvo::createPlugin);
    if (effect == nullptr) return nullptr;
    dispatch(effect, vst::effSetSampleRate, 0, 0, nullptr, rate);
    dispatch(effect, vst::effSetBlockSize, 0, 1024);
    dispatch(effect, vst::effMainsChanged, 0, 1);
    dispatch(effect, vst::effMainsChanged, 0, 1);
    return effect;
}

std::vector<uint8_t> chunkOf(vst::AEffect* effect) {
    void* data = nullptr;
    const intptr_t size = dispatch(effect, vst::effGetChunk, 0, 0, &data);
    return std::vector<uint8_t>(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
}

// The audio thread: host blocks split 752 + 272, noise with a NaN now and then, until stopped.
class AudioThread {
public:
    explicit AudioThread(vst::AEffect* effect) : effect(effect), thread([this] { run(); }) {}
    ~AudioThread() { stop(); }

    void stop() {
        stopping = true;
        if (thread.joinable()) thread.join();
    }
    int blocks() const { return blockCount.load(); }
    // False once the thread has left its loop, at a fault or when stopped.
    bool running() const { return !finished.load(); }
    Fault fault;

private:
    void run() {
        std::vector<float> inL(752), inR(752), outL(752), outR(752);
        float* in[2] = {inL.data(), inR.data()};
        float* out[2] = {outL.data(), outR.data()};
        uint32_t noise = 99;
        while (!stopping.load() && !fault) {
            for (int32_t frames : {752, 272}) {
                for (int32_t i = 0; i < frames; ++i) {
                    noise = noise * 1664525u + 1013904223u;
                    inL[size_t(i)] = float(noise >> 8) / 8388608.0f - 1.0f;
                    inR[size_t(i)] = noise % 4099 == 0 ? std::numeric_limits<float>::quiet_NaN()
                                                       : -inL[size_t(i)];
                }
                effect->processReplacing(effect, in, out, frames);
                if (Fault f = tavimor::reliability::checkOutput(outL.data(), frames, 0)) fault = f;
                if (Fault f = tavimor::reliability::checkOutput(outR.data(), frames, 1)) fault = f;
                ++blockCount;
            }
        }
        finished = true;
    }

    vst::AEffect* effect;
    std::atomic<bool> stopping{false};
    std::atomic<bool> finished{false};
    std::atomic<int> blockCount{0};
    std::thread thread;
};

// What a host's main thread does to a running instance in one round.
void mainThreadRound(vst::AEffect* effect, const std::vector<std::vector<uint8_t>>& chunks,
                     int round) {
    const int32_t parameters = effect->numParams;
    for (int32_t i = 0; i < parameters; ++i) {
        // Outside 0..1 now and then, as some hosts send.
        effect->setParameter(effect, i, float((round * 7 + i * 13) % 23) / 19.0f - 0.1f);
    }
    if (round % 3 == 0) dispatch(effect, vst::effSetProgram, 0, round % effect->numPrograms);
    if (round % 5 == 1) {
        std::vector<uint8_t> chunk = chunks[size_t(round) % chunks.size()];
        dispatch(effect, vst::effSetChunk, 0, intptr_t(chunk.size()), chunk.data());
    }
    if (round % 5 == 2) (void)chunkOf(effect);
    if (round % 7 == 3) {
        char* text = nullptr;
        dispatch(effect, vst::effVendorSpecific, kvo::vst2::kSelectorDescriptor, 1, &text);
        std::vector<float> values(static_cast<size_t>(parameters));
        dispatch(effect, vst::effVendorSpecific, kvo::vst2::kSelectorDescriptor, 3, values.data());
        std::vector<uint8_t> bulk(4 + 4 * size_t(parameters));
        std::memcpy(bulk.data(), &parameters, 4);
        std::memcpy(bulk.data() + 4, values.data(), 4 * size_t(parameters));
        dispatch(effect, vst::effVendorSpecific, kvo::vst2::kSelectorDescriptor, 2, bulk.data());
    }
    char text[64];
    const int32_t index = round % parameters;
    dispatch(effect, vst::effGetParamDisplay, index, 0, text);
    dispatch(effect, vst::effString2Parameter, index, 0, text);
    (void)effect->getParameter(effect, index);
    transportPlaying = round % 11 < 6;
}

TEST(Threads, MainThreadChangesEverythingWhileTheAudioThreadProcesses) {
    vst::AEffect* effect = resumedEffect(48000.0f);
    ASSERT_NE(effect, nullptr);
    std::vector<std::vector<uint8_t>> chunks;
    for (int32_t program : {3, 8, 12, 13}) {
        dispatch(effect, vst::effSetProgram, 0, program);
        chunks.push_back(chunkOf(effect));
    }
    {
        AudioThread audio(effect);
        // A parameter-only thread as well: setParameter and getParameter may come from anywhere.
        std::atomic<bool> stopping{false};
        std::thread automation([&] {
            for (int i = 0; !stopping.load(); ++i) {
                effect->setParameter(effect, i % effect->numParams, float(i % 10) * 0.1f);
                (void)effect->getParameter(effect, (i * 7) % effect->numParams);
            }
        });
        // An audio thread stopped at a fault ends the rounds at once.
        for (int round = 0; (round < 300 || audio.blocks() < 100) && audio.running(); ++round)
            mainThreadRound(effect, chunks, round);
        stopping = true;
        automation.join();
        audio.stop();
        EXPECT_FALSE(audio.fault) << audio.fault.what << " at " << audio.fault.value;
    }
    tavimor::reliability::ChunkMirror mirror(&kvo::createPlugin);
    const Fault values = tavimor::reliability::checkValues(effect);
    EXPECT_FALSE(values) << values.what;
    const Fault chunk = mirror.check(effect);
    EXPECT_FALSE(chunk) << chunk.what;
    dispatch(effect, vst::effClose);
}

// Instances share nothing: two rendered side by side on their own threads give exactly what one
// gives alone.
TEST(Threads, InstancesOnSeparateThreadsRenderAsTheyDoAlone) {
    auto render = [](std::vector<float>* output) {
        vst::AEffect* effect = resumedEffect(44100.0f);
        if (effect == nullptr) return;
        dispatch(effect, vst::effSetProgram, 0, 12);
        effect->setParameter(effect, 21, 1.0f); // flanger on as well
        effect->setParameter(effect, 9, 1.0f);  // and vibrato
        std::vector<float> inL(512), inR(512), outL(512), outR(512);
        float* in[2] = {inL.data(), inR.data()};
        float* out[2] = {outL.data(), outR.data()};
        uint32_t noise = 5;
        for (int block = 0; block < 200; ++block) {
            for (size_t i = 0; i < 512; ++i) {
                noise = noise * 1664525u + 1013904223u;
                inL[i] = float(noise >> 8) / 8388608.0f - 1.0f;
                inR[i] = 0.5f * inL[i];
            }
            effect->processReplacing(effect, in, out, 512);
            output->insert(output->end(), outL.begin(), outL.end());
            output->insert(output->end(), outR.begin(), outR.end());
        }
        dispatch(effect, vst::effClose);
    };
    std::vector<float> alone;
    render(&alone);
    ASSERT_EQ(alone.size(), size_t(200 * 1024));
    std::vector<float> first, second;
    std::thread a(render, &first);
    std::thread b(render, &second);
    a.join();
    b.join();
    EXPECT_TRUE(first == alone);
    EXPECT_TRUE(second == alone);
}

} // namespace
