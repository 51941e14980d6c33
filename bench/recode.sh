#!/usr/bin/env bash
# Times recode on a 100 MB code page 866 text (CR LF lines of 0-120 characters) side by side with
# the plain block table copy (bench/block_copy.c, built here), cat and iconv -f CP866 -t CP1251:
# piped (recode with piped keys and no screen), and in a pseudo-terminal where recode draws its
# screen. The runs take turns, round after round; the table shows each one's median time, its
# ratio to the block copy's, and its peak memory (maximum resident set).
#
# Usage: bench/recode.sh [path/to/recode]   (default: build-bench/recode/recode, built Release)
# Environment: ROUNDS (default 5), SIZE_MB (default 100), BENCH_DIR (default /tmp/recode-bench).
#
# For another processor, under an emulator: EMULATOR (the command that runs its programs),
# CROSS_CC (its C compiler, for the block copy) and TOOLCHAIN (the CMake toolchain file recode
# is built with, in build-bench-cross). recode and the block copy, both built for it, then run
# under the emulator, piped only; SIZE_MB defaults to 20. For aarch64:
#   EMULATOR="qemu-aarch64 -L /" CROSS_CC=aarch64-linux-gnu-gcc \
#       TOOLCHAIN=cmake/aarch64-linux-gnu.cmake bench/recode.sh
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
emulator=${EMULATOR:-}
rounds=${ROUNDS:-5}
size_mb=${SIZE_MB:-$([[ -n "$emulator" ]] && echo 20 || echo 100)}
work=${BENCH_DIR:-/tmp/recode-bench}
recode=${1:-}

if [[ -z "$recode" ]]; then
    bench_build=$here/build-bench${TOOLCHAIN:+-cross}
    cmake -S "$here" -B "$bench_build" -DCMAKE_BUILD_TYPE=Release -DSUITE_TESTS=OFF \
        ${TOOLCHAIN:+-DCMAKE_TOOLCHAIN_FILE=$(realpath "$TOOLCHAIN")} >/dev/null
    cmake --build "$bench_build" -j4 --target recode >/dev/null
    recode=$bench_build/recode/recode
fi
recode=$(realpath "$recode")
block=$work/block_copy${emulator:+-cross}
timer=$work/timed
mkdir -p "$work"
${CROSS_CC:-cc} -O2 -o "$block" "$here/bench/block_copy.c"
cc -O2 -o "$timer" "$here/bench/timed.c"

mkdir -p "$work/run"
big=$work/text-${size_mb}mb-866.txt

# The text: random words of Russian letters (code page 866 bytes only, so that iconv accepts
# every byte), Latin letters, digits and punctuation; lines of 0-120 characters, CR LF.
# Made once and kept.
if [[ ! -s "$big" ]]; then
    echo "making $big ..." >&2
    python3 - "$big" "$size_mb" <<'EOF'
import random, sys
path, size = sys.argv[1], int(sys.argv[2]) * 1000 * 1000
rnd = random.Random(866)
letters = bytes(range(128, 176)) + bytes(range(224, 242))
words = []
for _ in range(20000):
    n = rnd.randint(1, 12)
    kind = rnd.random()
    if kind < 0.8:
        words.append(bytes(rnd.choice(letters) for _ in range(n)))
    elif kind < 0.9:
        words.append(bytes(rnd.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(n)))
    else:
        words.append(bytes(rnd.choice(b"0123456789.,;:!?-()") for _ in range(n)))
# A block of lines, varied by a shuffle for each copy written.
lines = []
for _ in range(40000):
    target = rnd.randint(0, 120)
    line = b""
    while True:
        w = rnd.choice(words)
        extra = w if not line else b" " + w
        if len(line) + len(extra) > target:
            break
        line += extra
    lines.append(line + b"\r\n")
with open(path, "wb") as out:
    written = 0
    while written < size:
        rnd.shuffle(lines)
        block = b"".join(lines)
        last = written + len(block) >= size
        if last:
            # Cut at the last line end that fits: the text stays CR LF to its end.
            block = block[: block.rfind(b"\r\n", 0, size - written - 1) + 2]
        out.write(block)
        written += len(block)
        if last:
            break
EOF
fi
ln -sf "$big" "$work/run/text.txt"

# Runs a command in a pseudo-terminal of 80 x 25 whose output is read and thrown away; types
# the given keys once the text "wait_for" has appeared (nothing is typed when it is empty).
pty_run() {
    local wait_for=$1 keys=$2
    shift 2
    python3 - "$wait_for" "$keys" "$@" <<'EOF'
import fcntl, os, pty, struct, sys, termios
wait_for, keys, argv = sys.argv[1].encode(), sys.argv[2].encode(), sys.argv[3:]
pid, fd = pty.fork()
if pid == 0:
    os.environ["TERM"] = "xterm-256color"
    os.environ.pop("COLORTERM", None)
    os.execvp(argv[0], argv)
fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
seen = b""
typed = not wait_for
if typed and keys:
    os.write(fd, keys)
while True:
    try:
        data = os.read(fd, 1 << 16)
    except OSError:
        break
    if not data:
        break
    if not typed:
        seen = (seen + data)[-4096:]
        if wait_for in seen:
            os.write(fd, keys)
            typed = True
_, status = os.waitpid(pid, 0)
sys.exit(os.waitstatus_to_exitcode(status))
EOF
}

# Each timed run writes "seconds peak_kib" to $work/time.txt.
timed() { "$timer" "$work/time.txt" "$@"; }
time_in_pty() { printf '%s' "exec '$timer' '$work/time.txt' $*"; }

# The four programs, piped: recode with its keys and no screen, the others to a file.
piped_recode() { (cd "$work/run" && printf '\r\r' | timed $emulator "$recode" >/dev/null); }
piped_block() { timed $emulator "$block" "$big" "$work/run/block.txt"; }
piped_cat() { timed cat "$big" >"$work/run/cat.txt"; }
piped_iconv() { timed iconv -f CP866 -t CP1251 "$big" >"$work/run/iconv.txt"; }
# In an 80 x 25 pseudo-terminal: recode draws its screen; the others write to a file, and iconv
# once more to the terminal itself.
pty_recode() {
    (cd "$work/run" && pty_run "VYHOD" $'\r\r' "$timer" "$work/time.txt" "$recode")
}
pty_block() { pty_run "" "" sh -c "$(time_in_pty "'$block' '$big' '$work/run/block.txt'")"; }
pty_cat() { pty_run "" "" sh -c "$(time_in_pty cat "'$big'" \> "'$work/run/cat.txt'")"; }
pty_iconv() { pty_run "" "" sh -c "$(time_in_pty iconv -f CP866 -t CP1251 "'$big'" \> "'$work/run/iconv.txt'")"; }
pty_iconv_screen() { pty_run "" "" "$timer" "$work/time.txt" iconv -f CP866 -t CP1251 "$big"; }

median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

# Runs the given commands in turn, $rounds rounds; each one's times and peaks go to
# $work/<command>.txt.
measure() {
    local name i
    for name in "$@"; do : >"$work/$name.txt"; done
    for ((i = 0; i < rounds; i++)); do
        for name in "$@"; do
            "$name" >/dev/null 2>&1 || { echo "$name failed" >&2; exit 1; }
            cat "$work/time.txt" >>"$work/$name.txt"
        done
    done
}

seconds() { cut -d' ' -f1 "$work/$1.txt" | median; }
peak() { cut -d' ' -f2 "$work/$1.txt" | sort -n | tail -1; }

# One line of the table: the program, its median seconds, the ratio to the block copy of the
# same mode, its peak memory.
row() {
    local label=$1 name=$2 base=$3
    awk -v n="$label" -v s="$(seconds "$name")" -v b="$(seconds "$base")" -v k="$(peak "$name")" \
        'BEGIN { printf "  %-32s %8.4f %8.2f %11d\n", n, s, s / b, k }'
}

echo "recode:     $recode"
echo "block copy: $block (bench/block_copy.c, ${CROSS_CC:-cc} -O2)"
[[ -z "$emulator" ]] || echo "both under: $emulator (peak memory: the emulator's)"
echo "text:       $big ($(stat -c %s "$big") bytes, $(wc -l <"$big") lines)"
echo "            $rounds rounds, median; ratio = time / the block copy's time in the same mode"

# The results must agree: the text holds only letters and ASCII, so a byte-wise copy, iconv
# and recode all make the same file.
piped_recode
piped_block
cmp "$work/run/decode.txt" "$work/run/block.txt" || { echo "decode.txt differs from the block copy" >&2; exit 1; }
if [[ -n "$emulator" ]]; then
    # Only the two built for the emulated processor compare with each other.
    printf '\n  %-32s %8s %8s %11s\n' "run" "seconds" "ratio" "peak KiB"
    measure piped_recode piped_block
    echo "piped, both under the emulator (recode: piped keys, no screen)"
    row "recode" piped_recode piped_block
    row "block copy" piped_block piped_block
    echo
    echo "target: recode within 1.3 x the block copy piped"
    exit 0
fi
piped_iconv
cmp "$work/run/decode.txt" "$work/run/iconv.txt" || { echo "decode.txt differs from iconv" >&2; exit 1; }

printf '\n  %-32s %8s %8s %11s\n' "run" "seconds" "ratio" "peak KiB"
measure piped_recode piped_block piped_cat piped_iconv
echo "piped (recode: piped keys, no screen)"
row "recode" piped_recode piped_block
row "block copy" piped_block piped_block
row "cat" piped_cat piped_block
row "iconv" piped_iconv piped_block
measure pty_recode pty_block pty_cat pty_iconv pty_iconv_screen
echo "in a pseudo-terminal (recode draws its screen; the others write to a file)"
row "recode" pty_recode pty_block
row "block copy" pty_block pty_block
row "cat" pty_cat pty_block
row "iconv" pty_iconv pty_block
row "iconv to the terminal" pty_iconv_screen pty_block
echo
echo "targets: recode within 1.3 x the block copy piped, 1.6 x in a terminal, faster than iconv;"
echo "         recode's peak under 16384 KiB"
