/*
 * Checks how an effect record is created, filled and closed. The host's callback is asked for its
 * version, a factory makes the plug-in object, and the object's declarations end up in the record.
 * Tests that need a live effect hold it through Instance, which calls createEffect and later sends
 * effClose; tests that expect null call createEffect directly and have nothing to close.
 * RecordingHost logs the callback's calls, so a test can also prove that something was not asked.
 * Factories take no arguments, so they report through a global counter or a static member.
 */
#include "host_fixture.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

// C linkage makes this declaration match the unmangled name under which a host looks the function
// up.
extern "C" vst::AEffect* VSTPluginMain(vst::HostCallback host) noexcept;

using hosttest::Instance;
using hosttest::RecordingHost;
using hosttest::TestEffect;

namespace {

// Lives as long as the test process, so a test sets it to 0 before relying on it.
int factoryCalls = 0;
kvo::Plugin* countingFactory() {
    ++factoryCalls;
    return new TestEffect();
}

TEST(HostEntry, HostRefusingTheVersionGetsNullAndNothingIsCreated) {
    RecordingHost host;
    // Answering 0 is the refusal; the fixture's default answer is 2400.
    host.versionAnswer = 0;
    factoryCalls = 0;
    EXPECT_EQ(kvo::vst2::createEffect(&RecordingHost::callback, &countingFactory), nullptr);
    EXPECT_EQ(factoryCalls, 0);
    ASSERT_EQ(host.calls.size(), 1u);
    EXPECT_EQ(host.calls[0].opcode, vst::audioMasterVersion);
    // The question comes before a record exists, so the callback receives a null effect.
    EXPECT_FALSE(host.calls[0].withEffect);
}

TEST(HostEntry, AsksOnlyTheVersionAndLinksRecordAndObject) {
    RecordingHost host;
    // The host is declared before the instance and so destroyed after it: effClose still runs with
    // the host in place.
    Instance<> instance(&RecordingHost::callback);
    ASSERT_NE(instance.effect, nullptr);
    ASSERT_EQ(host.calls.size(), 1u);
    EXPECT_EQ(host.calls[0].opcode, vst::audioMasterVersion);
    EXPECT_EQ(host.calls[0].index, 0);
    EXPECT_EQ(host.calls[0].value, 0);
    EXPECT_EQ(host.calls[0].opt, 0.0f);
    // The links run both ways: the record's object field leads to the adapter, and the adapter
    // points back to the record.
    EXPECT_EQ(instance.adapter().effect, instance.effect);
    EXPECT_EQ(instance.adapter().hostCallback, &RecordingHost::callback);
    // Creating an effect does not prepare it.
    EXPECT_TRUE(instance.plugin().prepares.empty());
}

TEST(HostEntry, FillsTheRecordOnce) {
    Instance<> instance;
    const vst::AEffect& e = *instance.effect;
    EXPECT_EQ(e.magic, kvo::fourCharCode('V', 's', 't', 'P'));
    // 48 is 16 + 32, the bits for replacing processing and for program chunks.
    EXPECT_EQ(e.flags, 48) << "replacing and chunks; no editor, no doubles";
    EXPECT_EQ(e.numPrograms, 1) << "no programs still shows one";
    EXPECT_EQ(e.numParams, 0);
    EXPECT_EQ(e.numInputs, 2);
    EXPECT_EQ(e.numOutputs, 2);
    EXPECT_EQ(e.initialDelay, 0);
    EXPECT_EQ(e.ioRatio, 1.0f);
    EXPECT_EQ(e.uniqueID, kvo::fourCharCode('T', 'e', 's', 't'));
    EXPECT_EQ(e.version, 7);
    EXPECT_EQ(e.object, &instance.adapter());
    EXPECT_EQ(e.user, nullptr);
    EXPECT_EQ(e.process, nullptr);
    // Null here agrees with the flags above, which do not offer double precision.
    EXPECT_EQ(e.processDoubleReplacing, nullptr);
    EXPECT_NE(e.processReplacing, nullptr);
    EXPECT_NE(e.dispatcher, nullptr);
    EXPECT_NE(e.setParameter, nullptr);
    EXPECT_NE(e.getParameter, nullptr);
    EXPECT_EQ(e.reserved1, 0);
    EXPECT_EQ(e.reserved2, 0);
    for (char byte : e.future) EXPECT_EQ(byte, 0);
}

// Differs from TestEffect in the counts, the delay and the instrument mark. The base constructor
// runs first with 2 inputs and 2 outputs, so the assignments here are the ones createEffect finds.
class DeclaredEffect : public TestEffect {
public:
    DeclaredEffect() {
        isInstrument = true;
        numInputs = 0;
        numOutputs = 6;
        initialDelay = 64;
        kvo::Parameter parameter;
        parameter.id = "a";
        addParameter(parameter);
        parameter.id = "b";
        addParameter(parameter);
        addProgram("One", {});
        addProgram("Two", {});
        addProgram("Three", {});
    }
};

TEST(HostEntry, CopiesCountsAndDeclarations) {
    Instance<DeclaredEffect> instance;
    const vst::AEffect& e = *instance.effect;
    // The instrument mark adds bit 256 to the usual 48, giving 304.
    EXPECT_EQ(e.flags, 48 | 256);
    EXPECT_EQ(e.numParams, 2);
    EXPECT_EQ(e.numPrograms, 3);
    EXPECT_EQ(e.numInputs, 0);
    EXPECT_EQ(e.numOutputs, 6);
    EXPECT_EQ(e.initialDelay, 64);
}

TEST(HostEntry, NullCallbackGivesAWorkingInstanceThatCallsNoHost) {
    Instance<> instance(nullptr);
    ASSERT_NE(instance.effect, nullptr);
    EXPECT_EQ(instance.adapter().hostCallback, nullptr);
    instance.dispatch(vst::effMainsChanged, 0, 1);
    hosttest::StereoBlock block(64);
    instance.process(block.in, block.out, 64);
    EXPECT_EQ(instance.plugin().processes, 1);
    // With no callback there is nobody to ask for the time, so the context must say that it has
    // none.
    EXPECT_FALSE(instance.plugin().lastContext.transport.hasTimeInfo);
}

// Counts its own allocations, so a constructor that throws shows whether its memory came back.
class ThrowingEffect : public TestEffect {
public:
    ThrowingEffect() {
        kvo::Parameter parameter;
        addParameter(parameter); // something owned before the failure
        // The object is never completed, so the new expression itself hands the memory to the
        // class's operator delete. The counter goes 0, 1, 0.
        throw std::runtime_error("constructor fails");
    }
    // Counts the block of the object itself, because make() creates it with a plain new expression
    // that picks this overload.
    static void* operator new(size_t size) {
        ++live;
        return ::operator new(size);
    }
    static void operator delete(void* memory) noexcept {
        --live;
        ::operator delete(memory);
    }
    static inline int live = 0;
};

// Throws what a failed allocation would throw, without using up memory.
kvo::Plugin* outOfMemory() {
    throw std::bad_alloc();
}
kvo::Plugin* noObject() {
    return nullptr;
}

TEST(HostEntry, FailedCreationAnswersNullWithoutLeaking) {
    RecordingHost host;
    ThrowingEffect::live = 0;
    EXPECT_EQ(kvo::vst2::createEffect(&RecordingHost::callback, &hosttest::make<ThrowingEffect>),
              nullptr);
    EXPECT_EQ(ThrowingEffect::live, 0);
    EXPECT_EQ(kvo::vst2::createEffect(&RecordingHost::callback, &outOfMemory), nullptr);
    EXPECT_EQ(kvo::vst2::createEffect(&RecordingHost::callback, &noObject), nullptr);
    EXPECT_EQ(kvo::vst2::createEffect(&RecordingHost::callback, nullptr), nullptr);
    // Holds when the log has nothing but version questions: a failed creation must not send the
    // host any other request.
    EXPECT_EQ(host.count(vst::audioMasterVersion), static_cast<int>(host.calls.size()));
}

TEST(HostEntry, TwoInstancesAreIndependent) {
    // On the heap, so that it can be closed in the middle of the test while the second one lives
    // on.
    auto* first = new Instance<>();
    Instance<> second;
    ASSERT_NE(first->effect, second.effect);
    ASSERT_NE(first->effect->object, second.effect->object);
    first->dispatch(vst::effSetSampleRate, 0, 0, nullptr, 96000.0f);
    first->dispatch(vst::effMainsChanged, 0, 1);
    // The 96000 sent to the first instance must not reach this one through shared state.
    EXPECT_EQ(second.plugin().sampleRate, 44100.0);
    EXPECT_TRUE(second.plugin().prepares.empty());
    delete first; // effClose of one leaves the other working
    hosttest::StereoBlock block(32);
    second.process(block.in, block.out, 32);
    EXPECT_EQ(second.plugin().processes, 1);
    EXPECT_EQ(second.dispatch(vst::effGetVstVersion), 2400);
}

TEST(HostEntry, ExportedEntryCreatesTheEffect) {
    RecordingHost host;
    vst::AEffect* effect = VSTPluginMain(&RecordingHost::callback);
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->magic, vst::kEffectMagic);
    EXPECT_EQ(effect->uniqueID, kvo::fourCharCode('T', 'v', 'm', 'r'));
    // No Instance owns this effect, so the test closes it by hand; the record must not be used
    // afterwards.
    EXPECT_EQ(effect->dispatcher(effect, vst::effClose, 0, 0, nullptr, 0.0f), 0);
}

} // namespace
