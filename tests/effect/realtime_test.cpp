// The block path never touches the heap: counted by replacing the global allocation functions in
// this test program.
#include "support/harness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <random>
#include <vector>

// The replacements pair malloc with free on purpose.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
} // namespace

void* operator new(std::size_t size) {
    if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return operator new(size);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

namespace tavimor::testing {
namespace {

TEST(RealTime, NoHeapAllocationWhileProcessing) {
    Harness host;
    host.dispatch(vst::effSetSampleRate, 0, 0, nullptr, 48000.0f);
    host.dispatch(vst::effSetBlockSize, 0, 512);
    host.dispatch(vst::effMainsChanged, 0, 1);

    // Everything on, the heaviest voicing.
    const int32_t on[] = {0, 6, 9, 15, 18, 21, 28};
    for (int32_t index : on) host.setParameter(index, 1.0f);
    host.setParameter(19, 1.0f); // 8 stages
    host.setParameter(13, 1.0f); // Waza
    host.setParameter(31, 1.0f); // Opto

    std::vector<float> left(512), right(512);
    float* inputs[2] = {left.data(), right.data()};
    float* outputs[2] = {left.data(), right.data()};
    std::mt19937 random(7);
    std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
    std::uniform_int_distribution<int32_t> parameter(0, 35);
    std::uniform_int_distribution<int32_t> program(0, 13);
    std::uniform_int_distribution<int32_t> frames(1, 512);

    // One block first: whatever the host's first block does is not what we measure.
    host.effect->processReplacing(host.effect, inputs, outputs, 512);
    counting = true;
    for (int block = 0; block < 4000; ++block) {
        for (size_t i = 0; i < left.size(); ++i) {
            left[i] = sample(random);
            right[i] = sample(random);
        }
        if (block % 97 == 0) {
            counting = false; // program changes run on the host's main thread, which may allocate
            host.dispatch(vst::effSetProgram, 0, program(random));
            counting = true;
        }
        host.setParameter(parameter(random), std::fabs(sample(random)));
        host.effect->processReplacing(host.effect, inputs, outputs, frames(random));
    }
    counting = false;
    EXPECT_EQ(allocations.load(), 0);
}

} // namespace
} // namespace tavimor::testing
