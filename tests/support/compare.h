// What the format tests share: renders compared bit for bit, and the VST 2.4 library's render of a
// factory program as the reference every other format is held to.
#pragma once

#include "dsp/controls.h"
#include "support/harness.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace tavimor::testing {

inline bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

inline void expectSameBits(const std::vector<float>& got, const std::vector<float>& want,
                           const std::string& what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    size_t at = 0;
    while (at < got.size() && std::memcmp(&got[at], &want[at], sizeof(float)) == 0) ++at;
    EXPECT_EQ(at, got.size()) << what << ": first difference at interleaved sample " << at
                              << (at < got.size() ? " " + std::to_string(got[at]) + " against " +
                                                        std::to_string(want[at])
                                                  : std::string());
}

// The program set before resuming, the signal in blocks of `block` frames.
inline std::vector<float> vstProgramRender(double rate, int32_t program, int32_t block,
                                           const std::vector<float>& signal) {
    Harness harness;
    harness.dispatch(vst::effSetSampleRate, 0, 0, nullptr, static_cast<float>(rate));
    harness.dispatch(vst::effSetBlockSize, 0, block);
    harness.dispatch(vst::effSetProgram, 0, program);
    harness.dispatch(vst::effMainsChanged, 0, 1);
    return harness.process(signal, {block});
}

// The VST 2.4 library with the tremolo on, at full depth and synced to the host's tempo: what a
// format's handling of the transport is held to. Set the harness's tempo before each render.
inline void syncTremoloToTheTempo(Harness& harness, double rate, int32_t block) {
    harness.dispatch(vst::effSetSampleRate, 0, 0, nullptr, static_cast<float>(rate));
    harness.dispatch(vst::effSetBlockSize, 0, block);
    harness.setParameter(tavimor::kTremoloOn, 1.0f);
    harness.setParameter(tavimor::kTremoloDepth, 1.0f);
    harness.setParameter(tavimor::kTremoloSync, 1.0f);
    harness.dispatch(vst::effMainsChanged, 0, 1);
}

// `got`, `input` rendered in blocks of `block` frames with the synced tremolo, against the VST 2.4
// library block by block, each at the tempo steps[i].heard; steps[i].what names the block.
template <class Step>
void expectEachBlockAtItsTempo(const std::vector<float>& input, const std::vector<float>& got,
                               double rate, int32_t block, const Step* steps, size_t count) {
    Harness harness;
    syncTremoloToTheTempo(harness, rate, block);
    const auto frames = static_cast<long>(2 * block);
    for (size_t i = 0; i < count; ++i) {
        harness.tempo = steps[i].heard;
        const auto from = input.begin() + frames * static_cast<long>(i);
        const std::vector<float> want = harness.process({from, from + frames}, {block});
        const std::vector<float> part(got.begin() + (from - input.begin()),
                                      got.begin() + (from - input.begin()) + frames);
        ASSERT_TRUE(sameBits(part, want)) << steps[i].what;
    }
}

// The CLAP and VST3 state: the adapters' record (magic, version, flags, little-endian words) with
// the framework's chunk after it. The chunk, its flags put in `flags`; empty for no such record.
inline std::vector<uint8_t> chunkOfRecord(const std::vector<uint8_t>& state,
                                          uint32_t* flags = nullptr) {
    static const uint8_t kMagic[4] = {'K', 'V', 'O', 'A'};
    if (state.size() < 12 || std::memcmp(state.data(), kMagic, 4) != 0) return {};
    const auto word = [&state](size_t at) {
        return static_cast<uint32_t>(state[at]) | static_cast<uint32_t>(state[at + 1]) << 8 |
               static_cast<uint32_t>(state[at + 2]) << 16 |
               static_cast<uint32_t>(state[at + 3]) << 24;
    };
    if (word(4) != 1) return {};
    if (flags) *flags = word(8);
    return std::vector<uint8_t>(state.begin() + 12, state.end());
}

} // namespace tavimor::testing
