// Renders the golden set to files and compares two sets, so the builds for different targets can
// be held against each other.
//   golden_render render DIR            writes DIR/<rate>-<program>.f32, prints their hashes
//   golden_render compare A B [--exact] largest difference per file; --exact fails on any
#include "support/harness.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace tavimor::testing;

// Writes each golden render as raw floats in the machine's byte order, or reads two such
// directories back and compares them sample by sample. render and compare walk the same rates and
// the same 14 programs and both get their paths here, so a file written by one is found by the
// other. The rate is cut to a whole number: 44100.0 with program 3 gives "/44100-03.f32" after the
// directory. main turns the result into the exit status.
std::string fileName(const std::string& dir, double rate, int32_t program) {
    char name[64];
    std::snprintf(name, sizeof name, "/%d-%02d.f32", static_cast<int>(rate), program);
    return dir + name;
}

// Opening at the end lets tellg give the size in bytes, which sets the sample count; the seek back
// to the start must come before the read.
bool readFile(const std::string& path, std::vector<float>& samples) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return false;
    const std::streamsize size = in.tellg();
    in.seekg(0);
    samples.resize(static_cast<size_t>(size) / sizeof(float));
    return static_cast<bool>(in.read(reinterpret_cast<char*>(samples.data()), size));
}

int render(const std::string& dir) {
    for (double rate : kGoldenRates) {
        for (int32_t program = 0; program < 14; ++program) {
            const std::vector<float> out = renderGolden(program, rate);
            std::ofstream file(fileName(dir, rate, program), std::ios::binary);
            file.write(reinterpret_cast<const char*>(out.data()),
                       static_cast<std::streamsize>(out.size() * sizeof(float)));
            // The hash is taken from the samples in memory, not from the file, and padded to 16
            // hex digits.
            std::printf("%d %d %016" PRIx64 "\n", static_cast<int>(rate), program,
                        hashSamples(out));
        }
    }
    return 0;
}

int compare(const std::string& a, const std::string& b, bool exact) {
    int failures = 0;
    double largest = 0.0;
    for (double rate : kGoldenRates) {
        for (int32_t program = 0; program < 14; ++program) {
            std::vector<float> x, y;
            // A missing file or unequal length fails with or without --exact, and the loop goes on
            // to the next program. The length check also keeps the index into y within bounds
            // below.
            if (!readFile(fileName(a, rate, program), x) ||
                !readFile(fileName(b, rate, program), y) || x.size() != y.size()) {
                std::printf("%d Hz program %d: missing or different length\n",
                            static_cast<int>(rate), program);
                ++failures;
                continue;
            }
            double difference = 0.0;
            size_t differing = 0;
            for (size_t i = 0; i < x.size(); ++i) {
                // Compares bits, not values: 0.0 against -0.0 counts as differing though the
                // difference is 0, and two NaNs with the same bits count as equal.
                if (std::memcmp(&x[i], &y[i], sizeof(float)) != 0) ++differing;
                // fmax drops a NaN operand, so a NaN sample leaves the maximum as it was and can
                // show up in the differing count alone.
                difference = std::fmax(difference, std::fabs(static_cast<double>(x[i]) - y[i]));
            }
            largest = std::fmax(largest, difference);
            std::printf("%d Hz program %2d: %zu of %zu samples differ, largest difference %.3g\n",
                        static_cast<int>(rate), program, differing, x.size(), difference);
            // Adds at most one failure per file, however many samples differ; without --exact the
            // differences are just printed.
            if (exact && differing != 0) ++failures;
        }
    }
    std::printf("largest difference over all renders: %.3g\n", largest);
    return failures == 0 ? 0 : 1;
}

} // namespace

// Exits with 0 on success, 1 when a comparison failed and 2 for arguments that fit neither form.
int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "render") == 0) return render(argv[2]);
    if ((argc == 4 || argc == 5) && std::strcmp(argv[1], "compare") == 0)
        return compare(argv[2], argv[3], argc == 5 && std::strcmp(argv[4], "--exact") == 0);
    std::fprintf(stderr, "usage: golden_render render DIR | compare A B [--exact]\n");
    return 2;
}
