#!/usr/bin/env bash
# Checks the formatting and the tree's shape, builds everything with warnings as errors and
# runs all tests, then again with the portable form of the processor-specific code, for aarch64
# under qemu-user (beside the rest), with the address and undefined-behaviour sanitizers and
# with the software extended real. Run from anywhere; build trees go under build/.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
bash scripts/deps.sh
jobs=$(nproc)

echo "== format check"
git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run -Werror

echo "== tree check (includes, test support, CMake guards, ARCHITECTURE.md)"
python3 scripts/check_tree.py

echo "== build and test (warnings as errors)"
cmake -S . -B build/check -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSUITE_WERROR=ON >/dev/null
cmake --build build/check -j "$jobs"
ctest --test-dir build/check -j "$jobs" --output-on-failure --timeout 120

echo "== build and test with the portable form of the processor-specific code"
cmake -S . -B build/portable -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSUITE_WERROR=ON -DSUITE_PORTABLE=ON >/dev/null
cmake --build build/portable -j "$jobs"
ctest --test-dir build/portable -j "$jobs" --output-on-failure --timeout 120

# The aarch64 build and its tests under qemu-user take a few minutes of their own: they run
# beside the stages below, and their output is shown at the end.
echo "== aarch64 cross build, tests under qemu-user, comparison with x86-64 (in the background)"
aarch64_log="$top/build/aarch64-stage.log"
JOBS=4 bash scripts/aarch64.sh build/check >"$aarch64_log" 2>&1 &
aarch64_pid=$!

echo "== memcheck of every program"
bash scripts/valgrind.sh build/check

echo "== build and test (address and undefined sanitizers)"
cmake -S . -B build/sanitize -DCMAKE_BUILD_TYPE=Debug -DSUITE_WERROR=ON -DSUITE_SANITIZE=ON >/dev/null
cmake --build build/sanitize -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build/sanitize -j "$jobs" --output-on-failure --timeout 300

echo "== build and test with the software extended real"
cmake -S . -B build/soft -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSUITE_WERROR=ON -DSUITE_SOFT_EXTREAL=ON >/dev/null
cmake --build build/soft -j "$jobs"
ctest --test-dir build/soft -j "$jobs" --output-on-failure --timeout 120 -R \
    '^(SoftExtReal|Math|EveryMessage/MathStop|Format|ConsoleStops|StoppingRow|ErrorPlace|NoAllocation|Mathdemo|Rows/Mathdemo|Cosecdemo)'

echo "== fuzzers, 30 s each on their corpora"
FUZZ_BUILD_DIR="$top/build/fuzz" bash fuzz/run.sh 30

echo "== aarch64 (the background stage's output)"
aarch64_status=0
wait "$aarch64_pid" || aarch64_status=$?
cat "$aarch64_log"
if [ "$aarch64_status" -ne 0 ]; then
    echo "the aarch64 stage failed (status $aarch64_status)" >&2
    exit 1
fi
