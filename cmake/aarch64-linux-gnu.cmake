# Cross-build for 64-bit Arm with Debian's cross compiler (g++-aarch64-linux-gnu), and run
# the test suite under user-mode emulation (qemu-user):
#
#   cmake -S . -B build-arm64 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
#   cmake --build build-arm64 && ctest --test-dir build-arm64 --output-on-failure
#   cpack --config build-arm64/CPackConfig.cmake -G DEB -B build-arm64/package
#
# The last makes unclist_<version>_arm64.deb and its unclist-dbgsym .ddeb, stripped and
# split with aarch64-linux-gnu-objcopy, which CMake finds beside the compiler.
#
# The target's run-time libraries come from Debian's arm64 architecture, after
# `dpkg --add-architecture arm64`: libgtest-dev:arm64 for GoogleTest, with libc6:arm64,
# libsqlite3-dev:arm64 for unclist-inventory, and
# libstdc++6:arm64 for the test programs.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# Libraries and headers of the target come from the multiarch directories of the host.
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# ctest runs every test program through the emulator, and the process tests start the
# program the same way. The emulator takes the dynamic loader and the libraries from the
# host's multiarch directories, where the loader and the C library are of one version.
# (The cross compiler's own copies under /usr/aarch64-linux-gnu, taken with -L, would be
# mixed with those of libc6:arm64 by the loader's search, and a loader of one version with
# a C library of another hangs the first thread that a program starts.)
# (Kept in the cache, where the package check finds it to run the packaged program.)
find_program(UNCLIST_QEMU_AARCH64 qemu-aarch64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR "${UNCLIST_QEMU_AARCH64}" CACHE FILEPATH
  "Runs the target's programs on this machine")
