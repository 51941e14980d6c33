#pragma once

#include <cstdint>

// The 80-bit extended real in software: sign, 15-bit exponent (bias 16383), 64-bit significand
// with an explicit integer bit, laid out in memory as the x87 stores it (significand in the low
// 8 bytes, then sign and exponent), so that code reading the bytes sees the same value. Zero
// and subnormals have exponent 0 and a clear integer bit; exponent 7FFF holds the infinities
// (integer bit alone) and the NaNs.
//
// Every operation rounds to nearest, ties to even, and gives the result bits the x87 gives at
// extended precision with its exceptions masked, subnormals included; only a NaN operand is
// treated more simply: the result is the indefinite NaN, where the x87 passes the operand's
// NaN on. (No program ever holds a NaN: the operation that would make one stops it.) The soft_*
// functions add the exceptions they raise to flags; the operators and the soft_checked_*
// functions on top of them end the program as the unmasked traps would: an invalid operation
// with 207, a division by zero with 200, an overflow with 205 (an underflow or an inexact
// result passes silently).
struct SoftExtReal {
    uint64_t significand;
    uint16_t sign_exponent;

    // Trivial, so that the bytes can be copied in and out; SoftExtReal x{} is zero.
    SoftExtReal() = default;
    // Every 32-bit integer is exact.
    constexpr SoftExtReal(int32_t n) : significand(0), sign_exponent(0) {
        if (n == 0) return;
        uint64_t m =
            n < 0 ? 0 - static_cast<uint64_t>(static_cast<int64_t>(n)) : static_cast<uint64_t>(n);
        int lead = 63 - __builtin_clzll(m);
        significand = m << (63 - lead);
        sign_exponent = static_cast<uint16_t>((n < 0 ? 0x8000 : 0) | (16383 + lead));
    }
    // No silent conversion from a floating-point value (to an integer first, as it would be):
    // a constant is written with soft_constant.
    SoftExtReal(float) = delete;
    SoftExtReal(double) = delete;
    SoftExtReal(long double) = delete;
    // Nor from a wider or unsigned integer, which would be cut to 32 bits: soft_from_int64.
    SoftExtReal(long) = delete;
    SoftExtReal(long long) = delete;
    SoftExtReal(unsigned) = delete;
    SoftExtReal(unsigned long) = delete;
    SoftExtReal(unsigned long long) = delete;
};

static_assert(sizeof(SoftExtReal) == 16, "SoftExtReal keeps the 10 bytes of the x87 in 16");

// The exceptions of an operation, as bits of a flags word.
enum SoftException : unsigned {
    soft_invalid = 1,
    soft_divide_by_zero = 4,
    soft_overflow = 8,
    soft_underflow = 16,
    soft_inexact = 32,
};
// The exceptions that end a program.
constexpr unsigned soft_stopping = soft_invalid | soft_divide_by_zero | soft_overflow;

constexpr SoftExtReal soft_from_bits(uint16_t sign_exponent, uint64_t significand) {
    SoftExtReal x{};
    x.sign_exponent = sign_exponent;
    x.significand = significand;
    return x;
}

// A constant written as a long double literal, at compile time. The literal must be exact in
// 64 bits, as a hex literal with at most 16 hex digits after the point is: a longer long double
// (binary128 on some processors) is rounded once more here, which a decimal literal, rounded
// once already, must not be. Only normal values.
constexpr SoftExtReal soft_constant(long double v) {
    bool negative = v < 0;
    if (negative) v = -v;
    if (v == 0) return soft_from_bits(negative ? 0x8000 : 0, 0);
    const long double two_64 = 18446744073709551616.0L;
    int e = 0;
    while (v >= two_64) {
        v /= two_64;
        e += 64;
    }
    while (v >= 2) {
        v /= 2;
        ++e;
    }
    while (v * two_64 < 1) {
        v *= two_64;
        e -= 64;
    }
    while (v < 1) {
        v *= 2;
        --e;
    }
    long double scaled = v * 9223372036854775808.0L; // v * 2^63, in [2^63, 2^64)
    uint64_t m = static_cast<uint64_t>(scaled);
    long double rest = scaled - static_cast<long double>(m);
    if (rest > 0.5L || (rest == 0.5L && (m & 1) != 0)) {
        ++m;
        if (m == 0) {
            m = uint64_t{1} << 63;
            ++e;
        }
    }
    return soft_from_bits(static_cast<uint16_t>((negative ? 0x8000 : 0) | (16383 + e)), m);
}

// The operations, each adding its exceptions to flags.
SoftExtReal soft_add(SoftExtReal a, SoftExtReal b, unsigned& flags);
SoftExtReal soft_subtract(SoftExtReal a, SoftExtReal b, unsigned& flags);
SoftExtReal soft_multiply(SoftExtReal a, SoftExtReal b, unsigned& flags);
SoftExtReal soft_divide(SoftExtReal a, SoftExtReal b, unsigned& flags);
SoftExtReal soft_sqrt(SoftExtReal a, unsigned& flags);
// Toward zero to a whole value; exact.
SoftExtReal soft_trunc(SoftExtReal a, unsigned& flags);
// Toward zero to a 32-bit integer; NaN, an infinity or a value out of range is invalid and
// gives INT32_MIN, the x87's integer indefinite.
int32_t soft_to_int32(SoftExtReal a, unsigned& flags);
// Exact: every 64-bit integer fits the significand.
SoftExtReal soft_from_int64(int64_t n);

// Comparisons: an unordered pair (a NaN) is neither equal, less nor greater; -0 equals +0.
bool soft_equal(SoftExtReal a, SoftExtReal b);
bool soft_less(SoftExtReal a, SoftExtReal b);
bool soft_less_equal(SoftExtReal a, SoftExtReal b);

// The transcendental functions, within one unit in the last place of the exact value.
SoftExtReal soft_sin(SoftExtReal a, unsigned& flags);
SoftExtReal soft_cos(SoftExtReal a, unsigned& flags);
SoftExtReal soft_atan(SoftExtReal a, unsigned& flags);
SoftExtReal soft_log(SoftExtReal a, unsigned& flags);
SoftExtReal soft_exp(SoftExtReal a, unsigned& flags);

// The stop for a stopping exception in flags: 207, 200 or 205 at place, a code address.
[[noreturn]] void soft_fault(unsigned flags, const void* place);

// The operators and the named functions end the program on a stopping exception, naming the
// place their caller continues at.
SoftExtReal operator+(SoftExtReal a, SoftExtReal b);
SoftExtReal operator-(SoftExtReal a, SoftExtReal b);
SoftExtReal operator*(SoftExtReal a, SoftExtReal b);
SoftExtReal operator/(SoftExtReal a, SoftExtReal b);
constexpr SoftExtReal operator-(SoftExtReal a) {
    return soft_from_bits(static_cast<uint16_t>(a.sign_exponent ^ 0x8000), a.significand);
}
inline bool operator==(SoftExtReal a, SoftExtReal b) {
    return soft_equal(a, b);
}
inline bool operator!=(SoftExtReal a, SoftExtReal b) {
    return !soft_equal(a, b);
}
inline bool operator<(SoftExtReal a, SoftExtReal b) {
    return soft_less(a, b);
}
inline bool operator<=(SoftExtReal a, SoftExtReal b) {
    return soft_less_equal(a, b);
}
inline bool operator>(SoftExtReal a, SoftExtReal b) {
    return soft_less(b, a);
}
inline bool operator>=(SoftExtReal a, SoftExtReal b) {
    return soft_less_equal(b, a);
}

SoftExtReal soft_checked_sqrt(SoftExtReal a);
SoftExtReal soft_checked_trunc(SoftExtReal a);
int32_t soft_checked_to_int32(SoftExtReal a);
SoftExtReal soft_checked_sin(SoftExtReal a);
SoftExtReal soft_checked_cos(SoftExtReal a);
SoftExtReal soft_checked_atan(SoftExtReal a);
SoftExtReal soft_checked_log(SoftExtReal a);
SoftExtReal soft_checked_exp(SoftExtReal a);

// What the arithmetic and the transcendental functions share: the value taken apart, and the
// one rounding every result goes through.

__extension__ typedef unsigned __int128 SoftWide;

enum SoftKind : unsigned char {
    soft_kind_zero,
    soft_kind_finite,
    soft_kind_infinite,
    soft_kind_nan
};

// A value taken apart. For a finite one, value = sig * 2^(exp - 63) with bit 63 of sig set
// (subnormals normalized here).
struct SoftParts {
    SoftKind kind;
    bool negative;
    uint64_t sig;
    int exp;
};

// An unnormal (exponent not 0 or 7FFF, integer bit clear) and the pseudo-infinities count as
// NaN, as operands the x87 refuses.
SoftParts soft_unpack(SoftExtReal x);

// sig * 2^e0, plus something below its last bit when sticky, rounded to nearest-even: a
// subnormal or zero below the normal range, an infinity above it (overflow). sig must not be 0.
SoftExtReal soft_round(bool negative, SoftWide sig, int e0, bool sticky, unsigned& flags);
// A finite value of 64 bits, packed without rounding.
SoftExtReal soft_exact(const SoftParts& p);

SoftExtReal soft_zero(bool negative);
SoftExtReal soft_infinity(bool negative);
// The invalid operation's result: the x87's indefinite NaN.
SoftExtReal soft_nan_result(unsigned& flags);
