#!/usr/bin/env bash
# Checks the formatting, the tree's shape and the man pages, builds everything with warnings as
# errors and runs all tests, runs every program under memcheck, builds and runs the tests again
# with the address and undefined-behaviour sanitizers, with the software extended real and with
# the portable form of the processor-specific code, builds for aarch64 and runs its tests under
# qemu-user (in the background, beside the rest), and runs each fuzzer. Each stage prints
# its name and, when it is done, its time; a stage still running says so every 20 s; the end
# prints every stage's time and the total. Run from anywhere; build trees go under build/.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
jobs=$(nproc)

started=$(date +%s.%N)
stage_name=""
stage_began=""
heartbeat=""
summary=()

seconds_since() {
    awk -v a="$1" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }'
}

stage_done() {
    [ -n "$stage_name" ] || return 0
    [ -z "$heartbeat" ] || kill "$heartbeat" 2>/dev/null || true
    wait "$heartbeat" 2>/dev/null || true
    heartbeat=""
    local took
    took=$(seconds_since "$stage_began")
    echo "== $stage_name: $1 in $took s"
    summary+=("$(printf '%8s s  %s  %s' "$took" "$1" "$stage_name")")
    stage_name=""
}

stage() {
    stage_done passed
    stage_name=$1
    stage_began=$(date +%s.%N)
    echo "== $stage_name"
    local name=$1 began=$stage_began
    # The sleep holds none of the output's descriptors, so that nothing waits for it once the
    # loop is killed.
    (
        while sleep 20 </dev/null >/dev/null 2>&1; do
            echo "   ... still in $name, $(seconds_since "$began") s"
        done
    ) &
    heartbeat=$!
}

aarch64_pid=""

finish() {
    local status=$?
    # A background stage still running when the script ends early.
    [ -z "$aarch64_pid" ] || kill -- "-$aarch64_pid" 2>/dev/null || true
    stage_done "$([ "$status" -eq 0 ] && echo passed || echo FAILED)"
    echo "== stage times"
    printf '%s\n' "${summary[@]}"
    echo "== total: $(seconds_since "$started") s, $([ "$status" -eq 0 ] && echo passed || echo FAILED)"
}
trap finish EXIT

stage "packages for the build and the tests"
bash scripts/deps.sh --tests

stage "format check"
git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run -Werror

stage "tree check (includes, test support, CMake guards, ARCHITECTURE.md)"
python3 scripts/check_tree.py

stage "man pages (man --warnings)"
# In a UTF-8 locale, as the programs themselves need: the pages hold Cyrillic letters and box
# lines that an ASCII rendering cannot show.
for page in $(git ls-files '*.1'); do
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
    if [ -n "$warnings" ]; then
        echo "$page:" >&2
        echo "$warnings" >&2
        exit 1
    fi
done

stage "build (warnings as errors)"
cmake -S . -B build/check -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSUITE_WERROR=ON >/dev/null
cmake --build build/check -j "$jobs"

stage "tests"
ctest --test-dir build/check -j "$jobs" --output-on-failure --timeout 120

# The real-terminal test checks what the terminal emulators send for keys, which no build option
# changes: it runs once, above. In the slower builds below, under a full machine, the terminals
# it drives were seen to time out.
slow_build_skips='RealTerminal'

stage "build and tests (portable form of the processor-specific code)"
cmake -S . -B build/portable -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSUITE_WERROR=ON -DSUITE_PORTABLE=ON >/dev/null
cmake --build build/portable -j "$jobs"
ctest --test-dir build/portable -j "$jobs" --output-on-failure --timeout 120 -E "$slow_build_skips"

# The aarch64 build and its tests under qemu-user take a few minutes of their own: they run
# beside the stages below, in a process group of their own (ended with the script), and their
# output is shown at the end.
aarch64_log="$top/build/aarch64-stage.log"
aarch64_began=$(date +%s.%N)
setsid bash scripts/aarch64.sh build/check </dev/null >"$aarch64_log" 2>&1 &
aarch64_pid=$!
echo "   the aarch64 stage runs in the background from here on ($aarch64_log)"

stage "memcheck of every program"
bash scripts/valgrind.sh build/check

stage "build (address and undefined sanitizers)"
cmake -S . -B build/sanitize -DCMAKE_BUILD_TYPE=Debug -DSUITE_WERROR=ON -DSUITE_SANITIZE=ON >/dev/null
cmake --build build/sanitize -j "$jobs"

stage "tests (address and undefined sanitizers)"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build/sanitize -j "$jobs" --output-on-failure --timeout 300 -E "$slow_build_skips"

stage "build and tests with the software extended real"
cmake -S . -B build/soft -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSUITE_WERROR=ON -DSUITE_SOFT_EXTREAL=ON >/dev/null
cmake --build build/soft -j "$jobs"
ctest --test-dir build/soft -j "$jobs" --output-on-failure --timeout 120 -R \
    '^(SoftExtReal|Math|EveryMessage/MathStop|Format|ConsoleStops|StoppingRow|ErrorPlace|NoAllocation|Mathdemo|Rows/Mathdemo|Cosecdemo)'

stage "fuzzers, 30 s each on their corpora"
FUZZ_BUILD_DIR="$top/build/fuzz" bash fuzz/run.sh 30

stage "aarch64: cross build, tests under qemu-user, comparison with x86-64"
aarch64_status=0
wait "$aarch64_pid" || aarch64_status=$?
aarch64_pid=""
cat "$aarch64_log"
echo "   the aarch64 stage took $(seconds_since "$aarch64_began") s in all"
if [ "$aarch64_status" -ne 0 ]; then
    echo "the aarch64 stage failed (status $aarch64_status)" >&2
    exit 1
fi
