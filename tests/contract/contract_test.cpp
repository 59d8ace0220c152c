// The contracts every format keeps, each written once and run through the four built binaries.
// Renders are held bit for bit against the VST 2.4 adapter run in this program, or against the
// same format driven another way.
#include "contract/cancel_loop.h"
#include "contract/format_host.h"

#include "dsp/controls.h"
#include "host/identity.h"
#include "host/plugin.h"
#include "support/compare.h"
#include "support/harness.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
#include <sstream>
#include <thread>

namespace contract {
namespace {

using tavimor::testing::expectSameBits;
using tavimor::testing::Harness;
using tavimor::testing::sameBits;

constexpr double kRate = 44100.0;

const std::vector<float>& signal() {
    static const std::vector<float> s = tavimor::testing::testSignal(kRate, 1.0);
    return s;
}

std::vector<float> firstFrames(const std::vector<float>& interleaved, size_t frames) {
    return {interleaved.begin(), interleaved.begin() + static_cast<long>(2 * frames)};
}

// What differs, gathered so a failure reads as one message: the first few and how many.
class Differences {
public:
    void add(const std::string& what) {
        if (list.size() < 6) list.push_back(what);
        ++count;
    }
    bool none() const { return count == 0; }
    friend std::ostream& operator<<(std::ostream& out, const Differences& d) {
        out << d.count << " differ:";
        for (const std::string& what : d.list) out << "\n  " << what;
        return out;
    }

private:
    std::vector<std::string> list;
    size_t count = 0;
};

std::string describe(const std::string& what, double got, double want) {
    std::ostringstream text;
    text.precision(9);
    text << what << ": " << got << ", not " << want;
    return text.str();
}

// Plain values of one parameter, alike within float rounding over its range.
bool samePlain(int32_t index, double a, double b) {
    const kvo::Parameter& p = parameter(index);
    return std::fabs(a - b) <= 1e-6 * (std::fabs(p.max - p.min) + std::fabs(b));
}

const kvo::Plugin& core() {
    static const std::unique_ptr<kvo::Plugin> plugin(kvo::createPlugin());
    return *plugin;
}

// A setting where the flanger and the tremolo sound, normalised.
const std::vector<std::pair<int32_t, double>> kFlangerAndTremolo = {
    {tavimor::kFlangerOn, 1.0}, {tavimor::kTremoloOn, 1.0}, {tavimor::kTremoloDepth, 0.8}};

void set(FormatHost& host, const std::vector<std::pair<int32_t, double>>& values) {
    for (const auto& [index, value] : values) host.setNormalized(index, value);
}

// The VST 2.4 adapter in this program with the same values: what every format sounds like.
std::vector<float> reference(const std::vector<std::pair<int32_t, double>>& values, double rate,
                             const std::vector<int32_t>& blocks, const std::vector<float>& input) {
    Harness harness;
    harness.dispatch(vst::effSetSampleRate, 0, 0, nullptr, static_cast<float>(rate));
    harness.dispatch(vst::effSetBlockSize, 0, *std::max_element(blocks.begin(), blocks.end()));
    for (const auto& [index, value] : values)
        harness.setParameter(index, static_cast<float>(value));
    harness.dispatch(vst::effMainsChanged, 0, 1);
    return harness.process(input, blocks);
}

// Each contract a fixture over the formats; a test of a thing a format lacks says so from the
// capability table.
class FormatTest : public ::testing::TestWithParam<Capabilities> {
protected:
    std::unique_ptr<FormatHost> host(kvo::Variant variant = kvo::Variant::Stereo) const {
        return FormatHost::make(GetParam(), variant);
    }
};

// The plug-ins a format's library offers.
std::vector<kvo::Variant> variantsOf(const Capabilities& format) {
    if (!format.monoVariant) return {kvo::Variant::Stereo};
    return {kvo::Variant::Stereo, kvo::Variant::Mono};
}

const char* nameOf(kvo::Variant variant) {
    return variant == kvo::Variant::Mono ? "mono" : "stereo";
}

// The signal's left side on both: what the stereo plug-in hears where the mono one hears its one
// channel. The mono variant reads the left side only.
std::vector<float> leftOnBoth(std::vector<float> interleaved) {
    for (size_t i = 0; i < interleaved.size(); i += 2) interleaved[i + 1] = interleaved[i];
    return interleaved;
}

#define REQUIRES(column, what)                                                                     \
    if (!(GetParam().column)) {                                                                    \
        GTEST_SKIP() << GetParam().name << " has " << what << " (kCapabilities)";                  \
    }                                                                                              \
    static_assert(true, "")

} // namespace

// A format reads as its name in failures, not as the bytes of its row.
void PrintTo(const Capabilities& format, std::ostream* out) {
    *out << format.name;
}

namespace {

std::string formatName(const ::testing::TestParamInfo<Capabilities>& info) {
    return info.param.name;
}

#define CONTRACT(suite)                                                                            \
    class suite : public FormatTest {};                                                            \
    INSTANTIATE_TEST_SUITE_P(AllFormats, suite, ::testing::ValuesIn(kCapabilities), formatName)

// --- identity

CONTRACT(Identity);

TEST_P(Identity, NameVendorAndIdAreTheIdentityRecords) {
    const kvo::Identity& record = kvo::pluginIdentity();
    for (const kvo::Variant variant : variantsOf(GetParam())) {
        SCOPED_TRACE(nameOf(variant));
        const kvo::VariantIds ids = kvo::variantIds(variant);
        const contract::Identity got = host(variant)->identity();
        EXPECT_EQ(got.name, ids.name);
        EXPECT_EQ(got.vendor, record.maker);
        switch (GetParam().format) {
        case Format::Vst2: {
            const int32_t id = record.vst2.uniqueId;
            EXPECT_EQ(got.id, std::string({static_cast<char>(id >> 24), static_cast<char>(id >> 16),
                                           static_cast<char>(id >> 8), static_cast<char>(id)}));
            break;
        }
        case Format::Lv2:
            EXPECT_EQ(got.id, ids.lv2Uri);
            break;
        case Format::Clap:
            EXPECT_EQ(got.id, ids.clapId);
            break;
        case Format::Vst3: {
            std::string hex;
            for (int b = 0; b < 16; ++b) {
                const char digits[] = "0123456789ABCDEF";
                hex += digits[ids.processorClassId[b] >> 4];
                hex += digits[ids.processorClassId[b] & 15];
            }
            EXPECT_EQ(got.id, hex);
            break;
        }
        }
    }
}

// --- parameters and their text

CONTRACT(Parameters);

TEST_P(Parameters, EveryValueStartsAtTheTablesDefault) {
    const auto h = host();
    Differences differences;
    for (int32_t i = 0; i < kParameters; ++i) {
        const tavimor::ParameterRow& row = tavimor::kParameterTable[i];
        if (!samePlain(i, h->plain(i), row.defaultValue))
            differences.add(describe(row.id, h->plain(i), row.defaultValue));
    }
    EXPECT_TRUE(differences.none()) << differences;
}

// Past either end a value is that end: its text, its stored value, its normalised form.
TEST_P(Parameters, AValuePastEitherEndReadsAsThatEnd) {
    REQUIRES(valueText, "no value text in its binary");
    const auto h = host();
    for (int32_t i = 0; i < kParameters; ++i) {
        const kvo::Parameter& p = parameter(i);
        const double span = p.max - p.min;
        const struct {
            const char* what;
            double end, past, endNormalized, pastNormalized;
        } ends[] = {{"below", p.min, p.min - span, 0.0, -0.5},
                    {"above", p.max, p.max + span, 1.0, 1.5}};
        for (const auto& e : ends) {
            const std::string what = p.id + " " + e.what;
            EXPECT_EQ(h->textOfPlain(i, e.past), h->textOfPlain(i, e.end)) << what;
            EXPECT_EQ(h->textOfNormalized(i, e.pastNormalized),
                      h->textOfNormalized(i, e.endNormalized))
                << what;
            if (GetParam().plainConversion) {
                const double n = h->normalizedOfPlain(i, e.past).value_or(-1.0);
                EXPECT_GE(n, 0.0) << what;
                EXPECT_LE(n, 1.0) << what;
            }
            h->setPlain(i, e.past);
            EXPECT_GE(h->normalized(i), 0.0) << what;
            EXPECT_LE(h->normalized(i), 1.0) << what;
            EXPECT_TRUE(samePlain(i, h->plain(i), e.end)) << describe(what, h->plain(i), e.end);
            h->setNormalized(i, e.pastNormalized);
            EXPECT_EQ(h->normalized(i), e.endNormalized) << what;
        }
    }
}

// A value's text reads back as a value with the same text, and reading it stores nothing.
TEST_P(Parameters, TextReadsBackAndParsingStoresNothing) {
    REQUIRES(valueText, "no value text in its binary");
    const auto h = host();
    for (int32_t i = 0; i < kParameters; ++i) {
        const kvo::Parameter& p = parameter(i);
        for (double n : {0.0, 0.37, 1.0}) {
            const std::optional<std::string> text = h->textOfNormalized(i, n);
            ASSERT_TRUE(text) << p.id;
            const std::optional<double> back = h->parse(i, *text);
            ASSERT_TRUE(back) << p.id << " '" << *text << "'";
            EXPECT_EQ(h->textOfPlain(i, *back), text) << p.id;
        }
        EXPECT_FALSE(h->parse(i, "not a value at all")) << p.id;
    }
    Differences differences;
    for (int32_t i = 0; i < kParameters; ++i) {
        const float want = tavimor::kParameterTable[i].defaultValue;
        if (!samePlain(i, h->plain(i), want))
            differences.add(describe(parameter(i).id, h->plain(i), want));
    }
    EXPECT_TRUE(differences.none()) << "after parsing, " << differences;
}

// --- programs

CONTRACT(Programs);

// The values of factory program `program`, against the program table.
void expectProgram(FormatHost& h, size_t program, const std::string& how) {
    const kvo::Program& want = core().programs[program];
    Differences differences;
    for (int32_t i = 0; i < kParameters; ++i) {
        const float plain = want.values[static_cast<size_t>(i)];
        if (std::fabs(h.plain(i) - plain) > 1e-4 * (1.0 + std::fabs(plain)))
            differences.add(describe(parameter(i).id, h.plain(i), plain));
    }
    EXPECT_TRUE(differences.none()) << want.name << " " << how << ": " << differences;
}

TEST_P(Programs, EveryFactoryProgramLoadsByNameAndByIndex) {
    for (const kvo::Variant variant : variantsOf(GetParam())) {
        SCOPED_TRACE(nameOf(variant));
        const auto listed = host(variant)->programNames();
        ASSERT_EQ(listed.size(), core().programs.size());
        const size_t n = listed.size();
        for (size_t program = 0; program < n; ++program) {
            EXPECT_EQ(listed[program], core().programs[program].name);
            // From another program, so a load that does nothing is seen.
            const auto other = static_cast<int32_t>((program + n / 2) % n);
            const auto byIndex = host(variant);
            ASSERT_TRUE(byIndex->selectProgram(other));
            ASSERT_TRUE(byIndex->selectProgram(static_cast<int32_t>(program))) << program;
            expectProgram(*byIndex, program, "by index");
            const auto byName = host(variant);
            ASSERT_TRUE(byName->selectProgram(other));
            ASSERT_TRUE(byName->selectProgram(core().programs[program].name)) << program;
            expectProgram(*byName, program, "by name");
        }
        EXPECT_FALSE(host(variant)->selectProgram(static_cast<int32_t>(n)));
        EXPECT_FALSE(host(variant)->selectProgram("no such program"));
    }
}

// Hosts send a program as p / count or as p / (count - 1); both reach every program.
TEST_P(Programs, TheProgramParameterReachesEveryProgramBothWays) {
    REQUIRES(programParameter, "no program-change parameter");
    const auto n = static_cast<int32_t>(core().programs.size());
    for (const int32_t steps : {n, n - 1}) {
        const auto h = host();
        h->selectProgram(n - 1);
        for (int32_t program = 0; program < n; ++program) {
            h->sendProgram(static_cast<double>(program) / steps);
            expectProgram(*h, static_cast<size_t>(program),
                          std::to_string(program) + "/" + std::to_string(steps));
        }
    }
}

// --- what the host is told

CONTRACT(Notices);

// A program or a state the host sets changes every other value: the host hears of it after its
// call, on its main thread, never from inside the call (where it may hold a lock), playing or not.
TEST_P(Notices, ValuesTheHostChangesReachItLaterNeverFromInsideItsCall) {
    REQUIRES(valueNotices, "no notice of changed values");
    std::vector<uint8_t> states[2];
    for (int32_t i = 0; i < 2; ++i) {
        const auto source = host();
        source->selectProgram(i ? 8 : 3);
        states[i] = source->save();
    }
    using Change = std::function<bool(FormatHost&, int32_t)>;
    const struct {
        const char* what;
        Change change;
    } cases[] = {
        {"programs", [](FormatHost& h, int32_t k) { return h.selectProgram(k % 2 ? 8 : 3); }},
        {"states", [&](FormatHost& h, int32_t k) { return h.load(states[k % 2]); }},
    };
    for (const auto& c : cases) {
        for (const bool playing : {false, true}) {
            const auto h = host();
            ASSERT_TRUE(h->activate(kRate, 256));
            h->prepareRaw(256);
            std::atomic<bool> stop{false};
            std::thread audio;
            if (playing) {
                audio = std::thread([&] {
                    while (!stop.load()) h->processRaw();
                });
            }
            int echoed = 0, unheard = 0, refused = 0;
            for (int32_t k = 0; k < 8; ++k) {
                const int before = h->notices();
                refused += c.change(*h, k) ? 0 : 1;
                echoed += h->notices() != before ? 1 : 0;
                h->idle();
                unheard += h->notices() == before ? 1 : 0;
            }
            stop = true;
            if (audio.joinable()) audio.join();
            const std::string when = std::string(c.what) + (playing ? ", playing" : ", stopped");
            EXPECT_EQ(refused, 0) << "of 8 " << when << ", refused";
            EXPECT_EQ(echoed, 0) << "of 8 " << when << ", told from inside the call";
            EXPECT_EQ(unheard, 0) << "of 8 " << when << ", never told";
        }
    }
}

// --- the tail

CONTRACT(Tails);

TEST_P(Tails, TheTailIsForTheRateActivated) {
    REQUIRES(tail != Tail::None, "no tail");
    const int64_t at44k = core().tailSize;
    for (const double rate : {44100.0, 48000.0, 96000.0}) {
        const auto h = host();
        ASSERT_TRUE(h->activate(rate, 512));
        const int64_t want = GetParam().tail == Tail::PerRate
                                 ? static_cast<int64_t>(std::llround(at44k * rate / 44100.0))
                                 : at44k;
        EXPECT_EQ(h->tail(), want) << rate << " Hz";
    }
}

// --- state

CONTRACT(State);

std::vector<double> valuesOf(FormatHost& h) {
    std::vector<double> values;
    for (int32_t i = 0; i < kParameters; ++i) values.push_back(h.normalized(i));
    return values;
}

TEST_P(State, ASavedStateLoadsIntoAFreshInstanceWithItsValuesAndSound) {
    REQUIRES(stateBytes, "no state of its own: the host keeps the ports' values");
    const auto first = host();
    first->selectProgram(9);
    first->setPlain(tavimor::kOutput, -3.0);
    const std::vector<uint8_t> bytes = first->save();
    ASSERT_FALSE(bytes.empty());
    const auto second = host();
    ASSERT_TRUE(second->load(bytes));
    EXPECT_EQ(valuesOf(*second), valuesOf(*first));
    for (FormatHost* h : {first.get(), second.get()}) ASSERT_TRUE(h->activate(kRate, 512));
    expectSameBits(second->render(signal(), {512}), first->render(signal(), {512}), "render");
}

TEST_P(State, ADamagedStateChangesNothing) {
    REQUIRES(stateBytes, "no state of its own: the host keeps the ports' values");
    const auto source = host();
    source->selectProgram(11);
    const std::vector<uint8_t> good = source->save();
    ASSERT_GT(good.size(), 16u);
    // The last record's id, behind its length byte: a length past the end of the state.
    const std::string lastId = tavimor::kParameterTable[kParameters - 1].id;
    std::vector<uint8_t> record(1, static_cast<uint8_t>(lastId.size()));
    record.insert(record.end(), lastId.begin(), lastId.end());
    const auto at = std::find_end(good.begin(), good.end(), record.begin(), record.end());
    ASSERT_NE(at, good.end());
    std::vector<uint8_t> longId = good;
    longId[static_cast<size_t>(at - good.begin())] = 0xff;
    std::vector<uint8_t> notAState = good;
    notAState[0] ^= 0xff;
    const auto cut = [&](size_t size) {
        return std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(size));
    };
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"empty", {}},
        {"cut after its header", cut(12)},
        {"cut mid-way", cut(good.size() / 2)},
        {"cut inside its last record", cut(static_cast<size_t>(at - good.begin()) + 4)},
        {"not a state", notAState},
        {"an id running past the end", longId},
    };
    for (const auto& c : cases) {
        const auto target = host();
        target->selectProgram(3);
        if (GetParam().hostBypass) target->setBypass(true);
        const std::vector<double> before = valuesOf(*target);
        EXPECT_FALSE(target->load(c.bytes)) << c.what;
        EXPECT_EQ(valuesOf(*target), before) << c.what;
        if (GetParam().hostBypass) {
            EXPECT_TRUE(target->bypass()) << c.what;
        }
    }
}

TEST_P(State, TheBypassComesBackFromTheState) {
    REQUIRES(bypassInState, "no bypass parameter for a state to hold");
    for (const bool on : {true, false}) {
        const auto first = host();
        first->setBypass(on);
        const auto second = host();
        second->setBypass(!on);
        ASSERT_TRUE(second->load(first->save()));
        EXPECT_EQ(second->bypass(), on) << (on ? "saved on" : "saved off");
    }
}

// --- changes inside a block

CONTRACT(TimedChanges);

// A sounding instance at 44.1 kHz, blocks up to 1024.
std::unique_ptr<FormatHost> sounding(const Capabilities& format,
                                     kvo::Variant variant = kvo::Variant::Stereo) {
    auto h = FormatHost::make(format, variant);
    set(*h, kFlangerAndTremolo);
    h->activate(kRate, 1024);
    return h;
}

TEST_P(TimedChanges, AChangeAtFrameKSoundsAsTheBlockCutAtK) {
    REQUIRES(timedChanges, "no timed changes: its host cuts the block");
    const struct {
        int32_t index;
        double value;
        int32_t k;
    } cases[] = {{tavimor::kFlangerManual, 0.9, 1},
                 {tavimor::kFlangerManual, 0.05, 137},
                 {tavimor::kTremoloDepth, 0.1, 511},
                 {tavimor::kPhaserOn, 1.0, 300},
                 {kBypass, 1.0, 200}};
    for (const auto& c : cases) {
        const std::vector<float> timed =
            sounding(GetParam())->render(signal(), {512}, [&](size_t block) {
                return block == 4 ? std::vector<Change>{{c.k, c.index, c.value}}
                                  : std::vector<Change>{};
            });
        const std::vector<float> cut =
            sounding(GetParam())
                ->render(signal(), {512, 512, 512, 512, c.k, 512 - c.k, 512, 512},
                         [&](size_t block) {
                             return block == 5 ? std::vector<Change>{{0, c.index, c.value}}
                                               : std::vector<Change>{};
                         });
        std::ostringstream what;
        what << "index " << c.index << " at " << c.k;
        expectSameBits(timed, cut, what.str());
    }
}

TEST_P(TimedChanges, DenseAutomationEndsAtItsLastPoint) {
    REQUIRES(timedChanges, "no timed changes: its host cuts the block");
    constexpr int32_t kBlock = 1024;
    constexpr int32_t kPoints = 10000;
    std::vector<Change> changes;
    for (int32_t i = 0; i < kPoints; ++i) {
        const double value = i + 1 == kPoints ? 0.123 : (i % 2 ? 0.9 : 0.2);
        changes.push_back({i * kBlock / kPoints, tavimor::kFlangerManual, value});
    }
    const auto h = sounding(GetParam());
    std::vector<float> block = firstFrames(signal(), kBlock);
    h->process(block, changes);
    EXPECT_NEAR(h->normalized(tavimor::kFlangerManual), 0.123, 1e-6);
}

TEST_P(TimedChanges, EveryParameterGetsItsLastPointAmongManyQueues) {
    REQUIRES(timedChanges, "no timed changes: its host cuts the block");
    constexpr int32_t kBlock = 1024;
    constexpr int32_t kPoints = 200;
    const auto target = [](int32_t i) { return 0.1 + 0.8 * i / kParameters; };
    std::vector<Change> changes;
    for (int32_t i = 0; i < kParameters; ++i)
        for (int32_t j = 0; j < kPoints; ++j)
            changes.push_back(
                {j * kBlock / kPoints, i, j + 1 == kPoints ? target(i) : (j % 2 ? 1.0 : 0.0)});
    const auto h = sounding(GetParam());
    std::vector<float> block = firstFrames(signal(), kBlock);
    h->process(block, changes);
    const auto direct = host();
    Differences differences;
    for (int32_t i = 0; i < kParameters; ++i) {
        direct->setNormalized(i, target(i));
        if (!samePlain(i, h->plain(i), direct->plain(i)))
            differences.add(describe(parameter(i).id, h->plain(i), direct->plain(i)));
    }
    EXPECT_TRUE(differences.none()) << differences;
}

// --- the bypass

CONTRACT(Bypass);

// The bypass switched at these frames of the signal, in blocks of `block`.
std::function<std::vector<Change>(size_t)> switchedAt(int32_t block) {
    const std::vector<std::pair<int32_t, bool>> at = {
        {1200, true}, {3000, false}, {3600, true}, {3700, false}};
    return [at, block](size_t index) {
        std::vector<Change> changes;
        for (const auto& [frame, on] : at)
            if (frame / block == static_cast<int32_t>(index))
                changes.push_back({frame % block, kBypass, on ? 1.0 : 0.0});
        return changes;
    };
}

TEST_P(Bypass, SwitchedInOneFrameBlocksSoundsAsInOneBlock) {
    REQUIRES(hostBypass, "no bypass parameter");
    const std::vector<float> input = firstFrames(signal(), 8192);
    const std::vector<float> whole = sounding(GetParam())->render(input, {512}, switchedAt(512));
    const std::vector<float> frames = sounding(GetParam())->render(input, {1}, switchedAt(1));
    expectSameBits(frames, whole, "one-frame blocks against blocks of 512");
    // Bypassed a while, the output is the input.
    const size_t from = 2 * 2800, to = 2 * 3000;
    EXPECT_TRUE(sameBits({whole.begin() + from, whole.begin() + to},
                         {input.begin() + from, input.begin() + to}));
}

bool isSubnormal(float x) {
    return std::fpclassify(x) == FP_SUBNORMAL;
}

// The mono variant puts its one input, the left side, on both outputs.
TEST_P(Bypass, BypassedASubnormalComesOutAsZeroOfItsSignAndEveryOtherSampleAsItIs) {
    REQUIRES(hostBypass, "no bypass parameter");
    for (const kvo::Variant variant : variantsOf(GetParam())) {
        const auto h = sounding(GetParam(), variant);
        h->setBypass(true);
        std::vector<float> warm = firstFrames(signal(), 2048);
        h->process(warm, {});
        std::vector<float> input = firstFrames(signal(), 1024);
        const float smallest = std::numeric_limits<float>::denorm_min();
        for (size_t i = 0; i < input.size(); i += 3)
            input[i] = (i % 2 ? -1.0f : 1.0f) * smallest * i;
        std::vector<float> output = input;
        h->process(output, {});
        const bool mono = variant == kvo::Variant::Mono;
        Differences differences;
        for (size_t i = 0; i < input.size(); ++i) {
            const float in = input[mono ? i & ~size_t{1} : i];
            const float want = isSubnormal(in) ? std::copysign(0.0f, in) : in;
            if (std::memcmp(&output[i], &want, sizeof(float)) != 0)
                differences.add(describe("sample " + std::to_string(i), output[i], want));
        }
        EXPECT_TRUE(differences.none()) << nameOf(variant) << ": " << differences;
    }
}

// --- the mono variant

CONTRACT(MonoVariant);

// The mono variant is the stereo plug-in fed its channel on both sides, bit for bit: every
// program, changes at their frames, odd blocks, the bypass fading both ways.
TEST_P(MonoVariant, SoundsAsTheStereoPluginFedItsChannelOnBothSides) {
    REQUIRES(monoVariant, "no mono variant");
    struct Case {
        std::string what;
        int32_t program; // -1: the flanger and tremolo setting
        std::vector<int32_t> blocks;
        std::function<std::vector<Change>(size_t)> changes;
    };
    std::vector<Case> cases = {
        {"flanger and tremolo in odd blocks", -1, {273, 1, 64, 512}, {}},
        {"the bypass switched", -1, {512}, switchedAt(512)},
        {"the output level moved mid-block",
         -1,
         {512},
         [](size_t block) {
             return block == 2 ? std::vector<Change>{{100, tavimor::kOutput, 0.2}}
                               : std::vector<Change>{};
         }},
    };
    for (int32_t program = 0; program < static_cast<int32_t>(core().programs.size()); ++program)
        cases.push_back({core().programs[static_cast<size_t>(program)].name, program, {512}, {}});
    const std::vector<float> input = firstFrames(signal(), 8192);
    std::vector<float> leftOnly = input;
    for (size_t i = 1; i < leftOnly.size(); i += 2) leftOnly[i] = 9.0f; // never read
    for (const Case& c : cases) {
        const auto mono = host(kvo::Variant::Mono);
        const auto stereo = host();
        for (FormatHost* h : {mono.get(), stereo.get()}) {
            if (c.program < 0) {
                set(*h, kFlangerAndTremolo);
            } else {
                ASSERT_TRUE(h->selectProgram(c.program)) << c.what;
            }
            ASSERT_TRUE(h->activate(kRate, *std::max_element(c.blocks.begin(), c.blocks.end())));
        }
        const std::vector<float> got = mono->render(leftOnly, c.blocks, c.changes);
        const std::vector<float> want = stereo->render(leftOnBoth(input), c.blocks, c.changes);
        expectSameBits(got, want, c.what);
        // The setting sounds: the output is not the input.
        if (c.program < 0) {
            EXPECT_FALSE(sameBits(got, leftOnBoth(input))) << c.what;
        }
    }
}

// A state saved by either variant loads into the other with its values, its bypass and its sound;
// and one the VST 2.4 library saved loads into the mono variant.
TEST_P(MonoVariant, AStateCrossesBetweenTheVariantsBothWays) {
    REQUIRES(monoVariant, "no mono variant");
    REQUIRES(stateBytes, "no state of its own: the host keeps the ports' values");
    const struct {
        kvo::Variant from, to;
    } cases[] = {{kvo::Variant::Mono, kvo::Variant::Stereo},
                 {kvo::Variant::Stereo, kvo::Variant::Mono}};
    const std::vector<float> input = firstFrames(signal(), 4096);
    for (const auto& c : cases) {
        const std::string what = std::string(nameOf(c.from)) + " into " + nameOf(c.to);
        const auto first = host(c.from);
        first->selectProgram(9);
        first->setPlain(tavimor::kOutput, -3.0);
        first->setBypass(true);
        const auto second = host(c.to);
        ASSERT_TRUE(second->load(first->save())) << what;
        EXPECT_EQ(valuesOf(*second), valuesOf(*first)) << what;
        EXPECT_EQ(second->bypass(), GetParam().bypassInState) << what;
        for (FormatHost* h : {first.get(), second.get()}) {
            h->setBypass(false);
            ASSERT_TRUE(h->activate(kRate, 512));
        }
        expectSameBits(second->render(leftOnBoth(input), {512}),
                       first->render(leftOnBoth(input), {512}), what);
    }

    const auto vst2 = FormatHost::make(kCapabilities[0]);
    ASSERT_EQ(vst2->can().format, Format::Vst2);
    vst2->selectProgram(4);
    vst2->setPlain(tavimor::kOutput, 2.5);
    const auto mono = host(kvo::Variant::Mono);
    ASSERT_TRUE(mono->load(vst2->save()));
    Differences differences;
    for (int32_t i = 0; i < kParameters; ++i) {
        if (!samePlain(i, mono->plain(i), vst2->plain(i)))
            differences.add(describe(parameter(i).id, mono->plain(i), vst2->plain(i)));
    }
    EXPECT_TRUE(differences.none()) << "from VST 2.4: " << differences;
}

// --- the transport

CONTRACT(Transport);

// The tremolo follows tempos strictly between 1 and 999 bpm and hears 120 outside them, in every
// format.
TEST_P(Transport, TheSyncedTremoloHearsTheHostsTempoOrElse120) {
    const struct {
        const char* what;
        double bpm;
        double heard;
        bool unitUnset;
    } cases[] = {
        {"90 bpm", 90.0, 90.0, false},
        {"1500 bpm", 1500.0, 120.0, false},
        {"half a beat a minute", 0.5, 120.0, false},
        {"999 bpm", 999.0, 120.0, false},
        {"no beats", 0.0, 120.0, false},
        {"a negative tempo", -5.0, 120.0, false},
        {"not a number", std::numeric_limits<double>::quiet_NaN(), 120.0, false},
        {"1e300 bpm", 1e300, 120.0, false},
        {"90 bpm, the time unit unset", 90.0, 90.0, true},
    };
    const std::vector<std::pair<int32_t, double>> synced = {
        {tavimor::kTremoloOn, 1.0}, {tavimor::kTremoloDepth, 1.0}, {tavimor::kTremoloSync, 1.0}};
    for (const auto& c : cases) {
        const auto h = host();
        set(*h, synced);
        h->tempo(c.bpm);
        h->timeUnitUnset = c.unitUnset;
        ASSERT_TRUE(h->activate(kRate, 512));
        Harness want;
        want.tempo = c.heard;
        tavimor::testing::syncTremoloToTheTempo(want, kRate, 512);
        expectSameBits(h->render(signal(), {512}), want.process(signal(), {512}), c.what);
    }
}

// --- reset and activation

CONTRACT(Reset);

// The reset leaves the smoothers where they are, so the control glides back from where the
// modulation took it; once there, nothing of the modulation is heard.
TEST_P(Reset, AfterTheHostsResetAModulationNoLongerSounds) {
    REQUIRES(modulation, "no modulation");
    const std::vector<float> after = tavimor::testing::testSignal(kRate, 1.5);
    const auto render = [&](bool modulate) {
        const auto h = sounding(GetParam());
        h->render(firstFrames(signal(), 2048), {512}, [&](size_t block) {
            return block == 1 && modulate
                       ? std::vector<Change>{{0, tavimor::kFlangerManual, 50.0, true}}
                       : std::vector<Change>{};
        });
        h->reset();
        const std::vector<float> out = h->render(after, {512});
        return std::vector<float>(out.end() - 2 * 4096, out.end());
    };
    expectSameBits(render(true), render(false), "a second after the reset");
}

// Set after activation and before the first block, a value starts where it is set, as one set
// before activation does: no glide from where it was.
TEST_P(Reset, AValueSetBeforeTheFirstBlockStartsDirectly) {
    const struct {
        const char* what;
        bool bypass;
    } cases[] = {{"Output at -6 dB", false}, {"the bypass on", true}};
    const std::vector<float> input = firstFrames(signal(), 4096);
    for (const auto& c : cases) {
        if (c.bypass && !GetParam().hostBypass) continue; // no bypass: kCapabilities
        const auto change = [&](FormatHost& h) {
            if (c.bypass) {
                h.setBypass(true);
            } else {
                h.setPlain(tavimor::kOutput, -6.0);
            }
        };
        const auto before = host();
        change(*before);
        before->activate(kRate, 512);
        const std::vector<float> want = before->render(input, {512});
        const auto after = host();
        after->activate(kRate, 512);
        change(*after);
        expectSameBits(after->render(input, {512}), want, c.what);
        if (c.bypass) {
            expectSameBits(want, input, "bypassed from the first frame");
        }
    }
}

// --- smoothing

CONTRACT(Smoothing);

// Changed while playing, the output level arrives at exactly the gain it starts at when set
// before activation.
TEST_P(Smoothing, TheOutputLevelArrivesExactlyAtItsTarget) {
    const std::vector<float> input = tavimor::testing::testSignal(kRate, 2.0);
    const auto moved = host();
    moved->activate(kRate, 512);
    std::vector<float> first = firstFrames(input, 512);
    moved->process(first, {});
    moved->setPlain(tavimor::kOutput, -6.0);
    const std::vector<float> rest(input.begin() + 1024, input.end());
    const std::vector<float> got = moved->render(rest, {512});
    const auto direct = host();
    direct->setPlain(tavimor::kOutput, -6.0);
    direct->activate(kRate, 512);
    first = firstFrames(input, 512);
    direct->process(first, {});
    const std::vector<float> want = direct->render(rest, {512});
    const long tail = 2 * 4096;
    expectSameBits({got.end() - tail, got.end()}, {want.end() - tail, want.end()},
                   "the last 4096 frames");
}

// --- rates, block sizes, mono input, subnormals

CONTRACT(Blocks);

TEST_P(Blocks, AnyRateAndBlockSizeSoundsAsTheVst2Library) {
    const struct {
        double rate;
        std::vector<int32_t> blocks;
    } cases[] = {{44100.0, {752, 272}}, {48000.0, {752, 272}}, {44100.0, {1}}, {96000.0, {1}}};
    for (const auto& c : cases) {
        const std::vector<float> input = tavimor::testing::testSignal(c.rate, 0.25);
        const auto h = host();
        set(*h, kFlangerAndTremolo);
        ASSERT_TRUE(h->activate(c.rate, *std::max_element(c.blocks.begin(), c.blocks.end())));
        std::ostringstream what;
        what << c.rate << " Hz in blocks of " << c.blocks[0] << (c.blocks.size() > 1 ? "+" : "");
        expectSameBits(h->render(input, c.blocks),
                       reference(kFlangerAndTremolo, c.rate, c.blocks, input), what.str());
    }
}

TEST_P(Blocks, AOneChannelInputIsHeardAsThatChannelOnBothSides) {
    std::vector<float> both = firstFrames(signal(), 4096);
    for (size_t i = 0; i < both.size(); i += 2) both[i + 1] = both[i];
    const auto mono = host();
    mono->monoInput = true;
    const auto stereo = host();
    for (FormatHost* h : {mono.get(), stereo.get()}) {
        set(*h, kFlangerAndTremolo);
        ASSERT_TRUE(h->activate(kRate, 512));
    }
    std::vector<float> leftOnly = both;
    for (size_t i = 0; i < leftOnly.size(); i += 2) leftOnly[i + 1] = 9.0f; // never read
    expectSameBits(mono->render(leftOnly, {512}), stereo->render(both, {512}), "mono");
}

TEST_P(Blocks, NoSubnormalComesOut) {
    const auto h = host();
    set(*h, kFlangerAndTremolo);
    h->setNormalized(tavimor::kPhaserOn, 1.0);
    ASSERT_TRUE(h->activate(kRate, 512));
    // Sound, then a tail of subnormal input for the effects' states to decay in.
    std::vector<float> input = firstFrames(signal(), 4096);
    const float smallest = std::numeric_limits<float>::denorm_min();
    for (int i = 0; i < 2 * 44100; ++i) input.push_back((i % 2 ? -3.0f : 5.0f) * smallest);
    const std::vector<float> output = h->render(input, {512});
    const auto found = std::find_if(output.begin(), output.end(), isSubnormal);
    EXPECT_EQ(found, output.end()) << "at interleaved sample " << (found - output.begin());
}

// Most hosts give each control port storage of its own; some keep them in one array. The sound
// is the same either way: in long blocks and one-frame runs, with values moving on ports at both
// ends of the layout and between, and with one left as it was.
TEST_P(Blocks, EveryLayoutOfTheControlPortsSoundsTheSame) {
    if (GetParam().format != Format::Lv2) GTEST_SKIP() << "only LV2 has control ports";
    const std::vector<float> input = firstFrames(signal(), 6000);
    const auto changes = [](size_t block) -> std::vector<Change> {
        if (block % 3 != 1) return {};
        const double v = static_cast<double>(block % 7) / 7.0;
        return {{0, tavimor::kChorusRate, v},
                {0, tavimor::kFlangerFeedback, 1.0 - v},
                {0, tavimor::kOutput, 0.25 + 0.5 * v}};
    };
    const std::vector<int32_t> blocks = {512, 1, 7, 64, 1, 1, 300};
    std::vector<float> outputs[2];
    for (const bool scattered : {false, true}) {
        const auto h = host();
        h->scatteredPorts = scattered;
        set(*h, kFlangerAndTremolo);
        h->setNormalized(tavimor::kChorusOn, 1.0);
        ASSERT_TRUE(h->activate(kRate, 512));
        outputs[scattered ? 1 : 0] = h->render(input, blocks, changes);
    }
    expectSameBits(outputs[1], outputs[0], "ports apart against one array");
    // The changes are heard: a render without them differs.
    const auto h = host();
    set(*h, kFlangerAndTremolo);
    h->setNormalized(tavimor::kChorusOn, 1.0);
    ASSERT_TRUE(h->activate(kRate, 512));
    EXPECT_FALSE(sameBits(h->render(input, blocks), outputs[0]));
}

// --- an audio thread cancelled

CONTRACT(Cancel);

// One raw call of the audio thread's entry point; no C++ cleanup around it, so an unwind that
// starts in it passes on to the loop.
void callRaw(void* host) {
    static_cast<FormatHost*>(host)->processRaw();
}

// What a child reports by its exit status.
enum CancelOutcome : int {
    kSurvived = 0,
    kSetupFailed = 10,
    kNeverCalled = 11,
    kThreadNotEnded = 12,
    kWrongOutput = 13,
    kHostCleanupSkipped = 14,
};

std::string describeOutcome(int outcome) {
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

timespec secondsFromNow(int seconds) {
    timespec deadline{};
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += seconds;
    return deadline;
}

// How a child ended: its exit status, or 128 + its signal; -1 when it was still running at the
// deadline (it is killed then).
template <typename Body> int runInChild(Body body, int seconds) {
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) return -2;
    if (child == 0) _exit(body());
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

// [child] A thread with no plug-in code at all, cancelled: some emulators cannot.
[[maybe_unused]] int plainCancel() {
    pthread_t thread;
    const auto spin = [](void*) -> void* {
        pthread_setcanceltype(PTHREAD_CANCEL_ASYNCHRONOUS, nullptr);
        for (;;) pthread_testcancel();
    };
    if (pthread_create(&thread, nullptr, spin, nullptr) != 0) return 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    pthread_cancel(thread);
    const timespec deadline = secondsFromNow(5);
    return pthread_timedjoin_np(thread, nullptr, &deadline) == 0 ? 0 : 1;
}

std::unique_ptr<FormatHost> rawHost(const Capabilities& format, int32_t frames) {
    auto h = FormatHost::make(format);
    set(*h, kFlangerAndTremolo);
    if (!h->activate(kRate, frames)) return nullptr;
    h->prepareRaw(frames);
    return h;
}

// [child] Rounds of one instance each: the loop cancelled mid-call, then a render on another
// thread, which must give what a never-cancelled twin gives after as many calls. A call the
// cancel ended in is whole or never began, so the twin has made the calls counted done or one
// more.
int cancelRounds(const Capabilities& format, int32_t frames) {
    const std::vector<float> input = firstFrames(signal(), 2048);
    for (int round = 0; round < 4; ++round) {
        std::unique_ptr<FormatHost> h = rawHost(format, frames);
        if (!h) return kSetupFailed;
        // Leaked with the instance when the thread does not end: it may still use them.
        auto* loop = new CancelLoop{&callRaw, h.get(), 0, 0, 0};
        pthread_t thread;
        if (pthread_create(&thread, nullptr, &runCancelLoop, loop) != 0) return kSetupFailed;
        for (int waited = 0; __atomic_load_n(&loop->started, __ATOMIC_SEQ_CST) == 0; ++waited) {
            if (waited > 10000) return kNeverCalled;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20 + 7 * round));
        pthread_cancel(thread);
        const timespec deadline = secondsFromNow(30);
        // glibc may leave the result null rather than PTHREAD_CANCELED: only the ending counts.
        if (pthread_timedjoin_np(thread, nullptr, &deadline) != 0) {
            h.release();
            return kThreadNotEnded;
        }
        const long completed = __atomic_load_n(&loop->completed, __ATOMIC_SEQ_CST);
        const bool cleaned = __atomic_load_n(&loop->hostCleanupRan, __ATOMIC_SEQ_CST) != 0;
        delete loop;
        if (!cleaned) return kHostCleanupSkipped;

        std::vector<float> got;
        std::thread([&] { got = h->render(input, {512}); }).join();
        bool matched = false;
        for (long calls = completed; calls <= completed + 1 && !matched; ++calls) {
            const std::unique_ptr<FormatHost> twin = rawHost(format, frames);
            if (!twin) return kSetupFailed;
            for (long i = 0; i < calls; ++i) twin->processRaw();
            matched = twin->render(input, {512}) == got;
        }
        if (!matched) return kWrongOutput;
    }
    return kSurvived;
}

// Some hosts stop their audio thread with an asynchronous cancel when they remove a plug-in,
// wherever the thread is: the process lives on, the thread ends through the host's own cleanup,
// and the instance runs on as one never cancelled. Each case runs in a child process, so a
// terminate fails the case without taking the suite down, and every wait is bounded.
TEST_P(Cancel, AnAudioThreadCancelledAnywhereLeavesTheInstanceWhole) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a cancel may land inside the race detector's own code";
#endif
#if defined(__arm__) || defined(__aarch64__)
    if (runInChild(&plainCancel, 20) != 0) GTEST_SKIP() << "this emulator cannot cancel a thread";
#endif
    // A long block, where the cancel lands inside the processing, and a short one, where it also
    // lands in the calls around it and at the boundaries.
    for (const int32_t frames : {1 << 18, 16}) {
        const Capabilities format = GetParam();
        const int outcome = runInChild([&] { return cancelRounds(format, frames); }, 120);
        EXPECT_EQ(outcome, kSurvived) << frames << "-frame blocks: " << describeOutcome(outcome);
    }
}

} // namespace
} // namespace contract
