// The block path never touches the heap: counted by replacing the global allocation functions,
// new and the C library's alike, in this test program.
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

void count() noexcept {
    if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1);
}
} // namespace

// The C allocation functions too, where no sanitizer has already taken them over: a calloc or
// realloc on the block path is as bad as a new.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define TAVIMOR_COUNTS_C_ALLOCATION 1
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* malloc(std::size_t size) {
    count();
    return __libc_malloc(size);
}
void* calloc(std::size_t count_, std::size_t size) {
    count();
    return __libc_calloc(count_, size);
}
void* realloc(void* p, std::size_t size) {
    count();
    return __libc_realloc(p, size);
}
}
#endif

namespace {
// Uncounted: new counts itself once.
void* uncountedMalloc(std::size_t size) noexcept {
#if TAVIMOR_COUNTS_C_ALLOCATION
    return __libc_malloc(size);
#else
    return std::malloc(size);
#endif
}
} // namespace

void* operator new(std::size_t size) {
    count();
    if (void* p = uncountedMalloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return operator new(size);
}
void* operator new(std::size_t size, std::align_val_t align) {
    count();
    const std::size_t alignment = static_cast<std::size_t>(align);
    // aligned_alloc wants a size that is a multiple of the alignment.
    const std::size_t rounded = (size + alignment - 1) / alignment * alignment;
    if (void* p = std::aligned_alloc(alignment, rounded == 0 ? alignment : rounded)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t align) {
    return operator new(size, align);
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
void operator delete(void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}

namespace tavimor::testing {
namespace {

// The counter itself: every way onto the heap is seen, so a zero below means something.
TEST(RealTime, TheCounterSeesEveryAllocationFunction) {
    // Volatile: the compiler may not drop an allocation it can see is freed unused.
    void* volatile p = nullptr;
    allocations = 0;
    counting = true;
    // Called as functions: a new-expression whose result goes unused may be elided.
    p = ::operator new(8);
    ::operator delete(p);
    p = ::operator new (8, std::align_val_t{64});
    ::operator delete (p, std::align_val_t{64});
#if TAVIMOR_COUNTS_C_ALLOCATION
    p = std::malloc(16);
    std::free(p);
    p = std::calloc(4, 4);
    p = std::realloc(p, 64);
    std::free(p);
    counting = false;
    EXPECT_EQ(allocations.load(), 5);
#else
    counting = false;
    EXPECT_EQ(allocations.load(), 2);
#endif
    allocations = 0;
}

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
    allocations = 0;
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
