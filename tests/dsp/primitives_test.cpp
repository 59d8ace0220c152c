#include "dsp/module.h"
#include "dsp/primitives.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace tavimor {
namespace {

struct CoefficientCase {
    const char* what;
    float actual;
    double expected;
};

TEST(DspCoefficients, MatchTheirDefinitions) {
    const double twoPi = 2.0 * 3.14159265358979323846;
    const CoefficientCase cases[] = {
        {"switch at 44100", onePoleCoefficient(44100.0f, 0.012f), 1.0 - std::exp(-1.0 / 529.2)},
        {"x below 1", onePoleCoefficient(44100.0f, 0.00001f), 1.0},
        {"x exactly 1", onePoleCoefficient(100.0f, 0.01f), 1.0},
        {"zero time", onePoleCoefficient(48000.0f, 0.0f), 1.0},
        {"lowpass 9000", lowpassCoefficient(44100.0f, 9000.0f),
         1.0 - std::exp(-twoPi * 9000.0 / 44100.0)},
        {"lowpass 70", lowpassCoefficient(44100.0f, 70.0f),
         1.0 - std::exp(-twoPi * 70.0 / 44100.0)},
        {"20000 limited to 0.45 fs", lowpassCoefficient(44100.0f, 20000.0f),
         1.0 - std::exp(-twoPi * 0.45)},
        {"9000 at 8000 computed at 3600", lowpassCoefficient(8000.0f, 9000.0f),
         1.0 - std::exp(-twoPi * 3600.0 / 8000.0)},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(c.actual, c.expected, 2e-7 + 1e-6 * c.expected) << c.what;
    // No smoothing means exactly one step to the target.
    EXPECT_EQ(onePoleCoefficient(100.0f, 0.01f), 1.0f);
}

TEST(DspDelayLine, SizesPerSampleRate) {
    struct Case {
        float sampleRate;
        float seconds;
        int32_t maxDelay;
        size_t length;
    };
    const Case cases[] = {
        {8000.0f, 0.020f, 160, 256},   {8000.0f, 0.030f, 240, 256},
        {44100.0f, 0.020f, 882, 1024}, {44100.0f, 0.030f, 1323, 2048},
        {48000.0f, 0.020f, 960, 1024}, {48000.0f, 0.030f, 1440, 2048},
        {100.0f, 0.001f, 0, 16}, // never shorter than 16
    };
    for (const auto& c : cases) {
        DelayLine line;
        line.prepare(c.sampleRate, c.seconds);
        EXPECT_EQ(line.maxDelay, c.maxDelay) << c.sampleRate << " Hz, " << c.seconds << " s";
        EXPECT_EQ(line.mask, static_cast<int32_t>(c.length) - 1)
            << c.sampleRate << " Hz, " << c.seconds << " s";
        EXPECT_EQ(line.buffer.size(), c.length + DelayLine::kGuardSlots);
        EXPECT_EQ(line.writeIndex, 0);
    }
}

TEST(DspDelayLine, ReadCubicClampsAndReadsExactDelays) {
    DelayLine line;
    line.prepare(44100.0f, 0.020f); // maxDelay 882, length 1024
    // 1030 writes of a ramp leave the write index at 6, so short reads wrap below slot 0.
    const int32_t written = 1030;
    for (int32_t n = 0; n < written; ++n) line.write(static_cast<float>(n));
    ASSERT_EQ(line.writeIndex, 6);
    const auto ago = [&](double d) { return static_cast<double>(written) - d; };
    struct Case {
        float delay;
        double expected;
    };
    const Case cases[] = {
        {0.0f, ago(2)},         {1.0f, ago(2)},
        {1.99f, ago(2)},        {-5.0f, ago(2)}, // floor of 2
        {2.0f, ago(2)},         {10.0f, ago(10)},
        {882.0f, ago(882)},     {5000.0f, ago(882)}, // ceiling of maxDelay
        {10.5f, ago(10.5)},     {3.25f, ago(3.25)},
        {881.75f, ago(881.75)}, // a ramp interpolates exactly
        {6.5f, ago(6.5)},       {7.25f, ago(7.25)},
        {8.0f, ago(8.0)}, // points past the ring's end, in its guard
    };
    for (const auto& c : cases) EXPECT_NEAR(line.readCubic(c.delay), c.expected, 1e-3) << c.delay;

    line.clear();
    EXPECT_EQ(line.writeIndex, 0);
    EXPECT_EQ(line.buffer.size(), 1024u + DelayLine::kGuardSlots);
    EXPECT_EQ(line.readCubic(10.0f), 0.0f);
    EXPECT_EQ(line.readCubic(2.0f), 0.0f); // its last point in the guard, cleared too
}

TEST(DspDelayLine, CubicFollowsACurve) {
    // Between samples of a slow sine the four-point read stays close to the sine itself.
    DelayLine line;
    line.prepare(48000.0f, 0.020f);
    const double w = 2.0 * 3.14159265358979323846 * 500.0 / 48000.0;
    for (int n = 0; n < 600; ++n) line.write(static_cast<float>(std::sin(w * n)));
    for (float d : {2.5f, 37.3f, 100.9f}) {
        EXPECT_NEAR(line.readCubic(d), std::sin(w * (600.0 - d)), 1e-4) << d;
    }
}

// What line.readCubic would give `ahead` writes from now, without making them.
float readAhead(const DelayLine& line, int32_t ahead, float delay) {
    DelayLine moved = line;
    moved.writeIndex = (line.writeIndex + ahead) & line.mask;
    return moved.readCubic(delay);
}

// Each channel of the stereo line must read exactly what a line of its own gives: the same clamps,
// the same floor of the position (also where it wraps below slot 0), the same rounding in the
// polynomial, whether each channel has its own delay or both share one.
TEST(DspStereoDelay, ReadsMatchEachChannelsOwnLine) {
    StereoDelay stereo;
    DelayLine left;
    DelayLine right;
    stereo.prepare(44100.0f, 0.020f);
    left.prepare(44100.0f, 0.020f);
    right.prepare(44100.0f, 0.020f);
    ASSERT_EQ(stereo.maxDelay, left.maxDelay);
    ASSERT_EQ(stereo.buffer.size(), left.buffer.size());
    uint32_t noise = 1;
    for (int32_t n = 0; n < 1030; ++n) {
        noise = noise * 1664525u + 1013904223u;
        const Pair frame = {static_cast<float>(static_cast<int32_t>(noise)) * 4.6e-10f,
                            std::sin(0.01f * static_cast<float>(n))};
        stereo.write(frame);
        left.write(frame[0]);
        right.write(frame[1]);
    }
    const float delays[] = {-5.0f, 0.0f, 1.99f, 2.0f,    2.0001f, 3.25f,   5.999f,  6.0f,
                            6.5f,  7.0f, 10.5f, 881.75f, 882.0f,  5000.0f, 123.456f};
    for (int32_t ahead : {0, 3}) {
        for (float l : delays) {
            for (float r : delays) {
                const Pair both = stereo.readCubic(Pair{l, r}, ahead);
                EXPECT_TRUE(sameBits(both[0], readAhead(left, ahead, l)))
                    << l << " ahead " << ahead;
                EXPECT_TRUE(sameBits(both[1], readAhead(right, ahead, r)))
                    << r << " ahead " << ahead;
            }
        }
    }
    for (float d : delays) {
        const Pair both = stereo.readCubic(d);
        EXPECT_TRUE(sameBits(both[0], left.readCubic(d))) << d;
        EXPECT_TRUE(sameBits(both[1], right.readCubic(d))) << d;
    }
    // A line shorter than the floor of 2 (a 1 Hz rate): the floor still wins, as in one read.
    StereoDelay tiny;
    DelayLine tinyLeft;
    DelayLine tinyRight;
    for (DelayLine* line : {&tinyLeft, &tinyRight}) line->prepare(1.0f, 0.020f);
    tiny.prepare(1.0f, 0.020f);
    ASSERT_EQ(tiny.maxDelay, 0);
    tiny.write(Pair{1.0f, -0.5f});
    tinyLeft.write(1.0f);
    tinyRight.write(-0.5f);
    const Pair both = tiny.readCubic(Pair{0.5f, 7.0f});
    EXPECT_TRUE(sameBits(both[0], tinyLeft.readCubic(0.5f)));
    EXPECT_TRUE(sameBits(both[1], tinyRight.readCubic(7.0f)));
    const Pair one = tiny.readCubic(7.0f);
    EXPECT_TRUE(sameBits(one[0], tinyLeft.readCubic(7.0f)));
    EXPECT_TRUE(sameBits(one[1], tinyRight.readCubic(7.0f)));
}

// A run's positions found before its reads read what each read finds at its own time: frame k
// as readCubic does k writes from now, in runs that fill the lanes, leave a few frames over, or
// take one, with the write index about to wrap and delays at and past both clamps.
TEST(DspStereoDelay, PositionsFoundAheadReadAsEachReadWould) {
    StereoDelay stereo;
    stereo.prepare(44100.0f, 0.020f);
    uint32_t noise = 7;
    for (int32_t n = 0; n < 1020; ++n) {
        noise = noise * 1664525u + 1013904223u;
        stereo.write(Pair{static_cast<float>(static_cast<int32_t>(noise)) * 4.6e-10f,
                          std::cos(0.013f * static_cast<float>(n))});
    }
    const float table[] = {-5.0f, 0.0f, 1.99f, 2.0f,    2.0001f, 3.25f,   5.999f,
                           6.5f,  7.0f, 10.5f, 881.75f, 882.0f,  5000.0f, 123.456f};
    constexpr int32_t kTable = sizeof table / sizeof table[0];
    for (int32_t frames : {1, 3, 4, 5, 8, 13, kRunFrames}) {
        for (int32_t ahead : {0, 3}) {
            Pair delays[kRunFrames];
            float both[kRunFrames];
            for (int32_t k = 0; k < frames; ++k) {
                delays[k] = Pair{table[k % kTable], table[(k * 5 + 3) % kTable]};
                both[k] = table[(k * 3 + 1) % kTable];
            }
            PairInt firsts[kRunFrames];
            Pair fractions[kRunFrames];
            stereo.positions(delays, frames, ahead, firsts, fractions);
            int32_t oneFirsts[kRunFrames];
            float oneFractions[kRunFrames];
            StereoDelay moved = stereo;
            moved.writeIndex = (stereo.writeIndex + ahead) & stereo.mask;
            moved.positions(both, frames, 0, oneFirsts, oneFractions);
            for (int32_t k = 0; k < frames; ++k) {
                const Pair each = stereo.readAt(firsts[k], fractions[k]);
                const Pair expected = stereo.readCubic(delays[k], ahead + k);
                EXPECT_TRUE(sameBits(each, expected)) << frames << " frames, frame " << k;
                StereoDelay later = stereo;
                later.writeIndex = (stereo.writeIndex + ahead + k) & stereo.mask;
                EXPECT_TRUE(
                    sameBits(moved.readAt(oneFirsts[k], oneFractions[k]), later.readCubic(both[k])))
                    << frames << " frames, frame " << k << ", one delay";
            }
        }
    }
}

// The same for four reads a frame on one line, as the ensemble's taps make them.
TEST(DspDelayLine, TapPositionsFoundAheadReadAsEachReadWould) {
    DelayLine line;
    line.prepare(44100.0f, 0.030f);
    for (int32_t n = 0; n < 2040; ++n) line.write(std::sin(0.021f * static_cast<float>(n)));
    const float table[] = {-5.0f, 0.0f,  1.99f,   2.0f,    3.25f,   6.5f,
                           7.0f,  10.5f, 881.75f, 1323.0f, 5000.0f, 123.456f};
    constexpr int32_t kTable = sizeof table / sizeof table[0];
    const DelayLine* const lines[4] = {&line, &line, &line, &line};
    for (int32_t frames : {1, 2, 3, 7, kRunFrames}) {
        Quad delays[kRunFrames];
        for (int32_t k = 0; k < frames; ++k) {
            for (int32_t j = 0; j < 4; ++j) delays[k][j] = table[(k * 4 + j * 7) % kTable];
        }
        QuadInt firsts[kRunFrames];
        Quad fractions[kRunFrames];
        line.positions(delays, frames, 0, firsts, fractions);
        for (int32_t k = 0; k < frames; ++k) {
            const Quad each = DelayLine::readLanesAt(lines, firsts[k], fractions[k]);
            const Quad expected = DelayLine::readCubicLanes(lines, delays[k], k);
            EXPECT_TRUE(sameBits(each, expected)) << frames << " frames, frame " << k;
        }
    }
}

// Where reads may run ahead of deferred writes: frame start + k needs a delay of k + 4 in both
// lanes, within the shorter line's longest delay, and the first frame always reads.
TEST(DspDeferredWrites, ReadsRunAheadOnlyWhereTheTapsStayBehind) {
    struct Case {
        const char* what;
        std::vector<Pair> delays;
        int32_t start;
        int32_t longest;
        int32_t end;
    };
    const Pair far = {100.0f, 100.0f};
    const std::vector<Pair> allFar(16, far);
    std::vector<Pair> shortAt8 = allFar;
    shortAt8[8] = Pair{100.0f, 11.999999f}; // 8 frames on needs 12; one lane short stops it
    std::vector<Pair> exactly = allFar;
    for (int32_t k = 0; k < 16; ++k) exactly[k] = Pair{k + 4.0f, k + 4.0f};
    std::vector<Pair> nearFirst = allFar;
    nearFirst[0] = Pair{0.0f, -3.0f};
    nearFirst[1] = Pair{2.0f, 2.0f};
    const Case cases[] = {
        {"all far back", allFar, 0, 882, 16},
        {"one lane short at frame 8", shortAt8, 0, 882, 8},
        {"5 frames on from 3 it is enough", shortAt8, 3, 882, 16},
        {"the short frame first", shortAt8, 8, 882, 16},
        {"each exactly k + 4", exactly, 0, 882, 16},
        {"the first frame whatever its delay", nearFirst, 0, 882, 1},
        {"limited by a short line", allFar, 0, 10, 7},
        {"short line, later start", allFar, 4, 10, 11},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(readsAheadEnd(c.delays.data(), c.start, static_cast<int32_t>(c.delays.size()),
                                c.longest),
                  c.end)
            << c.what;
    }
}

// Deferring the writes as the rule allows reads, bit for bit, what reading and writing frame by
// frame reads; one frame further ahead than it allows reads a slot not yet written.
TEST(DspDeferredWrites, DeferredReadsMatchFrameByFrame) {
    StereoDelay byFrame;
    StereoDelay deferred;
    for (StereoDelay* lines : {&byFrame, &deferred}) lines->prepare(1000.0f, 0.012f); // longest 12
    uint32_t noise = 7;
    const auto next = [&noise] {
        noise = noise * 1664525u + 1013904223u;
        return static_cast<float>(static_cast<int32_t>(noise)) * 4.6e-10f;
    };
    const int32_t longest = byFrame.longest();
    bool overreachDiffers = false;
    for (int32_t block = 0; block < 200; ++block) {
        Pair delays[kRunFrames];
        Pair inputs[kRunFrames];
        for (int32_t i = 0; i < kRunFrames; ++i) {
            // Short and long delays, some past the line and under the floor of 2.
            const float d = 1.0f + 15.0f * (0.5f + 0.5f * next());
            delays[i] = Pair{d, i % 3 == 0 ? d : 14.5f - d};
            inputs[i] = Pair{next(), next()};
        }
        Pair expected[kRunFrames];
        for (int32_t i = 0; i < kRunFrames; ++i) {
            expected[i] = byFrame.readCubic(delays[i]);
            byFrame.write(inputs[i]);
        }
        for (int32_t start = 0; start < kRunFrames;) {
            const int32_t end = readsAheadEnd(delays, start, kRunFrames, longest);
            ASSERT_GT(end, start);
            for (int32_t i = start; i < end; ++i) {
                const Pair read = deferred.readCubic(delays[i], i - start);
                ASSERT_TRUE(sameBits(read[0], expected[i][0]) && sameBits(read[1], expected[i][1]))
                    << "block " << block << ", frame " << i << " read from " << start;
            }
            if (end < kRunFrames) {
                const Pair over = deferred.readCubic(delays[end], end - start);
                overreachDiffers |=
                    !sameBits(over[0], expected[end][0]) || !sameBits(over[1], expected[end][1]);
            }
            for (int32_t i = start; i < end; ++i) deferred.write(inputs[i]);
            start = end;
        }
    }
    EXPECT_TRUE(overreachDiffers) << "the limit must matter somewhere in the fixture";
}

// Inputs every lane form is held to: zeros of both signs, the ends of a phase's range and one
// ulp inside them, past the range, a denormal, large values and the non-finite ones.
const float kLaneInputs[] = {0.0f, -0.0f,  1e-40f,      -1e-40f, 1e-21f, 0.25f,      0.4999999f,
                             0.5f, 0.75f,  0.99999994f, 1.0f,    1.25f,  1.9999999f, 2.0f,
                             2.5f, -0.25f, 37.75f,      1e30f,   -1e30f, INFINITY,   std::nanf("")};

// f on a Pair and on a Quad must give in each lane, bit for bit, what f gives that lane's float:
// every combination of two inputs fills a Pair both ways round and a Quad with both orders.
template <class F> void expectLanesLikeFloats(const char* what, F f) {
    for (float a : kLaneInputs) {
        for (float b : kLaneInputs) {
            const float fa = f(a, b);
            const float fb = f(b, a);
            const Pair pair = f(Pair{a, b}, Pair{b, a});
            const Quad quad = f(Quad{a, b, b, a}, Quad{b, a, a, b});
            EXPECT_TRUE(sameBits(pair[0], fa) && sameBits(pair[1], fb))
                << what << "(" << a << ", " << b << ")";
            EXPECT_TRUE(sameBits(quad[0], fa) && sameBits(quad[1], fb) && sameBits(quad[2], fb) &&
                        sameBits(quad[3], fa))
                << what << "(" << a << ", " << b << ")";
        }
    }
}

TEST(DspShapes, EveryLaneGivesWhatTheFloatGives) {

    expectLanesLikeFloats("wrapOnce", [](auto p, auto) { return wrapOnce(p); });
    expectLanesLikeFloats("triangleWave", [](auto p, auto) { return triangleWave(p); });
    expectLanesLikeFloats("parabolicSineOfPhase",
                          [](auto p, auto) { return parabolicSineOfPhase(p); });
    expectLanesLikeFloats("flushDenormal", [](auto x, auto) { return flushDenormal(x); });
    expectLanesLikeFloats("crossfade",
                          [](auto dry, auto wet) { return crossfade(dry, wet, 0.3f); });
}

// Filters and smoothers with a different coefficient in each lane, fed a different input in each:
// every lane follows its own float twin step for step.
TEST(DspSmoothing, EveryLaneStepsLikeItsFloat) {
    const float coefficients[] = {1.0f, 0.25f, 0.0016f, 1e-7f};
    const float inputs[] = {1.0f, -0.5f, 1e-38f, 0.0f, 3e6f, -0.0f, 0.75f};
    OnePole<float> poles[4];
    Smoother<float> smoothers[4];
    OnePole<Quad> quadPole;
    Smoother<Quad> quadSmoother;
    OnePole<Pair> pairPole;
    Smoother<Pair> pairSmoother;
    for (int32_t k = 0; k < 4; ++k) {
        poles[k].coefficient = smoothers[k].coefficient = coefficients[k];
        setVectorLane(quadPole.coefficient, k, coefficients[k]);
        setVectorLane(quadSmoother.coefficient, k, coefficients[k]);
    }
    pairPole.coefficient = Pair{coefficients[0], coefficients[1]};
    pairSmoother = pairOfSmoothers(smoothers[0], smoothers[1]);
    for (int32_t n = 0; n < 200; ++n) {
        Quad x;
        for (int32_t k = 0; k < 4; ++k) setVectorLane(x, k, inputs[(n + 3 * k) % 7]);
        quadSmoother.target = x;
        pairSmoother.target = Pair{x[0], x[1]};
        const Quad pole = quadPole.process(x);
        const Quad smooth = quadSmoother.step();
        const Pair pairOut = pairPole.process(Pair{x[0], x[1]});
        const Pair pairSmooth = pairSmoother.step();
        for (int32_t k = 0; k < 4; ++k) {
            smoothers[k].target = x[k];
            ASSERT_TRUE(sameBits(pole[k], poles[k].process(x[k])))
                << "pole lane " << k << ", " << n;
            ASSERT_TRUE(sameBits(smooth[k], smoothers[k].step())) << "lane " << k << ", " << n;
            if (k < 2) {
                ASSERT_TRUE(sameBits(pairOut[k], poles[k].state)) << "pair lane " << k << ", " << n;
                ASSERT_TRUE(sameBits(pairSmooth[k], smoothers[k].current)) << k << ", " << n;
            }
        }
    }
    Smoother<float> left;
    Smoother<float> right;
    unpairSmoothers(pairSmoother, left, right);
    EXPECT_TRUE(sameBits(left.current, smoothers[0].current));
    EXPECT_TRUE(sameBits(right.current, smoothers[1].current));
}

// y + c·(x − y) stops moving short of x once the step rounds to nothing. Up to that step the
// smoothing is that formula bit for bit; from it on, it is the target exactly.
TEST(DspSmoothing, AStepThatNoLongerMovesTheValueGivesTheTarget) {
    struct Case {
        const char* what;
        float from;
        float to;
        float coefficient;
    };
    const Case cases[] = {
        {"a level to -6 dB", 1.0f, 0.50118723f, onePoleCoefficient(48000.0f, 0.02f)},
        {"a depth halved", 1.45f, 0.725f, onePoleCoefficient(48000.0f, 0.04f)},
        {"up from 0 to 1", 0.0f, 1.0f, onePoleCoefficient(44100.0f, 0.012f)},
        {"across 0", 0.6f, -0.3f, onePoleCoefficient(96000.0f, 0.03f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Smoother<float> smoother{c.from, c.to, c.coefficient};
        float plain = c.from;
        int32_t stalled = -1;
        for (int32_t n = 0; n < 200000 && stalled < 0; ++n) {
            const float before = plain;
            plain = plain + c.coefficient * (c.to - plain);
            const float step = smoother.step();
            if (sameBits(plain, before)) {
                stalled = n;
                ASSERT_TRUE(sameBits(step, c.to)) << n;
            } else {
                ASSERT_TRUE(sameBits(step, plain)) << n;
            }
        }
        ASSERT_GE(stalled, 0) << "the plain step never stalls here";
        EXPECT_FALSE(sameBits(plain, c.to)) << "the plain step stalls on its target";
        EXPECT_TRUE(sameBits(smoother.step(), c.to));

        // A preview from where the plain step stalls gives the target throughout, as stepping does.
        float previewed[kRunFrames];
        Smoother<float> atStall{plain, c.to, c.coefficient};
        atStall.preview(previewed, kRunFrames);
        for (float value : previewed) ASSERT_TRUE(sameBits(value, c.to));
    }

    // The switch's gain, in its own step, arrives at full gain and settles there.
    ModuleSwitch sw;
    sw.prepareSwitch(48000.0f);
    sw.updateSwitch(1.0f);
    for (int32_t n = 0; n < 48000; ++n) sw.stepSwitch();
    EXPECT_EQ(sw.switchGain, 1.0f);
    EXPECT_TRUE(sw.settledOn());
}

// The followers (the opto tremolo's, the vibrato's envelope) rise and fall at their own rates and
// arrive where they are sent; a Pair's lanes step as their floats do. The branching form of the
// plain smoothing step gives its bits.
TEST(DspSmoothing, FollowersArriveAndEveryLaneStepsLikeItsFloat) {
    struct Case {
        const char* what;
        Pair from;
        Pair to;
        float rising;
        float falling;
    };
    const Case cases[] = {
        {"opto, up and down", Pair{0.0f, 1.0f}, Pair{1.0f, 0.0f}, 0.0216f, 0.0084f},
        {"envelope, a peak and a release", Pair{0.003f, 0.5f}, Pair{0.5f, 1e-4f}, 0.02f, 0.0003f},
        {"already there, and -0 against 0", Pair{0.25f, -0.0f}, Pair{0.25f, 0.0f}, 0.02f, 0.0003f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Pair follower = c.from;
        Pair plain = c.from;
        Pair branching = c.from;
        float lanes[2] = {c.from[0], c.from[1]};
        int32_t n = 0;
        for (; n < 200000 && !(sameBits(lanes[0], c.to[0]) && sameBits(lanes[1], c.to[1])); ++n) {
            follower = followingStep(follower, c.to, pairOf(c.rising), pairOf(c.falling));
            for (int32_t k = 0; k < 2; ++k) {
                lanes[k] = followingStep(lanes[k], c.to[k], c.rising, c.falling);
                ASSERT_TRUE(sameBits(follower[k], lanes[k])) << "lane " << k << ", " << n;
            }
            plain = smoothingStep(plain, c.to, pairOf(c.rising));
            branching = smoothingStepRarelyArriving(branching, c.to, pairOf(c.rising));
            ASSERT_TRUE(sameBits(plain, branching)) << n;
        }
        EXPECT_LT(n, 200000) << "the follower never arrives";
        EXPECT_TRUE(
            sameBits(followingStep(follower, c.to, pairOf(c.rising), pairOf(c.falling)), c.to));
    }
}

TEST(DspShapes, Values) {
    struct Case {
        float p;
        float sine;
        float triangle;
    };
    const Case cases[] = {
        {0.0f, 0.0f, -1.0f}, {0.125f, 0.75f, -0.5f}, {0.25f, 1.0f, 0.0f},
        {0.5f, 0.0f, 1.0f},  {0.75f, -1.0f, 0.0f},   {0.875f, -0.75f, -0.5f},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parabolicSineOfPhase(c.p), c.sine) << c.p;
        EXPECT_EQ(triangleWave(c.p), c.triangle) << c.p;
    }
    // Not a table of the true sine: at 1/8 cycle it is 0.75, not √2 / 2.
    EXPECT_GT(std::fabs(parabolicSineOfPhase(0.125f) - std::sqrt(0.5f)), 0.04f);
}

TEST(DspShapes, FlushAndPhaseStep) {
    EXPECT_EQ(flushDenormal(1e-21f), 0.0f);
    EXPECT_EQ(flushDenormal(-9e-21f), 0.0f);
    EXPECT_EQ(flushDenormal(1e-20f), 1e-20f);
    EXPECT_EQ(flushDenormal(-0.5f), -0.5f);

    struct Step {
        float phase;
        float increment;
        float after;
    };
    const Step steps[] = {
        {0.9f, 0.2f, 0.9f + 0.2f - 1.0f}, // one subtraction, exact
        {0.5f, 0.5f, 0.0f},               // reaching 1 wraps to 0
        {0.99999994f, 0.0f, 0.99999994f}, // just below 1 stays
        {0.25f, 0.0f, 0.25f},             // rate 0 freezes
        {0.0f, 0.99999994f, 0.99999994f},
    };
    for (const Step& s : steps) {
        float phase = s.phase;
        advancePhase(phase, s.increment);
        EXPECT_EQ(phase, s.after) << s.phase << " + " << s.increment;
    }
}

TEST(DspSmoothing, StepTowardTarget) {
    Smoother<float> s;
    s.target = 2.0f;
    EXPECT_EQ(s.step(), 2.0f); // coefficient 1 at construction: one step
    s.coefficient = 0.5f;
    s.target = 0.0f;
    EXPECT_EQ(s.step(), 1.0f);
    OnePole<float> pole;
    pole.coefficient = 0.25f;
    EXPECT_EQ(pole.process(1.0f), 0.25f);
    EXPECT_EQ(pole.process(1.0f), 0.4375f);
    EXPECT_EQ(pole.state, 0.4375f);
}

} // namespace
} // namespace tavimor
