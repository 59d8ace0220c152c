// Tavimor's state as a host keeps it: a chunk saved by one build restores on every other.
#include "effect/tavimor.h"
#include "support/harness.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

namespace tavimor::testing {
namespace {

const char* const kFixture = TAVIMOR_TEST_DATA "/tavimor_chunk_armhf.bin";

// The setting the fixture was saved from: a program, then values typed by the user.
void configure(Harness& host) {
    host.dispatch(vst::effSetProgram, 0, 12); // Lush Everything
    const std::pair<int32_t, const char*> typed[] = {
        {kOutput, "-6"},        {kFlangerFeedback, "-65"}, {kTremoloDivision, "1/4"},
        {kVibratoRate, "7.25"}, {kPhaserStages, "6"},      {kChorusType, "I+II"}};
    for (const auto& [index, text] : typed)
        host.dispatch(vst::effString2Parameter, index, 0, const_cast<char*>(text));
}

std::vector<uint8_t> chunkOf(Harness& host) {
    void* data = nullptr;
    const intptr_t size = host.dispatch(vst::effGetChunk, 0, 0, &data);
    const auto* bytes = static_cast<const uint8_t*>(data);
    return std::vector<uint8_t>(bytes, bytes + size);
}

// Run once on the armhf build (--gtest_also_run_disabled_tests) to make the fixture.
TEST(State, DISABLED_WriteArmhfFixture) {
    Harness host;
    configure(host);
    const std::vector<uint8_t> chunk = chunkOf(host);
    std::ofstream(kFixture, std::ios::binary)
        .write(reinterpret_cast<const char*>(chunk.data()),
               static_cast<std::streamsize>(chunk.size()));
}

TEST(State, ChunkSavedByTheArmhfBuildRestoresHere) {
    std::ifstream in(kFixture, std::ios::binary);
    ASSERT_TRUE(in) << kFixture;
    std::vector<uint8_t> saved((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());

    Harness original, restored;
    configure(original);
    // Same bytes from this build: the layout does not depend on the pointer width.
    EXPECT_EQ(chunkOf(original), saved);

    ASSERT_EQ(
        restored.dispatch(vst::effSetChunk, 0, static_cast<intptr_t>(saved.size()), saved.data()),
        1);
    for (int32_t i = 0; i < kParameterCount; ++i) {
        const float want = original.getParameter(i);
        const float got = restored.getParameter(i);
        EXPECT_EQ(std::memcmp(&want, &got, sizeof want), 0)
            << original.text(vst::effGetParamName, i);
    }
    EXPECT_EQ(restored.text(vst::effGetParamDisplay, kOutput), "-6.0");
    EXPECT_EQ(restored.text(vst::effGetParamDisplay, kTremoloDivision), "1/4");
    // Loading a state does not choose a program.
    EXPECT_EQ(restored.dispatch(vst::effGetProgram), 0);

    // The restored effect sounds like the one it was saved from.
    for (Harness* h : {&original, &restored}) h->dispatch(vst::effMainsChanged, 0, 1);
    const std::vector<float> signal = testSignal(44100.0, 0.5);
    EXPECT_EQ(original.process(signal, {752, 272}), restored.process(signal, {752, 272}));
}

// A saved chunk cut anywhere in its records, as a host's damaged file hands it over: effSetChunk
// answers 0 and changes nothing, not even the values whose records came before the cut. The last
// four bytes are the empty extra state's length: a cut there loses nothing. Each prefix sits in a
// block of exactly its size, so a sanitizer build catches a read past it.
TEST(State, ATruncatedChunkChangesNothing) {
    Harness original;
    configure(original);
    const std::vector<uint8_t> saved = chunkOf(original);
    ASSERT_GT(saved.size(), 4u);
    for (size_t size = 0; size < saved.size() - 4; ++size) {
        Harness target;
        target.dispatch(vst::effSetProgram, 0, 3);
        target.dispatch(vst::effString2Parameter, kOutput, 0, const_cast<char*>("-3"));
        // The program's own reset is taken; any raised now is the chunk's.
        target.plugin().pendingReset.store(false);
        std::vector<float> before;
        for (int32_t i = 0; i < kParameterCount; ++i) before.push_back(target.getParameter(i));
        std::unique_ptr<uint8_t[]> block(new uint8_t[size]);
        if (size > 0) std::memcpy(block.get(), saved.data(), size);

        EXPECT_EQ(target.dispatch(vst::effSetChunk, 0, static_cast<intptr_t>(size), block.get()), 0)
            << size;
        for (int32_t i = 0; i < kParameterCount; ++i) {
            const float got = target.getParameter(i);
            EXPECT_EQ(std::memcmp(&got, &before[static_cast<size_t>(i)], sizeof got), 0)
                << "cut at " << size << ": " << target.text(vst::effGetParamName, i);
        }
        EXPECT_EQ(target.dispatch(vst::effGetProgram), 3) << size;
        EXPECT_FALSE(target.plugin().pendingReset.load()) << size;
    }
}

} // namespace
} // namespace tavimor::testing
