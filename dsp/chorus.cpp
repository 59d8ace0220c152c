#include "dsp/chorus.h"

#include "dsp/math.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace tavimor {

const ChorusType chorusTypeTable[3] = {{0.513f, 1.45f}, {0.863f, 1.75f}, {9.75f, 0.38f}};

void Chorus::prepare(float sampleRate) {
    prepareSwitch(sampleRate, kEnsembleLongestSeconds);
    lines.prepare(sampleRate, kLineSeconds);
    ensembleLine.prepare(sampleRate, kEnsembleLineSeconds);
    depth.coefficient = onePoleCoefficient(sampleRate, 0.040f); // a depth step would bend pitch
    mix.coefficient = onePoleCoefficient(sampleRate, 0.015f);   // only a level: may follow fast
    gritRead = std::numeric_limits<float>::quiet_NaN();         // the filters follow the rate
    updatePerBlock();
    reset();
}

void Chorus::reset() noexcept {
    lines.clear();
    ensembleLine.clear();
    inputFilter.state = Pair{};
    ensembleInputFilter.state = 0.0f;
    for (OnePole<Pair>& filter : outputFilters) filter.state = Pair{};
}

void Chorus::updateControls(const ControlReader& controls) noexcept {
    const float onValue = controls.plain(kChorusOn);
    type = choiceIndex(controls.plain(kChorusType), 2);
    ensembleOn = controls.plain(kEnsemble) >= 0.5f;
    // 0.435 at 0 %, 1 at 50 %, 2.297 at 100 %. Worked out again only when the rate moved: a host
    // automating another control updates the module every few frames.
    if (const float rate = controls.plain(kChorusRate); !sameBits(rate, rateRead)) {
        rateRead = rate;
        rateFactor = math::exp2((rate - 50.0f) / 50.0f * 1.2f);
    }
    depthFactor = controls.plain(kChorusDepth) / 50.0f;
    mixValue = controls.plain(kChorusMix) * 0.01f;
    grit = controls.plain(kChorusGrit) * 0.01f;
    ensembleSpeed = 0.5f + 0.015f * controls.plain(kEnsembleSpeed);
    ensembleDepth = controls.plain(kEnsembleDepth) / 50.0f;
    if (updateSwitch(onValue)) {
        reset();
        phase = 0.0f;
    }
    if (!sameBits(grit, gritRead)) {
        gritRead = grit;
        const float cutoff = 12500.0f - 7300.0f * grit;
        const float input = lowpassCoefficient(sampleRate, cutoff);
        const float output = lowpassCoefficient(sampleRate, 0.92f * cutoff);
        inputFilter.coefficient = splat<Pair>(input);
        ensembleInputFilter.coefficient = input;
        for (OnePole<Pair>& filter : outputFilters) filter.coefficient = splat<Pair>(output);
    }
    mix.target = mixValue;
    updatePerBlock();
}

void Chorus::updatePerBlock() noexcept {
    const ChorusType& voice = chorusTypeTable[type];
    const float ensembleDrive = 1.0f + 0.6f * grit;
    blockValues = {0.0012f * (grit * grit),
                   0.55f * ensembleSpeed / sampleRate,
                   6.3f * ensembleSpeed / sampleRate,
                   voice.rate * rateFactor / sampleRate,
                   voice.depthMs * depthFactor,
                   ensembleDrive,
                   ensembleDrive * 0.72f,
                   1.0f + 0.7f * grit};
}

// The input side of frame i: the chorus lines take it through their filter, the ensemble line
// its mid through its own.
[[gnu::always_inline]] inline void Chorus::writeInput(const float* left, const float* right,
                                                      int32_t i, OnePole<Pair>& filter,
                                                      OnePole<float>& ensembleFilter) noexcept {
    lines.write(filter.process(frameAt(left, right, i)));
    ensembleLine.write(ensembleFilter.process((left[i] + right[i]) * 0.5f));
}

// The delay taps of a run, scaled by the drive: what goes into the saturation. The mode not read
// writes its line all the same, so that a switch of mode fades into the current signal, never
// into what the line held when that mode last ran. Where every tap of the run lies far enough back
// (the readsAheadEnd rule at its strictest) the reads all go first and the writes are left to the
// output pass, whose filters then overlap the input's; returns whether the lines took the run.
// What a frame moves lives in locals through the run, since a store into a line could reach any
// float member.
bool Chorus::chorusTaps(const float* left, const float* right, int32_t frames,
                        const PerBlock& block, Pair* taps) noexcept {
    if (frames == 0) return true;
    const float rate = sampleRate;
    const float increment = block.chorusIncrement;
    const float drive = block.chorusDrive;
    float lfo = phase;
    depth.target = block.chorusDepth;
    float depths[kRunFrames];
    depth.preview(depths, frames);
    // Where the positions go ahead, so do the delays: the phases frame after frame, then the
    // delays as many frames at a time as the lanes hold (the frames after the run up to a multiple
    // of the lanes take values too). Elsewhere each read works out its own.
    PairInt firsts[kRunFrames];
    Pair fractions[kRunFrames];
    bool readsFirst = false;
    if constexpr (kPositionsAhead) {
        float phases[kRunFrames];
        for (int32_t i = 0; i < frames; ++i) {
            advancePhase(lfo, increment);
            phases[i] = lfo;
        }
        using T = InterleavedLanes;
        const int32_t padded = (frames + kInterleavedLanesFrames - 1) / kInterleavedLanesFrames *
                               kInterleavedLanesFrames;
        for (int32_t i = frames; i < padded; ++i) {
            phases[i] = 0.0f;
            depths[i] = 0.0f;
        }
        const IntOf<T> rightSign =
            bitsOf(vectorOf<T>([](int32_t j) { return j % 2 == 0 ? 0.0f : -0.0f; }));
        const T farBack = splat<T>(static_cast<float>(frames + 3));
        MaskOf<T> reachesFarBack = splatInt<T>(-1);
        Pair delays[kRunFrames];
        for (int32_t i = 0; i < frames; i += kInterleavedLanesFrames) {
            const T sd = triangleWave(interleavedFromPlanar<T>(phases + i)) *
                         interleavedFromPlanar<T>(depths + i);
            const T ms = 3.4f + fromBits<T>(bitsOf(sd) ^ rightSign);
            const T d = rate * ms * 0.001f;
            store(reinterpret_cast<float*>(delays + i), d);
            reachesFarBack &= (d >= farBack) | (vectorLaneFrames<T>(2) >= splatInt<T>(frames - i));
        }
        readsFirst = allLanes(reachesFarBack) && lines.longest() >= frames + 3;
        lines.positions(delays, frames, 0, firsts, fractions);
    }
    const auto tap = [&](int32_t i) {
        if constexpr (kPositionsAhead) {
            return drive * lines.readAt(firsts[i], fractions[i]);
        } else {
            advancePhase(lfo, increment);
            const float sd = triangleWave(lfo) * depths[i];
            // Left 3.4 + s·d ms, right 3.4 - s·d.
            const Pair ms = 3.4f + Pair{sd, -sd};
            return drive * lines.readCubic(rate * ms * 0.001f);
        }
    };
    bool written = false;
    if (readsFirst) {
        int32_t i = 0;
#if defined(__AVX__)
        // Four frames' taps at once, one cubic for the four.
        for (; i + 4 <= frames; i += 4) {
            store(reinterpret_cast<float*>(taps + i),
                  drive * lines.readFourAt(firsts + i, fractions + i));
        }
#endif
        for (; i < frames; ++i) taps[i] = tap(i);
    } else {
        OnePole<Pair> filter = inputFilter;
        OnePole<float> ensembleFilter = ensembleInputFilter;
        for (int32_t i = 0; i < frames; ++i) {
            taps[i] = tap(i);
            writeInput(left, right, i, filter, ensembleFilter);
        }
        inputFilter = filter;
        ensembleInputFilter = ensembleFilter;
        written = true;
    }
    phase = lfo;
    depth.advance(depths, frames);
    return written;
}

// The same for the ensemble, which writes the chorus lines as it goes.
void Chorus::ensembleTaps(const float* left, const float* right, int32_t frames,
                          const PerBlock& block, Pair* taps) noexcept {
    const float rate = sampleRate;
    const float slowIncrement = block.slowIncrement;
    const float fastIncrement = block.fastIncrement;
    const float gain = block.ensembleGain;
    const float tapDepth = ensembleDepth;

    if constexpr (kLaneCount<RunLanes> == 1) {
        // Where a Quad's lanes are worked one after another (32-bit ARM VFP), its fourth lane
        // costs as much as the others: three taps as floats, each what its lane gives.
        float slow = slowPhase;
        float fast = fastPhase;
        OnePole<float> filter = ensembleInputFilter;
        OnePole<Pair> chorusFilter = inputFilter;
        const auto run = [&](auto within) __attribute__((always_inline)) {
            const auto tap = [&](float slowOfTap, float fastOfTap) __attribute__((always_inline)) {
                const float ms = ensembleMs(slowOfTap, fastOfTap, tapDepth);
                const float delay = rate * ms * 0.001f;
                return within ? ensembleLine.readCubicWithin(delay) : ensembleLine.readCubic(delay);
            };
            for (int32_t i = 0; i < frames; ++i) {
                advancePhase(slow, slowIncrement);
                advancePhase(fast, fastIncrement);
                // Tap 0 at the phases themselves: a phase lies in [0, 1) and is never -0, where
                // the wrap of it plus 0 gives it back.
                const float t0 = tap(slow, fast);
                const float t1 = tap(wrapOnce(slow + 1.0f / 3.0f), wrapOnce(fast + 1.0f / 3.0f));
                const float t2 = tap(wrapOnce(slow + 2.0f / 3.0f), wrapOnce(fast + 2.0f / 3.0f));
                ensembleLine.write(filter.process((left[i] + right[i]) * 0.5f));
                lines.write(chorusFilter.process(frameAt(left, right, i)));
                taps[i] = Pair{gain * (0.85f * t0 + 0.55f * t1 + 0.2f * t2),
                               gain * (0.2f * t0 + 0.55f * t1 + 0.85f * t2)};
            }
        };
        // Whether every tap of the run lies within the read's limits, which it then need not
        // clamp: the parabolic sines keep to ±1, so a tap to 6.2 ± 2.72 × depth ms, and the
        // margins cover the rounding. False for a NaN.
        const float reach = 2.75f * std::fabs(tapDepth);
        if (rate * (6.2f - reach) * 0.001f > 2.01f &&
            rate * (6.2f + reach) * 0.001f < static_cast<float>(ensembleLine.maxDelay) - 0.01f) {
            run(std::true_type{});
        } else {
            run(std::false_type{});
        }
        slowPhase = slow;
        fastPhase = fast;
        ensembleInputFilter = filter;
        inputFilter = chorusFilter;
        return;
    }

    // The three taps in the lanes of a Quad, tap k at k / 3 of a cycle on; the last lane repeats
    // tap 2.
    float slow = slowPhase;
    float fast = fastPhase;
    const auto nextDelays = [&]() {
        advancePhase(slow, slowIncrement);
        advancePhase(fast, fastIncrement);
        const Quad offsets = {0.0f, 1.0f / 3.0f, 2.0f / 3.0f, 2.0f / 3.0f};
        const Quad ms = ensembleMs(wrapOnce(slow + offsets), wrapOnce(fast + offsets), tapDepth);
        return rate * ms * 0.001f;
    };
    QuadInt firsts[kRunFrames];
    Quad fractions[kRunFrames];
    Quad delays[kRunFrames];
    if constexpr (kPositionsAhead) {
        int32_t i = 0;
#if defined(__AVX__)
        // The phases frame after frame, then two frames' delays at a time in an Oct.
        float slows[kRunFrames];
        float fasts[kRunFrames];
        for (int32_t j = 0; j < frames; ++j) {
            advancePhase(slow, slowIncrement);
            advancePhase(fast, fastIncrement);
            slows[j] = slow;
            fasts[j] = fast;
        }
        const Oct offsets = {0.0f, 1.0f / 3.0f, 2.0f / 3.0f, 2.0f / 3.0f,
                             0.0f, 1.0f / 3.0f, 2.0f / 3.0f, 2.0f / 3.0f};
        // Each phase a load of its own: one load of both would wait for the two stores.
        const auto twice = [](const float* phases) {
            return __builtin_shufflevector(splat<Quad>(phases[0]), splat<Quad>(phases[1]), 0, 1, 2,
                                           3, 4, 5, 6, 7);
        };
        for (; i + 2 <= frames; i += 2) {
            const Oct ms = ensembleMs(wrapOnce(twice(slows + i) + offsets),
                                      wrapOnce(twice(fasts + i) + offsets), tapDepth);
            store(reinterpret_cast<float*>(delays + i), rate * ms * 0.001f);
        }
        if (i < frames) {
            const Quad quarter = {0.0f, 1.0f / 3.0f, 2.0f / 3.0f, 2.0f / 3.0f};
            const Quad ms =
                ensembleMs(wrapOnce(slows[i] + quarter), wrapOnce(fasts[i] + quarter), tapDepth);
            delays[i] = rate * ms * 0.001f;
        }
#else
        for (; i < frames; ++i) delays[i] = nextDelays();
#endif
        ensembleLine.positions(delays, frames, 0, firsts, fractions);
    }

    OnePole<float> filter = ensembleInputFilter;
    OnePole<Pair> chorusFilter = inputFilter;
    const DelayLine* const tapLines[4] = {&ensembleLine, &ensembleLine, &ensembleLine,
                                          &ensembleLine};
    const auto frame = [&](int32_t i, Quad tap) {
        ensembleLine.write(filter.process((left[i] + right[i]) * 0.5f));
        lines.write(chorusFilter.process(frameAt(left, right, i)));
        // Left 0.85, 0.55, 0.2 of the taps; right the other way round.
        const Pair blend = Pair{0.85f, 0.2f} * tap[0] + 0.55f * tap[1] + Pair{0.2f, 0.85f} * tap[2];
        taps[i] = gain * blend;
    };
    int32_t i = 0;
#if defined(__AVX__)
    // Two frames' taps at once where both lie behind the write between them (the readsAheadEnd
    // rule: a delay of at least 5).
    if constexpr (kPositionsAhead) {
        const auto writes = [&](int32_t j) {
            ensembleLine.write(filter.process((left[j] + right[j]) * 0.5f));
            lines.write(chorusFilter.process(frameAt(left, right, j)));
        };
        for (; i + 2 <= frames; i += 2) {
            if (allLanes(load<Oct>(reinterpret_cast<const float*>(delays + i)) >= 5.0f)) {
                const Oct two = ensembleLine.readTwoFramesAt(firsts + i, fractions + i);
                writes(i);
                writes(i + 1);
                // The blend of both frames at once, each tap in both lanes of its frame.
                const auto tap = [two](auto k) {
                    constexpr int32_t c = decltype(k)::value;
                    return __builtin_shufflevector(two, two, c, c, 4 + c, 4 + c);
                };
                const Quad blend =
                    Quad{0.85f, 0.2f, 0.85f, 0.2f} * tap(std::integral_constant<int32_t, 0>{}) +
                    0.55f * tap(std::integral_constant<int32_t, 1>{}) +
                    Quad{0.2f, 0.85f, 0.2f, 0.85f} * tap(std::integral_constant<int32_t, 2>{});
                store(reinterpret_cast<float*>(taps + i), gain * blend);
            } else {
                frame(i, DelayLine::readLanesAt(tapLines, firsts[i], fractions[i]));
                frame(i + 1, DelayLine::readLanesAt(tapLines, firsts[i + 1], fractions[i + 1]));
            }
        }
    }
#endif
    for (; i < frames; ++i) {
        if constexpr (kPositionsAhead) {
            frame(i, DelayLine::readLanesAt(tapLines, firsts[i], fractions[i]));
        } else {
            frame(i, DelayLine::readCubicLanes(tapLines, nextDelays(), 0));
        }
    }
    slowPhase = slow;
    fastPhase = fast;
    ensembleInputFilter = filter;
    inputFilter = chorusFilter;
}

// The saturation, the input's writes where the taps left them, the noise, the output filters and
// the mix frame by frame, each channel a float of its own, where a Pair's two lanes go through
// memory (32-bit ARM VFP): the four filter states stay in registers. Each value is the one the
// passes give.
[[gnu::always_inline]] inline void Chorus::floatOutputs(float* left, float* right, int32_t frames,
                                                        const PerBlock& block, float drive,
                                                        const float* gains, const Pair* saturated,
                                                        bool written) noexcept {
    OnePole<float> second[2], first[2];
    for (int32_t c = 0; c < 2; ++c) {
        second[c] = {outputFilters[1].coefficient[c], outputFilters[1].state[c]};
        first[c] = {outputFilters[0].coefficient[c], outputFilters[0].state[c]};
    }
    OnePole<Pair> filter = inputFilter;
    OnePole<float> ensembleFilter = ensembleInputFilter;
    float mixes[kRunFrames];
    mix.preview(mixes, frames);
    uint32_t noiseState = noise;
    const float noiseLevel = block.noiseLevel;
    for (int32_t i = 0; i < frames; ++i) {
        if (!written) writeInput(left, right, i, filter, ensembleFilter);
        const float n = noiseLevel * NoiseGenerator::step(noiseState);
        const float e = mixes[i];
        // Makes up the dip of a half-and-half mix: 1.3 at e = 0.5, 1 at either end.
        const float gain = 1.0f + 1.2f * e * (1.0f - e);
        float* const channels[2] = {left, right};
        for (int32_t c = 0; c < 2; ++c) {
            const float wet =
                first[c].process(second[c].process(math::tanh(saturated[i][c]) / drive));
            const float dry = channels[c][i];
            // The noise enters the channels with opposite signs.
            const float processed = gain * ((1.0f - e) * dry + e * (wet + (c == 0 ? n : -n)));
            channels[c][i] = crossfade(dry, processed, gains[i]);
        }
    }
    if (!written) {
        inputFilter = filter;
        ensembleInputFilter = ensembleFilter;
    }
    for (int32_t c = 0; c < 2; ++c) {
        outputFilters[1].state[c] = second[c].state;
        outputFilters[0].state[c] = first[c].state;
    }
    mix.advance(mixes, frames);
    noise = noiseState;
}

// Four passes: the taps, then the two tanh of every frame one after another, then the output
// filters (with the input's writes where the taps went first), last the mix. Nothing in a later
// pass feeds an earlier one, and the noise, the mix smoother and the lines are independent of one
// another, so every value is what one pass per frame would give. The filters live in locals through
// the run, stored back at its end.
void Chorus::processRun(float* left, float* right, int32_t frames, const PerBlock& block) noexcept {
    float gains[kRunFrames];
    Pair saturated[kRunFrames];
    const int32_t active =
        switchFrames(frames, [&gains](int32_t i, float gain) { gains[i] = gain; });
    bool written = true;
    if (ensembleOn) {
        ensembleTaps(left, right, active, block, saturated);
    } else {
        written = chorusTaps(left, right, active, block, saturated);
    }

    const float drive = ensembleOn ? block.ensembleDrive : block.chorusDrive;
    if constexpr (kLaneCount<RunLanes> == 1) {
        floatOutputs(left, right, active, block, drive, gains, saturated, written);
        return;
    }
    // A count that is not a multiple of four is below kRunFrames, so the frames after the run up
    // to the next multiple exist.
    eachInterleavedRun(saturated, active, [drive](auto x) { return math::tanh(x) / drive; });

    // The stage stored second runs first.
    OnePole<Pair> second = outputFilters[1];
    OnePole<Pair> first = outputFilters[0];
    OnePole<Pair> filter = inputFilter;
    OnePole<float> ensembleFilter = ensembleInputFilter;
    float mixes[kRunFrames];
    mix.preview(mixes, active);
    uint32_t noiseState = noise;
    float noises[kRunFrames];
    // The filters, with the input's writes where the taps left them, and the noise.
    const auto outputs = [&](auto writes) {
        for (int32_t i = 0; i < active; ++i) {
            if constexpr (decltype(writes)::value) {
                writeInput(left, right, i, filter, ensembleFilter);
            }
            noises[i] = block.noiseLevel * NoiseGenerator::step(noiseState);
            saturated[i] = first.process(second.process(saturated[i]));
        }
    };
    if (written) {
        outputs(std::false_type{});
    } else {
        outputs(std::true_type{});
        inputFilter = filter;
        ensembleInputFilter = ensembleFilter;
    }
    // Then the mix, channel by channel, as many frames at a time as the lanes hold.
    mixChannels(
        left, right, saturated, active, [&](int32_t i, auto dry, auto wet, int32_t channel) {
            using T = decltype(dry);
            const T e = load<T>(mixes + i);
            // Makes up the dip of a half-and-half mix: 1.3 at e = 0.5, 1 at either end.
            const T c = 1.0f + 1.2f * e * (1.0f - e);
            // The noise enters the channels with opposite signs.
            const T n = load<T>(noises + i);
            const T processed = c * ((1.0f - e) * dry + e * (wet + (channel == 0 ? n : -n)));
            return crossfade(dry, processed, load<T>(gains + i));
        });
    outputFilters[1] = second;
    outputFilters[0] = first;
    mix.advance(mixes, active);
    noise = noiseState;
}

} // namespace tavimor
