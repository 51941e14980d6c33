#pragma once

#include <cstdint>

#include "extreal.h"
#include "items.h"

// Number formatting for write statements. Both functions work on integers only: they raise
// no floating-point exception for any argument, NaN and infinities included, and allocate
// nothing. A negative width counts as 0, a width above 255 as 255.

// n in decimal, "-" before a negative, blanks on the left up to width.
NumberText format_int(int32_t n, int width);

// x in fixed notation with the given number of decimals (above 18 counts as 18, below 0 as 0),
// blanks on the left up to width.
//
// x is first taken to 18 significant digits, correctly rounded (nearest, ties to even); the
// shown digits are then rounded half away from zero on that digit string, and places beyond
// it are zeros. "-" stands before the number whenever the sign bit of x is set, even when every
// shown digit is 0 (-0.0 at 2 decimals gives "-0.00"). The whole part is "0" below 1.
//
// When the 18-digit value is 1.0E36 or more, x is written as " d.dddddddddddddddddE+dddd"
// ("-" in place of the blank) and decimals is ignored. The test is made after the rounding to
// 18 digits, so a value just below 1.0E36 that rounds to 1.00000000000000000E36 is written in
// that form: every result depends only on the 18-digit string.
//
// NaN gives "NAN" (whatever its sign), infinities "INF" and "-INF", padded to width.
NumberText format_fixed(ExtReal x, int width, int decimals);
