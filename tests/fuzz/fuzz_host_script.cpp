// A hostile host: the input is read as a script of host calls on a Tavimor instance
// (dispatcher opcodes with arbitrary index, value and float arguments and valid buffers,
// setParameter and getParameter with any value, processReplacing with any block length, buffer
// layout and samples, program changes, chunk round trips, time info, close and reopen). After
// every call the values must be in range and the chunk must restore them; every output sample
// must be finite and bounded, and equal to what a twin instance gives for the same input with
// zeros for its non-finite samples.
#include "fuzz/fuzz_host.h"

#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>
#include <vector>

using namespace tavimor::fuzzing;

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

float pickValue(Bytes& in) {
    static const float kValues[] = {0.0f,   1.0f, 0.5f, -0.0f, -1.0f,  2.0f,      1e30f,
                                    -1e30f, kNaN, kInf, -kInf, 1e-40f, 0.999999f, 1.0000001f};
    const uint8_t pick = in.byte();
    if (pick < 128) return float(pick) / 127.0f;
    if (pick < 128 + sizeof kValues / sizeof kValues[0]) return kValues[pick - 128];
    return in.f32();
}

// What the host feeds in: the soak's signal kinds, plus whatever bytes the input carries.
void fill(Bytes& in, std::vector<float>& channel, uint8_t kind, uint32_t& seed) {
    const size_t frames = channel.size();
    for (size_t i = 0; i < frames; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const float noise = float(seed >> 8) / 8388608.0f - 1.0f;
        float value = 0.0f;
        switch (kind % 10) {
        case 1:
            value = 1e-39f * noise;
            break; // denormal-level noise
        case 2:
            value = noise;
            break; // full-scale noise
        case 3:
            value = (i / 50) % 2 ? 1.0f : -1.0f;
            break; // square, 0 dBFS
        case 4:
            value = (i / 37) % 2 ? 10.0f : -10.0f;
            break; // square, +20 dB
        case 5:
            value = i % 3 == 0 ? kNaN : noise;
            break; // NaN burst
        case 6:
            value = i % 2 ? kInf : -kInf;
            break; // infinity burst
        case 7:
            value = in.remaining() >= 4 ? in.f32() : noise;
            break; // the input's own bytes
        case 8:
            value = noise * std::numeric_limits<float>::max();
            break;
        default:
            break; // silence
        }
        channel[i] = value;
    }
}

// Two instances get every call: the second one with each non-finite input sample replaced by 0.
// A bad sample must enter the chain as silence, so the two must answer and sound exactly alike.
class Script {
public:
    explicit Script(Bytes& in) : in(in), mirror(&kvo::createPlugin) { open(true); }

    void run() {
        for (int call = 0; call < 256 && in.remaining() > 0; ++call) {
            step(in.byte());
            checkState(main->effect, mirror);
            for (int32_t i = 0; i < main->effect->numParams; ++i) {
                if (bitsOf(main->effect->getParameter(main->effect, i)) !=
                    bitsOf(twin->effect->getParameter(twin->effect, i)))
                    crash("the twin holds another value", i, 0.0);
            }
        }
        stillSounds();
    }

private:
    static uint32_t bitsOf(float value) { return tavimor::reliability::bitsOf(value); }

    // Whatever the script did, the effect must keep sounding: with all five modules on, noise
    // in gives sound out. A NaN stuck in any module would silence the whole chain. The tremolo
    // depth and the two levels are set so that no setting can make it quiet; a new target does
    // not clear a smoother stuck at NaN.
    void stillSounds() {
        Host::resetTime();
        for (Instance* instance : {main.get(), twin.get()}) {
            vst::AEffect* effect = instance->effect;
            for (int32_t index : {0, 9, 15, 21, 28}) effect->setParameter(effect, index, 1.0f);
            effect->setParameter(effect, 30, 0.0f);        // tremolo depth
            effect->setParameter(effect, 14, 0.5f);        // vibrato level 0 dB
            effect->setParameter(effect, 35, 2.0f / 3.0f); // output 0 dB
            Block block(256);
            double energy = 0.0;
            for (int b = 0; b < 16; ++b) {
                block.noise(uint32_t(b), 0.5f);
                block.run(effect);
                if (b < 8) continue;
                for (int32_t i = 0; i < block.frames; ++i)
                    energy += double(block.outL[size_t(i)]) * block.outL[size_t(i)];
            }
            if (!(energy > 8 * 256 * 1e-8)) crash("effect stopped sounding", 0, energy);
        }
    }

    void open(bool withHost) {
        main.reset();
        twin.reset();
        main = std::make_unique<Instance>(&kvo::createPlugin, withHost);
        twin = std::make_unique<Instance>(&kvo::createPlugin, withHost);
    }

    // The same dispatcher call on both; the answers must agree.
    intptr_t dispatchBoth(int32_t opcode, int32_t index, intptr_t value, void* mainPtr,
                          void* twinPtr, float opt) {
        const intptr_t answer = main->dispatch(opcode, index, value, mainPtr, opt);
        const intptr_t twinAnswer = twin->dispatch(opcode, index, value, twinPtr, opt);
        if (answer != twinAnswer) crash("the twin answered otherwise", opcode, double(twinAnswer));
        return answer;
    }
    intptr_t dispatchBoth(int32_t opcode, int32_t index = 0, intptr_t value = 0,
                          void* ptr = nullptr, float opt = 0.0f) {
        return dispatchBoth(opcode, index, value, ptr, ptr, opt);
    }

    void setParameterBoth(int32_t index, float value) {
        main->effect->setParameter(main->effect, index, value);
        twin->effect->setParameter(twin->effect, index, value);
    }

    int32_t pickIndex() { return int32_t(in.byte() % (main->effect->numParams + 4)) - 2; }

    int32_t pickFrames() {
        static const int32_t kFrames[] = {0, 1, 2, 3, 31, 64, 128, 272, 512, 752, 1024, 4096, -1};
        const uint8_t pick = in.byte();
        if (pick < 200) return kFrames[pick % (sizeof kFrames / sizeof kFrames[0])];
        return int32_t(in.u32() % 3000u);
    }

    // The host's buffers for one block, in one of the layouts hosts use.
    struct Buffers {
        Buffers(const std::vector<float>& left, const std::vector<float>& right, uint8_t layout)
            : inL(left), inR(right), outL(left.size()), outR(right.size()) {
            inputs[0] = inL.data();
            inputs[1] = inR.data();
            outputs[0] = outL.data();
            outputs[1] = outR.data();
            switch (layout % 10) {
            case 1:
                inputArray = nullptr;
                break;
            case 2:
                inputs[0] = nullptr;
                break;
            case 3:
                inputs[1] = nullptr;
                break;
            case 4:
                outputs[0] = nullptr;
                break;
            case 5:
                outputs[1] = nullptr;
                break;
            case 6:
                outputs[0] = inputs[0];
                outputs[1] = inputs[1];
                break; // in place
            case 7:
                outputs[1] = outputs[0];
                break; // one buffer for both
            case 8:
                outputArray = nullptr;
                break;
            case 9:
                outputs[0] = inputs[1];
                outputs[1] = inputs[0];
                break; // crossed in place
            default:
                break;
            }
        }
        std::vector<float> inL, inR, outL, outR;
        float* inputs[2];
        float* outputs[2];
        float** inputArray = inputs;
        float** outputArray = outputs;
    };

    static std::vector<float> withoutNonFinite(std::vector<float> samples) {
        for (float& x : samples) {
            if (!std::isfinite(x)) x = 0.0f;
        }
        return samples;
    }

    void process(int32_t frames, uint8_t signal, uint8_t layout) {
        if (frames < 1) {
            float* none[2] = {nullptr, nullptr};
            main->effect->processReplacing(main->effect, none, none, frames);
            twin->effect->processReplacing(twin->effect, none, none, frames);
            return;
        }
        const size_t n = size_t(frames);
        std::vector<float> left(n), right(n);
        fill(in, left, signal, seed);
        fill(in, right, signal >> 4, seed);
        Buffers bad(left, right, layout);
        Buffers clean(withoutNonFinite(left), withoutNonFinite(right), layout);
        Host::blockFrames = frames;
        main->effect->processReplacing(main->effect, bad.inputArray, bad.outputArray, frames);
        twin->effect->processReplacing(twin->effect, clean.inputArray, clean.outputArray, frames);
        if (bad.outputArray == nullptr) return;
        for (int c = 0; c < 2; ++c) {
            require(tavimor::reliability::checkOutput(bad.outputs[c], frames, c));
            if (bad.outputs[c] == nullptr) continue;
            for (size_t i = 0; i < n; ++i) {
                if (bitsOf(bad.outputs[c][i]) != bitsOf(clean.outputs[c][i]))
                    crash("output differs from the same input with zeros for the bad samples", c,
                          double(i));
            }
        }
    }

    void timeInfo() {
        static const double kTempi[] = {120.0,
                                        0.0,
                                        -1.0,
                                        1e-300,
                                        1e300,
                                        999.0,
                                        30.0,
                                        std::numeric_limits<double>::quiet_NaN(),
                                        std::numeric_limits<double>::infinity()};
        const uint8_t pick = in.byte();
        Host::offerTime = (pick & 0x80) == 0;
        Host::time.tempo = kTempi[pick % (sizeof kTempi / sizeof kTempi[0])];
        // Flags as they come: transport stopped or playing, fields valid or not.
        Host::time.flags = in.i32();
        Host::time.ppqPos = double(in.f32());
        Host::time.samplePos = double(in.f32());
        Host::time.timeSigNumerator = in.i32();
        Host::time.timeSigDenominator = in.i32();
    }

    void events() {
        const int32_t count = in.byte() % 40;
        std::unique_ptr<vst::VstMidiEvent[]> records(new vst::VstMidiEvent[size_t(count) + 1]);
        std::unique_ptr<uint8_t[]> list(
            new uint8_t[sizeof(vst::VstEvents) + sizeof(vst::VstEvent*) * size_t(count)]);
        auto* events = reinterpret_cast<vst::VstEvents*>(list.get());
        events->numEvents = count;
        events->reserved = 0;
        // The host's array runs past the two entries the record declares.
        auto** slots =
            reinterpret_cast<vst::VstEvent**>(list.get() + offsetof(vst::VstEvents, events));
        for (int32_t i = 0; i < count; ++i) {
            vst::VstMidiEvent& event = records[size_t(i)];
            event = vst::VstMidiEvent{};
            event.type = in.byte() < 240 ? vst::kVstMidiType : vst::kVstSysExType;
            event.byteSize = sizeof(vst::VstMidiEvent);
            event.deltaFrames = in.i32();
            for (char& byte : event.midiData) byte = static_cast<char>(in.byte());
            slots[i] = reinterpret_cast<vst::VstEvent*>(&event);
        }
        dispatchBoth(vst::effProcessEvents, 0, 0, events);
    }

    // Any opcode but effClose, with a buffer that is large enough for every query and holds
    // the script's bytes, ending in a zero so it also reads as text.
    void anyOpcode() {
        int32_t opcode = in.byte() < 240 ? int32_t(in.byte() % 81) : in.i32();
        if (opcode == vst::effClose) opcode = vst::effGetVstVersion;
        if (opcode == vst::effProcessEvents) return events();
        const int32_t index = in.byte() < 200 ? pickIndex() : in.i32();
        intptr_t value = in.byte() < 200 ? intptr_t(int8_t(in.byte())) : intptr_t(in.i32());
        const float scale = float(in.byte());
        const float opt = pickValue(in) * scale;
        std::unique_ptr<uint8_t[]> scratch(new uint8_t[kScratch]);
        for (size_t i = 0; i < kScratch; ++i) scratch[i] = i < 64 ? in.byte() : uint8_t(i);
        scratch[kScratch - 1] = 0;
        std::unique_ptr<uint8_t[]> twinScratch(new uint8_t[kScratch]);
        std::memcpy(twinScratch.get(), scratch.get(), kScratch);
        if (opcode == vst::effSetChunk && value > intptr_t(kScratch)) value = kScratch;
        if (opcode == vst::effVendorSpecific) {
            static const int32_t kSelectors[] = {kvo::vst2::kSelectorDescriptor,
                                                 kvo::vst2::kSelectorMpe, 0};
            const int32_t selector = kSelectors[in.byte() % 3];
            const std::vector<uint8_t> before(scratch.get(), scratch.get() + kScratch);
            const intptr_t answer =
                dispatchBoth(opcode, selector, value, scratch.get(), twinScratch.get(), opt);
            // Tavimor has no MPE parameters: the call answers 0 and writes nothing.
            if (selector == kvo::vst2::kSelectorMpe &&
                (answer != 0 || std::memcmp(before.data(), scratch.get(), kScratch) != 0))
                crash("MPE call on an effect without MPE answered or wrote", 0, double(answer));
            return;
        }
        const bool none = in.byte() < 16;
        const double rate = tavimor::reliability::pluginOf(main->effect)->sampleRate;
        dispatchBoth(opcode, index, value, none ? nullptr : scratch.get(),
                     none ? nullptr : twinScratch.get(), opt);
        if (opcode == vst::effSetSampleRate) keptUnusableRate(rate, opt);
    }

    // A rate below 1 kHz, above 10 MHz or not finite is ignored: the previous rate stays.
    void keptUnusableRate(double previous, float asked) {
        if (asked >= 1000.0f && asked <= 1.0e7f) return;
        if (tavimor::reliability::pluginOf(main->effect)->sampleRate != previous)
            crash("an unusable sample rate was taken", 0, double(asked));
    }

    void chunkRoundTrip() {
        void* data = nullptr;
        const intptr_t size = main->dispatch(vst::effGetChunk, 0, 0, &data);
        if (size <= 0) crash("effGetChunk gave no chunk", 0, double(size));
        std::vector<uint8_t> copy(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
        const uint8_t damage = in.byte();
        if (damage >= 128) copy[size_t(in.u32()) % copy.size()] ^= damage;
        std::vector<uint8_t> twinCopy = copy;
        const intptr_t answer =
            dispatchBoth(vst::effSetChunk, 0, size, copy.data(), twinCopy.data(), 0.0f);
        if (damage < 128 && answer != 1) crash("own chunk refused", 0, double(size));
    }

    void step(uint8_t op) {
        switch (op % 12) {
        case 0: {
            const int32_t index = pickIndex();
            setParameterBoth(index, pickValue(in));
            break;
        }
        case 1: {
            const float value = main->effect->getParameter(main->effect, pickIndex());
            if (!(value >= 0.0f && value <= 1.0f)) crash("getParameter out of range", 0, value);
            break;
        }
        case 2: {
            const int32_t frames = pickFrames();
            const uint8_t signal = in.byte();
            process(frames, signal, in.byte());
            break;
        }
        case 3:
            dispatchBoth(vst::effSetProgram, 0,
                         in.byte() < 240 ? intptr_t(in.byte() % 17) - 1 : intptr_t(in.i32()));
            break;
        case 4:
            chunkRoundTrip();
            break;
        case 5:
            dispatchBoth(vst::effMainsChanged, 0, (op >> 4) & 1);
            break;
        case 6:
            anyOpcode();
            break;
        case 7: {
            // Usual rates and the lowest taken, then ones no device runs at: just below the
            // floor, a denormal, 1e30, 100 MHz.
            static const float kRates[] = {
                44100.0f, 48000.0f, 96000.0f,  192000.0f, 8000.0f, 22050.0f, 1000.0f, 999.0f,
                89.76f,   0.0f,     -48000.0f, kNaN,      kInf,    1e-40f,   1e30f,   1e8f};
            const uint8_t pick = in.byte();
            if (pick & 0x80) {
                dispatchBoth(vst::effSetBlockSize, 0, intptr_t(int16_t(in.u32())));
            } else {
                const float rate = kRates[pick % (sizeof kRates / sizeof kRates[0])];
                const double previous = tavimor::reliability::pluginOf(main->effect)->sampleRate;
                dispatchBoth(vst::effSetSampleRate, 0, 0, nullptr, rate);
                keptUnusableRate(previous, rate);
            }
            break;
        }
        case 8:
            timeInfo();
            break;
        case 9:
            events();
            break;
        case 10:
            open((op & 0x10) == 0);
            break;
        default: { // a host that splits its blocks
            const uint8_t signal = in.byte();
            process(752, signal, 0);
            process(272, signal, 0);
            break;
        }
        }
    }

    static constexpr size_t kScratch = 1024;
    Bytes& in;
    tavimor::reliability::ChunkMirror mirror;
    std::unique_ptr<Instance> main;
    std::unique_ptr<Instance> twin;
    uint32_t seed = 1;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Host::resetTime();
    Bytes in(data, size);
    Script script(in);
    script.run();
    return 0;
}
