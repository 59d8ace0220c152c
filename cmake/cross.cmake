# What every cross build shares: Debian's cross compiler for TAVIMOR_TRIPLE, its root for the
# toolchain's own files, Debian's multiarch folder for the target's other libraries (found through
# pkg-config), and qemu-user to run the tests. The including file sets the triplet, the processor
# and TAVIMOR_QEMU.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${TAVIMOR_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${TAVIMOR_TRIPLE}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${TAVIMOR_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The target's .pc files, never the build machine's.
set(TAVIMOR_MULTIARCH_LIBDIR /usr/lib/${TAVIMOR_TRIPLE})
set(ENV{PKG_CONFIG_LIBDIR} "${TAVIMOR_MULTIARCH_LIBDIR}/pkgconfig:/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# The loader and libc of the cross toolchain's root come first, so the loader never meets another
# build of its libc; the multiarch folder supplies the rest (libsndfile and what it needs).
set(CMAKE_CROSSCOMPILING_EMULATOR ${TAVIMOR_QEMU} -L /usr/${TAVIMOR_TRIPLE}
    -E LD_LIBRARY_PATH=/usr/${TAVIMOR_TRIPLE}/lib:${TAVIMOR_MULTIARCH_LIBDIR})
