#pragma once

// The 80-bit extended real: sign, 15-bit exponent, 64-bit significand.
// On x86-64 Linux this is the compiler's long double.
using ExtReal = long double;

static_assert(__LDBL_MANT_DIG__ == 64, "ExtReal needs the 80-bit extended long double of x86");
