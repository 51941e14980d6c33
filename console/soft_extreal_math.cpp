#include <cmath>
#include <cstring>

#include "soft_extreal.h"

// The transcendental functions of the software extended real go through binary128 (113-bit
// significand, the same 15-bit exponent): every extended value is exact there, glibc's
// binary128 functions are far more accurate than one extended ulp, so one rounding of their
// result stays within one ulp of the exact value. Arguments that would raise a stopping
// exception are refused before the call, so that no floating-point trap can fire inside the
// library.

#if defined(__x86_64__)
using Quad = __float128;
extern "C" {
Quad sinf128(Quad x);
Quad cosf128(Quad x);
Quad atanf128(Quad x);
Quad logf128(Quad x);
Quad expf128(Quad x);
}
#define QUAD_CALL(name) name##f128
#else
static_assert(__LDBL_MANT_DIG__ == 113, "the software extended real needs a binary128 long double");
using Quad = long double;
#define QUAD_CALL(name) name##l
#endif

namespace {

const int quad_fraction_bits = 112;
const uint64_t integer_bit = uint64_t{1} << 63;

Quad to_quad(const SoftParts& p) {
    uint64_t high = p.negative ? uint64_t{1} << 63 : 0;
    uint64_t low = 0;
    if (p.kind == soft_kind_finite) {
        // A binary128 subnormal below 2^-16382 keeps all 64 bits; so does every normal.
        int biased = p.exp + 16383;
        SoftWide fraction = 0;
        if (biased >= 1) {
            fraction = static_cast<SoftWide>(p.sig & ~integer_bit) << (quad_fraction_bits - 63);
        } else {
            fraction = static_cast<SoftWide>(p.sig) << (quad_fraction_bits - 63);
            fraction >>= 1 - biased;
            biased = 0;
        }
        high |= static_cast<uint64_t>(biased) << 48 | static_cast<uint64_t>(fraction >> 64);
        low = static_cast<uint64_t>(fraction);
    }
    unsigned char bytes[16];
    std::memcpy(bytes, &low, 8);
    std::memcpy(bytes + 8, &high, 8);
    Quad q;
    std::memcpy(&q, bytes, sizeof q);
    return q;
}

// A finite binary128 rounded to the extended format; an infinite one is an overflow.
SoftExtReal from_quad(Quad q, unsigned& flags) {
    unsigned char bytes[16];
    std::memcpy(bytes, &q, sizeof bytes);
    uint64_t low = 0;
    uint64_t high = 0;
    std::memcpy(&low, bytes, 8);
    std::memcpy(&high, bytes + 8, 8);
    bool negative = (high >> 63) != 0;
    int biased = static_cast<int>((high >> 48) & 0x7fff);
    SoftWide fraction = (static_cast<SoftWide>(high & 0xffffffffffffULL) << 64) | low;
    if (biased == 0x7fff) {
        if (fraction != 0) return soft_nan_result(flags);
        flags |= soft_overflow | soft_inexact;
        return soft_infinity(negative);
    }
    if (biased == 0 && fraction == 0) return soft_zero(negative);
    SoftWide sig = fraction;
    int e0 = 1 - 16383 - quad_fraction_bits;
    if (biased != 0) {
        sig |= static_cast<SoftWide>(1) << quad_fraction_bits;
        e0 = biased - 16383 - quad_fraction_bits;
    }
    return soft_round(negative, sig, e0, false, flags);
}

// The largest argument whose exponential is finite, and the largest magnitude of a negative
// one whose exponential does not round to zero.
constexpr SoftExtReal exp_overflow_bound = soft_constant(0xb.17217f7d1cf79abp+10L);
constexpr SoftExtReal exp_zero_bound = soft_constant(0xb.21dfe7f09e2baa9p+10L);

} // namespace

SoftExtReal soft_sin(SoftExtReal a, unsigned& flags) {
    SoftParts p = soft_unpack(a);
    if (p.kind == soft_kind_nan || p.kind == soft_kind_infinite) return soft_nan_result(flags);
    if (p.kind == soft_kind_zero) return a;
    return from_quad(QUAD_CALL(sin)(to_quad(p)), flags);
}

SoftExtReal soft_cos(SoftExtReal a, unsigned& flags) {
    SoftParts p = soft_unpack(a);
    if (p.kind == soft_kind_nan || p.kind == soft_kind_infinite) return soft_nan_result(flags);
    if (p.kind == soft_kind_zero) return 1;
    return from_quad(QUAD_CALL(cos)(to_quad(p)), flags);
}

SoftExtReal soft_atan(SoftExtReal a, unsigned& flags) {
    SoftParts p = soft_unpack(a);
    if (p.kind == soft_kind_nan) return soft_nan_result(flags);
    if (p.kind == soft_kind_zero) return a;
    return from_quad(QUAD_CALL(atan)(to_quad(p)), flags);
}

SoftExtReal soft_log(SoftExtReal a, unsigned& flags) {
    SoftParts p = soft_unpack(a);
    if (p.kind == soft_kind_nan) return soft_nan_result(flags);
    if (p.kind == soft_kind_zero) {
        flags |= soft_divide_by_zero;
        return soft_infinity(true);
    }
    if (p.negative) return soft_nan_result(flags);
    if (p.kind == soft_kind_infinite) return a;
    return from_quad(QUAD_CALL(log)(to_quad(p)), flags);
}

SoftExtReal soft_exp(SoftExtReal a, unsigned& flags) {
    SoftParts p = soft_unpack(a);
    if (p.kind == soft_kind_nan) return soft_nan_result(flags);
    if (p.kind == soft_kind_infinite) return p.negative ? soft_zero(false) : a;
    if (p.kind == soft_kind_zero) return 1;
    if (soft_less(exp_overflow_bound, a)) {
        flags |= soft_overflow | soft_inexact;
        return soft_infinity(false);
    }
    if (soft_less(a, -exp_zero_bound)) {
        flags |= soft_underflow | soft_inexact;
        return soft_zero(false);
    }
    return from_quad(QUAD_CALL(exp)(to_quad(p)), flags);
}
