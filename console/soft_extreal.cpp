/*
 * Arithmetic on 80-bit extended reals with integer operations alone. An operation unpacks its
 * operands into kind, sign, normalized significand and exponent, settles NaN, infinity and zero
 * first, then computes a wide significand that soft_round packs once. Exceptions are only added to
 * the caller's flags word, which nothing here clears. The operators and soft_checked functions
 * start with empty flags and hand a stopping exception to soft_fault, which ends the program.
 */
#include "soft_extreal.h"

#include "stop.h"

// The arithmetic works on whole numbers only: the exact result, or enough of it (a 128-bit
// significand and a sticky bit for what lies below), is rounded once by soft_round.

namespace {

const int exponent_bias = 16383;
const int exponent_all_ones = 0x7fff;
const uint64_t integer_bit = uint64_t{1} << 63;

// x must not be 0, for which __builtin_clzll is undefined. For x = 1 the high half is empty and
// the result is 64 + 63 = 127.
int leading_zeros(SoftWide x) {
    uint64_t high = static_cast<uint64_t>(x >> 64);
    if (high != 0) return __builtin_clzll(high);
    return 64 + __builtin_clzll(static_cast<uint64_t>(x));
}

} // namespace

SoftParts soft_unpack(SoftExtReal x) {
    SoftParts p;
    p.negative = (x.sign_exponent & 0x8000) != 0;
    int biased = x.sign_exponent & exponent_all_ones;
    p.sig = x.significand;
    p.exp = 0;
    if (biased == exponent_all_ones) {
        p.kind = x.significand == integer_bit ? soft_kind_infinite : soft_kind_nan;
    } else if (x.significand == 0) {
        p.kind = soft_kind_zero;
    } else if (biased == 0) {
        // Subnormal (or pseudo-denormal): the exponent of the smallest normal.
        int shift = __builtin_clzll(x.significand);
        // The shift brings the top bit to bit 63 and the exponent pays for it. The smallest
        // subnormal, significand 1, gets shift 63 and exp 1 - 16383 - 63 = -16445.
        p.kind = soft_kind_finite;
        p.sig = x.significand << shift;
        p.exp = 1 - exponent_bias - shift;
    } else if ((x.significand & integer_bit) == 0) {
        p.kind = soft_kind_nan;
    } else {
        p.kind = soft_kind_finite;
        p.exp = biased - exponent_bias;
    }
    return p;
}

SoftExtReal soft_round(bool negative, SoftWide sig, int e0, bool sticky, unsigned& flags) {
    uint16_t sign = negative ? 0x8000 : 0;
    // lead is the place of the highest set bit, so the value lies in [2^(e0 + lead), 2^(e0 + lead
    // + 1)). For sig = 2^63 and e0 = -63, lead is 63, biased is 16383 and drop is 0: the value 1.
    int lead = 127 - leading_zeros(sig);
    int biased = e0 + lead + exponent_bias;
    // The low bits of sig that go, so that 64 stay; more for a subnormal.
    int drop = lead - 63;
    bool tiny = biased < 1;
    // Field 0 has the same scale as field 1, so each step of biased below 1 costs one more bit of
    // the significand.
    if (tiny) drop += 1 - biased;
    uint64_t kept = 0;
    bool half = false;
    bool below = sticky;
    if (drop <= 0) {
        kept = static_cast<uint64_t>(sig << -drop);
    } else if (drop <= 128) {
        // Shifting a 128-bit value by 128 is undefined, so that case is set apart. Nothing is kept
        // then, but the top bit of sig may still be the half that rounds up to 1.
        kept = drop == 128 ? 0 : static_cast<uint64_t>(sig >> drop);
        half = ((sig >> (drop - 1)) & 1) != 0;
        if (drop > 1 && (sig & ((static_cast<SoftWide>(1) << (drop - 1)) - 1)) != 0) below = true;
    } else {
        // With more than 128 bits to go, the whole of sig is less than half of the last place and
        // counts only as stickiness.
        below = true;
    }
    // A subnormal that loses no bits raises neither flag.
    if (half || below) flags |= soft_inexact | (tiny ? soft_underflow : 0u);
    // An exact half goes to the even neighbour: kept = 5 becomes 6, while kept = 6 stays.
    if (half && (below || (kept & 1) != 0)) {
        ++kept;
        // All 64 bits were ones and the carry ran out of the top; the result is the next power of
        // two.
        if (kept == 0) {
            kept = integer_bit;
            ++biased;
        }
    }
    if (tiny) {
        // A subnormal that rounds up to the smallest normal gets its exponent.
        int field = (kept & integer_bit) != 0 ? 1 : 0;
        return soft_from_bits(static_cast<uint16_t>(sign | field), kept);
    }
    // This test must follow the rounding, since the carry above can lift the largest finite
    // exponent to 7FFF.
    if (biased >= exponent_all_ones) {
        flags |= soft_overflow | soft_inexact;
        return soft_infinity(negative);
    }
    return soft_from_bits(static_cast<uint16_t>(sign | biased), kept);
}

// The flags can be dropped: 64 bits at exp - 63 give drop = 0 for a normal value, and a subnormal
// from soft_unpack loses only the zeros its normalization shifted in.
SoftExtReal soft_exact(const SoftParts& p) {
    unsigned flags = 0;
    return soft_round(p.negative, p.sig, p.exp - 63, false, flags);
}

SoftExtReal soft_zero(bool negative) {
    return soft_from_bits(negative ? 0x8000 : 0, 0);
}

SoftExtReal soft_infinity(bool negative) {
    return soft_from_bits(static_cast<uint16_t>((negative ? 0x8000 : 0) | exponent_all_ones),
                          integer_bit);
}

// Setting the flag here makes each operation that returns this NaN report it as invalid, also when
// an operand was a NaN already.
SoftExtReal soft_nan_result(unsigned& flags) {
    flags |= soft_invalid;
    return soft_from_bits(0xffff, uint64_t{3} << 62);
}

namespace {

// Value = sig * 2^(exp - 63): shifting left by 62 leaves room for a carry above and 62 guard
// bits below a significand aligned at bit 125.
const int guard_shift = 62;

// Subtraction is addition with the sign of b turned, so both share one set of rules for infinities
// and zeros.
SoftExtReal add_signed(SoftExtReal a, SoftExtReal b, bool negate_b, unsigned& flags) {
    SoftParts x = soft_unpack(a);
    SoftParts y = soft_unpack(b);
    if (negate_b) y.negative = !y.negative;
    if (x.kind == soft_kind_nan || y.kind == soft_kind_nan) return soft_nan_result(flags);
    if (x.kind == soft_kind_infinite || y.kind == soft_kind_infinite) {
        // Infinities of opposite sign have no sum; those of the same sign add to themselves.
        if (x.kind == y.kind && x.negative != y.negative) return soft_nan_result(flags);
        return soft_infinity(x.kind == soft_kind_infinite ? x.negative : y.negative);
    }
    if (x.kind == soft_kind_zero && y.kind == soft_kind_zero)
        return soft_zero(x.negative && y.negative);
    if (x.kind == soft_kind_zero) return soft_exact(y);
    if (y.kind == soft_kind_zero) return soft_exact(x);
    // The operand with the larger exponent goes first, so that only the other one has to be
    // shifted right.
    if (x.exp < y.exp) {
        SoftParts t = x;
        x = y;
        y = t;
    }
    int d = x.exp - y.exp;
    SoftWide big = static_cast<SoftWide>(x.sig) << guard_shift;
    SoftWide small = static_cast<SoftWide>(y.sig) << guard_shift;
    // small is below 2^126, so a shift this long would leave nothing of it; the 1 keeps the sum
    // inexact.
    if (d >= 126) {
        small = 1; // only its stickiness is left
    } else if (d > 0) {
        // Bits shifted out are folded into the lowest bit. Up to d = 62 only guard zeros leave;
        // beyond that a subtraction cancels at most one leading bit, so the folded bit stays far
        // below the rounding place.
        SoftWide lost = small & ((static_cast<SoftWide>(1) << d) - 1);
        small >>= d;
        if (lost != 0) small |= 1;
    }
    int e0 = x.exp - 63 - guard_shift;
    if (x.negative == y.negative) return soft_round(x.negative, big + small, e0, false, flags);
    // Exact cancellation gives +0 whichever operand was negative.
    if (big == small) return soft_zero(false);
    if (big > small) return soft_round(x.negative, big - small, e0, false, flags);
    // Reached only with equal exponents: for d of 1 or more, small is below 2^125 and big is not.
    return soft_round(y.negative, small - big, e0, false, flags);
}

// The whole square root of n and what is left of n.
SoftWide whole_sqrt(SoftWide n, SoftWide& rest) {
    SoftWide root = 0;
    SoftWide bit = static_cast<SoftWide>(1) << 126;
    while (bit > n)
        bit >>= 2;
    while (bit != 0) {
        if (n >= root + bit) {
            n -= root + bit;
            root = (root >> 1) + bit;
        } else {
            root >>= 1;
        }
        bit >>= 2;
    }
    rest = n;
    return root;
}

// -1, 0 or 1 as a is below, equal to or above b; 2 when unordered.
int compare(SoftExtReal a, SoftExtReal b) {
    SoftParts x = soft_unpack(a);
    SoftParts y = soft_unpack(b);
    if (x.kind == soft_kind_nan || y.kind == soft_kind_nan) return 2;
    if (x.kind == soft_kind_zero && y.kind == soft_kind_zero) return 0;
    // Signed magnitudes: zero below every finite value, infinity above.
    auto rank = [](const SoftParts& p) {
        return p.kind == soft_kind_zero ? 0 : p.kind == soft_kind_finite ? 1 : 2;
    };
    // Zero gets sign 0 whatever its sign bit, so a zero against a nonzero value is settled by the
    // signs alone.
    int sign_x = x.kind == soft_kind_zero ? 0 : x.negative ? -1 : 1;
    int sign_y = y.kind == soft_kind_zero ? 0 : y.negative ? -1 : 1;
    if (sign_x != sign_y) return sign_x < sign_y ? -1 : 1;
    int magnitude = 0;
    // Exponents may be compared before significands because soft_unpack has normalized both. Two
    // infinities of one sign pass all three tests and stay equal.
    if (rank(x) != rank(y))
        magnitude = rank(x) < rank(y) ? -1 : 1;
    else if (x.kind == soft_kind_finite && x.exp != y.exp)
        magnitude = x.exp < y.exp ? -1 : 1;
    else if (x.kind == soft_kind_finite && x.sig != y.sig)
        magnitude = x.sig < y.sig ? -1 : 1;
    // Among negative values the larger magnitude is the lesser: -3 against -2 has magnitude 1 and
    // gives -1.
    return sign_x < 0 ? -magnitude : magnitude;
}

} // namespace

SoftExtReal soft_add(SoftExtReal a, SoftExtReal b, unsigned& flags) {
    return add_signed(a, b, false, flags);
}

SoftExtReal soft_subtract(SoftExtReal a, SoftExtReal b, unsigned& flags) {
    return add_signed(a, b, true, flags);
}

SoftExtReal soft_multiply(SoftExtReal a, SoftExtReal b, unsigned& flags) {
    SoftParts x = soft_unpack(a);
    SoftParts y = soft_unpack(b);
    bool negative = x.negative != y.negative;
    if (x.kind == soft_kind_nan || y.kind == soft_kind_nan) return soft_nan_result(flags);
    if (x.kind == soft_kind_infinite || y.kind == soft_kind_infinite) {
        if (x.kind == soft_kind_zero || y.kind == soft_kind_zero) return soft_nan_result(flags);
        return soft_infinity(negative);
    }
    if (x.kind == soft_kind_zero || y.kind == soft_kind_zero) return soft_zero(negative);
    // Both factors have bit 63 set, so the product lies in [2^126, 2^128): it fits exactly and
    // needs no sticky bit.
    SoftWide product = static_cast<SoftWide>(x.sig) * y.sig;
    return soft_round(negative, product, x.exp - 63 + y.exp - 63, false, flags);
}

SoftExtReal soft_divide(SoftExtReal a, SoftExtReal b, unsigned& flags) {
    SoftParts x = soft_unpack(a);
    SoftParts y = soft_unpack(b);
    bool negative = x.negative != y.negative;
    if (x.kind == soft_kind_nan || y.kind == soft_kind_nan) return soft_nan_result(flags);
    if (x.kind == soft_kind_infinite) {
        if (y.kind == soft_kind_infinite) return soft_nan_result(flags);
        return soft_infinity(negative);
    }
    if (y.kind == soft_kind_infinite) return soft_zero(negative);
    if (y.kind == soft_kind_zero) {
        // Zero by zero must be caught before the division by zero, since it is invalid and has no
        // infinite result.
        if (x.kind == soft_kind_zero) return soft_nan_result(flags);
        flags |= soft_divide_by_zero;
        return soft_infinity(negative);
    }
    if (x.kind == soft_kind_zero) return soft_zero(negative);
    // Two steps of long division give 64 + 64 quotient bits; the rest only as stickiness.
    SoftWide n1 = static_cast<SoftWide>(x.sig) << 64;
    // q1 can need 65 bits, as x.sig / y.sig lies between 1/2 and 2. r1 is below y.sig, so shifting
    // it by 64 loses nothing and q2 fits 64 bits.
    SoftWide q1 = n1 / y.sig;
    SoftWide r1 = n1 % y.sig;
    SoftWide n2 = r1 << 64;
    SoftWide q2 = n2 / y.sig;
    SoftWide r2 = n2 % y.sig;
    // The full quotient can have 129 bits, so its lowest two move into sticky. What remains is
    // scaled by 2^126: 1 / 1 gives 2^126 with e0 = -126.
    SoftWide quotient = (q1 << 62) | (q2 >> 2);
    bool sticky = (q2 & 3) != 0 || r2 != 0;
    return soft_round(negative, quotient, x.exp - y.exp - 126, sticky, flags);
}

SoftExtReal soft_sqrt(SoftExtReal a, unsigned& flags) {
    SoftParts x = soft_unpack(a);
    if (x.kind == soft_kind_nan) return soft_nan_result(flags);
    // The root of -0 is -0, so zero is handled before negative values are refused.
    if (x.kind == soft_kind_zero) return soft_zero(x.negative);
    if (x.negative) return soft_nan_result(flags);
    if (x.kind == soft_kind_infinite) return soft_infinity(false);
    // n * 2^e with e even and n in [2^126, 2^128).
    int shift = ((x.exp - 63 - 64) % 2 == 0) ? 64 : 63;
    SoftWide n = static_cast<SoftWide>(x.sig) << shift;
    int e = x.exp - 63 - shift;
    SoftWide rest = 0;
    SoftWide root = whole_sqrt(n, rest);
    // The exact root is root + f, 0 <= f < 1, never exactly root + 1/2: f > 1/2 when
    // n > root^2 + root.
    SoftWide bits = (root << 2) | (rest > root ? 2 : 0) | (rest != 0 ? 1 : 0);
    return soft_round(false, bits, e / 2 - 2, false, flags);
}

SoftExtReal soft_trunc(SoftExtReal a, unsigned& flags) {
    SoftParts x = soft_unpack(a);
    if (x.kind == soft_kind_nan) return soft_nan_result(flags);
    if (x.kind == soft_kind_infinite) return soft_infinity(x.negative);
    // An exponent below 0 means a magnitude below 1; the zero keeps the sign.
    if (x.kind == soft_kind_zero || x.exp < 0) return soft_zero(x.negative);
    if (x.exp >= 63) return soft_exact(x);
    // The low 63 - exp bits are the fraction. 2.5 has exp 1 and bits 63 and 61 set; clearing the
    // low 62 bits leaves 2.
    x.sig &= ~((uint64_t{1} << (63 - x.exp)) - 1);
    return soft_exact(x);
}

int32_t soft_to_int32(SoftExtReal a, unsigned& flags) {
    const int32_t indefinite = INT32_MIN;
    SoftParts x = soft_unpack(a);
    if (x.kind == soft_kind_nan || x.kind == soft_kind_infinite) {
        flags |= soft_invalid;
        return indefinite;
    }
    if (x.kind == soft_kind_zero || x.exp < 0) return 0;
    // Exponent 31 must pass, because -2^31 is still in range; the limit below sorts out the rest.
    if (x.exp > 31) {
        flags |= soft_invalid;
        return indefinite;
    }
    // The fraction goes before the range test, so -2147483648.5 gives -2147483648 and is valid.
    uint64_t magnitude = x.sig >> (63 - x.exp);
    uint64_t limit = x.negative ? uint64_t{1} << 31 : (uint64_t{1} << 31) - 1;
    if (magnitude > limit) {
        flags |= soft_invalid;
        return indefinite;
    }
    int64_t n = static_cast<int64_t>(magnitude);
    return static_cast<int32_t>(x.negative ? -n : n);
}

SoftExtReal soft_from_int64(int64_t n) {
    if (n == 0) return soft_zero(false);
    SoftParts p;
    p.kind = soft_kind_finite;
    p.negative = n < 0;
    // Negating as unsigned also works for the smallest int64_t, whose magnitude 2^63 has no signed
    // form.
    uint64_t m = p.negative ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
    int lead = 63 - __builtin_clzll(m);
    p.sig = m << (63 - lead);
    p.exp = lead;
    return soft_exact(p);
}

bool soft_equal(SoftExtReal a, SoftExtReal b) {
    return compare(a, b) == 0;
}

bool soft_less(SoftExtReal a, SoftExtReal b) {
    return compare(a, b) == -1;
}

bool soft_less_equal(SoftExtReal a, SoftExtReal b) {
    int c = compare(a, b);
    // Naming both results keeps out 2, the unordered case, which a test for "not greater" would
    // let through.
    return c == -1 || c == 0;
}

// Invalid wins over division by zero, and anything else counts as overflow, so the caller must
// have tested for soft_stopping first.
void soft_fault(unsigned flags, const void* place) {
    int code = 207;
    if ((flags & soft_invalid) == 0) code = (flags & soft_divide_by_zero) != 0 ? 200 : 205;
    stop_error(code, place);
}

// The operators and checked functions are never inlined, so that the return address is the
// place in the caller where the faulting operation stands.
#define SOFT_CHECKED(call)                                                                         \
    unsigned flags = 0;                                                                            \
    auto result = call;                                                                            \
    if ((flags & soft_stopping) != 0) soft_fault(flags, __builtin_return_address(0));              \
    return result

// The check is a macro because the return address must be this function's own; taken in a helper
// it would point into the operator.
[[gnu::noinline]] SoftExtReal operator+(SoftExtReal a, SoftExtReal b) {
    SOFT_CHECKED(soft_add(a, b, flags));
}
[[gnu::noinline]] SoftExtReal operator-(SoftExtReal a, SoftExtReal b) {
    SOFT_CHECKED(soft_subtract(a, b, flags));
}
[[gnu::noinline]] SoftExtReal operator*(SoftExtReal a, SoftExtReal b) {
    SOFT_CHECKED(soft_multiply(a, b, flags));
}
[[gnu::noinline]] SoftExtReal operator/(SoftExtReal a, SoftExtReal b) {
    SOFT_CHECKED(soft_divide(a, b, flags));
}
[[gnu::noinline]] SoftExtReal soft_checked_sqrt(SoftExtReal a) {
    SOFT_CHECKED(soft_sqrt(a, flags));
}
[[gnu::noinline]] SoftExtReal soft_checked_trunc(SoftExtReal a) {
    SOFT_CHECKED(soft_trunc(a, flags));
}
// The macro's auto takes int32_t here; an out-of-range value stops the program before INT32_MIN is
// returned.
[[gnu::noinline]] int32_t soft_checked_to_int32(SoftExtReal a) {
    SOFT_CHECKED(soft_to_int32(a, flags));
}
// Here too only soft_stopping is tested, so an underflow or inexact flag is dropped with the local
// flags word.
[[gnu::noinline]] SoftExtReal soft_checked_sin(SoftExtReal a) {
    SOFT_CHECKED(soft_sin(a, flags));
}
[[gnu::noinline]] SoftExtReal soft_checked_cos(SoftExtReal a) {
    SOFT_CHECKED(soft_cos(a, flags));
}
[[gnu::noinline]] SoftExtReal soft_checked_atan(SoftExtReal a) {
    SOFT_CHECKED(soft_atan(a, flags));
}
[[gnu::noinline]] SoftExtReal soft_checked_log(SoftExtReal a) {
    SOFT_CHECKED(soft_log(a, flags));
}
[[gnu::noinline]] SoftExtReal soft_checked_exp(SoftExtReal a) {
    SOFT_CHECKED(soft_exp(a, flags));
}
