// The block loop: the whole real-time path of the framework. One host block is one call of the
// effect's process; nothing is sliced.
#include "host/denormals.h"
#include "host/plugin.h"

namespace kvo {
namespace {

// Everything the context reads from the host's time info.
constexpr intptr_t kTimeInfoRequest = vst::kVstPpqPosValid | vst::kVstTempoValid |
                                      vst::kVstBarsValid | vst::kVstCyclePosValid |
                                      vst::kVstTimeSigValid; // 15872

constexpr double kDefaultTempo = 120.0;
constexpr int32_t kDefaultTimeSignature = 4; // 4/4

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

void readTimeInfo(const vst::VstTimeInfo& time, ProcessContext& context) noexcept {
    const int32_t flags = time.flags;
    context.hasTimeInfo = true;
    context.isPlaying = (flags & vst::kVstTransportPlaying) != 0;
    context.isRecording = (flags & vst::kVstTransportRecording) != 0;
    context.isCycleActive = (flags & vst::kVstTransportCycleActive) != 0;
    context.tempoValid = (flags & vst::kVstTempoValid) != 0;
    context.ppqValid = (flags & vst::kVstPpqPosValid) != 0;
    if (context.tempoValid) context.tempo = time.tempo;
    if (context.ppqValid) context.ppqPosition = time.ppqPos;
    if (flags & vst::kVstBarsValid) context.barStartPosition = time.barStartPos;
    if (flags & vst::kVstCyclePosValid) {
        context.cycleStart = time.cycleStartPos;
        context.cycleEnd = time.cycleEndPos;
    }
    context.samplePosition = time.samplePos;
    if (flags & vst::kVstTimeSigValid) {
        context.timeSigNumerator = time.timeSigNumerator;
        context.timeSigDenominator = time.timeSigDenominator;
    }
}

} // namespace

// [audio thread] no allocation, no locks
void Plugin::processBlock(float** inputs, float** outputs, int32_t frames) {
    if (frames < 1) return; // queued events wait for a real block
    const int32_t n = frames;
    const ScopedFlushToZero flushToZero;

    if (!prepared) {
        prepare(sampleRate, blockSize > 0 ? blockSize : n);
        prepared = true;
    }
    if (pendingReset.exchange(false, std::memory_order_acq_rel)) reset();
    // A later prepare gets the longer length; this block runs with what is prepared.
    if (n > blockSize) blockSize = n;

    sortByOffset(inEvents, inEventCount);
    for (int32_t i = 0; i < inEventCount; ++i) {
        if (inEvents[i].deltaFrames >= n) inEvents[i].deltaFrames = n - 1;
    }

    ProcessContext context{};
    context.inputs = inputs;
    context.outputs = outputs;
    context.numInputs = numInputs;
    context.numOutputs = numOutputs;
    context.numFrames = n;
    context.events = inEvents;
    context.numEvents = inEventCount;
    context.sampleRate = sampleRate;
    context.tempo = kDefaultTempo;
    context.timeSigNumerator = kDefaultTimeSignature;
    context.timeSigDenominator = kDefaultTimeSignature;
    // The host's record is read here only; it need not outlive this call.
    const auto* time = reinterpret_cast<const vst::VstTimeInfo*>(
        callHost(vst::audioMasterGetTime, 0, kTimeInfoRequest, nullptr, 0.0f));
    if (time) readTimeInfo(*time, context);

    if (outputs) {
        for (int32_t c = 0; c < numOutputs; ++c) {
            float* out = outputs[c];
            if (!out || sharedWithInput(inputs, numInputs, out)) continue;
            for (int32_t i = 0; i < n; ++i) out[i] = 0.0f;
        }
    }
    outEventCount = 0;

    process(context);

    const float gain = outputGain();
    if (gain != 1.0f && outputs) {
        for (int32_t c = 0; c < numOutputs; ++c) {
            float* out = outputs[c];
            if (!out || seenBefore(outputs, c)) continue;
            for (int32_t i = 0; i < n; ++i) out[i] = out[i] * gain;
        }
    }
    inEventCount = 0;

    if (outEventCount > 0 && sendsMidi && hostCallback && effect) {
        const int32_t count = outEventCount < kMaxEvents ? outEventCount : kMaxEvents;
        for (int32_t i = 0; i < count; ++i) {
            const MidiEvent& queued = outEvents[i];
            vst::VstMidiEvent& sent = sendEvents[i];
            sent = vst::VstMidiEvent{};
            sent.type = vst::kVstMidiType;
            sent.byteSize = sizeof(vst::VstMidiEvent);
            sent.deltaFrames = queued.deltaFrames;
            sent.midiData[0] = static_cast<char>(queued.status);
            sent.midiData[1] = static_cast<char>(queued.data1);
            sent.midiData[2] = static_cast<char>(queued.data2);
            sendList.events[i] = reinterpret_cast<vst::VstEvent*>(&sent);
        }
        sendList.numEvents = count;
        sendList.reserved = 0;
        callHost(vst::audioMasterProcessEvents, 0, 0, &sendList, 0.0f);
        outEventCount = 0;
    }
}

} // namespace kvo
