#!/usr/bin/env bash
# Builds the fuzzers with clang and runs each for SECONDS (default 30) on its corpus, all at
# once. New inputs go to a scratch copy, not into fuzz/corpus. Fails when any fuzzer finds
# something; the input is kept as an artifact in the log folder.
#   fuzz/run.sh [SECONDS]      env: FUZZ_BUILD_DIR (default build-fuzz), FUZZ_OUT (logs)
set -euo pipefail
seconds=${1:-30}
repo=$(cd "$(dirname "$0")/.." && pwd)
build=${FUZZ_BUILD_DIR:-$repo/build-fuzz}
out=${FUZZ_OUT:-$build/fuzz-runs}

CC=clang CXX=clang++ cmake -S "$repo" -B "$build" -DSUITE_FUZZ=ON -DSUITE_TESTS=OFF \
    -DSUITE_WERROR=ON >/dev/null
cmake --build "$build" -j4 --target fuzzers >/dev/null
# The fuzzers' names, as fuzz/CMakeLists.txt lists them.
mapfile -t fuzzers <"$build/fuzzers.txt"

rm -rf "$out"
mkdir -p "$out"
pids=()
for name in "${fuzzers[@]}"; do
    mkdir -p "$out/$name.corpus"
    exe=$build/fuzz/${name}_fuzz
    "$exe" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$out/$name-" "$out/$name.corpus" "$repo/fuzz/corpus/$name" \
        >"$out/$name.log" 2>&1 &
    pids+=($!)
done

failed=0
for i in "${!fuzzers[@]}"; do
    name=${fuzzers[$i]}
    if wait "${pids[$i]}"; then
        runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$out/$name.log" | grep -o '[0-9]*$')
        cov=$(grep -o 'cov: [0-9]*' "$out/$name.log" | tail -n 1)
        echo "fuzz $name: passed, ${runs:-?} runs, ${cov:-cov: ?} in ${seconds}s"
    else
        failed=$((failed + 1))
        echo "fuzz $name: FAILED, see $out/$name.log"
        grep -E 'ERROR|broken|format_fixed:|SUMMARY|artifact' "$out/$name.log" | head -n 20 || true
    fi
done
echo "$((${#fuzzers[@]} - failed)) passed, $failed failed"
[ "$failed" -eq 0 ]
