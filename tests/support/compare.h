// What the format tests share: renders compared bit for bit, and the VST 2.4 library's render of a
// factory program as the reference every other format is held to.
#pragma once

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

} // namespace tavimor::testing
