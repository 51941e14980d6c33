/*
 * Checks convert_angle and factorial through tables of labelled calls handed to the shared expect
 * helpers. Accepted arguments are compared both as four-decimal text and as exact values, and
 * refused ones are paired with the message they must stop with.
 */
#include <gtest/gtest.h>

#include "math_test_support.h"
#include "mathfuncs.h"
#include "mathfuncs_internal.h"

namespace {

// These three texts repeat the literals in convert_angle and factorial, so a change of wording
// must be made in both places.
const char bad_mode[] =
    "Neobhodimo vvesti vtorym parametrom libo \"g\"-rad v grad, libo \"r\"-grad v rad";
const char out_of_range[] =
    "Chislo, stoyashee pod znakom factoriala ne mozhet byt menshe 0 ili bolshe 22";
const char fractional[] = "Chislo, stoyashee pod znakom factoriala ne mozhet byt veshestvenym";

// Used by two tests: once for the digits, once for running without faults.
const std::vector<ValueCase> angle_factorial_values = {
    {"convert_angle(180, 'r')", [] { return convert_angle(180, 'r'); }, "3.1416"},
    {"convert_angle(-90, 'r')", [] { return convert_angle(-90, 'r'); }, "-1.5708"},
    {"convert_angle(pi/2, 'g')", [] { return convert_angle(math_half_pi, 'g'); }, "90.0000"},
    {"convert_angle(1, 'g')", [] { return convert_angle(1, 'g'); }, "57.2958"},
    {"factorial(5)", [] { return factorial(5); }, "120.0000"},
};

TEST(MathAngleFactorialValues, AtFourDecimals) {
    expect_values(angle_factorial_values);
}

TEST(MathAngleFactorialValues, ExactResults) {
    expect_exact({
        {"convert_angle(0, 'g')", [] { return convert_angle(0, 'g'); }, 0},
        {"convert_angle(0, 'r')", [] { return convert_angle(0, 'r'); }, 0},
        {"factorial(0)", [] { return factorial(0); }, 1},
        {"factorial(1)", [] { return factorial(1); }, 1},
        {"factorial(5)", [] { return factorial(5); }, 120},
        {"factorial(22)", [] { return factorial(22); }, real(1124000727777607680000.0L)},
    });
}

TEST(MathAngleFactorialValues, FactorialIsExactOverTheWholeRange) {
    // 21! already exceeds 64 bits, hence the 128-bit product. The cast to long double stays exact:
    // 22! takes 70 bits, but its 19 factors of two leave 51 significant ones.
    unsigned __int128 exact = 1;
    for (int n = 0; n <= 22; ++n) {
        if (n > 1) exact *= static_cast<unsigned>(n);
        EXPECT_TRUE(factorial(n) == real(static_cast<long double>(exact))) << n;
    }
}

TEST(MathAngleFactorialValues, NoFaultUnderProgramTraps) {
    expect_values_without_faults(angle_factorial_values);
}

TEST(MathAngleFactorialStops, RefusedArgumentsStopWithTheirLine) {
    // Extended reals from 16 to 32 lie 2^-59 apart, so 22 - 2^-59 is the last value below 22: it
    // passes the range test and is refused only as fractional.
    expect_stops({
        {"convert_angle(90, 'R')", [] { convert_angle(90, 'R'); }, bad_mode},
        {"convert_angle(90, 'G')", [] { convert_angle(90, 'G'); }, bad_mode},
        {"convert_angle(90, 'x')", [] { convert_angle(90, 'x'); }, bad_mode},
        {"convert_angle(90, 0)", [] { convert_angle(90, 0); }, bad_mode},
        {"factorial(-1)", [] { factorial(-1); }, out_of_range},
        {"factorial(23)", [] { factorial(23); }, out_of_range},
        // The range is judged before wholeness.
        {"factorial(22.5)", [] { factorial(real(22.5L)); }, out_of_range},
        {"factorial(-0.5)", [] { factorial(-real(0.5L)); }, out_of_range},
        {"factorial(3.5)", [] { factorial(real(3.5L)); }, fractional},
        {"factorial(22 - 2^-59)", [] { factorial(22 - real(0x1p-59L)); }, fractional},
    });
}

} // namespace
