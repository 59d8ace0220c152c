// Flush-to-zero for the duration of a block: a save-and-restore guard, so no early return or
// exception can leave the host's floating-point mode changed.
#pragma once

#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

namespace kvo {

#if defined(__aarch64__)
using FloatControlState = uint64_t;
constexpr FloatControlState kFlushToZeroBits = FloatControlState{1} << 24; // FZ in FPCR
#elif defined(__arm__)
using FloatControlState = uint32_t;
constexpr FloatControlState kFlushToZeroBits = FloatControlState{1} << 24; // FZ in FPSCR
#elif defined(__x86_64__) || defined(__i386__)
using FloatControlState = uint32_t;
// Development build only: FTZ (bit 15) flushes results, DAZ (bit 6) flushes inputs; together they
// match what FZ does on ARM.
constexpr FloatControlState kFlushToZeroBits =
    (FloatControlState{1} << 15) | (FloatControlState{1} << 6);
#else
using FloatControlState = uint32_t;
constexpr FloatControlState kFlushToZeroBits = 0; // no known control register: leave the mode alone
#endif

inline FloatControlState readFloatControl() noexcept {
    FloatControlState state = 0;
#if defined(__aarch64__)
    __asm__ __volatile__("mrs %0, fpcr" : "=r"(state));
#elif defined(__arm__)
    __asm__ __volatile__("vmrs %0, fpscr" : "=r"(state));
#elif defined(__x86_64__) || defined(__i386__)
    state = _mm_getcsr();
#endif
    return state;
}

inline void writeFloatControl(FloatControlState state) noexcept {
#if defined(__aarch64__)
    __asm__ __volatile__("msr fpcr, %0" : : "r"(state) : "memory");
#elif defined(__arm__)
    __asm__ __volatile__("vmsr fpscr, %0" : : "r"(state) : "memory");
#elif defined(__x86_64__) || defined(__i386__)
    _mm_setcsr(state);
#else
    (void)state;
#endif
}

// A host whose audio thread flushes already, as many do, costs one read: a write of the control
// register can stall the pipeline, so it is written only when the mode differs.
class ScopedFlushToZero {
public:
    ScopedFlushToZero() noexcept
        : saved(readFloatControl()), changed((saved & kFlushToZeroBits) != kFlushToZeroBits) {
        if (changed) writeFloatControl(saved | kFlushToZeroBits);
    }
    ~ScopedFlushToZero() {
        if (changed) writeFloatControl(saved);
    }
    ScopedFlushToZero(const ScopedFlushToZero&) = delete;
    ScopedFlushToZero& operator=(const ScopedFlushToZero&) = delete;

private:
    const FloatControlState saved;
    const bool changed;
};

} // namespace kvo
