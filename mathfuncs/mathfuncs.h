#pragma once

#include "extreal.h"

// Fifteen real functions on the 80-bit extended type. Each one either returns its value or,
// for an argument outside its domain, ends the program through report_and_stop: a message in
// red, then a wait for Enter, then exit status 0. Angles are in radians.

// pi/2, the nearest extended real: significand C90FDAA22168C235, exponent 3FFF. Its halves and
// doubles (pi/4, pi) are exact.
constexpr ExtReal math_half_pi = ext_constant(0x1.921fb54442d1846ap+0L);

// The domain-error stop: message (red), the finishing line (red), light grey, a line read
// with echo and ignored, then the end of the program with status 0.
[[noreturn]] void report_and_stop(const char* message);

ExtReal tangent(ExtReal x);
ExtReal cotangent(ExtReal x);
ExtReal secant(ExtReal x);
ExtReal cosecant(ExtReal x);
ExtReal arcsine(ExtReal x);
ExtReal arccosine(ExtReal x);

// The logarithm of x to the given base.
ExtReal logarithm(ExtReal base, ExtReal x);
// base raised to exponent.
ExtReal power(ExtReal base, ExtReal exponent);
// The root of the given (non-zero, possibly fractional or negative) degree of x.
ExtReal nth_root(ExtReal x, ExtReal degree);

ExtReal hyperbolic_sine(ExtReal x);
ExtReal hyperbolic_cosine(ExtReal x);
ExtReal hyperbolic_tangent(ExtReal x);
ExtReal hyperbolic_cotangent(ExtReal x);

// mode 'r': degrees into radians; mode 'g': radians into degrees; any other mode stops.
ExtReal convert_angle(ExtReal x, char mode);
// x! for a whole x from 0 to 22, exact.
ExtReal factorial(ExtReal x);
