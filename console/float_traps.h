#pragma once

// The floating-point environment of the math programs: rounding to nearest, full 64-bit
// precision of the extended reals, and a trap (SIGFPE) for an invalid operation, a division by
// zero and an overflow wherever the processor traps them.
void float_traps_enable();
