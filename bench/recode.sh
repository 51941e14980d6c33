#!/usr/bin/env bash
# Times recode against iconv -f CP866 -t CP1251 on a 100 MB code page 866 text (CR LF lines of
# 0-120 characters): with piped keys and no screen, and with the screen drawn in a
# pseudo-terminal. The runs alternate, recode then iconv; the table shows the median of the
# pairs and the peak memory (maximum resident set) of each program.
#
# Usage: bench/recode.sh [path/to/recode]   (default: build-bench/recode/recode, built Release)
# Environment: PAIRS (default 5), SIZE_MB (default 100), BENCH_DIR (default /tmp/recode-bench).
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
pairs=${PAIRS:-5}
size_mb=${SIZE_MB:-100}
work=${BENCH_DIR:-/tmp/recode-bench}
recode=${1:-}

if [[ -z "$recode" ]]; then
    cmake -S "$here" -B "$here/build-bench" -DCMAKE_BUILD_TYPE=Release -DSUITE_TESTS=OFF >/dev/null
    cmake --build "$here/build-bench" -j4 --target recode >/dev/null
    recode=$here/build-bench/recode/recode
fi
recode=$(realpath "$recode")
[[ -x /usr/bin/time ]] || { echo "needs /usr/bin/time (package time)" >&2; exit 1; }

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
timed() { /usr/bin/time -o "$work/time.txt" -f '%e %M' "$@"; }

run_recode_piped() {
    (cd "$work/run" && printf '\r\r' | timed "$recode" >/dev/null)
}
run_iconv_piped() {
    timed iconv -f CP866 -t CP1251 "$big" >"$work/run/iconv.txt"
}
run_recode_pty() {
    (cd "$work/run" && pty_run "VYHOD" $'\r\r' /usr/bin/time -o "$work/time.txt" -f '%e %M' \
        "$recode")
}
# iconv started the same way in the terminal, writing its result to a file.
run_iconv_pty_file() {
    pty_run "" "" sh -c "exec /usr/bin/time -o '$work/time.txt' -f '%e %M' \
        iconv -f CP866 -t CP1251 '$big' > '$work/run/iconv.txt'"
}
# iconv writing its result to the terminal itself.
run_iconv_pty_screen() {
    pty_run "" "" /usr/bin/time -o "$work/time.txt" -f '%e %M' iconv -f CP866 -t CP1251 "$big"
}

median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

# Alternates the two runs $pairs times; prints "recode_s iconv_s recode_kib iconv_kib".
measure() {
    local a=$1 b=$2 i
    : >"$work/a.txt"
    : >"$work/b.txt"
    for ((i = 0; i < pairs; i++)); do
        "$a" >/dev/null 2>&1 || { echo "$a failed" >&2; exit 1; }
        cat "$work/time.txt" >>"$work/a.txt"
        "$b" >/dev/null 2>&1 || { echo "$b failed" >&2; exit 1; }
        cat "$work/time.txt" >>"$work/b.txt"
    done
    echo "$(cut -d' ' -f1 "$work/a.txt" | median) $(cut -d' ' -f1 "$work/b.txt" | median)" \
        "$(cut -d' ' -f2 "$work/a.txt" | sort -n | tail -1)" \
        "$(cut -d' ' -f2 "$work/b.txt" | sort -n | tail -1)"
}

row() {
    local name=$1 r=$2 i=$3 rk=$4 ik=$5
    awk -v n="$name" -v r="$r" -v i="$i" -v rk="$rk" -v ik="$ik" 'BEGIN {
        printf "%-34s %9.2f %9.2f %7.2f %11d %11d\n", n, r, i, r / i, rk, ik }'
}

echo "recode: $recode"
echo "text:   $big ($(stat -c %s "$big") bytes, $(wc -l <"$big") lines); $pairs pairs, median"

# The result must be what iconv makes: the text holds only letters and ASCII.
run_recode_piped
run_iconv_piped
cmp "$work/run/decode.txt" "$work/run/iconv.txt" || { echo "decode.txt differs from iconv" >&2; exit 1; }

printf '\n%-34s %9s %9s %7s %11s %11s\n' "run" "recode s" "iconv s" "ratio" "recode KiB" "iconv KiB"
read -r r i rk ik < <(measure run_recode_piped run_iconv_piped)
row "piped keys, no screen" "$r" "$i" "$rk" "$ik"
read -r r i rk ik < <(measure run_recode_pty run_iconv_pty_file)
row "terminal (iconv to a file)" "$r" "$i" "$rk" "$ik"
read -r r i rk ik < <(measure run_recode_pty run_iconv_pty_screen)
row "terminal (iconv to the terminal)" "$r" "$i" "$rk" "$ik"
echo
echo "targets: ratio < 1 piped, <= 1 in a terminal; recode peak under 16384 KiB"
