// The glibc version each architecture has exported its oldest symbols under: what the libraries
// bind the calls to that glibc 2.34 re-versioned, so an older system's loader accepts them.
#pragma once

#if defined(__x86_64__)
#define KVO_GLIBC_BASE "GLIBC_2.2.5"
#elif defined(__aarch64__)
#define KVO_GLIBC_BASE "GLIBC_2.17"
#elif defined(__arm__)
#define KVO_GLIBC_BASE "GLIBC_2.4"
#else
#error "no glibc base version known for this architecture"
#endif
