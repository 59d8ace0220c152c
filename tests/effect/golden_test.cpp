// The golden renders: every factory program at 44100 and 48000 Hz, held against the hashes the ARM
// builds produce. Both ARM builds must give exactly these samples; the development build reports
// how many renders differ (its libm may round differently in the last bit).
#include "support/harness.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace tavimor::testing {
namespace {

std::map<std::string, uint64_t> readHashes() {
    std::map<std::string, uint64_t> hashes;
    std::ifstream in(TAVIMOR_TEST_DATA "/golden_hashes.txt");
    std::string rate, program, hash;
    while (in >> rate >> program >> hash)
        hashes[rate + " " + program] = std::stoull(hash, nullptr, 16);
    return hashes;
}

TEST(Golden, RendersMatchTheArmReference) {
    const std::map<std::string, uint64_t> hashes = readHashes();
    ASSERT_EQ(hashes.size(), 28u) << "tests/data/golden_hashes.txt";
#if defined(__arm__) || defined(__aarch64__)
    const bool exact = true;
#else
    const bool exact = false;
#endif
    int differing = 0;
    for (double rate : kGoldenRates) {
        for (int32_t program = 0; program < 14; ++program) {
            const uint64_t got = hashSamples(renderGolden(program, rate));
            std::ostringstream key;
            key << static_cast<int>(rate) << " " << program;
            const uint64_t want = hashes.at(key.str());
            if (got == want) continue;
            ++differing;
            if (exact)
                ADD_FAILURE() << key.str() << ": hash " << std::hex << got << ", reference "
                              << want;
        }
    }
    if (!exact)
        std::printf("development build: %d of 28 golden renders differ from the ARM reference\n",
                    differing);
}

} // namespace
} // namespace tavimor::testing
