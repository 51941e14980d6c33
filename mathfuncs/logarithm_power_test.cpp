/*
 * Checks logarithm, power and nth_root on four kinds of outcome: values at four decimals, exact
 * results, stops with a message, and numbered faults left to the floating-point handling. Each
 * kind has its own table of calls and its own helper, and the value table is run a second time to
 * show that none of its calls faults. Many cases sit on a border where the order of checks inside
 * the functions decides the outcome.
 */
#include <gtest/gtest.h>

#include "math_test_support.h"
#include "mathfuncs.h"

namespace {

// The message texts are written out again here, so a changed wording in the functions fails the
// stop tests.
const char bad_base[] = "Vvedyonnoe osnovanie logarifma nedopustimo dlya logarifmicheskoy funkcii";
const char bad_number[] =
    "Chislo, stoyashee pod znakom logarifma nedopustimo dlya logarifmicheskoy funkcii";
const char indeterminate[] = "Neopredelyonnost";
const char negative_base[] =
    "Zadannoe otritsatelnoe chislo nevozmozhno vozvesti v veshestvennuyu stepen";
const char even_root[] =
    "Chislo, stoyashee pod znakom kornya chetnoy stepeni ne dolzhno byt otritsatelnym";

// One more than the largest 32-bit signed integer, so two_31 - 1 is the largest exponent whose
// parity can still be taken.
constexpr ExtReal two_31 = real(2147483648.0L);

// Negative operands appear with odd and even exponents or degrees, because the sign is restored
// separately from the magnitude: (-2)^-3 is -(1/8) = -0.1250, while (-2)^-4 is 1/16 = 0.0625.
const std::vector<ValueCase> log_power_values = {
    {"logarithm(3, 27)", [] { return logarithm(3, 27); }, "3.0000"},
    {"logarithm(0.5, 8)", [] { return logarithm(real(0.5L), 8); }, "-3.0000"},
    {"logarithm(10, 0.001)", [] { return logarithm(10, real(0.001L)); }, "-3.0000"},
    {"power(2, 5)", [] { return power(2, 5); }, "32.0000"},
    {"power(2, -4)", [] { return power(2, -4); }, "0.0625"},
    {"power(2, 0.5)", [] { return power(2, real(0.5L)); }, "1.4142"},
    {"power(-2, 3)", [] { return power(-2, 3); }, "-8.0000"},
    {"power(-2, 2)", [] { return power(-2, 2); }, "4.0000"},
    {"power(-2, -3)", [] { return power(-2, -3); }, "-0.1250"},
    {"power(-2, -4)", [] { return power(-2, -4); }, "0.0625"},
    {"power(-1, 2^31 - 1)", [] { return power(-1, two_31 - 1); }, "-1.0000"},
    {"nth_root(32, 5)", [] { return nth_root(32, 5); }, "2.0000"},
    {"nth_root(16, -4)", [] { return nth_root(16, -4); }, "0.5000"},
    {"nth_root(-8, 3)", [] { return nth_root(-8, 3); }, "-2.0000"},
    {"nth_root(-8, -3)", [] { return nth_root(-8, -3); }, "-0.5000"},
    // A fractional degree: the sign comes from its reciprocal (2 even, 3 odd).
    {"nth_root(-3, 0.5)", [] { return nth_root(-3, real(0.5L)); }, "9.0000"},
    {"nth_root(-2, 1/3)", [] { return nth_root(-2, 1 / real(3.0L)); }, "-8.0000"},
    {"nth_root(-8, 0.4)", [] { return nth_root(-8, real(0.4L)); }, "181.0193"},
};

TEST(MathLogPowerValues, AtFourDecimals) {
    expect_values(log_power_values);
}

TEST(MathLogPowerValues, ExactResults) {
    // These arguments are answered by early returns of 0 or 1, without a logarithm or exponential,
    // so no rounding enters and the comparison can be exact.
    expect_exact({
        {"power(0, 2)", [] { return power(0, 2); }, 0},
        {"power(0, 0.5)", [] { return power(0, real(0.5L)); }, 0},
        {"power(4, 0)", [] { return power(4, 0); }, 1},
        {"power(-5, 0)", [] { return power(-5, 0); }, 1},
        {"power(1, 1E6)", [] { return power(1, real(1E6L)); }, 1},
        {"power(1, 0.3)", [] { return power(1, real(0.3L)); }, 1},
        {"nth_root(0, -2)", [] { return nth_root(0, -2); }, 0},
        {"nth_root(0, 0.5)", [] { return nth_root(0, real(0.5L)); }, 0},
    });
}

TEST(MathLogPowerValues, NoFaultUnderProgramTraps) {
    expect_values_without_faults(log_power_values);
}

TEST(MathLogPowerStops, RefusedArgumentsStopWithTheirLine) {
    // The exponent 1/3 is not whole, so power refuses -8 even though nth_root(-8, 3) returns -2. A
    // zero degree is judged before the operand, which is why nth_root gives the same message for
    // 5, 0 and -16.
    expect_stops({
        {"logarithm(1, 5)", [] { logarithm(1, 5); }, bad_base},
        {"logarithm(0, 8)", [] { logarithm(0, 8); }, bad_base},
        {"logarithm(-2, 8)", [] { logarithm(-2, 8); }, bad_base},
        // The base is judged first.
        {"logarithm(0, 0)", [] { logarithm(0, 0); }, bad_base},
        {"logarithm(1, -1)", [] { logarithm(1, -1); }, bad_base},
        {"logarithm(2, 0)", [] { logarithm(2, 0); }, bad_number},
        {"logarithm(2, -1)", [] { logarithm(2, -1); }, bad_number},
        {"power(0, 0)", [] { power(0, 0); }, indeterminate},
        {"power(0, -1)", [] { power(0, -1); }, indeterminate},
        {"power(-2, 0.5)", [] { power(-2, real(0.5L)); }, negative_base},
        {"power(-8, 1/3)", [] { power(-8, 1 / real(3.0L)); }, negative_base},
        {"nth_root(5, 0)", [] { nth_root(5, 0); }, indeterminate},
        {"nth_root(0, 0)", [] { nth_root(0, 0); }, indeterminate},
        {"nth_root(-16, 0)", [] { nth_root(-16, 0); }, indeterminate},
        {"nth_root(-16, 4)", [] { nth_root(-16, 4); }, even_root},
        {"nth_root(-16, -4)", [] { nth_root(-16, -4); }, even_root},
    });
}

TEST(MathLogPowerFaults, OverflowAndOutOfRangeParityAreLeftToTheFaultHandling) {
    // The base -1 isolates the parity fault: ln 1 is 0, so the exponential is 1 for any finite
    // exponent and cannot overflow first. Degree 2^-31 reaches the same fault through its
    // reciprocal, 2^31.
    expect_faults({
        {"power(10, 1E4)", [] { power(10, real(1E4L)); }, 205},
        // exp(2^32 ln 2) overflows before the parity of the exponent is taken.
        {"power(-2, 2^32)", [] { power(-2, real(4294967296.0L)); }, 205},
        // The parity of a whole number of magnitude 2^31 or more is an invalid operation.
        {"power(-1, 2^32)", [] { power(-1, real(4294967296.0L)); }, 207},
        {"power(-1, 2^31)", [] { power(-1, two_31); }, 207},
        {"nth_root(-1, 2^31)", [] { nth_root(-1, two_31); }, 207},
        {"nth_root(-1, 2^-31)", [] { nth_root(-1, 1 / two_31); }, 207},
    });
}

} // namespace
