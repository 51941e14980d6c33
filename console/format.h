#pragma once

#include <cstdint>

#include "extreal.h"
#include "items.h"

// n in decimal, "-" before a negative, blanks on the left up to width (at most 255).
NumberText format_int(int32_t n, int width);

// x in fixed notation with the given number of decimals (above 18 counts as 18),
// blanks on the left up to width (at most 255). x is first taken to 18 significant
// digits (correctly rounded), the shown digits are then rounded half away from zero
// on that digit string. "-" whenever the sign of x is negative. A magnitude of 1.0E36
// or more is written as " d.ddddddddddddddddddE+dddd" ("-" in place of the blank).
NumberText format_fixed(ExtReal x, int width, int decimals);
