// Evaluates the fifteen math functions on fixed grids of admissible arguments and writes one
// line per point for bench/accuracy/run.sh, which checks every result against a reference
// computed with bc. Tab-separated fields:
//
//   function  group  arg1 exact  arg2 exact  result exact  arg1 hex  arg2 hex  result hex
//   arg1 decimal  arg2 decimal  result decimal
//
// An exact value is "m k", the value being m / 2^k (m a signed whole number, k possibly
// negative), which bc reads without rounding. Hex is %.21La, decimal has 25 significant digits.
// A function of one argument shows 0 as its second argument. A group whose name begins with
// "beyond:" lies outside the grid of ordinary arguments and shows where the error grows.
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "console.h"
#include "mathfuncs.h"

namespace {

#if EXTREAL_SOFTWARE
// The grids are made in long double; the software extended real gets each point exactly where
// long double is the x87's type (and rounded where it is wider), and its results come back
// exactly.
ExtReal ext(long double v) {
    return ext_constant(v);
}

long double host(ExtReal x) {
    int biased = x.sign_exponent & 0x7fff;
    long double v =
        ldexpl(static_cast<long double>(x.significand), (biased == 0 ? 1 : biased) - 16383 - 63);
    return (x.sign_exponent & 0x8000) != 0 ? -v : v;
}

long double tangent(long double x) {
    return host(::tangent(ext(x)));
}
long double cotangent(long double x) {
    return host(::cotangent(ext(x)));
}
long double secant(long double x) {
    return host(::secant(ext(x)));
}
long double cosecant(long double x) {
    return host(::cosecant(ext(x)));
}
long double arcsine(long double x) {
    return host(::arcsine(ext(x)));
}
long double arccosine(long double x) {
    return host(::arccosine(ext(x)));
}
long double logarithm(long double base, long double x) {
    return host(::logarithm(ext(base), ext(x)));
}
long double power(long double a, long double b) {
    return host(::power(ext(a), ext(b)));
}
long double nth_root(long double x, long double n) {
    return host(::nth_root(ext(x), ext(n)));
}
long double hyperbolic_sine(long double x) {
    return host(::hyperbolic_sine(ext(x)));
}
long double hyperbolic_cosine(long double x) {
    return host(::hyperbolic_cosine(ext(x)));
}
long double hyperbolic_tangent(long double x) {
    return host(::hyperbolic_tangent(ext(x)));
}
long double hyperbolic_cotangent(long double x) {
    return host(::hyperbolic_cotangent(ext(x)));
}
long double convert_angle(long double x, char mode) {
    return host(::convert_angle(ext(x), mode));
}
long double factorial(long double x) {
    return host(::factorial(ext(x)));
}
#endif

// value = m / 2^k, with m odd unless value is 0.
struct ExactBinary {
    bool negative;
    uint64_t m;
    int k;
};

ExactBinary exact_binary(long double value) {
    ExactBinary out = {std::signbit(value) != 0, 0, 0};
    if (value == 0) return out;
    int e = 0;
    long double f = frexpl(fabsl(value), &e); // 0.5 <= f < 1, value = f * 2^e
    out.m = static_cast<uint64_t>(ldexpl(f, 64));
    out.k = 64 - e;
    while ((out.m & 1) == 0) {
        out.m >>= 1;
        --out.k;
    }
    return out;
}

void print_exact(long double value) {
    ExactBinary b = exact_binary(value);
    std::printf("\t%s%" PRIu64 "\t%d", b.negative && b.m != 0 ? "-" : "", b.m, b.k);
}

void emit(const char* function, const char* group, long double a1, long double a2,
          long double result) {
    std::printf("%s\t%s", function, group);
    print_exact(a1);
    print_exact(a2);
    print_exact(result);
    std::printf("\t%.21La\t%.21La\t%.21La", a1, a2, result);
    std::printf("\t%.24Le\t%.24Le\t%.24Le\n", a1, a2, result);
}

// Point i of n evenly spread over (lo, hi), each in the middle of its cell, so that neither end
// nor any round value in between (0 in particular) is hit.
long double grid_linear(long double lo, long double hi, int i, int n) {
    return lo + (hi - lo) * (i + 0.5L) / n;
}

// The same, evenly spread in the logarithm: lo and hi positive.
long double grid_log(long double lo, long double hi, int i, int n) {
    return expl(logl(lo) + (logl(hi) - logl(lo)) * (i + 0.5L) / n);
}

constexpr int line_points = 2000;

// Splits a range of |x| into the groups shown in the report.
const char* group_by_magnitude(long double x, const char* small, const char* middle,
                               const char* large, long double first_bound,
                               long double second_bound) {
    long double a = fabsl(x);
    if (a < first_bound) return small;
    if (a < second_bound) return middle;
    return large;
}

void run_trigonometry() {
    for (int i = 0; i < line_points; ++i) {
        long double x = grid_linear(-1.5L, 1.5L, i, line_points);
        emit("tangent", "x in (-1.5, 1.5)", x, 0, tangent(x));
        emit("secant", "x in (-1.5, 1.5)", x, 0, secant(x));
    }
    for (int i = 0; i < line_points; ++i) {
        long double x = grid_linear(0.05L, 3.1L, i, line_points);
        emit("cotangent", "x in (0.05, 3.1)", x, 0, cotangent(x));
        emit("cosecant", "x in (0.05, 3.1)", x, 0, cosecant(x));
    }
    for (int i = 0; i < line_points; ++i) {
        long double x = grid_linear(-0.99L, 0.99L, i, line_points);
        const char* group =
            group_by_magnitude(x, "|x| < 0.5", "0.5 <= |x| < 0.9", "0.9 <= |x| < 0.99", 0.5L, 0.9L);
        emit("arcsine", group, x, 0, arcsine(x));
        emit("arccosine", group, x, 0, arccosine(x));
    }
    // Towards the ends of the domain: |x| = 1 - t, t from 1e-2 down to 1e-12.
    for (int i = 0; i < 200; ++i) {
        long double x = 1 - grid_log(1e-12L, 1e-2L, i / 2, 100);
        if (i % 2 != 0) x = -x;
        emit("arcsine", "beyond: 0.99 < |x| < 1 - 1e-12", x, 0, arcsine(x));
        emit("arccosine", "beyond: 0.99 < |x| < 1 - 1e-12", x, 0, arccosine(x));
    }
}

void run_logarithm() {
    const int bases = 50;
    const int numbers = 40;
    for (int i = 0; i < bases; ++i) {
        long double base = grid_log(0.1L, 10, i, bases);
        if (fabsl(base - 1) < 0.05L) continue;
        for (int j = 0; j < numbers; ++j) {
            long double x = grid_log(1e-3L, 1e3L, j, numbers);
            emit("logarithm", "base in (0.1, 10), |base - 1| >= 0.05, x in (1e-3, 1e3)", base, x,
                 logarithm(base, x));
        }
    }
}

// Groups a point of power by |b ln a|, the argument of exp.
const char* group_power(long double a, long double b) {
    return group_by_magnitude(b * logl(a), "a in (0.1, 10), b in (-20, 20), |b ln a| < 1",
                              "a in (0.1, 10), b in (-20, 20), 1 <= |b ln a| < 10",
                              "a in (0.1, 10), b in (-20, 20), 10 <= |b ln a| < 50", 1, 10);
}

// Groups a point of nth_root by |ln x / n|, the argument of exp.
const char* group_root(long double x, long double n) {
    return group_by_magnitude(logl(x) / n, "x in (1e-3, 1e3), |n| in (0.25, 10), |ln x / n| < 1",
                              "x in (1e-3, 1e3), |n| in (0.25, 10), 1 <= |ln x / n| < 10",
                              "x in (1e-3, 1e3), |n| in (0.25, 10), 10 <= |ln x / n| < 50", 1, 10);
}

void run_power() {
    const int bases = 50;
    const int exponents = 40;
    for (int i = 0; i < bases; ++i) {
        long double a = grid_log(0.1L, 10, i, bases);
        for (int j = 0; j < exponents; ++j) {
            long double b = grid_linear(-20, 20, j, exponents);
            emit("power", group_power(a, b), a, b, power(a, b));
        }
    }
    // Negative bases with whole exponents (0 excluded: it returns 1 without computing).
    for (int i = 0; i < 25; ++i) {
        long double a = -grid_log(0.1L, 10, i, 25);
        for (int b = -20; b <= 20; ++b) {
            if (b == 0) continue;
            emit("power", "a in (-10, -0.1), whole b in [-20, 20]", a, b, power(a, b));
        }
    }
    // Whole bases whose powers are exact in the 64-bit significand.
    for (int base = 2; base <= 16; ++base) {
        long double exact = base;
        for (int b = 1; exact < 0x1p64L; ++b, exact *= base) {
            emit("power", "exact: base +-2..16, whole exponent >= 1, |result| < 2^64", base, b,
                 power(base, b));
            emit("power", "exact: base +-2..16, whole exponent >= 1, |result| < 2^64", -base, b,
                 power(-base, b));
        }
    }
    for (int b = -64; b <= -1; ++b)
        emit("power", "exact: base 2, exponent -64..-1", 2, b, power(2, b));
    // Large exponents: |b ln a| from 50 to 2000, either sign, bases away from 1.
    for (int i = 0; i < 20; ++i) {
        long double a = grid_log(0.1L, 10, i, 20);
        if (fabsl(logl(a)) < 0.05L) continue;
        for (int j = 0; j < 20; ++j) {
            long double y = grid_log(50, 2000, j / 2, 10);
            if (j % 2 != 0) y = -y;
            long double b = y / logl(a);
            emit("power", "beyond: a in (0.1, 10), 50 <= |b ln a| < 2000", a, b, power(a, b));
        }
    }
}

void run_nth_root() {
    const int radicands = 40;
    const int degrees = 50;
    for (int i = 0; i < radicands; ++i) {
        long double x = grid_log(1e-3L, 1e3L, i, radicands);
        for (int j = 0; j < degrees; ++j) {
            // Degrees from 0.25 to 10 in magnitude, half of them negative.
            long double n = grid_linear(0.25L, 10, j / 2, degrees / 2);
            if (j % 2 != 0) n = -n;
            emit("nth_root", group_root(x, n), x, n, nth_root(x, n));
        }
    }
    // Negative radicands with odd whole degrees.
    const int odd_degrees[] = {1, 3, 5, 7, 9, -1, -3, -5, -7, -9};
    for (int i = 0; i < 100; ++i) {
        long double x = -grid_log(1e-3L, 1e3L, i, 100);
        for (int n : odd_degrees)
            emit("nth_root", "x in (-1e3, -1e-3), odd whole n in [-9, 9]", x, n, nth_root(x, n));
    }
    // Radicands that are exact powers of whole numbers: the root is exact.
    for (int root = 2; root <= 16; ++root) {
        long double x = static_cast<long double>(root) * root;
        for (int n = 2; x < 0x1p64L; ++n, x *= root)
            emit("nth_root", "exact: root 2..16 of radicand root^n < 2^64", x, n, nth_root(x, n));
    }
    // Small degrees, from 0.005 to 0.25 in magnitude: |ln x / n| up to about 1400.
    for (int i = 0; i < 20; ++i) {
        long double x = grid_log(1e-3L, 1e3L, i, 20);
        for (int j = 0; j < 20; ++j) {
            long double n = grid_log(0.005L, 0.25L, j / 2, 10);
            if (j % 2 != 0) n = -n;
            emit("nth_root", "beyond: x in (1e-3, 1e3), 0.005 < |n| < 0.25", x, n, nth_root(x, n));
        }
    }
}

void run_hyperbolic() {
    for (int i = 0; i < line_points; ++i) {
        long double x = grid_linear(-20, 20, i, line_points);
        const char* group =
            group_by_magnitude(x, "|x| < 0.5", "0.5 <= |x| < 2", "2 <= |x| < 20", 0.5L, 2);
        emit("hyperbolic_sine", group, x, 0, hyperbolic_sine(x));
        emit("hyperbolic_cosine", group, x, 0, hyperbolic_cosine(x));
        emit("hyperbolic_tangent", group, x, 0, hyperbolic_tangent(x));
    }
    // Away from 0, where the cotangent has its pole: 0.05 < |x| < 20.
    for (int i = 0; i < line_points; ++i) {
        long double x = grid_linear(0.05L, 20, i / 2, line_points / 2);
        if (i % 2 != 0) x = -x;
        const char* group =
            group_by_magnitude(x, "0.05 < |x| < 0.5", "0.5 <= |x| < 2", "2 <= |x| < 20", 0.5L, 2);
        emit("hyperbolic_cotangent", group, x, 0, hyperbolic_cotangent(x));
    }
    // Close to 0, where exp(x) - exp(-x) cancels.
    for (int i = 0; i < 200; ++i) {
        long double x = grid_log(1e-6L, 1e-2L, i / 2, 100);
        if (i % 2 != 0) x = -x;
        emit("hyperbolic_sine", "beyond: 1e-6 < |x| < 0.01", x, 0, hyperbolic_sine(x));
        emit("hyperbolic_tangent", "beyond: 1e-6 < |x| < 0.01", x, 0, hyperbolic_tangent(x));
        emit("hyperbolic_cotangent", "beyond: 1e-6 < |x| < 0.01", x, 0, hyperbolic_cotangent(x));
    }
}

void run_angle_factorial() {
    for (int i = 0; i < line_points; ++i) {
        long double degrees = grid_linear(-720, 720, i, line_points);
        emit("convert_angle", "mode 'r': degrees in (-720, 720)", degrees, 0,
             convert_angle(degrees, 'r'));
        long double radians = grid_linear(-12.5L, 12.5L, i, line_points);
        emit("convert_angle", "mode 'g': radians in (-12.5, 12.5)", radians, 0,
             convert_angle(radians, 'g'));
    }
    for (int n = 0; n <= 22; ++n)
        emit("factorial", "0..22, every admissible argument", n, 0, factorial(n));
}

} // namespace

int main() {
    // The floating-point environment the programs run in: full precision, faults stop.
    console_start_float();
    run_trigonometry();
    run_logarithm();
    run_power();
    run_nth_root();
    run_hyperbolic();
    run_angle_factorial();
    return 0;
}
