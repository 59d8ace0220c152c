# 32-bit ARM, hard-float ABI.
set(CMAKE_SYSTEM_PROCESSOR arm)
set(TAVIMOR_TRIPLE arm-linux-gnueabihf)
set(TAVIMOR_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)
