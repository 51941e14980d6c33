#!/usr/bin/env bash
# Runs every program under valgrind's memcheck with piped keys in a scratch folder; any error
# or leak fails. Usage: scripts/valgrind.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:?usage: valgrind.sh BUILD_DIR}" && pwd)
top=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$top/samples/recode/text.txt" "$work/text.txt"
cd "$work"

check() {
    local name=$1 keys=$2 want=$3
    local status=0
    printf "$keys" | valgrind --quiet --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite,indirect \
        "$build/$name/$name" >"$work/$name.out" 2>"$work/$name.err" || status=$?
    if [ "$status" != "$want" ]; then
        echo "FAIL $name: status $status, expected $want" >&2
        cat "$work/$name.err" >&2
        return 1
    fi
    echo "ok   $name (status $status)"
}

check cosecdemo 'abc\r' 0
check mathdemo 'ab' 0
check recode '\033[B\r\r' 0
check codetable 'ab' 0
check keytable 'Enter\r\rx\r\033' 0
check cosecdemo '' 255
