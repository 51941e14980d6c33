#pragma once

#include "extreal.h"
#include "mathfuncs.h"

// What the math functions share among themselves (and their tests).

// pi, the nearest extended real (exponent 4000).
constexpr ExtReal math_pi = ext_constant(0x1.921fb54442d1846ap+1L);
// A cosine this close to zero counts as zero; held negative, its magnitude is the upper bound.
// The extended real nearest to -1.0E-10.
constexpr ExtReal math_tolerance = ext_constant(-0xd.be6fecebdedd5bfp-37L);

// True when a cosine lies within the tolerance of zero, both bounds included: tangent and
// secant refuse such an angle.
bool math_cosine_near_zero(ExtReal c);

// The domain-error stop for an angle: "<first_piece><x with 4 decimals> radian ne mozhhet byt
// vychislen" as one line.
[[noreturn]] void report_angle_and_stop(const char* first_piece, ExtReal x);

// True when y equals its whole part (y truncated toward zero).
bool math_is_whole(ExtReal y);
// y truncated toward zero to a 32-bit signed integer, then odd or even. A magnitude too large
// for the integer is an invalid operation, left to the floating-point fault handling.
bool math_is_odd(ExtReal y);
