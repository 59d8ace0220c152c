// The kit's functions on every argument they serve, against the C library's double functions:
// each form's worst error in ulp and where it occurs, and whether its four-lane form gives the
// float form's bits throughout. Exits non-zero if a form is more than 2 ulp from the correctly
// rounded result or its lanes disagree.
//
//   tavimor_math_check [--threads N] [name ...]   names as printed, e.g. tanh "pow(x, 1.6)"
#include "tests/dsp/math_reference.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace {

using namespace tavimor;
using namespace tavimor::mathcheck;

// The tally for one form, kept per thread and then merged. firstMismatch says something only while
// laneMismatches is above zero, since 0 is also the bit pattern of +0.0.
struct Worst {
    // The unrounded ulp error picks the argument that is printed; the whole-number distance below
    // it is what main judges, so the two maxima may come from different arguments.
    double error = 0.0;
    int64_t distance = 0;
    uint32_t bits = 0;
    uint64_t laneMismatches = 0;
    uint32_t firstMismatch = 0;
    uint64_t checked = 0;
};

float floatOf(uint32_t bits) {
    float x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

// Bit patterns in chunks of 2^16 from a shared counter; each thread keeps its own worst.
Worst check(const Form& form, int32_t threads) {
    // 2^32 / 2^16 makes 65536 chunks. The counter and b are 64 bits wide because 2^32 itself must
    // be representable: a 32-bit b would wrap to 0 after 0xffffffff and the last chunk would not
    // end.
    constexpr uint64_t kChunk = uint64_t{1} << 16;
    constexpr uint64_t kAll = uint64_t{1} << 32;
    std::atomic<uint64_t> next{0};
    std::mutex merge;
    Worst worst;
    auto work = [&] {
        Worst mine;
        for (uint64_t start = next.fetch_add(kChunk); start < kAll;
             start = next.fetch_add(kChunk)) {
            for (uint64_t b = start; b < start + kChunk; b += 4) {
                float x[4];
                for (int32_t i = 0; i < 4; ++i) x[i] = floatOf(static_cast<uint32_t>(b + i));
                // The four lanes are evaluated together even when the form does not serve some of
                // them; those lanes are skipped below and affect neither the counts nor the
                // comparison.
                const Quad q = form.quad(load<Quad>(x));
                for (int32_t i = 0; i < 4; ++i) {
                    if (!serves(form, x[i])) continue;
                    const float y = form.scalar(x[i]);
                    const auto bits = static_cast<uint32_t>(b + i);
                    // A thread's chunks come in rising order, so its first mismatch is also its
                    // lowest.
                    if (!sameBits(y, q[i]) && mine.laneMismatches++ == 0) mine.firstMismatch = bits;
                    const double reference = form.reference(x[i]);
                    const double error = ulpError(y, reference);
                    ++mine.checked;
                    if (error > mine.error) {
                        mine.error = error;
                        mine.bits = bits;
                    }
                    const int64_t distance = ulpDistance(y, reference);
                    if (distance > mine.distance) mine.distance = distance;
                }
            }
        }
        std::lock_guard<std::mutex> lock(merge);
        // On equal errors the lower argument wins, so the report does not depend on which thread
        // took which chunk or finished first.
        if (mine.error > worst.error || (mine.error == worst.error && mine.bits < worst.bits)) {
            worst.error = mine.error;
            worst.bits = mine.bits;
        }
        if (mine.distance > worst.distance) worst.distance = mine.distance;
        // The count is added after this test, so a zero here still means that no earlier thread
        // found a mismatch.
        if (mine.laneMismatches != 0 &&
            (worst.laneMismatches == 0 || mine.firstMismatch < worst.firstMismatch)) {
            worst.firstMismatch = mine.firstMismatch;
        }
        worst.laneMismatches += mine.laneMismatches;
        worst.checked += mine.checked;
    };
    std::vector<std::thread> pool;
    for (int32_t i = 0; i < threads; ++i) pool.emplace_back(work);
    // The threads write to worst through a reference, so it may be read only once they are joined.
    for (auto& t : pool) t.join();
    return worst;
}

} // namespace

int main(int argc, char** argv) {
    int32_t threads = 8;
    std::vector<std::string> wanted;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--threads" && i + 1 < argc) {
            threads = std::max(1, std::atoi(argv[++i]));
        } else {
            wanted.push_back(arg);
        }
    }
    bool pass = true;
    for (const Form& form : forms()) {
        if (!wanted.empty() && std::find(wanted.begin(), wanted.end(), form.name) == wanted.end()) {
            continue;
        }
        const Worst w = check(form, threads);
        const float x = floatOf(w.bits);
        const float y = form.scalar(x);
        std::printf("%-26s %12llu args  worst %.3f ulp (%lld from the rounded reference) at x = "
                    "%.9g (0x%08x): %.9g, reference %.17g",
                    form.name.c_str(), static_cast<unsigned long long>(w.checked), w.error,
                    static_cast<long long>(w.distance), static_cast<double>(x), w.bits,
                    static_cast<double>(y), form.reference(x));
        if (w.laneMismatches != 0) {
            std::printf("  LANES DIFFER at %llu args, first 0x%08x",
                        static_cast<unsigned long long>(w.laneMismatches), w.firstMismatch);
        }
        std::printf("\n");
        std::fflush(stdout);
        // A distance of exactly 2 still passes, while a single lane mismatch fails the run; the
        // remaining forms are checked and printed either way.
        if (w.distance > 2 || w.laneMismatches != 0) pass = false;
    }
    return pass ? 0 : 1;
}
