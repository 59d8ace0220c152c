// The core's life cycle and the block path every adapter shares.
#include "host/plugin.h"

#include <cmath>

namespace kvo {
namespace {

// No device runs below 8 kHz; under 1 kHz the LFOs' per-sample steps could pass a whole cycle
// and the modules' level thresholds stop meaning what they say, and far above 10 MHz the delay
// lengths overflow.
constexpr double kMinSampleRate = 1000.0;
constexpr double kMaxSampleRate = 1.0e7;

// Stable: an entry moves only past strictly greater offsets, so equal offsets keep arrival order.
void sortByOffset(MidiEvent* events, int32_t count) noexcept {
    for (int32_t i = 1; i < count; ++i) {
        const MidiEvent moving = events[i];
        int32_t j = i;
        while (j > 0 && events[j - 1].deltaFrames > moving.deltaFrames) {
            events[j] = events[j - 1];
            --j;
        }
        events[j] = moving;
    }
}

bool sharedWithInput(float* const* inputs, int32_t numInputs, const float* channel) noexcept {
    if (!inputs) return false;
    for (int32_t i = 0; i < numInputs; ++i) {
        if (inputs[i] == channel) return true;
    }
    return false;
}

// Hosts feeding a stereo effect from a mono track may pass one buffer as both outputs.
bool seenBefore(float* const* outputs, int32_t channel) noexcept {
    for (int32_t i = 0; i < channel; ++i) {
        if (outputs[i] == outputs[channel]) return true;
    }
    return false;
}

} // namespace

void Plugin::prepare(double, int32_t) {}
void Plugin::reset() {}
float Plugin::outputGain() {
    return 1.0f;
}
void Plugin::parameterChanged(int32_t, float) {}
void Plugin::saveExtraState(std::vector<uint8_t>&) {}
void Plugin::loadExtraState(const uint8_t*, uint32_t) {}
bool Plugin::formatParameter(int32_t, std::string&, float) {
    return false;
}

void ProcessContext::setTransport(const Transport& transport) noexcept {
    hasTimeInfo = transport.hasTimeInfo;
    isPlaying = transport.isPlaying;
    isRecording = transport.isRecording;
    isCycleActive = transport.isCycleActive;
    tempoValid = transport.tempoValid;
    ppqValid = transport.ppqValid;
    tempo = transport.tempo;
    ppqPosition = transport.ppqPosition;
    barStartPosition = transport.barStartPosition;
    cycleStart = transport.cycleStart;
    cycleEnd = transport.cycleEnd;
    samplePosition = transport.samplePosition;
    timeSigNumerator = transport.timeSigNumerator;
    timeSigDenominator = transport.timeSigDenominator;
}

bool Plugin::setSampleRate(double rate) noexcept {
    // Comparisons that a NaN fails.
    if (!(rate >= kMinSampleRate && rate <= kMaxSampleRate)) return false;
    sampleRate = rate;
    prepared = false;
    return true;
}

void Plugin::setBlockSize(int32_t frames) noexcept {
    blockSize = frames;
    prepared = false;
}

void Plugin::activate() {
    if (!prepared) {
        prepare(sampleRate, blockSize);
        prepared = true;
    }
    reset();
}

BlockScope::BlockScope(Plugin& plugin, int32_t frames, MidiEvent* events,
                       int32_t eventCount) noexcept
    : flushToZero(), context() {
    plugin.startBlock(context, frames, events, eventCount);
}

BlockScope Plugin::beginBlock(int32_t frames, MidiEvent* events, int32_t eventCount) {
    return BlockScope(*this, frames, events, eventCount);
}

void Plugin::startBlock(ProcessContext& context, int32_t frames, MidiEvent* events,
                        int32_t eventCount) noexcept {
    const int32_t n = frames;
    context.numFrames = n;
    if (!prepared) {
        prepare(sampleRate, blockSize > 0 ? blockSize : n);
        prepared = true;
    }
    if (pendingReset.exchange(false, std::memory_order_acq_rel)) {
        resettingInBlock = true;
        reset();
        resettingInBlock = false;
    }
    // A later prepare gets the longer length; this block runs with what is prepared.
    if (n > blockSize) blockSize = n;

    sortByOffset(events, eventCount);
    for (int32_t i = 0; i < eventCount; ++i) {
        if (events[i].deltaFrames >= n) events[i].deltaFrames = n - 1;
    }

    context.numInputs = numInputs;
    context.numOutputs = numOutputs;
    context.events = events;
    context.numEvents = eventCount;
    context.sampleRate = sampleRate;
    context.setTransport(Transport{});
}

void Plugin::runBlock(const ProcessContext& context) {
    const int32_t n = context.numFrames;
    float** outputs = context.outputs;
    if (outputs) {
        for (int32_t c = 0; c < numOutputs; ++c) {
            float* out = outputs[c];
            if (!out || sharedWithInput(context.inputs, numInputs, out)) continue;
            for (int32_t i = 0; i < n; ++i) out[i] = 0.0f;
        }
    }
    if (context.outEvents) context.outEvents->count = 0;

    process(context);

    const float gain = outputGain();
    if (gain != 1.0f && outputs) {
        for (int32_t c = 0; c < numOutputs; ++c) {
            float* out = outputs[c];
            if (!out || seenBefore(outputs, c)) continue;
            for (int32_t i = 0; i < n; ++i) out[i] = out[i] * gain;
        }
    }
}

void Plugin::processBlock(float** inputs, float** outputs, int32_t frames) {
    if (frames < 1) return;
    BlockScope block = beginBlock(frames, nullptr, 0);
    block.context.inputs = inputs;
    block.context.outputs = outputs;
    runBlock(block.context);
}

// The MIDI 1.0 message lengths.
uint8_t midiMessageSize(uint8_t status) noexcept {
    if (status >= 0xC0 && status <= 0xDF) return 2; // program change, channel pressure
    if (status < 0xF0) return 3;                    // also data bytes that arrive as status
    if (status == 0xF1 || status == 0xF3) return 2; // time code quarter frame, song select
    if (status == 0xF2) return 3;                   // song position
    return 1;
}

} // namespace kvo
