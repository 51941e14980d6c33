# Cross build for aarch64 Linux with Debian's cross compiler (g++-aarch64-linux-gnu), libraries
# of the target from Debian's arm64 multiarch packages (libgtest-dev:arm64, libvterm-dev:arm64,
# libstdc++6:arm64), and the tests run under qemu-user:
#   cmake -S . -B build/aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(SUITE_SYSROOT /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH ${SUITE_SYSROOT} /usr/lib/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
# pkg-config finds the arm64 .pc files of the multiarch packages only.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)

# qemu-user runs the tests, and the programs they start, with the arm64 multiarch C library as
# their root (libc6:arm64, which libgtest-dev:arm64 brings): it also finds the multiarch
# libraries (libvterm). The cross compiler's sysroot holds a C library as well, but under
# qemu-user 7.2 a forked child of a program that loads it never runs.
find_program(SUITE_QEMU qemu-aarch64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${SUITE_QEMU};-L;/)
