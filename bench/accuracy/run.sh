#!/usr/bin/env bash
# The accuracy report of the math functions: accuracy_driver evaluates the fifteen functions on
# fixed grids of admissible arguments (about 33,000 points), bc -l recomputes every point from
# the exact argument at 70 decimal places, and the table shows per function (and per part of
# its range) the number of points, the largest relative error |result - ref| / |ref| and the
# argument where it occurs. The target is 1e-17; one unit in the last place of the 64-bit
# significand is 2^-64 = 5.4e-20 to 2^-63 = 1.1e-19 relative. A function's own row covers its
# grid; rows marked "beyond:" go past it (towards a domain end, near 0, large exponents) to show
# where the error grows, and are left out of the function's row.
#
# Usage: bench/accuracy/run.sh [path/to/accuracy_driver]
#   (default: builds build-accuracy/bench/accuracy/accuracy_driver, Release)
# Environment: ACCURACY_DIR (default /tmp/accuracy-report) keeps the points and the errors;
#   JOBS (default 4) bc processes at once.
set -euo pipefail

here=$(cd "$(dirname "$0")/../.." && pwd)
work=${ACCURACY_DIR:-/tmp/accuracy-report}
jobs=${JOBS:-4}
driver=${1:-}
target=1e-17

if [[ -z "$driver" ]]; then
    cmake -S "$here" -B "$here/build-accuracy" -DCMAKE_BUILD_TYPE=Release -DSUITE_TESTS=OFF \
        >/dev/null
    cmake --build "$here/build-accuracy" -j4 --target accuracy_driver >/dev/null
    driver=$here/build-accuracy/bench/accuracy/accuracy_driver
fi
command -v bc >/dev/null || { echo "needs bc" >&2; exit 1; }

mkdir -p "$work"
rm -f "$work"/*.tsv "$work"/*.bc "$work"/*.err "$work"/*.bcerr
"$driver" >"$work/points.tsv"

functions=(tangent cotangent secant cosecant arcsine arccosine logarithm power nth_root
    hyperbolic_sine hyperbolic_cosine hyperbolic_tangent hyperbolic_cotangent convert_angle
    factorial)

# Shared bc definitions. q(m, k) is m / 2^k exactly: k decimal places hold it without rounding.
# rel(v, f) is |v - f| / |f| (0 when both are 0).
prelude='scale = 70
define q(m, k) {
    auto s, r
    if (k <= 0) return (m * 2 ^ (-k))
    s = scale; scale = k; r = m / 2 ^ k; scale = s
    return (r)
}
define rel(v, f) {
    auto d
    if (f == 0) { if (v == 0) return (0); return (1); }
    d = v - f
    if (d < 0) d = -d
    if (f < 0) f = -f
    return (d / f)
}
pi = 4 * a(1)
l2 = l(2)
define asin(x) { return (a(x / sqrt(1 - x * x))); }
/* The error of m / 2^k against exp(y), for any size of y: with y = j ln 2 + r,
   it is the error of m / 2^(k + j) (still exact) against exp(r). */
define ex(m, k, y) {
    auto s, j
    s = scale; scale = 0; j = y / l2; scale = s
    return (rel(q(m, k + j), e(y - j * l2)))
}
/* power: a negative base has a whole exponent, and bc takes that power exactly. */
define pw(m, k, x, y) {
    if (x < 0) return (rel(q(m, k), x ^ y))
    return (ex(m, k, y * l(x)))
}
define root(m, k, x, n) {
    if (x < 0) return (ex(-m, k, l(-x) / n))
    return (ex(m, k, l(x) / n))
}
define fact(n) {
    auto p, i
    p = 1
    for (i = 2; i <= n; i++) p *= i
    return (p)
}
'

# The relative error of each function, in x (first argument), y (second) and the result
# v = m / 2^k.
error_of() {
    case $1 in
    tangent) echo 'rel(v, s(x) / c(x))' ;;
    cotangent) echo 'rel(v, c(x) / s(x))' ;;
    secant) echo 'rel(v, 1 / c(x))' ;;
    cosecant) echo 'rel(v, 1 / s(x))' ;;
    arcsine) echo 'rel(v, asin(x))' ;;
    arccosine) echo 'rel(v, pi / 2 - asin(x))' ;;
    logarithm) echo 'rel(v, l(y) / l(x))' ;;
    power) echo 'pw(m, k, x, y)' ;;
    nth_root) echo 'root(m, k, x, y)' ;;
    hyperbolic_sine) echo 'rel(v, (e(x) - e(-x)) / 2)' ;;
    hyperbolic_cosine) echo 'rel(v, (e(x) + e(-x)) / 2)' ;;
    hyperbolic_tangent) echo 'rel(v, (e(x) - e(-x)) / (e(x) + e(-x)))' ;;
    hyperbolic_cotangent) echo 'rel(v, (e(x) + e(-x)) / (e(x) - e(-x)))' ;;
    convert_angle) echo 'CONVERT' ;; # the mode is in the group
    factorial) echo 'rel(v, fact(x))' ;;
    esac
}

# One bc process per function, each reading all of that function's points.
running=0
for f in "${functions[@]}"; do
    awk -F'\t' -v f="$f" '$1 == f' "$work/points.tsv" >"$work/$f.tsv"
    {
        printf '%s' "$prelude"
        awk -F'\t' -v err="$(error_of "$f")" '{
            r = err
            if (r == "CONVERT")
                r = ($2 ~ /^mode .r/) ? "rel(v, pi * x / 180)" : "rel(v, x * 180 / pi)"
            printf "x = q(%s, %s); y = q(%s, %s); m = %s; k = %s; v = q(m, k); %s\n",
                $3, $4, $5, $6, $7, $8, r
        }' "$work/$f.tsv"
    } >"$work/$f.bc"
    BC_LINE_LENGTH=0 bc -lq "$work/$f.bc" </dev/null >"$work/$f.err" 2>"$work/$f.bcerr" &
    running=$((running + 1))
    if ((running >= jobs)); then
        wait -n || true
        running=$((running - 1))
    fi
done
wait

for f in "${functions[@]}"; do
    if [[ -s "$work/$f.bcerr" ]] ||
        [[ $(wc -l <"$work/$f.err") -ne $(wc -l <"$work/$f.tsv") ]]; then
        echo "bc failed on $f (see $work/$f.bcerr)" >&2
        exit 1
    fi
done

for f in "${functions[@]}"; do paste "$work/$f.tsv" "$work/$f.err"; done |
    awk -F'\t' -v target="$target" '
    function arg(  s) {
        s = "x = " $9 " (" $12 ")"
        if (two[$1]) s = s ", y = " $10 " (" $13 ")"
        return s
    }
    function note(i) {
        if (!(i in count)) { order[++n_order] = i; count[i] = 0; worst[i] = -1 }
        count[i]++
        if ($15 + 0 > worst[i]) { worst[i] = $15 + 0; where[i] = arg() }
    }
    function row(label, i) {
        printf "%-58s %6d  %9.2e  %8.2f  %-3s  %s\n", label, count[i], worst[i],
            worst[i] / 2 ^ -64, worst[i] <= target ? "yes" : "NO", where[i]
    }
    BEGIN {
        two["logarithm"] = two["power"] = two["nth_root"] = 1
    }
    {
        if ($2 !~ /^beyond:/) note($1)
        note($1 SUBSEP $2)
        if (!(($1, $2) in seen)) groups[$1] = groups[$1] $2 "\n"
        seen[$1, $2] = 1
    }
    END {
        printf "%-58s %6s  %9s  %8s  %-3s  %s\n", "function, part of the range", "points",
            "max rel", "in 2^-64", "ok", "at argument (hex, decimal)"
        for (k = 1; k <= n_order; k++) {
            i = order[k]
            if (index(i, SUBSEP)) continue
            n = split(groups[i], g, "\n") - 1
            if (n == 1) {
                row(i ", " g[1], i)
                continue
            }
            row(i, i)
            for (j = 1; j <= n; j++) row("  " g[j], i SUBSEP g[j])
        }
        printf "\nok: largest relative error at most %s. x = first argument, y = second.\n",
            target
    }'
