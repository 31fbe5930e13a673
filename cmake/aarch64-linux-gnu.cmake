# 64-bit ARM (AArch64) Linux with Debian's g++-aarch64-linux-gnu; tests run under qemu-aarch64.
set(SIFT_CROSS_TRIPLE aarch64-linux-gnu)
set(SIFT_CROSS_PROCESSOR aarch64)
set(SIFT_CROSS_EMULATOR qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
