/*
 * Repeats a host call on one thread, counting around it, until a cancel unwinds into the cleanup
 * handler.
 */
#include "cancel_loop.h"

#include <pthread.h>

static void markCleanup(void* argument) {
    __atomic_store_n(&((struct CancelLoop*)argument)->hostCleanupRan, 1, __ATOMIC_SEQ_CST);
}

void* runCancelLoop(void* argument) {
    struct CancelLoop* loop = argument;
    pthread_cleanup_push(markCleanup, loop);
    /* Only after the push, so an asynchronous cancel finds the handler in place. */
    pthread_setcanceltype(PTHREAD_CANCEL_ASYNCHRONOUS, 0);
    for (;;) {
        __atomic_add_fetch(&loop->started, 1, __ATOMIC_RELAXED);
        loop->call(loop->context);
        /* A cancel landing just before this leaves a finished call uncounted. */
        __atomic_add_fetch(&loop->completed, 1, __ATOMIC_RELAXED);
    }
    /* Never reached, but it closes the block the push macro opens. */
    pthread_cleanup_pop(0);
    return 0;
}
