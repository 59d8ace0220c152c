# 64-bit AArch64.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(TAVIMOR_TRIPLE aarch64-linux-gnu)
set(TAVIMOR_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)
