#include "effect/tavimor.h"

#include "dsp/math.h"
#include "host/identity.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <tuple>
#include <type_traits>
#include <utility>

#if defined(TAVIMOR_HAS_WIDE_BUILD) && !defined(TAVIMOR_WIDE_BUILD)
#if defined(__arm__)
#include <sys/auxv.h>
#endif

namespace tavimor {
bool processorRunsTheWideBuild() noexcept {
#if defined(__arm__)
    return (getauxval(AT_HWCAP) & HWCAP_ARM_NEON) != 0;
#else
    // The answer also holds the system to saving the AVX registers.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
#endif
}
} // namespace tavimor
#endif

// The wide build of this file defines only its own newTavimor; the one createPlugin picks.
#if !defined(TAVIMOR_WIDE_BUILD)
namespace kvo {
Plugin* createPlugin() {
#if defined(TAVIMOR_HAS_WIDE_BUILD)
    if (tavimor::processorRunsTheWideBuild()) return tavimor_wide::newTavimor();
#endif
    return tavimor::newTavimor();
}
} // namespace kvo
#endif

namespace tavimor {
kvo::Plugin* newTavimor() {
    return new Tavimor();
}
} // namespace tavimor

namespace tavimor {
namespace {

// Frames each module runs through before the next one takes them: a few KiB on the stack.
constexpr int32_t kSliceFrames = 256;

// Far beyond any audio (+120 dBFS), yet so far below the float range that no filter or feedback
// path can overflow on it.
constexpr float kInputLimit = 1.0e6f;

// One NaN or infinity, or a finite sample near the float range (a host's uninitialised buffer),
// would stay in the filter states and delay lines for good and silence the effect; it enters as
// silence instead, and so does a missing channel.
inline void readInput(const float* from, int32_t start, int32_t count, float* to) noexcept {
    if (from == nullptr) {
        std::fill(to, to + count, 0.0f);
        return;
    }
    for (int32_t i = 0; i < count; ++i) {
        const float x = from[start + i];
        // Above the limit, infinite or NaN (whose bits are greater still).
        to[i] = magnitudeAbove(x, kInputLimit) ? 0.0f : x;
    }
}

// Both sides of a slice; one channel on both (a mono input) is read once and copied: the same
// samples either way.
inline void readInputs(const float* fromLeft, const float* fromRight, int32_t start, int32_t count,
                       float* left, float* right) noexcept {
    // Both sides in one pass, as a stereo input has them: one loop's set-up a slice, not two.
    if (fromLeft != nullptr && fromRight != nullptr && fromRight != fromLeft) {
        for (int32_t i = 0; i < count; ++i) {
            const float l = fromLeft[start + i];
            const float r = fromRight[start + i];
            left[i] = magnitudeAbove(l, kInputLimit) ? 0.0f : l;
            right[i] = magnitudeAbove(r, kInputLimit) ? 0.0f : r;
        }
        return;
    }
    readInput(fromLeft, start, count, left);
    if (fromRight == fromLeft) {
        std::copy(left, left + count, right);
    } else {
        readInput(fromRight, start, count, right);
    }
}

// The slice times the gain, straight out with the make-up gain: true when no product passes the
// knee (nor is anything but finite, whose bits are greater still), so the soft clip would have left
// every one as it is. A missing channel has nothing to write and nothing to clip.
inline bool scaleWithinKnee(const float* samples, int32_t count, float gain, float* to) noexcept {
    if (to == nullptr) return true;
    uint32_t above = 0;
    for (int32_t i = 0; i < count; ++i) {
        const float y = samples[i] * gain;
        to[i] = y * kMakeupGain;
        above |= magnitudeAbove(y, kSoftClipKnee) ? 1u : 0u;
    }
    return above == 0;
}

// Both sides in one pass, as a stereo output has them: one loop's set-up a slice, not two.
inline bool scaleBothWithinKnee(const float* left, const float* right, int32_t count, float gain,
                                float* toLeft, float* toRight) noexcept {
    uint32_t above = 0;
    for (int32_t i = 0; i < count; ++i) {
        const float l = left[i] * gain;
        const float r = right[i] * gain;
        toLeft[i] = l * kMakeupGain;
        toRight[i] = r * kMakeupGain;
        above |= (magnitudeAbove(l, kSoftClipKnee) || magnitudeAbove(r, kSoftClipKnee)) ? 1u : 0u;
    }
    return above == 0;
}

// The soft clip, then the make-up gain: the framework's own pass after the block gave the same
// product, at the cost of a second pass over the outputs.
inline float outputStage(float y) noexcept {
    return outputSoftClip(y) * kMakeupGain;
}

// The level, once per frame and before it is applied, then the soft clip; a missing channel is
// skipped.
template <typename NextGain>
inline void writeOutput(const float* left, const float* right, int32_t count, float* toLeft,
                        float* toRight, NextGain nextGain) noexcept {
    for (int32_t i = 0; i < count; ++i) {
        const float g = nextGain();
        if (toLeft != nullptr) toLeft[i] = outputStage(left[i] * g);
        if (toRight != nullptr) toRight[i] = outputStage(right[i] * g);
    }
}

// The controls with one choice held at the value a module ran with.
class HeldChoice final : public ControlReader {
public:
    HeldChoice(const ControlReader& controls, Control held, float value) noexcept
        : controls(controls), held(held), value(value) {}
    float plain(int32_t index) const noexcept override {
        return index == held ? value : controls.plain(index);
    }

private:
    const ControlReader& controls;
    Control held;
    float value;
};

// A module's place in the chain: the module and its retired copy, its On control, the choice that
// changes its signal path, that path as the module holds it, and the control after its own (a
// module's controls run from its On control up to that one).
template <class M, class Path> struct Stage {
    M Tavimor::*live;
    M Tavimor::Retired::*retired;
    Control on;
    Control choice;
    Path path;
    Control end;
    // The bits of its controls in a mask of controls by index.
    constexpr uint64_t controls() const noexcept {
        return ((uint64_t{1} << end) - 1) & ~((uint64_t{1} << on) - 1);
    }
};
template <class M, class Path>
constexpr Stage<M, Path> stage(M Tavimor::*live, M Tavimor::Retired::*retired, Control on,
                               Control choice, Path path, Control end) noexcept {
    return {live, retired, on, choice, path, end};
}

// The chain, in the order every pass takes it.
constexpr auto kChain =
    std::make_tuple(stage(
                        &Tavimor::phaser, &Tavimor::Retired::phaser, kPhaserOn, kPhaserStages,
                        [](const Phaser& m) { return m.stages; }, kFlangerOn),
                    stage(
                        &Tavimor::flanger, &Tavimor::Retired::flanger, kFlangerOn, kFlangerShape,
                        [](const Flanger& m) { return m.shape; }, kTremoloOn),
                    stage(
                        &Tavimor::chorus, &Tavimor::Retired::chorus, kChorusOn, kEnsemble,
                        [](const Chorus& m) { return m.ensembleOn ? 1 : 0; }, kVibratoOn),
                    stage(
                        &Tavimor::vibrato, &Tavimor::Retired::vibrato, kVibratoOn, kVibratoMode,
                        [](const Vibrato& m) { return m.mode; }, kPhaserOn),
                    stage(
                        &Tavimor::tremolo, &Tavimor::Retired::tremolo, kTremoloOn, kTremoloShape,
                        [](const Tremolo& m) { return m.shape; }, kOutput));
static_assert(std::tuple_size_v<decltype(kChain)> == Tavimor::kModuleCount);
// The modules' controls cover every control but the output level, each in one module only.
static_assert((std::get<0>(kChain).controls() | std::get<1>(kChain).controls() |
               std::get<2>(kChain).controls() | std::get<3>(kChain).controls() |
               std::get<4>(kChain).controls()) == (uint64_t{1} << kOutput) - 1);
static_assert(std::get<0>(kChain).controls() + std::get<1>(kChain).controls() +
                  std::get<2>(kChain).controls() + std::get<3>(kChain).controls() +
                  std::get<4>(kChain).controls() ==
              (uint64_t{1} << kOutput) - 1);

template <class Function, std::size_t... K>
inline void eachStageOf(Function& f, std::index_sequence<K...>) noexcept {
    (f(std::get<K>(kChain), K), ...);
}
// f(stage, k) for each module in chain order, k its place there (and in pathFades).
template <class Function> inline void eachStage(Function f) noexcept {
    eachStageOf(f, std::make_index_sequence<Tavimor::kModuleCount>{});
}

// Every module reads its controls once a block; the tremolo reads the host's tempo as well.
template <class M>
inline void updateModule(M& module, const ControlReader& controls, double) noexcept {
    module.updateControls(controls);
}
inline void updateModule(Tremolo& module, const ControlReader& controls, double tempo) noexcept {
    module.updateControls(controls, tempo);
}

} // namespace

Tavimor::Tavimor() {
    const kvo::Identity& identity = kvo::pluginIdentity();
    name = identity.name;
    vendor = identity.maker;
    uniqueId = identity.vst2.uniqueId;
    version = identity.version;
    isInstrument = false;
    numInputs = 2;
    numOutputs = 2;
    receivesMidi = false;
    sendsMidi = false;
    initialDelay = 0;
    tailSize = 88200;
    // Every slice writes both channels, through the soft clip or the fade.
    writesEveryOutput = true;
    // Past the longest read of a delay line (the flanger's 13.8 ms): back from the bypass, no
    // delayed sound starts in the middle of the fade.
    bypassWarmUpSeconds = 0.02;
    registerParameters();
    // Never in a correct build: the guard against the registration and the table parting.
    if (parameterCount() != kParameterCount) kvo::warn("%s: parameter count mismatch", name);
    registerPrograms();
    lfoCount = kModuleCount;
    std::fill(std::begin(blockNormalized), std::end(blockNormalized), std::nanf(""));
}

Tavimor::~Tavimor() = default;

bool Tavimor::readMovedControls(uint32_t changes) noexcept {
    readChanges = changes;
    // Each index alone in the marks: the table is within their bits.
    static_assert(kParameterCount <= 64 && kParameterCount <= kMovedBits);
    // The words past the table's see only the marks of a store to every index: left as they are.
    uint64_t marked = takeMoved(0) | uint64_t{takeMoved(1)} << 32;
    if (!controlsRead) marked = ~uint64_t{0};
    const int32_t count = std::min<int32_t>(kParameterCount, parameterCount());
    if (count < 64) marked &= (uint64_t{1} << count) - 1;
    movedControls = 0;
    // Only the values a store reached since the last block can differ from that block's.
    for (; marked != 0; marked &= marked - 1) {
        const int32_t i = __builtin_ctzll(marked);
        const float value = soundingNormalized(i);
        if (std::memcmp(&value, &blockNormalized[i], sizeof value) != 0) {
            blockNormalized[i] = value;
            blockPlain[i] = kvo::toPlain(params[static_cast<size_t>(i)], value);
            movedControls |= uint64_t{1} << i;
        }
    }
    const bool moved = !controlsRead || movedControls != 0;
    if (!controlsRead) movedControls = ~uint64_t{0};
    controlsRead = true;
    return moved;
}

float Tavimor::outputGainTarget() const noexcept {
    return math::power(math::kTen, 0.05f * soundingPlain(kOutput));
}

void Tavimor::prepare(double sampleRate, int32_t) {
    dspSampleRate = static_cast<float>(sampleRate);
    eachStage(
        [this](const auto& stage, std::size_t) { (this->*stage.live).prepare(dspSampleRate); });
    outputLevel.coefficient = onePoleCoefficient(dspSampleRate, 0.02f);
    outputLevel.current = outputLevel.target = outputGainTarget();
    // Copies the lines' sizes: the copies a reset makes later reuse this storage.
    retireChain();
    resetHoldFrames = static_cast<int32_t>(std::lround(kResetHoldSeconds * dspSampleRate));
    resetRampFrames =
        std::max(1, static_cast<int32_t>(std::lround(kResetFadeSeconds * dspSampleRate)));
    resetFadeFrames = resetHoldFrames + resetRampFrames;
    resetFadePosition = resetFadeFrames;
    const int32_t pathFrames =
        std::max(1, static_cast<int32_t>(std::lround(kPathFadeSeconds * dspSampleRate)));
    for (PathFade& fade : pathFades) fade = {pathFrames, pathFrames, 0.0f, 0.0f};
    sounded = false;
    reset();
}

void Tavimor::reset() {
    if (resettingInBlock && sounded) {
        retireChain();
        resetFadePosition = 0;
        // The retired slots now hold the whole chain as it sounded.
        for (PathFade& fade : pathFades) fade.position = fade.frames;
    } else {
        // The host's own reset: what came before is not to be heard again.
        resetFadePosition = resetFadeFrames;
        for (PathFade& fade : pathFades) fade.position = fade.frames;
        sounded = false;
    }
    eachStage([this](const auto& stage, std::size_t) { (this->*stage.live).reset(); });
    outputLevel.current = outputLevel.target = outputGainTarget();
    // Prepare left the switches off, and a reset may wake what the next update must see.
    controlsRead = false;
}

void Tavimor::retireChain() {
    eachStage(
        [this](const auto& stage, std::size_t) { retired.*stage.retired = this->*stage.live; });
    retired.outputLevel = outputLevel;
}

// [audio thread] no allocation, no locks
void Tavimor::process(const kvo::ProcessContext& context) {
    // The controls and the updates before the channel pointers: fewer values live across the
    // updates' calls, a few instructions fewer a block on AArch64.
    const double tempo = context.transport.tempo;
    // Unmoved controls and tempo: the updates would set every field to what it holds.
    const bool controlsMoved = readControls();
    const bool tempoMoved = std::memcmp(&tempo, &readTempo, sizeof tempo) != 0;
    if (controlsMoved || tempoMoved) {
        readTempo = tempo;
        eachStage(
            [this](const auto& stage, std::size_t) { (this->*stage.live).wakeHolds = sounded; });
        updateChain(std::make_index_sequence<kModuleCount>{}, tempo, tempoMoved);
        // Only a module whose controls moved (or the tempo, for the one that hears it) would
        // update to anything new; the same for the level.
        if ((movedControls >> kOutput) & 1) outputLevel.target = outputGainTarget();
        // The first block since prepare or the host's reset: a level set since starts where it
        // is, as one set before the reset does.
        if (!sounded) outputLevel.current = outputLevel.target;
    }

    // A missing input array or channel reads as silence, a missing output channel is skipped:
    // hosts do hand over null pointers, and the chain must not follow them.
    const float* inL = nullptr;
    const float* inR = nullptr;
    if (context.inputs != nullptr && context.numInputs >= 1) {
        inL = context.inputs[0];
        inR = context.numInputs >= 2 ? context.inputs[1] : inL;
    }
    float* outL = nullptr;
    float* outR = nullptr;
    if (context.outputs != nullptr && context.numOutputs >= 1) {
        outL = context.outputs[0];
        outR = context.numOutputs >= 2 ? context.outputs[1] : outL;
    }
    const bool stereoOut = outR != outL;
    float* const outRight = stereoOut ? outR : nullptr;
    if (resetFading() || pathFading()) {
        processFading(inL, inR, context.numFrames, outL, outRight);
    } else if (context.numFrames <= kSliceFrames) {
        processSettled(inL, inR, context.numFrames, outL, outRight);
    } else {
        processSlices(inL, inR, context.numFrames, outL, outRight);
    }
    sounded = true;
    // For an editor's lights, in chain order; relaxed stores, no more, and only while read.
    if (lfoReaders.load(std::memory_order_relaxed) == 0) return;
    const float phases[kModuleCount] = {phaser.phase, flanger.phase, chorus.phase, vibrato.phase,
                                        tremolo.phase};
    for (int32_t m = 0; m < kModuleCount; ++m)
        lfoPhases[m].store(phases[m], std::memory_order_relaxed);
}

// Module by module over a slice of frames, not frame by frame through all five: no module reads
// another's state, so each frame meets the same arithmetic in the same order either way, and each
// module's loop stays tight while an idle one is skipped whole. With no fade running, what most
// blocks are, the chain alone: fewer values to keep live, fewer instructions a block. One slice a
// call: a loop over them here kept more values live across every call of a one-slice block.
void Tavimor::processSettled(const float* inL, const float* inR, int32_t frames, float* outL,
                             float* outR) noexcept {
    float left[kSliceFrames];
    float right[kSliceFrames];
    readInputs(inL, inR, 0, frames, left, right);
    settledChain(std::make_index_sequence<kModuleCount>{}, left, right, frames);
    writeSlice(left, right, frames, outL, outR);
}

// Out of line: the one-slice call in process keeps fewer registers to save and restore.
void Tavimor::processSlices(const float* inL, const float* inR, int32_t frames, float* outL,
                            float* outR) noexcept {
    const auto at = [](auto* channel, int32_t start) {
        return channel != nullptr ? channel + start : nullptr;
    };
    for (int32_t start = 0; start < frames; start += kSliceFrames) {
        processSettled(at(inL, start), at(inR, start), std::min(kSliceFrames, frames - start),
                       at(outL, start), at(outR, start));
    }
}

void Tavimor::processFading(const float* inL, const float* inR, int32_t frames, float* outL,
                            float* outR) noexcept {
    float left[kSliceFrames];
    float right[kSliceFrames];
    float oldLeft[kSliceFrames];
    float oldRight[kSliceFrames];
    for (int32_t start = 0; start < frames; start += kSliceFrames) {
        const int32_t count = std::min(kSliceFrames, frames - start);
        readInputs(inL, inR, start, count, left, right);
        const int32_t fading = std::min(count, resetFadeFrames - resetFadePosition);
        if (fading > 0) {
            std::copy(left, left + fading, oldLeft);
            std::copy(right, right + fading, oldRight);
            eachStage([&](const auto& stage, std::size_t) {
                (retired.*stage.retired).processBlock(oldLeft, oldRight, fading);
            });
        }

        // A reset fade and a path fade never run at once: both share the retired slots and the
        // old buffers.
        processChain(std::make_index_sequence<kModuleCount>{}, left, right, oldLeft, oldRight,
                     count);

        float* toLeft = outL != nullptr ? outL + start : nullptr;
        float* toRight = outR != nullptr ? outR + start : nullptr;
        if (fading > 0) {
            writeFade(left, right, oldLeft, oldRight, fading, count, toLeft, toRight);
        } else {
            writeSlice(left, right, count, toLeft, toRight);
        }
    }
}

// Settled, the level's step adds exactly 0: one gain for the slice. While no sample passes the
// knee the soft clip is the identity; a slice with one goes through it whole.
void Tavimor::writeSlice(const float* left, const float* right, int32_t count, float* toLeft,
                         float* toRight) noexcept {
    if (outputLevel.current == outputLevel.target) {
        const float g = outputLevel.current;
        bool within;
        if (toLeft != nullptr && toRight != nullptr) {
            within = scaleBothWithinKnee(left, right, count, g, toLeft, toRight);
        } else {
            const bool leftWithin = scaleWithinKnee(left, count, g, toLeft);
            within = scaleWithinKnee(right, count, g, toRight) && leftWithin;
        }
        if (!within) writeOutput(left, right, count, toLeft, toRight, [g] { return g; });
    } else {
        writeOutput(left, right, count, toLeft, toRight, [this] { return outputLevel.step(); });
    }
}

// The passes of the block path, each a fold of one member call per module in chain order: through
// eachStage's lambda the compiler gave the slice loop a few more instructions a slice.
template <std::size_t... K>
void Tavimor::updateChain(std::index_sequence<K...>, double tempo, bool tempoMoved) noexcept {
    (updatePath(std::get<K>(kChain), pathFades[K], tempo, tempoMoved), ...);
}
template <std::size_t... K>
void Tavimor::processChain(std::index_sequence<K...>, float* left, float* right, float* oldLeft,
                           float* oldRight, int32_t count) noexcept {
    (processPath(std::get<K>(kChain), pathFades[K], left, right, oldLeft, oldRight, count), ...);
}

template <std::size_t... K>
void Tavimor::settledChain(std::index_sequence<K...>, float* left, float* right,
                           int32_t count) noexcept {
    ((this->*std::get<K>(kChain).live).processBlock(left, right, count), ...);
}

// The module's controls for the block. A module idle and switched off passes the audio untouched
// whatever its other controls say; they are read again in the block that switches it on. When the
// choice has moved the path of a module that sounds, its retired slot takes a copy that keeps the
// old choice for the fade.
template <class S>
void Tavimor::updatePath(const S& stage, PathFade& fade, double tempo, bool tempoMoved) noexcept {
    auto& live = this->*stage.live;
    constexpr bool hearsTempo = std::is_same_v<std::decay_t<decltype(live)>, Tremolo>;
    if ((movedControls & stage.controls()) == 0 && !(hearsTempo && tempoMoved)) return;
    const bool wanted = !live.idleThroughBlock() || plain(stage.on) >= 0.5f;
    if (!wanted) return;
    auto& twin = retired.*stage.retired;
    const auto before = stage.path(live);
    const bool sounding = !live.idle;
    updateModule(live, *this, tempo);
    if (stage.path(live) != before && sounding && !resetFading()) {
        twin = live;
        fade.position = 0;
        pathsSettled = false;
        fade.heldChoice = fade.lastChoice;
    }
    fade.lastChoice = plain(stage.choice);
    if (fade.position < fade.frames) {
        updateModule(twin, HeldChoice(*this, stage.choice, fade.heldChoice), tempo);
    }
}

// The module over a slice, and while its path fades, its retired copy on the same input with the
// output moving linearly from the copy's to the module's.
template <class S>
void Tavimor::processPath(const S& stage, PathFade& fade, float* left, float* right,
                          float* twinLeft, float* twinRight, int32_t count) noexcept {
    auto& live = this->*stage.live;
    auto& twin = retired.*stage.retired;
    const int32_t fading = std::min(count, fade.frames - fade.position);
    if (fading > 0) {
        std::copy(left, left + fading, twinLeft);
        std::copy(right, right + fading, twinRight);
        twin.processBlock(twinLeft, twinRight, fading);
    }
    live.processBlock(left, right, count);
    const float frames = static_cast<float>(fade.frames);
    for (int32_t i = 0; i < fading; ++i) {
        const float w = static_cast<float>(++fade.position) / frames;
        left[i] = twinLeft[i] * (1.0f - w) + left[i] * w;
        right[i] = twinRight[i] * (1.0f - w) + right[i] * w;
    }
}

// Each side at its own level, the old share falling linearly as the new rises: both carry the
// same input, so a linear crossfade keeps the level. Past the fade, the ordinary output stage.
void Tavimor::writeFade(const float* left, const float* right, const float* oldLeft,
                        const float* oldRight, int32_t fading, int32_t count, float* toLeft,
                        float* toRight) noexcept {
    const float ramp = static_cast<float>(resetRampFrames);
    for (int32_t i = 0; i < count; ++i) {
        const float g = outputLevel.step();
        float l = left[i] * g;
        float r = right[i] * g;
        if (i < fading) {
            const float w =
                static_cast<float>(std::max(0, ++resetFadePosition - resetHoldFrames)) / ramp;
            const float og = retired.outputLevel.step();
            l = l * w + oldLeft[i] * og * (1.0f - w);
            r = r * w + oldRight[i] * og * (1.0f - w);
        }
        if (toLeft != nullptr) toLeft[i] = outputStage(l);
        if (toRight != nullptr) toRight[i] = outputStage(r);
    }
}

float outputSoftClip(float y) noexcept {
    if (isNonFinite(y)) y = 0.0f;
    const float magnitude = std::fabs(y);
    if (magnitude <= kSoftClipKnee) return y;
    // Slope 1 at the knee, flattening toward magnitude 1.
    const float t = math::tanh(10.0f * (magnitude - kSoftClipKnee));
    const float clipped = kSoftClipKnee + 0.1f * t;
    return y > 0.0f ? clipped : -clipped;
}

} // namespace tavimor
