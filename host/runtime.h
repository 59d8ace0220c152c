// Included once by the file that holds a plug-in library's entry function, whatever its host.
#pragma once

namespace __gnu_cxx {
void __freeres();
} // namespace __gnu_cxx

// The C++ runtime is linked into the library, and its emergency exception arena would outlive
// the library: a host that loads and unloads it would lose that memory every time.
__attribute__((destructor)) static void releaseRuntimeArena() {
    __gnu_cxx::__freeres();
}
