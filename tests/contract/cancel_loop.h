// A host's audio thread as C hosts write it: it calls the plug-in until it is cancelled, and its
// cleanup says whether the unwind reached it. In C, so the loop's own frame has no exception table:
// an asynchronous cancel may land on any of its instructions, and a C++ frame with a cleanup
// terminates an unwind that starts outside its calls.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

struct CancelLoop {
    void (*call)(void* context); // one call of the audio thread's entry point
    void* context;
    long started;       // calls begun, atomically
    long completed;     // calls ended, atomically
    int hostCleanupRan; // set by the loop's cleanup handler
};

// The thread's body: asynchronously cancellable, it calls until it is cancelled.
void* runCancelLoop(void* loop);

#ifdef __cplusplus
}
#endif
