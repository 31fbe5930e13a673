# Cross build for another Linux processor with Debian's cross compilers, named by the triple the
# including toolchain file sets (SIFT_CROSS_TRIPLE, SIFT_CROSS_PROCESSOR, SIFT_CROSS_EMULATOR).
# The test programs are linked statically, so qemu-user runs them with no target libraries at hand.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${SIFT_CROSS_PROCESSOR})

set(CMAKE_C_COMPILER ${SIFT_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${SIFT_CROSS_TRIPLE}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${SIFT_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# ctest starts every test program under the emulator; it is looked for, not required, so that a
# machine without qemu-user still builds.
find_program(SIFT_CROSS_EMULATOR_PROGRAM ${SIFT_CROSS_EMULATOR})
if(SIFT_CROSS_EMULATOR_PROGRAM)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${SIFT_CROSS_EMULATOR_PROGRAM})
endif()
