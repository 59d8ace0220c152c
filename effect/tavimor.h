// Tavimor: the stereo modulation effect built on the framework. Phaser, flanger, chorus, vibrato
// and tremolo run in that order on every sample, then a smoothed output level and a soft clip.
#pragma once

#include "dsp/chorus.h"
#include "dsp/controls.h"
#include "dsp/flanger.h"
#include "dsp/phaser.h"
#include "dsp/primitives.h"
#include "dsp/tremolo.h"
#include "dsp/vibrato.h"
#include "host/plugin.h"

#include <cstddef>
#include <utility>

namespace tavimor {

// +3.8 dB after the soft clip, in the effect's own output stage; the float nearest 1.54882.
constexpr float kMakeupGain = 1.5488200187683105f;

// Magnitude at or below which the soft clip leaves a sample alone.
constexpr float kSoftClipKnee = 0.9f;

float outputSoftClip(float y) noexcept;

class Tavimor final : public kvo::Plugin, private ControlReader {
public:
    Tavimor();
    ~Tavimor() override;

    void prepare(double sampleRate, int32_t maxBlockSize) override;
    void reset() override;
    void process(const kvo::ProcessContext& context) override;

    // The five modules. Their order in the chain is the chain table's in tavimor.cpp, which every
    // pass over them follows; the order here only lays them out.
    static constexpr int32_t kModuleCount = 5;
    float dspSampleRate = 44100.0f;
    Smoother<float> outputLevel;
    Chorus chorus;
    Vibrato vibrato;
    Phaser phaser;
    Flanger flanger;
    Tremolo tremolo;

    // The chain as it was before a reset made while sounding: it runs on, its controls frozen,
    // beside the cleared chain while the output fades from it to the new one. Prepared with the
    // live chain, so taking it over copies into storage already there.
    struct Retired {
        Phaser phaser;
        Flanger flanger;
        Chorus chorus;
        Vibrato vibrato;
        Tremolo tremolo;
        Smoother<float> outputLevel;
    };
    Retired retired;
    // The cleared chain's delay lines fill for the longest read (the flanger's 13.8 ms) before
    // the output leaves the old chain, so no delayed signal jumps in after an empty line.
    static constexpr float kResetHoldSeconds = 0.014f;
    static constexpr float kResetFadeSeconds = 0.010f;
    int32_t resetHoldFrames = 0;
    int32_t resetRampFrames = 1;
    int32_t resetFadeFrames = 1;   // hold and ramp
    int32_t resetFadePosition = 0; // at resetFadeFrames: no fade running
    // A choice that changes a module's signal path (the phaser's stages, the flanger's shape,
    // the chorus's ensemble, the vibrato's mode, the tremolo's shape) crosses over: the module as
    // it ran goes on beside it in its `retired` slot, the choice held, while its output fades to
    // the module's. A reset fade has the slots meanwhile, and such a change under it is not faded.
    static constexpr float kPathFadeSeconds = 0.020f;
    struct PathFade {
        int32_t position = 0; // at frames: no fade running
        int32_t frames = 0;
        float lastChoice = 0.0f; // the plain value the module last read
        float heldChoice = 0.0f; // the one its retired copy keeps through the fade
    };
    PathFade pathFades[kModuleCount]; // in chain order

    // A block has run since prepare or the host's own reset: a reset now would be heard.
    bool sounded = false;

private:
    // This block's plain values. A normalised value that has not moved since the last block keeps
    // its plain value without a second mapping; NaN, which no value cell holds, marks the start.
    float blockNormalized[kParameterCount];
    float blockPlain[kParameterCount] = {};
    // What the modules last read: with no store to a control since (valueChangeCount), the same
    // tempo, and no prepare or reset between, every update would give what it gave then.
    uint32_t readChanges = 0;
    double readTempo = 0.0;
    bool controlsRead = false;
    // The controls whose plain values differ from the last block's, by index; every one where the
    // modules must read them all again.
    uint64_t movedControls = 0;

    // True when a plain value differs from the last block's, or the modules must read them again.
    // Inline: most blocks see no store since the last.
    bool readControls() noexcept {
        const uint32_t changes = valueChangeCount();
        if (controlsRead && changes == readChanges) {
            movedControls = 0;
            return false;
        }
        return readMovedControls(changes);
    }
    bool readMovedControls(uint32_t changes) noexcept;
    float plain(int32_t index) const noexcept override {
        return index >= 0 && index < kParameterCount ? blockPlain[index] : 0.0f;
    }
    float outputGainTarget() const noexcept;
    bool resetFading() const noexcept { return resetFadePosition < resetFadeFrames; }
    // Once no fade runs, none does until updatePath starts one: most blocks look at none.
    bool pathFading() noexcept {
        if (pathsSettled) return false;
        for (const PathFade& fade : pathFades) {
            if (fade.position < fade.frames) return true;
        }
        pathsSettled = true;
        return false;
    }
    bool pathsSettled = false;
    // The retired slots take the whole chain as it is, output level included.
    void retireChain();
    // One call per module of the chain table (tavimor.cpp), K its place in it.
    template <std::size_t... K>
    void updateChain(std::index_sequence<K...>, double tempo, bool tempoMoved) noexcept;
    template <std::size_t... K>
    void processChain(std::index_sequence<K...>, float* left, float* right, float* oldLeft,
                      float* oldRight, int32_t count) noexcept;
    template <std::size_t... K>
    void settledChain(std::index_sequence<K...>, float* left, float* right, int32_t count) noexcept;
    void processSettled(const float* inL, const float* inR, int32_t frames, float* outL,
                        float* outR) noexcept;
    [[gnu::noinline]] void processSlices(const float* inL, const float* inR, int32_t frames,
                                         float* outL, float* outR) noexcept;
    void processFading(const float* inL, const float* inR, int32_t frames, float* outL,
                       float* outR) noexcept;
    void writeSlice(const float* left, const float* right, int32_t count, float* toLeft,
                    float* toRight) noexcept;
    template <class S>
    void updatePath(const S& stage, PathFade& fade, double tempo, bool tempoMoved) noexcept;
    template <class S>
    void processPath(const S& stage, PathFade& fade, float* left, float* right, float* twinLeft,
                     float* twinRight, int32_t count) noexcept;
    void writeFade(const float* left, const float* right, const float* oldLeft,
                   const float* oldRight, int32_t fading, int32_t count, float* toLeft,
                   float* toRight) noexcept;
    void registerParameters();
    void registerPrograms();
};

// A new instance. Where the effect has a wide build (32-bit ARM with NEON, x86-64 with AVX2),
// that build's is tavimor_wide::newTavimor; kvo::createPlugin picks by what the processor has.
kvo::Plugin* newTavimor();

#if defined(TAVIMOR_HAS_WIDE_BUILD)
// Whether this processor runs the wide build (NEON, or AVX2 with the system saving its registers):
// what createPlugin asks. Defined by the first build only.
bool processorRunsTheWideBuild() noexcept;
#endif

} // namespace tavimor

#if defined(TAVIMOR_HAS_WIDE_BUILD)
namespace tavimor_wide {
kvo::Plugin* newTavimor(); // the wide build's; tavimor:: becomes tavimor_wide:: there
} // namespace tavimor_wide
#endif
