// The golden renders: every factory program at 44100 and 48000 Hz, held against the recorded
// hashes. Every target must give exactly these samples. The hashes guard against drift and are no
// evidence of correctness: the reference forms under tests/reference are the oracle for that.
#include "support/harness.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

namespace tavimor::testing {
namespace {

TEST(Golden, RendersMatchTheRecordedHashes) {
    const std::map<std::string, uint64_t> hashes =
        readGoldenHashes(TAVIMOR_TEST_DATA "/golden_hashes.txt");
    ASSERT_EQ(hashes.size(), 28u) << "tests/data/golden_hashes.txt";
    for (double rate : kGoldenRates) {
        for (int32_t program = 0; program < 14; ++program) {
            const uint64_t got = hashSamples(renderGolden(program, rate));
            std::ostringstream key;
            key << static_cast<int>(rate) << " " << program;
            const uint64_t want = hashes.at(key.str());
            EXPECT_EQ(got, want) << key.str() << ": hash " << std::hex << got << ", recorded "
                                 << want;
        }
    }
}

} // namespace
} // namespace tavimor::testing
