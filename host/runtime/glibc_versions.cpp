// The statically linked unwinder calls pthread_once and __pthread_key_create, which glibc 2.34
// re-versioned when it merged libpthread into libc, and _dl_find_object, new in glibc 2.35. The
// link wraps those three (-Wl,--wrap) so the unwinder lands here: the first two bound to the
// versions glibc has exported since the architecture's first release, the third answered from
// dl_iterate_phdr as unwinders did before glibc 2.35. An older system's loader then accepts the
// library.
#include <cerrno>
#include <dlfcn.h>
#include <link.h>
#include <pthread.h>

#include "host/runtime/glibc_base.h"

// Weak: before glibc 2.34 both live in libpthread, which a host without threads never loads, and
// the library must load there too.
extern "C" [[gnu::weak]] int kvo_pthread_once(pthread_once_t* once, void (*init)());
extern "C" [[gnu::weak]] int kvo_pthread_key_create(pthread_key_t* key, void (*destructor)(void*));
__asm__(".symver kvo_pthread_once, pthread_once@" KVO_GLIBC_BASE);
__asm__(".symver kvo_pthread_key_create, __pthread_key_create@" KVO_GLIBC_BASE);

extern "C" int __wrap_pthread_once(pthread_once_t* once, void (*init)()) {
    if (kvo_pthread_once) return kvo_pthread_once(once, init);
    // No libpthread, so this is the only thread there is.
    if (*once == PTHREAD_ONCE_INIT) {
        *once = 1;
        init();
    }
    return 0;
}

extern "C" int __wrap___pthread_key_create(pthread_key_t* key, void (*destructor)(void*)) {
    return kvo_pthread_key_create ? kvo_pthread_key_create(key, destructor) : EAGAIN;
}

namespace {

struct Search {
    ElfW(Addr) address;
    dl_find_object* result;
    bool found;
};

int findObject(dl_phdr_info* info, size_t, void* data) {
    Search& search = *static_cast<Search*>(data);
    ElfW(Addr) start = ~ElfW(Addr){0};
    ElfW(Addr) end = 0;
    bool contains = false;
    const void* ehFrame = nullptr;
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        const ElfW(Addr) begin = info->dlpi_addr + segment.p_vaddr;
        if (segment.p_type == PT_LOAD) {
            if (begin < start) start = begin;
            if (begin + segment.p_memsz > end) end = begin + segment.p_memsz;
            if (search.address >= begin && search.address < begin + segment.p_memsz)
                contains = true;
        } else if (segment.p_type == PT_GNU_EH_FRAME) {
            ehFrame = reinterpret_cast<const void*>(begin);
        }
    }
    if (!contains) return 0;
    *search.result = dl_find_object{};
    search.result->dlfo_map_start = reinterpret_cast<void*>(start);
    search.result->dlfo_map_end = reinterpret_cast<void*>(end);
    search.result->dlfo_eh_frame = const_cast<void*>(ehFrame);
    search.found = true;
    return 1;
}

} // namespace

// The unwinder reads only the frame table, so the link map stays null.
extern "C" int __wrap__dl_find_object(void* address, dl_find_object* result) {
    Search search{reinterpret_cast<ElfW(Addr)>(address), result, false};
    dl_iterate_phdr(findObject, &search);
    return search.found ? 0 : -1;
}

#if defined(__x86_64__)
// glibc 2.14 gave x86_64 a memcpy that no longer tolerates overlap; the first version is memmove,
// correct for every call, and keeps the library loadable where 2.14 is missing.
extern "C" void* kvo_memcpy(void* target, const void* source, size_t size);
__asm__(".symver kvo_memcpy, memcpy@GLIBC_2.2.5");

extern "C" void* __wrap_memcpy(void* target, const void* source, size_t size) {
    return kvo_memcpy(target, source, size);
}
#endif
