// The VST3 bundle's binary as a host loads it, held against the VST 2.4 adapter and against
// itself: the same settings and the same blocks must give the same samples, bit for bit, on every
// target.
#include "dsp/controls.h"
#include "host/identity.h"
#include "support/compare.h"
#include "support/harness.h"
#include "vst3_host.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <sstream>
#include <thread>

namespace {

using namespace vst3test;
using tavimor::testing::chunkOfRecord;
using tavimor::testing::expectEachBlockAtItsTempo;
using tavimor::testing::expectSameBits;
using tavimor::testing::Harness;
using tavimor::testing::sameBits;
using tavimor::testing::syncTremoloToTheTempo;
using tavimor::testing::vstProgramRender;

// The test signal, the processing setup and the VST 2.4 harness all take their rate from here,
// since a comparison bit for bit holds only when both sides run at one rate.
constexpr double kRate = 44100.0;
// The table's parameters have the ids 0 to kParameters - 1, each equal to its index. The same
// number is also the index of the program change, with the bypass one after it, but it is not an
// id: those two have ids of their own.
constexpr int32_t kParameters = tavimor::kParameterCount;

// Built at the first call and shared by reference from then on, so tests copy the parts they want
// to change. The samples are interleaved stereo: frame f sits at 2 * f and 2 * f + 1, which is why
// slices of it are cut at twice the frame number.
const std::vector<float>& signal() {
    static const std::vector<float> s = tavimor::testing::testSignal(kRate, 1.0);
    return s;
}

// A plug-in with no host adapter around it, used as the reference: a test applies a program or
// reads a default here and expects the VST3 instance to show the same normalised values. Each call
// makes a new one owned by the caller, so what one test sets is not seen by another.
std::unique_ptr<kvo::Plugin> core() {
    return std::unique_ptr<kvo::Plugin>(kvo::createPlugin());
}

// Makes a whole plug-in to read one number, so tests call it once and keep the result as n. A
// program p is then sent as p / (n - 1): of 14 programs, program 6 is 6 / 13.
int32_t programCount() {
    return core()->programCount();
}

// createInstance takes its ids as char pointers although they are 16 raw bytes with no terminator,
// so the result must not be printed or measured as a string. It points into `uid`, which has to
// outlive it.
const char* iidOf(const Uid& uid) {
    return reinterpret_cast<const char*>(uid.bytes);
}

// The stereo class. The mono class has an id of its own in the same identity record, and the tests
// reach it through the Variant given to Instance.
const char* ourClass() {
    return reinterpret_cast<const char*>(kvo::pluginIdentity().vst3.processorClassId);
}

// A setting where the flanger and tremolo sound, for the tests of changes inside a block.
void setFlangerAndTremolo(Instance& instance) {
    // These are plain values that setPlain normalises through the controller. The tests that use
    // them call this before activate(), so the instances they compare start sounding from the same
    // settings.
    instance.setPlain(tavimor::kFlangerOn, 1.0);
    instance.setPlain(tavimor::kTremoloOn, 1.0);
    instance.setPlain(tavimor::kTremoloDepth, 80.0);
}

// --- the module, the factory and the interfaces

TEST(Vst3Factory, FactoryAndClassInfoAreTheIdentityRecords) {
    // Borrowed from the shared library, which releases it in its destructor, so the test must not
    // release this pointer. The two further interfaces queried below carry references of their own
    // and are released here.
    IPluginFactory* factory = library().factory;
    PFactoryInfo info{};
    ASSERT_EQ(factory->getFactoryInfo(&info), kResultOk);
    EXPECT_STREQ(info.vendor, "Korvash");
    EXPECT_STREQ(info.url, kvo::pluginIdentity().homepage);
    // Masked, so further flags beside this one would not fail the test.
    EXPECT_EQ(info.flags & PFactoryInfo::kUnicode, PFactoryInfo::kUnicode);
    ASSERT_EQ(factory->countClasses(), 2);

    IPluginFactory2* second = nullptr;
    IPluginFactory3* third = nullptr;
    ASSERT_EQ(factory->queryInterface(kIPluginFactory2Iid.bytes, reinterpret_cast<void**>(&second)),
              kResultOk);
    ASSERT_EQ(factory->queryInterface(kIPluginFactory3Iid.bytes, reinterpret_cast<void**>(&third)),
              kResultOk);
    // The order is checked too: index 0 has to answer the stereo class and index 1 the mono one,
    // in all three forms of the class info.
    const struct {
        const uint8_t* cid;
        const char* name;
    } classes[] = {{kvo::pluginIdentity().vst3.processorClassId, "Tavimor"},
                   {kvo::pluginIdentity().mono.processorClassId, "Tavimor Mono"}};
    for (int32_t index = 0; index < 2; ++index) {
        const auto& want = classes[index];
        PClassInfo one{};
        ASSERT_EQ(factory->getClassInfo(index, &one), kResultOk);
        // The id is compared as 16 bytes because it may hold a zero byte, where a string
        // comparison would stop early and let two different ids pass as equal.
        EXPECT_EQ(std::memcmp(one.cid, want.cid, 16), 0) << want.name;
        EXPECT_STREQ(one.category, "Audio Module Class");
        EXPECT_STREQ(one.name, want.name);
        EXPECT_EQ(one.cardinality, kManyInstances);
        PClassInfo2 two{};
        ASSERT_EQ(second->getClassInfo2(index, &two), kResultOk);
        EXPECT_EQ(std::memcmp(two.cid, want.cid, 16), 0) << want.name;
        EXPECT_STREQ(two.name, want.name);
        EXPECT_STREQ(two.subCategories, "Fx|Modulation");
        EXPECT_STREQ(two.vendor, "Korvash");
        EXPECT_STREQ(two.version, "1.0.0");
        // The first five characters alone are held, so the SDK version behind them can move
        // without touching this test.
        EXPECT_EQ(std::strncmp(two.sdkVersion, "VST 3", 5), 0);
        PClassInfoW wide{};
        ASSERT_EQ(third->getClassInfoUnicode(index, &wide), kResultOk);
        EXPECT_EQ(std::memcmp(wide.cid, want.cid, 16), 0) << want.name;
        EXPECT_EQ(utf8(wide.name), want.name);
        EXPECT_EQ(utf8(wide.vendor), "Korvash");
        EXPECT_EQ(utf8(wide.version), "1.0.0");
        EXPECT_STREQ(wide.subCategories, "Fx|Modulation");
        EXPECT_STREQ(wide.category, "Audio Module Class");
    }
    PClassInfo one{};
    // With two classes, index 2 is the first one outside the list. A valid index with nowhere to
    // write is refused as well.
    EXPECT_NE(factory->getClassInfo(2, &one), kResultOk);
    EXPECT_NE(factory->getClassInfo(0, nullptr), kResultOk);
    PClassInfoW wide{};
    EXPECT_NE(third->getClassInfoUnicode(2, &wide), kResultOk);
    EXPECT_EQ(third->setHostContext(nullptr), kResultOk);
    second->release();
    third->release();

    // No instance for another class, an unknown interface or nowhere to put it.
    void* obj = &info;
    uint8_t otherClass[16] = {1, 2, 3};
    EXPECT_EQ(factory->createInstance(reinterpret_cast<const char*>(otherClass),
                                      iidOf(kIComponentIid), &obj),
              kNoInterface);
    // The pointer was set to &info before the call, so a null here shows that the refused call
    // cleared it. Had it started out null, a call that left it untouched would pass too.
    EXPECT_EQ(obj, nullptr);
    obj = &info;
    EXPECT_EQ(factory->createInstance(ourClass(), iidOf(kIBStreamIid), &obj), kNoInterface);
    EXPECT_EQ(obj, nullptr);
    EXPECT_EQ(factory->createInstance(ourClass(), iidOf(kIComponentIid), nullptr),
              kInvalidArgument);
    // A null class id is answered like an unknown class, not like a bad argument; the missing
    // output pointer above is the case that gives kInvalidArgument.
    EXPECT_EQ(factory->createInstance(nullptr, iidOf(kIComponentIid), &obj), kNoInterface);

    // Entries are counted; each exit answers one.
    EXPECT_TRUE(library().entry(library().handle));
    // The library is shared by the whole test program, so this pair has to balance. The entry made
    // in Library's constructor stays open for the tests that follow, and its exit comes in the
    // destructor.
    EXPECT_TRUE(library().exit());
}

// The factory is not asked here. This test and the one before hold the file and the factory to the
// same names, version, vendor, class ids and class order, and that is what ties the two together:
// a change to one of those values has to be made in both tests.
TEST(Vst3Factory, TheModuleInfoSaysWhatTheFactoryAnswers) {
    std::ifstream file(TAVIMOR_VST3_MODULEINFO);
    ASSERT_TRUE(file.good());
    const nlohmann::json info = nlohmann::json::parse(file);
    EXPECT_EQ(info["Name"], "Tavimor");
    EXPECT_EQ(info["Version"], "1.0.0");
    EXPECT_EQ(info["Factory Info"]["Vendor"], "Korvash");
    ASSERT_EQ(info["Classes"].size(), 2u);
    const struct {
        const uint8_t* cid;
        const char* name;
    } classes[] = {{kvo::pluginIdentity().vst3.processorClassId, "Tavimor"},
                   {kvo::pluginIdentity().mono.processorClassId, "Tavimor Mono"}};
    for (size_t index = 0; index < 2; ++index) {
        const nlohmann::json& c = info["Classes"][index];
        // Two digits for each of 16 bytes and the terminator.
        char hex[33] = {};
        // Each step writes two digits and a terminator, and the next step overwrites that
        // terminator: byte 0 fills places 0 to 2, byte 1 starts at 2, and byte 15 ends at place
        // 32, the last of the array. The padding matters, as a byte of 0x0A must give "0A" and not
        // "A".
        for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02X", classes[index].cid[i]);
        EXPECT_EQ(c["CID"], hex);
        EXPECT_EQ(c["Category"], "Audio Module Class");
        EXPECT_EQ(c["Name"], classes[index].name);
        // The factory gives the same categories as one string, "Fx|Modulation"; the file holds
        // them as separate entries.
        EXPECT_EQ(c["Sub Categories"], nlohmann::json::array({"Fx", "Modulation"}));
    }
}

TEST(Vst3Interfaces, EveryInterfaceFromEveryOtherAndUnknownIdsRefused) {
    void* obj = nullptr;
    // The first interface asked for is the processor and not the component, so the factory has to
    // hand out the interface that was named. This is the instance's first reference.
    ASSERT_EQ(library().factory->createInstance(ourClass(), iidOf(kIAudioProcessorIid), &obj),
              kResultOk);
    // The void pointer is read as FUnknown, whose three methods open every interface, so the test
    // can treat all six alike without their own types.
    auto* processor = static_cast<FUnknown*>(obj);
    FUnknown* component = nullptr;
    ASSERT_EQ(processor->queryInterface(kIComponentIid.bytes, reinterpret_cast<void**>(&component)),
              kResultOk);
    const Uid known[] = {kFUnknownIid,        kIPluginBaseIid,     kIComponentIid,
                         kIAudioProcessorIid, kIEditControllerIid, kIUnitInfoIid};
    // Each interface as the component answers it: every other gives the same pointer.
    std::vector<FUnknown*> interfaces;
    // Takes one reference for each of the six ids, on top of the two already held. They are kept
    // through the loops below and released after them.
    for (const Uid& iid : known) {
        FUnknown* got = nullptr;
        ASSERT_EQ(component->queryInterface(iid.bytes, reinterpret_cast<void**>(&got)), kResultOk);
        interfaces.push_back(got);
    }
    // Goes from each of the six to each of the six, 36 queries in all, and gives every reference
    // back at once so that the count at the end stays predictable.
    for (FUnknown* from : interfaces) {
        for (size_t i = 0; i < std::size(known); ++i) {
            FUnknown* got = nullptr;
            ASSERT_EQ(from->queryInterface(known[i].bytes, reinterpret_cast<void**>(&got)),
                      kResultOk);
            // A host may compare interface pointers to tell whether it holds the same object, so
            // the answer may not depend on which interface was asked.
            EXPECT_EQ(got, interfaces[i]) << i;
            got->release();
        }
        // Three of these are real interfaces that belong to other objects (a stream, the factory,
        // the host's handler) and the last is made up. All must be refused in the same way.
        const Uid unknown[] = {kIBStreamIid, kIPluginFactoryIid, kIComponentHandlerIid,
                               makeUid(1, 2, 3, 4)};
        for (const Uid& iid : unknown) {
            // Starts out non-null, so the null expected afterwards proves that the refusal wrote
            // it.
            void* none = from;
            EXPECT_EQ(from->queryInterface(iid.bytes, &none), kNoInterface);
            EXPECT_EQ(none, nullptr);
        }
        EXPECT_EQ(from->queryInterface(kIComponentIid.bytes, nullptr), kInvalidArgument);
    }
    for (FUnknown* i : interfaces) i->release();
    // One reference left for each of the two the test took; the last release ends the instance.
    EXPECT_EQ(component->release(), 1u);
    EXPECT_EQ(processor->release(), 0u);
}

TEST(Vst3Interfaces, BusesArrangementsSampleSizesLatencyTailAndTheViewByName) {
    // Not activated anywhere in this test, so the answers below are those an instance gives before
    // its first setup.
    Instance instance;
    IComponent& c = *instance.component;
    IAudioProcessor& p = *instance.processor;
    EXPECT_EQ(c.getBusCount(kAudio, kInput), 1);
    EXPECT_EQ(c.getBusCount(kAudio, kOutput), 1);
    EXPECT_EQ(c.getBusCount(kEvent, kInput), 0);
    EXPECT_EQ(c.getBusCount(kEvent, kOutput), 0);
    for (BusDirection dir : {kInput, kOutput}) {
        BusInfo bus{};
        ASSERT_EQ(c.getBusInfo(kAudio, dir, 0, bus), kResultOk);
        EXPECT_EQ(bus.channelCount, 2);
        EXPECT_EQ(bus.busType, kMain);
        EXPECT_EQ(bus.direction, dir);
        EXPECT_EQ(bus.flags & kDefaultActive, kDefaultActive);
        EXPECT_EQ(utf8(bus.name), dir == kInput ? "Input" : "Output");
        EXPECT_NE(c.getBusInfo(kAudio, dir, 1, bus), kResultOk);
        EXPECT_NE(c.getBusInfo(kEvent, dir, 0, bus), kResultOk);
        EXPECT_EQ(c.activateBus(kAudio, dir, 0, true), kResultOk);
        EXPECT_NE(c.activateBus(kAudio, dir, 1, true), kResultOk);
    }

    // An arrangement is a mask with one bit for each speaker; 0x3F has six bits set and so stands
    // for six channels.
    const SpeakerArrangement six = 0x3F;
    const struct {
        const char* what;
        std::vector<SpeakerArrangement> in, out;
        tresult answer;
    } cases[] = {
        {"stereo", {kArrStereo}, {kArrStereo}, kResultTrue},
        {"mono in", {kArrMono}, {kArrStereo}, kResultFalse},
        {"mono both", {kArrMono}, {kArrMono}, kResultFalse},
        {"six channels", {six}, {six}, kResultFalse},
        {"stereo to six", {kArrStereo}, {six}, kResultFalse},
        {"no input bus", {}, {kArrStereo}, kResultFalse},
        {"two input buses", {kArrStereo, kArrStereo}, {kArrStereo}, kResultFalse},
    };
    // Each case is copied, since setBusArrangements takes pointers to non-const arrangements and
    // the table is const. For the case with no input bus the count is 0, and the pointer of an
    // empty vector must not be read.
    for (auto c2 : cases) {
        EXPECT_EQ(p.setBusArrangements(c2.in.data(), static_cast<int32_t>(c2.in.size()),
                                       c2.out.data(), static_cast<int32_t>(c2.out.size())),
                  c2.answer)
            << c2.what;
        // What it supports stays stereo.
        SpeakerArrangement arr = 0;
        // Asked again after every case, the refused ones included: a refusal must not leave the
        // bus half changed to what the host proposed.
        ASSERT_EQ(p.getBusArrangement(kInput, 0, arr), kResultOk);
        EXPECT_EQ(arr, kArrStereo) << c2.what;
        ASSERT_EQ(p.getBusArrangement(kOutput, 0, arr), kResultOk);
        EXPECT_EQ(arr, kArrStereo) << c2.what;
    }
    // The counts promise one arrangement each while the arrays are null, so the answer has to come
    // without reading them.
    EXPECT_EQ(p.setBusArrangements(nullptr, 1, nullptr, 1), kResultFalse);
    SpeakerArrangement arr = 0;
    EXPECT_NE(p.getBusArrangement(kInput, 1, arr), kResultOk);

    EXPECT_EQ(p.canProcessSampleSize(kSample32), kResultTrue);
    EXPECT_EQ(p.canProcessSampleSize(kSample64), kResultFalse);
    // This setup and the two after it are each wrong in one field: the sample size, then the rate,
    // then the largest block.
    ProcessSetup doubles{kRealtime, kSample64, 512, kRate};
    EXPECT_NE(p.setupProcessing(doubles), kResultOk);
    ProcessSetup noRate{kRealtime, kSample32, 512, 0.0};
    EXPECT_NE(p.setupProcessing(noRate), kResultOk);
    ProcessSetup noFrames{kRealtime, kSample32, 0, kRate};
    EXPECT_NE(p.setupProcessing(noFrames), kResultOk);
    // The three setups above were refused, so this also shows that a refused setup does not count
    // as one.
    EXPECT_EQ(c.setActive(true), kNotInitialized) << "active before any setup";

    EXPECT_EQ(p.getLatencySamples(), 0u);
    // 88200 frames are two seconds at 44100 frames a second.
    EXPECT_EQ(p.getTailSamples(), 88200u) << "before any setup: the VST 2.4 answer, at 44.1 kHz";
    // A view only by its name; the editor's own tests open it (tests/editor/).
    EXPECT_EQ(instance.controller->createView("other"), nullptr);
    // Component and controller are interfaces of one object, as the query test above shows, so
    // there is no second class whose id could be given to the host.
    TUID controllerClass{};
    EXPECT_EQ(c.getControllerClassId(controllerClass), kNotImplemented);
}

// The mono class: one channel in, two out, and that arrangement its only one.
TEST(Vst3Interfaces, TheMonoClassHasAMonoInputBusAndAStereoOutputBus) {
    // No host context is passed, just the other variant; Instance then creates the mono class
    // instead of the stereo one.
    Instance instance(library(), nullptr, kvo::Variant::Mono);
    IComponent& c = *instance.component;
    IAudioProcessor& p = *instance.processor;
    for (BusDirection dir : {kInput, kOutput}) {
        EXPECT_EQ(c.getBusCount(kAudio, dir), 1);
        BusInfo bus{};
        ASSERT_EQ(c.getBusInfo(kAudio, dir, 0, bus), kResultOk);
        EXPECT_EQ(bus.channelCount, dir == kInput ? 1 : 2);
        EXPECT_EQ(bus.busType, kMain);
    }
    // The stereo class's answers turned round: mono in with stereo out is accepted here and
    // refused there, and plain stereo the other way about.
    const struct {
        const char* what;
        SpeakerArrangement in, out;
        tresult answer;
    } cases[] = {
        {"mono in", kArrMono, kArrStereo, kResultTrue},
        {"stereo", kArrStereo, kArrStereo, kResultFalse},
        {"mono both", kArrMono, kArrMono, kResultFalse},
    };
    for (auto c2 : cases) {
        EXPECT_EQ(p.setBusArrangements(&c2.in, 1, &c2.out, 1), c2.answer) << c2.what;
        SpeakerArrangement arr = 0;
        ASSERT_EQ(p.getBusArrangement(kInput, 0, arr), kResultOk);
        EXPECT_EQ(arr, kArrMono) << c2.what;
        ASSERT_EQ(p.getBusArrangement(kOutput, 0, arr), kResultOk);
        EXPECT_EQ(arr, kArrStereo) << c2.what;
    }
}

// --- parameters and programs

TEST(Vst3Params, EveryParameterInOrderWithStepsUnitsDefaultsAndTextBothWays) {
    Instance instance;
    IEditController& c = *instance.controller;
    // Left at its defaults, as the instance is, so the two can be compared value by value without
    // setting anything first.
    const auto plugin = core();
    // The two beyond the table are the program change and the bypass, checked after the loop.
    ASSERT_EQ(c.getParameterCount(), kParameters + 2);
    for (int32_t i = 0; i < kParameters; ++i) {
        const kvo::Parameter& p = plugin->params[static_cast<size_t>(i)];
        ParameterInfo info{};
        ASSERT_EQ(c.getParameterInfo(i, info), kResultOk);
        EXPECT_EQ(info.id, static_cast<ParamID>(i));
        EXPECT_EQ(utf8(info.title), p.name);
        EXPECT_EQ(utf8(info.units), p.unit);
        // A step count is one less than the number of values: a switch has 1, a choice of five
        // entries has 4, an integer from min to max has max - min. 0 stands for a continuous
        // parameter.
        const int32_t steps = p.kind == kvo::ParameterKind::Float  ? 0
                              : p.kind == kvo::ParameterKind::Bool ? 1
                              : p.kind == kvo::ParameterKind::Int
                                  ? static_cast<int32_t>(p.max - p.min)
                                  : static_cast<int32_t>(p.choices.size()) - 1;
        EXPECT_EQ(info.stepCount, steps) << p.name;
        EXPECT_EQ(info.defaultNormalizedValue, kvo::toNormalized(p, p.defaultValue)) << p.name;
        EXPECT_EQ(c.getParamNormalized(info.id), plugin->getNormalized(i)) << p.name;
        EXPECT_TRUE(info.flags & ParameterInfo::kCanAutomate) << p.name;
        EXPECT_EQ((info.flags & ParameterInfo::kIsList) != 0, p.kind == kvo::ParameterKind::Choice)
            << p.name;
        EXPECT_FALSE(info.flags & (ParameterInfo::kIsBypass | ParameterInfo::kIsProgramChange));
        // The two ends must map exactly to the range's ends, so a host's slider can reach both of
        // them.
        EXPECT_EQ(c.normalizedParamToPlain(info.id, 0.0), p.min) << p.name;
        EXPECT_EQ(c.normalizedParamToPlain(info.id, 1.0), p.max) << p.name;

        // Text of a value reads back as a value with the same text; every step of a stepped one.
        std::vector<double> values = {0.0, 1.0, info.defaultNormalizedValue, 0.37};
        // A stepped parameter is tried at each of its values and not at 0.37, which lies on no
        // step in general. With 4 steps that gives 0, 0.25, 0.5, 0.75 and 1.
        if (info.stepCount > 0) {
            values.clear();
            for (int32_t s = 0; s <= info.stepCount; ++s)
                values.push_back(static_cast<double>(s) / info.stepCount);
        }
        for (const double v : values) {
            String128 text{};
            ASSERT_EQ(c.getParamStringByValue(info.id, v, text), kResultOk);
            // The framework's own text for the value.
            const float plain = kvo::toPlain(p, static_cast<float>(v));
            std::string want;
            // formatParameter answers false when the plug-in has no text of its own for this
            // parameter; the general text then applies.
            if (!plugin->formatParameter(i, want, plain)) want = kvo::displayText(p, plain);
            EXPECT_EQ(utf8(text), want) << p.name;
            // Starts as NaN so that a call answering kResultOk without writing a value is caught:
            // getParamStringByValue refuses NaN, and the check after it fails.
            double back = std::nan("");
            ASSERT_EQ(c.getParamValueByString(info.id, text, back), kResultOk)
                << p.name << " '" << utf8(text) << "'";
            String128 again{};
            ASSERT_EQ(c.getParamStringByValue(info.id, back, again), kResultOk);
            // The texts are compared and not the numbers, because a text may be rounded and then
            // read back as a slightly different value. For stepped parameters the number has to
            // come back as well, which the next lines check.
            EXPECT_EQ(utf8(again), utf8(text)) << p.name;
            if (info.stepCount > 0) {
                EXPECT_NEAR(back, v, 1e-6) << p.name << " " << utf8(text);
            }
        }
    }
    // Parsing leaves the stored values alone.
    for (int32_t i = 0; i < kParameters; ++i)
        EXPECT_EQ(c.getParamNormalized(static_cast<ParamID>(i)), plugin->getNormalized(i));

    ParameterInfo program{};
    ASSERT_EQ(c.getParameterInfo(kParameters, program), kResultOk);
    EXPECT_EQ(program.id, kProgramId);
    EXPECT_TRUE(program.flags & ParameterInfo::kIsProgramChange);
    // One step fewer than programs, so 14 programs give 13 steps.
    EXPECT_EQ(program.stepCount, programCount() - 1);
    ParameterInfo bypass{};
    ASSERT_EQ(c.getParameterInfo(kParameters + 1, bypass), kResultOk);
    EXPECT_EQ(bypass.id, kBypassId);
    EXPECT_TRUE(bypass.flags & ParameterInfo::kIsBypass);
    EXPECT_EQ(bypass.stepCount, 1);
    for (ParamID id : {kProgramId, kBypassId})
        EXPECT_GE(id, static_cast<ParamID>(kParameters)) << "outside the table's range";
    String128 text{};
    ASSERT_EQ(c.getParamStringByValue(kBypassId, 1.0, text), kResultOk);
    EXPECT_EQ(utf8(text), "On");
    double value = -1.0;
    ASSERT_EQ(c.getParamValueByString(kBypassId, text, value), kResultOk);
    EXPECT_EQ(value, 1.0);

    // Refused: an index or id beyond the table, NaN, text that is no value.
    ParameterInfo none{};
    // kParameters and kParameters + 1 are the two extra entries, which makes this the first index
    // past the end.
    EXPECT_EQ(c.getParameterInfo(kParameters + 2, none), kInvalidArgument);
    EXPECT_EQ(c.getParameterInfo(-1, none), kInvalidArgument);
    // The same number was valid as an index above. As an id it is refused, since the program
    // change is known by kProgramId.
    EXPECT_EQ(c.getParamStringByValue(kParameters, 0.5, text), kInvalidArgument);
    EXPECT_EQ(c.getParamStringByValue(0, std::nan(""), text), kInvalidArgument);
    EXPECT_EQ(c.setParamNormalized(kParameters, 0.5), kInvalidArgument);
    // Kept to show that the refused NaN leaves the stored value as it was. A NaN that got in would
    // compare unequal to everything from then on.
    const double output = c.getParamNormalized(tavimor::kOutput);
    EXPECT_EQ(c.setParamNormalized(tavimor::kOutput, std::nan("")), kInvalidArgument);
    EXPECT_EQ(c.getParamNormalized(tavimor::kOutput), output);
    // This call has no result code to refuse with, so an unknown id reads as 0.
    EXPECT_EQ(c.getParamNormalized(kParameters), 0.0);
    // Held in a variable because the call below takes a pointer to its characters; the cast there
    // is needed as the interface's parameter is not const.
    const std::u16string junk = u16("not a value at all");
    EXPECT_EQ(c.getParamValueByString(tavimor::kOutput, const_cast<TChar*>(junk.c_str()), value),
              kResultFalse);
    EXPECT_EQ(c.getParamValueByString(tavimor::kOutput, nullptr, value), kInvalidArgument);
    // Values past the ends are held to them.
    ASSERT_EQ(c.setParamNormalized(tavimor::kOutput, 7.0), kResultOk);
    EXPECT_EQ(c.getParamNormalized(tavimor::kOutput), 1.0);
}

TEST(Vst3Programs, TheUnitsProgramListIsTheFactoryProgramsAndSelectingOneAppliesIt) {
    Instance instance;
    IUnitInfo& u = *instance.units;
    IEditController& c = *instance.controller;
    const auto plugin = core();
    ASSERT_EQ(u.getUnitCount(), 1);
    UnitInfo unit{};
    ASSERT_EQ(u.getUnitInfo(0, unit), kResultOk);
    EXPECT_EQ(unit.id, kRootUnitId);
    EXPECT_EQ(unit.parentUnitId, kNoParentUnitId);
    EXPECT_NE(u.getUnitInfo(1, unit), kResultOk);
    ASSERT_EQ(u.getProgramListCount(), 1);
    ProgramListInfo list{};
    ASSERT_EQ(u.getProgramListInfo(0, list), kResultOk);
    // The unit names its list by id, and that link is how a host finds the programs belonging to
    // the unit.
    EXPECT_EQ(list.id, unit.programListId);
    // Written out as a number, unlike the other tests, which ask programCount(). Adding or
    // removing a factory program means changing it here.
    ASSERT_EQ(list.programCount, 14);
    EXPECT_NE(u.getProgramListInfo(1, list), kResultOk);
    const int32_t n = list.programCount;
    for (int32_t i = 0; i < n; ++i) {
        String128 name{};
        ASSERT_EQ(u.getProgramName(list.id, i, name), kResultOk);
        EXPECT_EQ(utf8(name), plugin->programs[static_cast<size_t>(i)].name);
        // The program-change parameter's text is the same name, and reads back.
        String128 text{};
        // With 14 programs, i = 6 gives 6 / 13, about 0.46, and i = 13 gives exactly 1.
        const double v = static_cast<double>(i) / (n - 1);
        ASSERT_EQ(c.getParamStringByValue(kProgramId, v, text), kResultOk);
        EXPECT_EQ(utf8(text), utf8(name));
        double back = -1.0;
        ASSERT_EQ(c.getParamValueByString(kProgramId, text, back), kResultOk);
        EXPECT_DOUBLE_EQ(back, v);
    }
    String128 name{};
    EXPECT_NE(u.getProgramName(list.id, n, name), kResultOk);
    EXPECT_NE(u.getProgramName(list.id + 1, 0, name), kResultOk);

    // Selecting one through the controller sets its values and asks the host to reread them.
    instance.selectProgram(6, n);
    // The reference takes the same program directly, without normalising, so a wrong decoding of 6
    // / 13 in the adapter would show as another program's values.
    plugin->applyProgram(6);
    for (int32_t i = 0; i < kParameters; ++i)
        EXPECT_EQ(c.getParamNormalized(static_cast<ParamID>(i)), plugin->getNormalized(i)) << i;
    EXPECT_DOUBLE_EQ(c.getParamNormalized(kProgramId), 6.0 / (n - 1));
    // selectProgram itself causes no restart, since it runs as a call of the host. The restart
    // came with the getParamNormalized calls in the loop above, the first calls made after it.
    EXPECT_GE(instance.handler.restarts, 1);
    EXPECT_EQ(instance.handler.lastFlags & kParamValuesChanged, kParamValuesChanged);
}

TEST(Vst3Programs, AProgramAutomatedInABlockReportsItsValuesBackToTheHost) {
    const int32_t n = programCount();
    const auto plugin = core();
    // The reference for the reported values: the plug-in with program 5 applied directly.
    plugin->applyProgram(5);
    Instance instance;
    ASSERT_TRUE(instance.activate(kRate, 256));
    // Both rounds send the same point to the same instance, with fresh change lists each time, so
    // the second list shows the second block's reports alone.
    for (int round = 0; round < 2; ++round) {
        Changes in, out;
        in.add(kProgramId, 0, 5.0 / (n - 1));
        std::vector<float> block(2 * 256, 0.1f);
        ASSERT_EQ(instance.process(block, &in, nullptr, &out), kResultOk);
        if (round == 1) {
            // The same program again applies nothing and reports nothing.
            EXPECT_TRUE(out.queues.empty());
            break;
        }
        // Every parameter of the table is reported, including those whose value the program leaves
        // as it was. The host thus needs no knowledge of the earlier values.
        ASSERT_EQ(out.queues.size(), static_cast<size_t>(kParameters));
        for (const ParamQueue* q : out.queues) {
            ASSERT_EQ(q->points.size(), 1u);
            EXPECT_EQ(q->points[0].first, 0);
            // Compared exactly: the host has to be told the value the plug-in now holds, not one
            // near it.
            EXPECT_EQ(q->points[0].second, plugin->getNormalized(static_cast<int32_t>(q->id)))
                << q->id;
        }
    }
    EXPECT_DOUBLE_EQ(instance.controller->getParamNormalized(kProgramId), 5.0 / (n - 1));
}

// --- the sound against the VST 2.4 library

TEST(Vst3Render, EveryFactoryProgramEqualsTheVstRenderAtTwoBlockSizes) {
    const int32_t n = programCount();
    // Each block size is compared with a VST 2.4 render at the same size, so the test makes no
    // claim that the two sizes sound alike.
    for (int32_t block : {64, 1000}) {
        for (int32_t program = 0; program < n; ++program) {
            Instance instance;
            // Selected before activate(), so the program is in force from the first frame and no
            // change falls inside the rendered signal.
            instance.selectProgram(program, n);
            ASSERT_TRUE(instance.activate(kRate, block));
            std::ostringstream what;
            what << "program " << program << ", blocks of " << block;
            expectSameBits(instance.render(signal(), {block}),
                           vstProgramRender(kRate, program, block, signal()), what.str());
        }
    }
}

TEST(Vst3Render, AProgramChangeWhilePlayingSoundsAsAVstProgramChange) {
    const int32_t n = programCount();
    // 20 blocks of 512 frames, which is 10240 frames or 20480 samples. The cut lies on a block's
    // edge, so the program changes between two blocks on both sides.
    const std::vector<float> head(signal().begin(), signal().begin() + 2 * 512 * 20);
    const std::vector<float> rest(signal().begin() + 2 * 512 * 20, signal().end());
    Harness harness;
    harness.dispatch(vst::effSetSampleRate, 0, 0, nullptr, static_cast<float>(kRate));
    harness.dispatch(vst::effSetBlockSize, 0, 512);
    harness.dispatch(vst::effSetProgram, 0, 4);
    harness.dispatch(vst::effMainsChanged, 0, 1);
    std::vector<float> want = harness.process(head, {512});
    // Sent while the plug-in is still switched on, so whatever the first part left sounding
    // carries over into the second. Switching it off and on in between would test something else.
    harness.dispatch(vst::effSetProgram, 0, 8);
    const std::vector<float> wantAfter = harness.process(rest, {512});
    want.insert(want.end(), wantAfter.begin(), wantAfter.end());

    // Through the controller between blocks, or as a point in the first block's queue.
    for (bool inQueue : {false, true}) {
        // A new instance for each way, since the second way must start from program 4 with nothing
        // left over from the first.
        Instance instance;
        instance.selectProgram(4, n);
        ASSERT_TRUE(instance.activate(kRate, 512));
        std::vector<float> got = instance.render(head, {512});
        if (!inQueue) instance.selectProgram(8, n);
        const std::vector<float> after =
            instance.render(rest, {512}, [&](size_t block, Changes& ch) {
                // render() counts its blocks from 0 at each call, so block 0 here is the first one
                // after the cut.
                if (inQueue && block == 0) ch.add(kProgramId, 0, 8.0 / (n - 1));
            });
        got.insert(got.end(), after.begin(), after.end());
        expectSameBits(got, want, inQueue ? "in the queue" : "through the controller");
        EXPECT_DOUBLE_EQ(instance.controller->getParamNormalized(kProgramId), 8.0 / (n - 1));
    }
}

// --- automation inside a block

std::vector<float> renderWithChanges(const std::vector<int32_t>& blocks,
                                     const std::function<void(size_t, Changes&)>& at) {
    // A new instance for every render, so two results can differ only through the blocks and the
    // changes passed in. The largest block is 1024 whatever the sizes asked for, which keeps the
    // setup the same for both.
    Instance instance;
    setFlangerAndTremolo(instance);
    instance.activate(kRate, 1024);
    return instance.render(signal(), blocks, at);
}

TEST(Vst3Automation, PointsAtOffsetsSoundAsTheBlockCutThere) {
    // The offsets sit where mistakes would show: 1 and 511 are one frame inside either end of the
    // block, and 64 with 65 leave a piece of a single frame between two points.
    const struct {
        ParamID id;
        double first, second;
        int32_t k1, k2; // k2 past k1, 0 for a single point
    } cases[] = {
        {tavimor::kFlangerManual, 0.9, 0, 1, 0},
        {tavimor::kFlangerManual, 0.05, 0, 137, 0},
        {tavimor::kTremoloDepth, 0.1, 0, 511, 0},
        {tavimor::kPhaserOn, 1.0, 0, 300, 0},
        {kBypassId, 1.0, 0, 200, 0},
        {tavimor::kFlangerManual, 0.9, 0.2, 100, 300},
        {tavimor::kTremoloRate, 0.0, 1.0, 64, 65},
    };
    for (const auto& c : cases) {
        const std::vector<float> timed = renderWithChanges({512}, [&](size_t block, Changes& ch) {
            // Block 4 is the fifth one and starts at frame 2048, so a point at offset 137 falls on
            // frame 2185.
            if (block != 4) return;
            ch.add(c.id, c.k1, c.first);
            if (c.k2 > 0) ch.add(c.id, c.k2, c.second);
        });
        // The same frames as blocks of 512 but the fifth cut at each point, which then opens a
        // block of its own.
        std::vector<int32_t> cut = {512, 512, 512, 512, c.k1};
        // With points at 100 and 300 the fifth block becomes pieces of 100, 200 and 212 frames,
        // 512 together. With a single point at 137 the pieces are 137 and 375.
        if (c.k2 > 0)
            cut.insert(cut.end(), {c.k2 - c.k1, 512 - c.k2});
        else
            cut.push_back(512 - c.k1);
        // render() starts this list over when it runs out, so the cut comes round again later
        // without a point, as `block` keeps counting. The comparison therefore also needs a block
        // cut without any change to sound like the whole one.
        cut.insert(cut.end(), {512, 512, 512});
        const std::vector<float> split = renderWithChanges(cut, [&](size_t block, Changes& ch) {
            // Block 4 is the piece before the first point, so block 5 begins on that point's frame
            // and block 6 on the second's. Each change moves to offset 0 of the block it opens.
            if (block == 5) ch.add(c.id, 0, c.first);
            if (c.k2 > 0 && block == 6) ch.add(c.id, 0, c.second);
        });
        std::ostringstream what;
        what << "id " << c.id << " at " << c.k1 << " and " << c.k2;
        expectSameBits(timed, split, what.str());
    }
}

// What a broken host's queues must sound like: as the queues named beside them.
TEST(Vst3Automation, MalformedQueuesHaveADefinedAnswer) {
    using Fill = std::function<void(Changes&)>;
    const ParamID manual = tavimor::kFlangerManual;
    // A case paired with this must sound as if no change had been sent at all.
    const Fill nothing = [](Changes&) {};
    const double inf = std::numeric_limits<double>::infinity();
    // A point that cannot be placed or read is dropped: a block of 512 ends at frame 511, so
    // offset 512 is already outside. A point that is merely off is mended: offset -40 counts as 0
    // and a value of 9 as 1.
    const struct {
        const char* what;
        Fill given;
        Fill means;
    } cases[] = {
        {"id beyond the table", [](Changes& c) { c.add(kParameters, 10, 1.0); }, nothing},
        {"an id far beyond", [](Changes& c) { c.add(0x7fffffff, 10, 1.0); }, nothing},
        {"NaN", [&](Changes& c) { c.add(manual, 10, std::nan("")); }, nothing},
        {"infinite",
         [&](Changes& c) {
             c.add(manual, 10, inf);
             c.add(manual, 12, -inf);
         },
         nothing},
        {"an offset past the block", [&](Changes& c) { c.add(manual, 512, 0.8); }, nothing},
        {"an offset far past", [&](Changes& c) { c.add(manual, 1 << 30, 0.8); }, nothing},
        {"a negative offset", [&](Changes& c) { c.add(manual, -40, 0.8); },
         [&](Changes& c) { c.add(manual, 0, 0.8); }},
        {"beyond the range", [&](Changes& c) { c.add(manual, 10, 9.0); },
         [&](Changes& c) { c.add(manual, 10, 1.0); }},
        {"out of time order",
         [&](Changes& c) {
             // add() appends without sorting, so the plug-in is handed frame 300 before frame 100.
             c.add(manual, 300, 0.8);
             c.add(manual, 100, 0.2);
         },
         [&](Changes& c) {
             c.add(manual, 100, 0.2);
             c.add(manual, 300, 0.8);
         }},
        {"a null queue among them",
         [&](Changes& c) {
             // Changes then counts two queues, gives null for index 0 and the real queue for index
             // 1. Reading must go on past the null one.
             c.nullQueue = true;
             c.add(manual, 10, 0.8);
         },
         [&](Changes& c) { c.add(manual, 10, 0.8); }},
        {"two queues of one id, taken in turn",
         [&](Changes& c) {
             // queue() makes a second queue for the same id, where add() would have put both
             // points into one.
             c.queue(manual).points = {{10, 0.8}};
             c.queue(manual).points = {{10, 0.3}};
         },
         [&](Changes& c) {
             // One queue with both points at frame 10, in the order of the two queues. The order
             // has to be kept, as it decides which value holds afterwards.
             c.add(manual, 10, 0.8);
             c.add(manual, 10, 0.3);
         }},
    };
    for (const auto& c : cases) {
        const auto render = [](const Fill& fill) {
            // The changes go into block 3 of a fresh render, with three plain blocks before them,
            // and the blocks after it show whether a wrong value stayed behind.
            return renderWithChanges({512}, [&](size_t block, Changes& ch) {
                if (block == 3) fill(ch);
            });
        };
        expectSameBits(render(c.given), render(c.means), c.what);
    }
}

TEST(Vst3Process, NullBuffersAndCallsOutOfOrderAnswerWithoutCrashing) {
    Instance instance;
    std::vector<float> block(2 * 256, 0.25f);
    // An instance that was never set up must answer with an error and still write its output, as
    // the next line checks: a host may play the buffer whatever the result was.
    EXPECT_EQ(instance.process(block), kNotInitialized) << "before setActive";
    EXPECT_EQ(block, std::vector<float>(2 * 256, 0.0f)) << "silence, not the input";
    SpeakerArrangement stereo = kArrStereo, out = kArrStereo;
    // From here the steps of activate() are taken one at a time (arrangement, setup, active,
    // processing) so that process() can be tried between them.
    instance.processor->setBusArrangements(&stereo, 1, &out, 1);
    ProcessSetup setup{kRealtime, kSample32, 256, kRate};
    ASSERT_EQ(instance.processor->setupProcessing(setup), kResultOk);
    ASSERT_EQ(instance.component->setActive(true), kResultOk);
    // Filled again because the last call replaced it with silence.
    block.assign(2 * 256, 0.25f);
    EXPECT_EQ(instance.process(block), kNotInitialized) << "before setProcessing";
    ASSERT_EQ(instance.processor->setProcessing(true), kResultOk);
    // A setup may change the rate and the largest block, so it is refused while the component is
    // active.
    EXPECT_EQ(instance.processor->setupProcessing(setup), kResultFalse) << "setup while active";
    // activate() was not used, so the flag Instance keeps of its own has to be set by hand to
    // match the component's state.
    instance.active = true;

    std::vector<float> left(256, 0.5f), right(256, 0.5f);
    float* channels[2] = {left.data(), right.data()};
    float* nullChannels[2] = {nullptr, nullptr};
    // Each row is a way of handing over no usable audio, or less of it than two channels. `inputs`
    // and `outputs` say whether that bus is passed at all, the other two what it holds.
    const struct {
        const char* what;
        bool inputs;
        bool outputs;
        float** data;
        int32_t channelCount;
    } cases[] = {
        {"no buffers at all", false, false, channels, 2},
        {"no inputs", false, true, channels, 2},
        {"no outputs", true, false, channels, 2},
        {"null channel array", true, true, nullptr, 2},
        {"null channels", true, true, nullChannels, 2},
        {"buses without channels", true, true, channels, 0},
        {"mono buses", true, true, channels, 1},
    };
    for (const auto& c : cases) {
        // One bus record serves as input and as output, so in the rows with real channels and both
        // buses the plug-in also works in place.
        AudioBusBuffers bus{};
        bus.numChannels = c.channelCount;
        bus.channelBuffers32 = c.data;
        ProcessData data{};
        data.symbolicSampleSize = kSample32;
        data.numSamples = 256;
        data.numInputs = c.inputs ? 1 : 0;
        data.inputs = c.inputs ? &bus : nullptr;
        data.numOutputs = c.outputs ? 1 : 0;
        data.outputs = c.outputs ? &bus : nullptr;
        // Missing buffers are no error for the host: the call succeeds with whatever is there. An
        // unsupported sample size is refused, as the call after the loop shows.
        EXPECT_EQ(instance.processor->process(data), kResultOk) << c.what;
    }
    ProcessData doubles{};
    doubles.symbolicSampleSize = kSample64;
    doubles.numSamples = 16;
    EXPECT_EQ(instance.processor->process(doubles), kInvalidArgument);

    // No samples: a host flushing parameters; they apply at once.
    Changes changes;
    // These go with an empty block, so there is no frame for offset 0 to fall on; the values have
    // to be taken over all the same.
    changes.add(tavimor::kOutput, 0, 0.25);
    changes.add(kBypassId, 0, 1.0);
    std::vector<float> empty;
    EXPECT_EQ(instance.process(empty, &changes), kResultOk);
    EXPECT_EQ(instance.controller->getParamNormalized(tavimor::kOutput), 0.25);
    EXPECT_EQ(instance.controller->getParamNormalized(kBypassId), 1.0);
    // A longer block than the setup promised still runs.
    std::vector<float> longer(2 * 3000, 0.1f);
    // 3000 frames against a setup of 256, so nothing sized for the setup may be taken to hold the
    // whole block.
    EXPECT_EQ(instance.process(longer), kResultOk);
    // Processing off: silence again, then on.
    ASSERT_EQ(instance.processor->setProcessing(false), kResultOk);
    EXPECT_EQ(instance.process(block), kNotInitialized);
    // Processing can be stopped and started again while the component stays active, with no new
    // setup in between.
    ASSERT_EQ(instance.processor->setProcessing(true), kResultOk);
    EXPECT_EQ(instance.process(block), kResultOk);
}

// A mono input bus's one channel is both sides' input, as the channel handed twice is.
TEST(Vst3Process, AMonoInputIsHeardAsItsChannelOnBothSides) {
    constexpr int32_t kBlock = 256;
    Instance mono, twice;
    for (Instance* instance : {&mono, &twice}) {
        setFlangerAndTremolo(*instance);
        ASSERT_TRUE(instance->activate(kRate, kBlock));
    }
    // Fills the process data by hand, going round Instance::process, because the test needs to
    // choose the channel count of the input bus itself.
    const auto run = [](Instance& instance, float* in, int32_t channels, size_t at) {
        std::vector<float> left(kBlock), right(kBlock);
        // Both entries point at the same channel. The mono run announces one channel, the other
        // run two, and that count is the only difference between them.
        float* ins[2] = {in + at, in + at};
        float* outs[2] = {left.data(), right.data()};
        AudioBusBuffers input{};
        input.numChannels = channels;
        input.channelBuffers32 = ins;
        AudioBusBuffers output{};
        output.numChannels = 2;
        output.channelBuffers32 = outs;
        ProcessData data{};
        data.symbolicSampleSize = kSample32;
        data.numSamples = kBlock;
        data.numInputs = data.numOutputs = 1;
        data.inputs = &input;
        data.outputs = &output;
        EXPECT_EQ(instance.processor->process(data), kResultOk);
        // Left and right are returned one after the other in a single vector, so one comparison
        // covers both sides.
        left.insert(left.end(), right.begin(), right.end());
        return left;
    };
    std::vector<float> channel(kBlock * 8);
    // The even samples of the interleaved signal, its left side. Eight blocks of 256 make 2048
    // frames.
    for (size_t i = 0; i < channel.size(); ++i) channel[i] = signal()[2 * i];
    for (size_t at = 0; at < channel.size(); at += kBlock) {
        // Both instances move on by one block at each pass, so what their effects remember stays
        // in step. The comparison stops at the first block that differs, before the difference
        // spreads into later ones.
        ASSERT_TRUE(sameBits(run(mono, channel.data(), 1, at), run(twice, channel.data(), 2, at)))
            << "the block at " << at;
    }
}

// --- state

TEST(Vst3State, StateRoundTripsAndCrossesBetweenTheVstLibraryAndVst3) {
    const int32_t n = programCount();
    Harness harness;
    harness.dispatch(vst::effSetProgram, 0, 9);
    // An edit on top of the program, so the state is no longer that of a factory program and
    // cannot be restored from a program number alone.
    harness.setParameter(tavimor::kChorusMix, 0.3f);
    void* data = nullptr;
    // The call gives back the size and points `data` at memory that belongs to the plug-in, so the
    // bytes are copied before anything else is dispatched.
    const auto size = static_cast<size_t>(harness.dispatch(vst::effGetChunk, 0, 0, &data));
    ASSERT_GT(size, 0u);
    const std::vector<uint8_t> vstChunk(static_cast<uint8_t*>(data),
                                        static_cast<uint8_t*>(data) + size);
    Instance instance;
    const int restarts = instance.handler.restarts;
    // This is the bare chunk from the VST 2.4 side, without the adapters' record around it.
    ASSERT_EQ(instance.load(vstChunk), kResultOk);
    for (int32_t i = 0; i < kParameters; ++i)
        EXPECT_EQ(instance.controller->getParamNormalized(static_cast<ParamID>(i)),
                  harness.plugin().getNormalized(i))
            << i;
    // Caused by the reads in the loop above and not by load(), which holds the handler busy;
    // `reentered` staying at 0 confirms it.
    EXPECT_GT(instance.handler.restarts, restarts) << "the host rereads the values, later";
    EXPECT_EQ(instance.handler.reentered, 0);
    // Saved, the framework's chunk is kept as it is, inside the adapters' record.
    EXPECT_EQ(chunkOfRecord(instance.save()), vstChunk);
    // The controller's state is the component's.
    MemoryStream controllerState;
    ASSERT_EQ(instance.controller->getState(&controllerState), kResultOk);
    EXPECT_EQ(controllerState.bytes, instance.save());
    MemoryStream again;
    again.bytes = vstChunk;
    EXPECT_EQ(instance.controller->setComponentState(&again), kResultOk);
    // Rewound, because the call before has read the stream and a second read would go on from
    // where that one stopped.
    again.position = 0;
    EXPECT_EQ(instance.controller->setState(&again), kResultOk);

    harness.dispatch(vst::effSetSampleRate, 0, 0, nullptr, static_cast<float>(kRate));
    harness.dispatch(vst::effSetBlockSize, 0, 512);
    harness.dispatch(vst::effMainsChanged, 0, 1);
    ASSERT_TRUE(instance.activate(kRate, 512));
    // The earlier checks compared the values; this one shows that both sides also sound alike from
    // the same chunk.
    expectSameBits(instance.render(signal(), {512}), harness.process(signal(), {512}),
                   "a VST 2.4 chunk in VST3");

    // And back: a VST3 state into a fresh VST 2.4 instance, and into a fresh VST3 one.
    Instance other;
    other.selectProgram(2, n);
    // Again an edit on top of a program, so the way back carries a value that the program does not
    // supply.
    other.setPlain(tavimor::kFlangerManual, 12.5);
    std::vector<uint8_t> state = other.save();
    Harness back;
    // The whole VST3 state is passed here, record included, so the VST 2.4 side has to find the
    // chunk inside it. Its answer is 1 on success.
    ASSERT_EQ(back.dispatch(vst::effSetChunk, 0, static_cast<intptr_t>(state.size()), state.data()),
              1);
    for (int32_t i = 0; i < kParameters; ++i)
        EXPECT_EQ(back.plugin().getNormalized(i),
                  other.controller->getParamNormalized(static_cast<ParamID>(i)))
            << i;
    Instance third;
    ASSERT_EQ(third.load(state), kResultOk);
    EXPECT_EQ(third.values(), other.values());
}

TEST(Vst3State, ShortReadsLoadAndADamagedStateChangesNothing) {
    const int32_t n = programCount();
    Instance source;
    source.selectProgram(11, n);
    const std::vector<uint8_t> good = source.save();
    ASSERT_FALSE(good.empty());
    std::vector<uint8_t> badMagic = good;
    // Flips all the bits of the first byte, which changes it whatever it was.
    badMagic[0] ^= 0xff;
    // `step` limits what one read returns and `failAfter` is the position from which reads fail. A
    // short read is not the end of the data, so the reader has to ask again until nothing more
    // comes.
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        size_t step;
        size_t failAfter;
        bool loads;
    } cases[] = {
        {"whole", good, SIZE_MAX, SIZE_MAX, true},
        {"one byte a read", good, 1, SIZE_MAX, true},
        {"seven bytes a read", good, 7, SIZE_MAX, true},
        {"fails mid-read", good, 5, good.size() / 2, false},
        {"fails at once", good, SIZE_MAX, 0, false},
        {"cut short", std::vector<uint8_t>(good.begin(), good.begin() + good.size() * 2 / 3),
         SIZE_MAX, SIZE_MAX, false},
        {"not a state", badMagic, SIZE_MAX, SIZE_MAX, false},
        {"empty", {}, SIZE_MAX, SIZE_MAX, false},
    };
    for (const auto& c : cases) {
        Instance target;
        // Another program than the saved one, so a load that worked, one that changed nothing and
        // one that stopped halfway give three different results.
        target.selectProgram(3, n);
        const std::vector<double> before = target.values();
        MemoryStream stream;
        stream.bytes = c.bytes;
        stream.step = c.step;
        stream.failAfter = c.failAfter;
        EXPECT_EQ(target.load(stream) == kResultOk, c.loads) << c.what;
        // All or nothing: a refused state must leave every value as it was, even when the stream
        // fails after half of it has been read.
        EXPECT_EQ(target.values(), c.loads ? source.values() : before) << c.what;
    }
    EXPECT_EQ(source.component->setState(nullptr), kInvalidArgument);
    EXPECT_EQ(source.component->getState(nullptr), kInvalidArgument);
    EXPECT_EQ(source.controller->setComponentState(nullptr), kInvalidArgument);
    // A host stream that takes a few bytes per write still receives the whole state.
    MemoryStream trickle;
    // Each write takes 3 bytes at most and reports how many it took, so the component has to go on
    // from there with the rest.
    trickle.step = 3;
    ASSERT_EQ(source.component->getState(&trickle), kResultOk);
    EXPECT_EQ(trickle.bytes, good);
}

// --- transport and bypass

TEST(Vst3Transport, TheHostTempoDrivesTheSyncedTremoloAsTheVstLibrarysDoes) {
    // Shared by all the instances here, so their renders can differ only through the transport
    // they are given.
    const auto setting = [](Instance& instance) {
        instance.setPlain(tavimor::kTremoloOn, 1.0);
        instance.setPlain(tavimor::kTremoloDepth, 100.0);
        instance.setPlain(tavimor::kTremoloSync, 1.0);
    };
    ProcessContext context{};
    // The flags say which fields of the context may be read; the rest of the structure is not to
    // be relied on.
    context.state = ProcessContext::kTempoValid | ProcessContext::kTimeSigValid;
    context.sampleRate = kRate;
    context.tempo = 90.0;
    context.timeSigNumerator = 4;
    context.timeSigDenominator = 4;
    Instance instance;
    setting(instance);
    // Instance keeps the pointer and hands it to every block of render(), so the context has to
    // stay alive as long as it is rendering.
    instance.context = &context;
    ASSERT_TRUE(instance.activate(kRate, 512));
    const std::vector<float> got = instance.render(signal(), {512});

    Harness harness;
    harness.tempo = 90.0;
    syncTremoloToTheTempo(harness, kRate, 512);
    expectSameBits(got, harness.process(signal(), {512}), "tempo 90");

    Instance without;
    setting(without);
    ASSERT_TRUE(without.activate(kRate, 512));
    // Guards the comparison above: if both adapters ignored the tempo they would still agree with
    // each other, but then this render would equal it too.
    EXPECT_FALSE(sameBits(without.render(signal(), {512}), got)) << "the tempo is heard";
    // A tempo no module could run at reads as none.
    context.tempo = std::nan("");
    Instance nanTempo;
    setting(nanTempo);
    nanTempo.context = &context;
    ASSERT_TRUE(nanTempo.activate(kRate, 512));
    Instance noContext;
    setting(noContext);
    ASSERT_TRUE(noContext.activate(kRate, 512));
    // The flag still says the tempo is valid, so the value itself has to be checked, and the
    // result must equal having no context.
    expectSameBits(nanTempo.render(signal(), {512}), noContext.render(signal(), {512}),
                   "NaN tempo");
}

// The host's one context changed in place between blocks, as hosts keep it: each block hears the
// transport it is handed, never one left from an earlier block.
TEST(Vst3Transport, EachBlockHearsTheContextItIsHanded) {
    constexpr uint32_t kTempoAndSignature =
        ProcessContext::kTempoValid | ProcessContext::kTimeSigValid;
    constexpr uint32_t kPlaying = kTempoAndSignature | ProcessContext::kPlaying |
                                  ProcessContext::kProjectTimeMusicValid |
                                  ProcessContext::kBarPositionValid;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // `heard` is the tempo each block must sound at. It is 120 wherever no usable tempo arrives:
    // the flag is missing, no context is handed over, or the tempo is NaN or 0. The rows are one
    // run, so a tempo kept from an earlier row would show in the next.
    const struct {
        const char* what;
        bool handed;
        uint32_t state;
        double tempo;
        double heard;
    } steps[] = {
        {"tempo 90", true, kTempoAndSignature, 90.0, 90.0},
        {"the same again", true, kTempoAndSignature, 90.0, 90.0},
        {"the tempo alone moves", true, kTempoAndSignature, 140.0, 140.0},
        {"the tempo's flag gone", true, ProcessContext::kTimeSigValid, 140.0, 120.0},
        {"the flag back", true, kTempoAndSignature, 140.0, 140.0},
        {"none handed", false, kTempoAndSignature, 90.0, 120.0},
        {"90 after none", true, kTempoAndSignature, 90.0, 90.0},
        {"a NaN tempo", true, kTempoAndSignature, nan, 120.0},
        {"a tempo of 0", true, kTempoAndSignature, 0.0, 120.0},
        {"playing on", true, kPlaying, 90.0, 90.0},
        {"playing on, the tempo moves", true, kPlaying, 100.0, 100.0},
    };
    constexpr int32_t kBlock = 512;
    const size_t count = sizeof steps / sizeof steps[0];
    // Exactly one block for each step: 11 steps of 512 frames are 5632 frames, so the block number
    // used to index the steps stays within the table.
    const std::vector<float> input(signal().begin(),
                                   signal().begin() + static_cast<long>(2 * kBlock * count));

    ProcessContext context{};
    context.sampleRate = kRate;
    context.timeSigNumerator = 4;
    context.timeSigDenominator = 4;
    Instance instance;
    instance.setPlain(tavimor::kTremoloOn, 1.0);
    instance.setPlain(tavimor::kTremoloDepth, 100.0);
    instance.setPlain(tavimor::kTremoloSync, 1.0);
    ASSERT_TRUE(instance.activate(kRate, kBlock));
    // render() calls this before it processes the block and reads instance.context after it, so a
    // pointer changed here already counts for the same block.
    const std::vector<float> got = instance.render(input, {kBlock}, [&](size_t block, Changes&) {
        const auto& step = steps[block];
        context.state = step.state;
        context.tempo = step.tempo;
        context.projectTimeSamples = static_cast<int64_t>(block) * kBlock;
        // Musical time is counted in quarter notes, here at 22050 frames each. Block 10 starts at
        // frame 5120, about 0.23 quarters in. The positions are filled in for each step but
        // flagged valid in the playing ones alone.
        context.projectTimeMusic = static_cast<double>(context.projectTimeSamples) / 22050.0;
        // Rounds down to the start of a bar of four quarters; within these 11 blocks that stays 0.
        context.barPositionMusic = std::floor(context.projectTimeMusic / 4.0) * 4.0;
        instance.context = step.handed ? &context : nullptr;
    });

    expectEachBlockAtItsTempo(input, got, kRate, static_cast<int32_t>(kBlock), steps, count);
}

TEST(Vst3Bypass, TheBypassParameterFadesToTheDryInput) {
    Instance instance;
    setFlangerAndTremolo(instance);
    ASSERT_TRUE(instance.activate(kRate, 512));
    const std::vector<float> out = instance.render(signal(), {512}, [](size_t block, Changes& ch) {
        // Block 2 starts at frame 1024, so the bypass is set at frame 1124, in the middle of a
        // block.
        if (block == 2) ch.add(kBypassId, 100, 1.0);
    });
    EXPECT_EQ(instance.controller->getParamNormalized(kBypassId), 1.0);
    // From well after the fade's 10 ms on, the output is the input bit for bit.
    const size_t from = 2 * (4 * 512);
    // The comparison starts at frame 2048, 924 frames or about 21 ms after the switch, so a fade
    // of 441 frames has ended by then.
    const std::vector<float> dry(signal().begin() + static_cast<long>(from), signal().end());
    expectSameBits(std::vector<float>(out.begin() + static_cast<long>(from), out.end()), dry,
                   "bypassed");
    // The first 512 frames come before the switch. They must differ from the input, or the
    // comparison above would pass with effects that do nothing.
    EXPECT_FALSE(sameBits(std::vector<float>(out.begin(), out.begin() + 1024),
                          std::vector<float>(signal().begin(), signal().begin() + 1024)));
}

// --- what reaches the host, and when

// A program selected and a state loaded through the host's own calls, made as a host holding its
// locks makes them: neither restarts the component from inside; its next main-thread call does.
TEST(Vst3Notify, AChangeTheHostMadeIsToldAtItsNextMainThreadCallNotFromInside) {
    const int32_t n = programCount();
    Instance source;
    source.setPlain(tavimor::kChorusMix, 20.0);
    const std::vector<uint8_t> state = source.save();
    // Both entries go through calls of Instance that mark the handler as busy, so a restart made
    // inside them would be counted in `reentered`.
    const std::function<void(Instance&)> changes[] = {
        [n](Instance& i) { i.selectProgram(8, n); },
        [&state](Instance& i) { EXPECT_EQ(i.load(state), kResultOk); },
    };
    for (const auto& change : changes) {
        Instance instance;
        change(instance);
        EXPECT_EQ(instance.handler.restarts, 0) << "told from inside the host's own call";
        // The value is not needed: any plain read by the host serves as the later call in which
        // the restart may be made.
        instance.controller->getParamNormalized(0);
        EXPECT_EQ(instance.handler.restarts, 1);
        EXPECT_EQ(instance.handler.lastFlags & kParamValuesChanged, kParamValuesChanged);
        instance.controller->getParamNormalized(0);
        EXPECT_EQ(instance.handler.restarts, 1) << "told once";
        // Counts the restarts that arrived while the handler was busy. The first check above would
        // miss one that came during a later call.
        EXPECT_EQ(instance.handler.reentered, 0);
    }
}

// A host context with a run loop: the host hears from its timer, and the timer ends with the
// instance.
TEST(Vst3Notify, AHostsRunLoopTellsItFromItsTimer) {
    // Declared outside the inner block so that it outlives the instance, which takes its timer
    // back from the loop when it ends.
    RunLoop loop;
    {
        Instance instance(library(), &loop);
        ASSERT_EQ(loop.timers.size(), 1u);
        instance.selectProgram(3, programCount());
        EXPECT_EQ(instance.handler.restarts, 0);
        // No parameter is read between the selection and this, so the restart counted next can
        // have come from the timer alone.
        loop.fire();
        EXPECT_EQ(instance.handler.restarts, 1);
        // A timer keeps firing for as long as it is registered, so a firing with nothing new to
        // tell must not restart again.
        loop.fire();
        EXPECT_EQ(instance.handler.restarts, 1);
        EXPECT_EQ(instance.handler.reentered, 0);
    }
    EXPECT_TRUE(loop.timers.empty());
}

// States loaded from the main thread while the audio thread runs blocks: every one reaches the
// host, at its next main-thread call.
TEST(Vst3Notify, EveryStateLoadedDuringPlaybackIsReported) {
    std::vector<std::vector<uint8_t>> states;
    // Two states that differ in one value, loaded in turn below, so that every load brings a real
    // change.
    for (double mix : {20.0, 70.0}) {
        Instance source;
        source.setPlain(tavimor::kChorusMix, mix);
        states.push_back(source.save());
    }
    Instance instance;
    ASSERT_TRUE(instance.activate(kRate, 64));
    std::atomic<bool> stop{false};
    std::thread audio([&instance, &stop] {
        std::vector<float> block(2 * 64, 0.1f);
        while (!stop.load()) instance.process(block);
    });
    // The checks in this loop are EXPECT and not ASSERT: an ASSERT would return from the test
    // while the audio thread still runs, and destroying a std::thread that was not joined ends the
    // program.
    for (int i = 0; i < 8; ++i) {
        const int before = instance.handler.restarts;
        EXPECT_EQ(instance.load(states[static_cast<size_t>(i % 2)]), kResultOk);
        instance.controller->getParamNormalized(0);
        // Exactly one more for each load. Fewer would mean a report lost to the audio thread
        // running beside it, more would mean one load told twice.
        EXPECT_EQ(instance.handler.restarts, before + 1) << "load " << i;
    }
    stop.store(true);
    // The thread uses the instance and `stop` by reference, so it has to end before either of them
    // goes out of scope.
    audio.join();
    EXPECT_EQ(instance.handler.reentered, 0);
}

TEST(Vst3Interfaces, TheContextRequirementsAreWhatTheBlockReadsAndTheTailIsAtTheRate) {
    Instance instance;
    IProcessContextRequirements* requirements = nullptr;
    ASSERT_EQ(instance.component->queryInterface(kIProcessContextRequirementsIid.bytes,
                                                 reinterpret_cast<void**>(&requirements)),
              kResultOk);
    using R = IProcessContextRequirements;
    // Compared as a whole, so a flag too many fails as well as one missing. A host may leave out
    // what is not asked for; code that starts to read another field of the context has to add its
    // flag here and in the answer.
    EXPECT_EQ(requirements->getProcessContextRequirements(),
              uint32_t{R::kNeedProjectTimeMusic | R::kNeedBarPositionMusic | R::kNeedCycleMusic |
                       R::kNeedTempo | R::kNeedTimeSignature | R::kNeedTransportState});
    requirements->release();

    // The tail is counted in frames, so the same time takes more of them at a higher rate. Each
    // rate gets an instance of its own, asked after its setup.
    for (const auto& r : tavimor::testing::tailsAtRates()) {
        Instance at;
        ASSERT_TRUE(at.activate(r.rate, 256));
        EXPECT_EQ(at.processor->getTailSamples(), r.frames) << r.rate;
    }
}

// Every program as hosts encode it, p / (count - 1) and p / count alike, and every step of a
// stepped parameter the same way.
TEST(Vst3Programs, EveryProgramAndEveryStepIsReachedByEitherEncoding) {
    const int32_t n = programCount();
    const auto plugin = core();
    // With 14 programs, program 6 arrives as 6 / 13 or 6 / 14. Both lie from 6 / 14 up to but not
    // including 7 / 14, so cutting the range into 14 equal parts serves either encoding.
    for (const int32_t divisor : {n - 1, n}) {
        Instance instance;
        IEditController& c = *instance.controller;
        // 0 last: a fresh instance has it selected already.
        for (int32_t k = 1; k <= n; ++k) {
            // Runs through 1, 2 and so on up to n - 1 and then 0.
            const int32_t p = k % n;
            const double sent = static_cast<double>(p) / divisor;
            EXPECT_EQ(c.normalizedParamToPlain(kProgramId, sent), p) << p << " / " << divisor;
            ASSERT_EQ(c.setParamNormalized(kProgramId, sent), kResultOk);
            // Read back, the program is in the p / (n - 1) form whichever form it was sent in.
            EXPECT_DOUBLE_EQ(c.getParamNormalized(kProgramId), static_cast<double>(p) / (n - 1));
            plugin->applyProgram(p);
            for (int32_t i = 0; i < kParameters; ++i)
                EXPECT_EQ(c.getParamNormalized(static_cast<ParamID>(i)), plugin->getNormalized(i))
                    << "program " << p << " / " << divisor << ", parameter " << i;
        }
    }
    const auto id = static_cast<ParamID>(tavimor::kTremoloDivision);
    ParameterInfo info{};
    Instance instance;
    ASSERT_EQ(instance.controller->getParameterInfo(tavimor::kTremoloDivision, info), kResultOk);
    const int32_t steps = info.stepCount;
    // With very few steps the two encodings would hardly put the decoding to the test.
    ASSERT_GT(steps, 2);
    // `steps` is one less than the number of values, so these two divisors are the same pair as
    // for the programs: count - 1 and count.
    for (const int32_t divisor : {steps, steps + 1}) {
        for (int32_t s = 0; s <= steps; ++s) {
            instance.controller->setParamNormalized(id, static_cast<double>(s) / divisor);
            // The plain value of this parameter is the number of the step itself.
            EXPECT_EQ(instance.plain(id), s) << s << " / " << divisor;
        }
    }
}

// More points in a block than it has room for: coalesced, and the last value of every queue still
// arrives.
TEST(Vst3Automation, DenseAutomationKeepsTheLastValueOfEveryQueue) {
    const int32_t frames = 512;
    Instance instance;
    ASSERT_TRUE(instance.activate(kRate, frames));
    std::vector<float> block(2 * frames, 0.1f);

    Changes one;
    ParamQueue& queue = one.queue(tavimor::kChorusMix);
    // About 20 points for each frame, in rising order: i = 9999 gives offset 511, the last frame
    // of the block. The values run in a saw from 0 to 96 / 97.
    for (int32_t i = 0; i < 10000; ++i)
        queue.points.emplace_back(i * frames / 10000, (i % 97) / 97.0);
    // 0.123 is no multiple of 1 / 97, so none of the other points has this value and finding it
    // afterwards means the last one arrived.
    queue.points.back().second = 0.123;
    ASSERT_EQ(instance.process(block, &one), kResultOk);
    // Compared as floats, since 0.123 has no exact form and the value may have passed through a
    // float on its way.
    EXPECT_FLOAT_EQ(
        static_cast<float>(instance.controller->getParamNormalized(tavimor::kChorusMix)), 0.123f);

    // Every parameter 200 points; each ends at an end of its range its default is not at.
    const auto plugin = core();
    Changes all;
    std::vector<double> last(kParameters);
    for (int32_t q = 0; q < kParameters; ++q) {
        ParamQueue& points = all.queue(static_cast<ParamID>(q));
        // The last of the 200 points lies at offset 509. All the others are 0.5, so a parameter
        // whose last point was lost would not end at either end of its range.
        for (int32_t p = 0; p < 200; ++p) points.points.emplace_back(p * frames / 200, 0.5);
        // Chosen to differ from the default, so a parameter that received nothing is noticed. Both
        // 0 and 1 are exact as floats, which is why the check below can ask for equality.
        last[static_cast<size_t>(q)] = plugin->getNormalized(q) == 1.0f ? 0.0 : 1.0;
        points.points.back().second = last[static_cast<size_t>(q)];
    }
    ASSERT_EQ(instance.process(block, &all), kResultOk);
    for (int32_t q = 0; q < kParameters; ++q)
        EXPECT_EQ(instance.controller->getParamNormalized(static_cast<ParamID>(q)),
                  last[static_cast<size_t>(q)])
            << q;
}

// The bypass is a parameter here, so hosts expect it back with the state: through the component
// and through the controller's copy of the component's state alike.
TEST(Vst3State, TheBypassComesBackWithTheStateInTheComponentAndTheController) {
    // The case with the bypass off shows that the flag follows the value and is not simply set in
    // every state.
    for (const bool on : {true, false}) {
        Instance source;
        source.controller->setParamNormalized(kBypassId, on ? 1.0 : 0.0);
        source.setPlain(tavimor::kChorusMix, 20.0);
        const std::vector<uint8_t> state = source.save();
        uint32_t flags = 0;
        ASSERT_FALSE(chunkOfRecord(state, &flags).empty());
        // The bypass is kept as the lowest bit of the record's flags, beside the framework's chunk
        // and not in it.
        EXPECT_EQ((flags & 1u) != 0, on);

        Instance component;
        ASSERT_EQ(component.load(state), kResultOk);
        EXPECT_EQ(component.controller->getParamNormalized(kBypassId), on ? 1.0 : 0.0);
        EXPECT_EQ(component.values(), source.values());
        // A second new instance, so the way through the controller cannot pass on what the
        // component's load has already set.
        Instance controller;
        MemoryStream stream;
        stream.bytes = state;
        ASSERT_EQ(controller.controller->setComponentState(&stream), kResultOk);
        EXPECT_EQ(controller.controller->getParamNormalized(kBypassId), on ? 1.0 : 0.0);
        EXPECT_EQ(controller.values(), source.values());
    }

    // A bare framework chunk, as a VST 2.4 host saved it, loads with the bypass off; a record of
    // a later version, or cut inside its header, is refused and changes nothing.
    Instance source;
    source.setPlain(tavimor::kChorusMix, 20.0);
    const std::vector<uint8_t> state = source.save();
    std::vector<uint8_t> later = state;
    // Byte 4 is where the record carries its version.
    later[4] = 2;
    const std::vector<uint8_t> cut(state.begin(), state.begin() + 10);
    Instance instance;
    // Switched on first, so that both outcomes can be seen: a refused state has to leave it on,
    // and the bare chunk at the end has to switch it off.
    instance.controller->setParamNormalized(kBypassId, 1.0);
    const std::vector<double> before = instance.values();
    EXPECT_EQ(instance.load(later), kResultFalse);
    EXPECT_EQ(instance.load(cut), kResultFalse);
    EXPECT_EQ(instance.values(), before);
    EXPECT_EQ(instance.controller->getParamNormalized(kBypassId), 1.0);
    // Taken out of its record, the chunk says nothing of the bypass, and the load then counts it
    // as off instead of keeping what was set before.
    ASSERT_EQ(instance.load(chunkOfRecord(state)), kResultOk);
    EXPECT_EQ(instance.values(), source.values());
    EXPECT_EQ(instance.controller->getParamNormalized(kBypassId), 0.0);
}

} // namespace
