# 32-bit ARMv7 Linux with hardware floating point (Debian's armhf) with g++-arm-linux-gnueabihf;
# tests run under qemu-arm. The baseline has no NEON: the line scans' NEON form is built on its own
# and chosen at run time.
set(SIFT_CROSS_TRIPLE arm-linux-gnueabihf)
set(SIFT_CROSS_PROCESSOR armv7l)
set(SIFT_CROSS_EMULATOR qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
