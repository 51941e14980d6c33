#pragma once

#include <cstdint>

// The 80-bit extended real: sign, 15-bit exponent, 64-bit significand, laid out as the x87
// stores it. On x86-64 it is the compiler's long double, whose faults are the processor's
// traps; elsewhere, or on x86-64 built with SUITE_SOFT_EXTREAL, it is the software type of
// soft_extreal.h, whose operations find their faults themselves. Either way the rest of the
// code uses ExtReal, its operators and the ext_* functions below, and writes each constant
// with ext_constant from a literal exact in 64 bits (hex, at most 16 digits after the point).
// The ext_* functions are always inlined, so that a fault inside one is placed at its caller.
#if defined(__x86_64__) && !defined(SUITE_SOFT_EXTREAL)
#define EXTREAL_SOFTWARE 0
#else
#define EXTREAL_SOFTWARE 1
#endif

#if EXTREAL_SOFTWARE

#include "soft_extreal.h"

using ExtReal = SoftExtReal;

constexpr ExtReal ext_constant(long double v) {
    return soft_constant(v);
}
[[gnu::always_inline]] inline ExtReal ext_sin(ExtReal x) {
    return soft_checked_sin(x);
}
[[gnu::always_inline]] inline ExtReal ext_cos(ExtReal x) {
    return soft_checked_cos(x);
}
[[gnu::always_inline]] inline ExtReal ext_atan(ExtReal x) {
    return soft_checked_atan(x);
}
[[gnu::always_inline]] inline ExtReal ext_sqrt(ExtReal x) {
    return soft_checked_sqrt(x);
}
[[gnu::always_inline]] inline ExtReal ext_log(ExtReal x) {
    return soft_checked_log(x);
}
[[gnu::always_inline]] inline ExtReal ext_exp(ExtReal x) {
    return soft_checked_exp(x);
}
[[gnu::always_inline]] inline ExtReal ext_trunc(ExtReal x) {
    return soft_checked_trunc(x);
}
[[gnu::always_inline]] inline int32_t ext_to_int32(ExtReal x) {
    return soft_checked_to_int32(x);
}

#else

#include <cmath>

using ExtReal = long double;

static_assert(__LDBL_MANT_DIG__ == 64, "ExtReal needs the 80-bit extended long double of x86");

constexpr ExtReal ext_constant(long double v) {
    return v;
}
[[gnu::always_inline]] inline ExtReal ext_sin(ExtReal x) {
    return sinl(x);
}
[[gnu::always_inline]] inline ExtReal ext_cos(ExtReal x) {
    return cosl(x);
}
[[gnu::always_inline]] inline ExtReal ext_atan(ExtReal x) {
    return atanl(x);
}
[[gnu::always_inline]] inline ExtReal ext_sqrt(ExtReal x) {
    return sqrtl(x);
}
[[gnu::always_inline]] inline ExtReal ext_log(ExtReal x) {
    return logl(x);
}
[[gnu::always_inline]] inline ExtReal ext_exp(ExtReal x) {
    return expl(x);
}
[[gnu::always_inline]] inline ExtReal ext_trunc(ExtReal x) {
    return truncl(x);
}
// Through the x87 integer store: a value out of range is its invalid-operation fault.
[[gnu::always_inline]] inline int32_t ext_to_int32(ExtReal x) {
    return static_cast<int32_t>(x);
}

#endif
