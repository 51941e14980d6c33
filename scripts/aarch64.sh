#!/usr/bin/env bash
# The aarch64 build: cross-compiled with Debian's g++-aarch64-linux-gnu
# (cmake/aarch64-linux-gnu.cmake), every test run under qemu-user, and every program compared
# with the x86-64 build in NATIVE_BUILD (default build/check, built already) with piped keys
# and no screen. The build goes to build/aarch64.
#
# Usage: scripts/aarch64.sh [NATIVE_BUILD]   Environment: JOBS (default 6).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
native=$(realpath "${1:-build/check}")
jobs=${JOBS:-6}
cmake -S . -B build/aarch64 -DCMAKE_TOOLCHAIN_FILE="$top/cmake/aarch64-linux-gnu.cmake" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSUITE_WERROR=ON -DSUITE_COMPARE_WITH="$native" >/dev/null
cmake --build build/aarch64 -j "$jobs"
# The real-terminal test concerns the terminal emulators, not the processor: it runs in the native
# build only.
ctest --test-dir build/aarch64 -j "$jobs" --output-on-failure --timeout 300 -E RealTerminal
