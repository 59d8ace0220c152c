// The core's life cycle and the block path every adapter shares.
#include "host/plugin.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kvo {
namespace {

// No device runs below 8 kHz; under 1 kHz the LFOs' per-sample steps could pass a whole cycle
// and the modules' level thresholds stop meaning what they say, and far above 10 MHz the delay
// lengths overflow.
constexpr double kMinSampleRate = 1000.0;
constexpr double kMaxSampleRate = 1.0e7;

// The fade between the effect and the dry input: about 10 ms.
constexpr double kBypassFadeSeconds = 0.01;
// The longest piece of a bypass fade: its dry input is kept this long per channel.
constexpr int32_t kDryFrames = 256;

// Stable: an entry moves only past strictly greater offsets, so equal offsets keep arrival order.
template <typename Entry, typename Offset>
void sortByOffset(Entry* entries, int32_t count, Offset offset) noexcept {
    for (int32_t i = 1; i < count; ++i) {
        const Entry moving = entries[i];
        int32_t j = i;
        while (j > 0 && offset(entries[j - 1]) > offset(moving)) {
            entries[j] = entries[j - 1];
            --j;
        }
        entries[j] = moving;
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

void Transport::roll(int32_t frames, double sampleRate) noexcept {
    if (!isPlaying) return;
    samplePosition += frames;
    if (ppqValid) {
        const double beats = frames * tempo / (60.0 * sampleRate);
        ppqPosition += beatIsQuarter ? beats : beats * 4.0 / timeSigDenominator;
    }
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
    prepareBlockPath();
    clearModulation();
    reset();
    // The host is not processing: a fade still running has nothing left to fade.
    bypassTarget = isBypassed();
    bypassWet = bypassTarget ? 0 : bypassFadeFrames;
    effectIdle = bypassTarget;
    freshStart = true;
}

void Plugin::prepareBlockPath() {
    pieceInputs.assign(static_cast<size_t>(numInputs > 0 ? numInputs : 0), nullptr);
    pieceOutputs.assign(static_cast<size_t>(numOutputs > 0 ? numOutputs : 0), nullptr);
    pathInputs = numInputs;
    pathOutputs = numOutputs;
    dryInput.assign(pieceInputs.size() * kDryFrames, 0.0f);
    const auto frames = static_cast<int32_t>(sampleRate * kBypassFadeSeconds + 0.5);
    const bool settledWet = bypassWet == bypassFadeFrames;
    bypassFadeFrames = frames > 1 ? frames : 1;
    if (settledWet || bypassWet > bypassFadeFrames) bypassWet = bypassFadeFrames;
    bypassWarmUpFrames = static_cast<int32_t>(sampleRate * bypassWarmUpSeconds + 0.5);
    bypassWarmUpLeft = 0;
}

[[gnu::always_inline]] inline void Plugin::startBlock(ProcessContext& context, int32_t frames,
                                                      MidiEvent* events,
                                                      int32_t eventCount) noexcept {
    const int32_t n = frames;
    context.numFrames = n;
    if (!prepared) {
        prepare(sampleRate, blockSize > 0 ? blockSize : n);
        prepared = true;
        prepareBlockPath();
    }
    if (numInputs != pathInputs || numOutputs != pathOutputs) prepareBlockPath();
    // Looked at before it is taken: the exchange costs more, and a reset is rare.
    if (pendingReset.load(std::memory_order_relaxed) &&
        pendingReset.exchange(false, std::memory_order_acq_rel)) {
        resettingInBlock = true;
        reset();
        resettingInBlock = false;
    }
    // A later prepare gets the longer length; this block runs with what is prepared.
    if (n > blockSize) blockSize = n;

    sortByOffset(events, eventCount, [](const MidiEvent& e) { return e.deltaFrames; });

    context.numInputs = numInputs;
    context.numOutputs = numOutputs;
    context.events = events;
    context.numEvents = eventCount;
    context.sampleRate = sampleRate;
}

[[gnu::always_inline]] inline void Plugin::runPiece(const Block& block, ProcessContext& context,
                                                    int32_t start, int32_t frames,
                                                    const MidiEvent* events, int32_t eventCount) {
    // The block's one context, its piece fields set again for each piece: no copy of it a piece.
    context.numFrames = frames;
    context.events = events;
    context.numEvents = eventCount;
    context.inputs = block.inputs;
    context.outputs = block.outputs;
    processPiece(block, context, start, frames);
}

// The piece's context set: a block of one piece has it as the block scope made it.
[[gnu::always_inline]] inline void Plugin::processPiece(const Block& block, ProcessContext& context,
                                                        int32_t start, int32_t frames) {
    if (start > 0) {
        if (block.inputs) {
            for (size_t c = 0; c < pieceInputs.size(); ++c)
                pieceInputs[c] = block.inputs[c] ? block.inputs[c] + start : nullptr;
            context.inputs = pieceInputs.empty() ? nullptr : pieceInputs.data();
        }
        if (block.outputs) {
            for (size_t c = 0; c < pieceOutputs.size(); ++c)
                pieceOutputs[c] = block.outputs[c] ? block.outputs[c] + start : nullptr;
            context.outputs = pieceOutputs.empty() ? nullptr : pieceOutputs.data();
        }
    }

    float** outputs = context.outputs;
    if (outputs && !writesEveryOutput) {
        for (int32_t c = 0; c < numOutputs; ++c) {
            float* out = outputs[c];
            if (!out || sharedWithInput(context.inputs, numInputs, out)) continue;
            for (int32_t i = 0; i < frames; ++i) out[i] = 0.0f;
        }
    }
    const int32_t sentBefore = block.outEvents ? block.outEvents->count : 0;

    process(context);

    if (block.outEvents) {
        MidiQueue& sent = *block.outEvents;
        for (int32_t i = sentBefore; i < sent.count; ++i) sent.events[i].deltaFrames += start;
    }
    const float gain = outputGain();
    if (gain != 1.0f && outputs) {
        for (int32_t c = 0; c < numOutputs; ++c) {
            float* out = outputs[c];
            if (!out || seenBefore(outputs, c)) continue;
            for (int32_t i = 0; i < frames; ++i) out[i] = out[i] * gain;
        }
    }
}

// The context made whole at once, the block's transport copied straight into it.
[[gnu::always_inline]] inline BlockScope::BlockScope(Plugin& plugin, const Block& block,
                                                     int32_t frames) noexcept
    : flushToZero(), context{block.inputs,    block.outputs,  plugin.numInputs, plugin.numOutputs,
                             frames,          block.events,   block.eventCount, plugin.sampleRate,
                             block.transport, block.outEvents} {
    plugin.startBlock(context, frames, block.events, block.eventCount);
}

void Plugin::run(Block& block) {
    const int32_t n = block.frames;
    if (n < 1) return;
    const int32_t longest = block.maxPiece > 0 && block.maxPiece < n ? block.maxPiece : n;
    BlockScope scope(*this, block, longest);
    MidiEvent* events = block.events;
    const int32_t eventCount = block.eventCount;
    for (int32_t i = 0; i < eventCount; ++i) {
        if (events[i].deltaFrames >= n) events[i].deltaFrames = n - 1;
    }
    ParameterChange* changes = block.changes;
    const int32_t changeCount = changes != nullptr ? block.changeCount : 0;
    for (int32_t i = 0; i < changeCount; ++i) {
        int32_t& frame = changes[i].frame;
        frame = frame < 0 ? 0 : frame >= n ? n - 1 : frame;
    }
    sortByOffset(changes, changeCount, [](const ParameterChange& c) { return c.frame; });
    if (block.outEvents) block.outEvents->count = 0;
    bypassTarget = isBypassed();
    if (freshStart) {
        // A host that applies its state after activate, or in the first block's first frame,
        // means it from the start: the bypass is there at once, as when set before activate.
        for (int32_t i = 0; i < changeCount && changes[i].frame == 0; ++i) {
            if (changes[i].index == kBypassIndex) bypassTarget = changes[i].normalized >= 0.5f;
        }
        bypassWet = bypassTarget ? 0 : bypassFadeFrames;
        effectIdle = bypassTarget;
        bypassWarmUpLeft = 0;
        freshStart = false;
    }

    // What most blocks are: one piece, no bypass in sight.
    if (changeCount == 0 && !bypassTarget && !effectIdle && bypassPieceLimit() == 0 &&
        longest == n) {
        processPiece(block, scope.context, 0, n);
        block.transport.roll(n, sampleRate);
        return;
    }
    runPieces(block, scope.context, changeCount);
}

// Out of line: the one-piece path above keeps fewer registers to save and restore.
void Plugin::runPieces(Block& block, ProcessContext& context, int32_t changeCount) {
    const int32_t n = block.frames;
    MidiEvent* events = block.events;
    const int32_t eventCount = block.eventCount;
    const ParameterChange* changes = block.changes;
    int32_t nextChange = 0;
    int32_t nextEvent = 0;
    for (int32_t start = 0; start < n;) {
        while (nextChange < changeCount && changes[nextChange].frame <= start) {
            applyChange(changes[nextChange++]);
        }
        // What went idle bypassed comes back from a clean state, no stale delay-line audio.
        if (!bypassTarget && effectIdle) {
            reset();
            effectIdle = false;
            bypassWarmUpLeft = bypassWarmUpFrames;
        }
        if (bypassTarget) bypassWarmUpLeft = 0;
        int32_t end = nextChange < changeCount ? changes[nextChange].frame : n;
        if (block.maxPiece > 0 && end - start > block.maxPiece) end = start + block.maxPiece;
        const int32_t fadeLimit = bypassPieceLimit();
        if (fadeLimit > 0 && end - start > fadeLimit) end = start + fadeLimit;

        const int32_t firstEvent = nextEvent;
        while (nextEvent < eventCount && events[nextEvent].deltaFrames < end) {
            events[nextEvent++].deltaFrames -= start;
        }
        runBypassPiece(block, context, start, end - start, events + firstEvent,
                       nextEvent - firstEvent);
        context.transport.roll(end - start, sampleRate);
        start = end;
    }
    block.transport = context.transport;
}

void Plugin::applyChange(const ParameterChange& change) {
    if (change.index == kBypassIndex) {
        // Stored too, so the next block does not take the state from before the change.
        setBypass(change.normalized >= 0.5f);
        bypassTarget = change.normalized >= 0.5f;
        return;
    }
    if (change.kind == ChangeKind::Modulation) {
        setModulation(change.index, change.normalized);
        return;
    }
    setNormalized(change.index, change.normalized);
}

int32_t Plugin::bypassPieceLimit() const noexcept {
    const int32_t left = bypassTarget           ? bypassWet
                         : bypassWarmUpLeft > 0 ? bypassWarmUpLeft
                                                : bypassFadeFrames - bypassWet;
    if (left <= 0) return 0;
    return left < kDryFrames ? left : kDryFrames;
}

// Every path that sends the input out goes through this copy. Hosts refuse a subnormal on
// output, and the effect's own output holds none: here it keeps its sign and loses the rest.
void Plugin::keepDry(const Block& block, int32_t at, int32_t count) noexcept {
    for (size_t c = 0; c < pieceInputs.size(); ++c) {
        float* dry = dryInput.data() + c * kDryFrames;
        const float* in = block.inputs ? block.inputs[c] : nullptr;
        if (in) {
            for (int32_t i = 0; i < count; ++i) {
                uint32_t bits;
                std::memcpy(&bits, in + at + i, sizeof bits);
                // A zero exponent field: a subnormal or a zero, either way a signed zero.
                bits &= (bits & 0x7f800000u) == 0 ? 0x80000000u : 0xffffffffu;
                std::memcpy(dry + i, &bits, sizeof bits);
            }
        } else {
            std::fill(dry, dry + count, 0.0f);
        }
    }
}

// An output past the inputs hears the last of them, as a mono input feeds both sides.
const float* Plugin::dryOf(int32_t output) const noexcept {
    const auto inputCount = static_cast<int32_t>(pieceInputs.size());
    if (inputCount == 0) return nullptr;
    const int32_t from = output < inputCount ? output : inputCount - 1;
    return dryInput.data() + static_cast<size_t>(from) * kDryFrames;
}

void Plugin::runBypassPiece(const Block& block, ProcessContext& context, int32_t start,
                            int32_t frames, const MidiEvent* events, int32_t eventCount) {
    if (bypassPieceLimit() == 0) {
        if (!bypassTarget) {
            runPiece(block, context, start, frames, events, eventCount);
            return;
        }
        // All dry: the input through the kept copy, since in place an output may be another
        // channel's input.
        effectIdle = true;
        for (int32_t done = 0; done < frames; done += kDryFrames) {
            const int32_t count = frames - done < kDryFrames ? frames - done : kDryFrames;
            const int32_t at = start + done;
            keepDry(block, at, count);
            if (!block.outputs) continue;
            for (int32_t c = 0; c < numOutputs; ++c) {
                float* out = block.outputs[c];
                if (!out) continue;
                if (const float* dry = dryOf(c)) {
                    std::memcpy(out + at, dry, sizeof(float) * static_cast<size_t>(count));
                } else {
                    std::fill(out + at, out + at + count, 0.0f);
                }
            }
        }
        return;
    }

    // Fading: the piece was cut to end with the fade, or the warm-up, and to fit the kept copy.
    keepDry(block, start, frames);
    runPiece(block, context, start, frames, events, eventCount);
    if (bypassWarmUpLeft > 0) {
        bypassWarmUpLeft -= frames;
        if (!block.outputs) return;
        for (int32_t c = 0; c < numOutputs; ++c) {
            float* out = block.outputs[c];
            if (!out) continue;
            if (const float* dry = dryOf(c)) {
                std::memcpy(out + start, dry, sizeof(float) * static_cast<size_t>(frames));
            } else {
                std::fill(out + start, out + start + frames, 0.0f);
            }
        }
        return;
    }
    const int32_t step = bypassTarget ? -1 : 1;
    const auto fadeFrames = static_cast<float>(bypassFadeFrames);
    if (block.outputs) {
        for (int32_t c = 0; c < numOutputs; ++c) {
            float* out = block.outputs[c];
            if (!out || seenBefore(block.outputs, c)) continue;
            out += start;
            const float* dry = dryOf(c);
            int32_t wet = bypassWet;
            for (int32_t i = 0; i < frames; ++i) {
                wet += step;
                const float w = static_cast<float>(wet) / fadeFrames;
                out[i] = out[i] * w + (dry ? dry[i] : 0.0f) * (1.0f - w);
            }
        }
    }
    bypassWet += step * frames;
    if (bypassWet == 0) effectIdle = true;
}

void Plugin::processBlock(float** inputs, float** outputs, int32_t frames) {
    Block block;
    block.inputs = inputs;
    block.outputs = outputs;
    block.frames = frames;
    run(block);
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
