// Audio-thread entry points and an asynchronous cancel of their thread.
//
// Some hosts stop a client's audio thread with pthread_cancel while it is asynchronous, so the
// cancel may land anywhere in our code. Its forced unwind terminates the process when it meets a
// noexcept frame, and stopping half way would leave the instance half changed. So cancellation
// waits while our code runs and acts only where we give the thread back: the boundary function
// holds a CancelDeferral and calls nothing but its (out-of-line, noexcept) body, so the frame the
// unwind passes through has no cleanup and no exception table, and the unwind goes on to the host.
// (32-bit ARM builds keep unwind tables for that: without them a function that cannot throw is
// marked as one no unwind crosses, and the host's own cleanups above it would never run.)
//
// The shape of every audio-thread entry point:
//
//     static void process(...) noexcept {
//         const CancelDeferral deferral;
//         processBody(...); // KVO_OUT_OF_LINE, noexcept
//     }
#pragma once

#include <pthread.h>

// Keeps a body out of its boundary frame, whose exception table must stay empty.
#define KVO_OUT_OF_LINE [[gnu::noinline]]

// pthread_setcancelstate and pthread_setcanceltype under noexcept names. The system's
// declarations may throw (a cancel can act inside them), and a call that may throw gives a
// noexcept caller a table that terminates on any unwind; declared noexcept, the boundary frame
// keeps no table and the unwind passes through.
extern "C" int kvoSetCancelState(int state, int* previous) noexcept
    __asm__("pthread_setcancelstate");
extern "C" int kvoSetCancelType(int type, int* previous) noexcept __asm__("pthread_setcanceltype");

namespace kvo {

// Whether a body runs host code (a callback, the host's event lists): a cancellation point there
// must not act while our frames are on the stack.
enum class HostCode { Runs, None };

// The type goes to deferred as well as the state to disabled: glibc (2.36) sends its cancel signal
// once it has seen the thread asynchronous and enabled, and its handler, when the signal arrives,
// checks only the type. A thread that disabled the state in between would be cancelled anyway,
// deep inside our code. Deferred, a cancel acts only at a cancellation point: a thread that was
// deferred already, as most hosts' are, keeps its type, and where the body runs no host code it
// keeps its state too, since our own audio path has no cancellation point (it waits, locks and
// calls the system nowhere). Most calls then cost one call of the system's, not four.
class CancelDeferral {
public:
    [[gnu::always_inline]] explicit CancelDeferral(HostCode body = HostCode::Runs) noexcept {
        kvoSetCancelType(PTHREAD_CANCEL_DEFERRED, &previousType);
        stateSet = previousType != PTHREAD_CANCEL_DEFERRED || body == HostCode::Runs;
        if (stateSet) kvoSetCancelState(PTHREAD_CANCEL_DISABLE, &previousState);
    }
    // A cancel that came meanwhile acts here, in the boundary frame, when the host's state allows
    // it.
    [[gnu::always_inline]] ~CancelDeferral() {
        if (stateSet) kvoSetCancelState(previousState, nullptr);
        if (previousType != PTHREAD_CANCEL_DEFERRED) kvoSetCancelType(previousType, nullptr);
    }
    CancelDeferral(const CancelDeferral&) = delete;
    CancelDeferral& operator=(const CancelDeferral&) = delete;

private:
    int previousType = PTHREAD_CANCEL_DEFERRED;
    int previousState = PTHREAD_CANCEL_ENABLE;
    bool stateSet = true;
};

} // namespace kvo
