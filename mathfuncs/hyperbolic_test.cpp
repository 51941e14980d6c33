/*
 * Checks the four hyperbolic functions for values at four decimals, for exact results at zero and
 * for arguments that must end in a numbered fault. One table of cases serves two tests: the first
 * compares the values, the second makes the same calls and expects no fault along the way.
 */
#include <gtest/gtest.h>

#include "math_test_support.h"
#include "mathfuncs.h"

namespace {

// Pairs of opposite sign pin the symmetry: the cosine gives 1.5431 for both 1 and -1, while the
// other functions change sign.
const std::vector<ValueCase> hyperbolic_values = {
    {"hyperbolic_sine(1)", [] { return hyperbolic_sine(1); }, "1.1752"},
    {"hyperbolic_sine(-1)", [] { return hyperbolic_sine(-1); }, "-1.1752"},
    {"hyperbolic_cosine(1)", [] { return hyperbolic_cosine(1); }, "1.5431"},
    {"hyperbolic_cosine(-1)", [] { return hyperbolic_cosine(-1); }, "1.5431"},
    {"hyperbolic_tangent(1)", [] { return hyperbolic_tangent(1); }, "0.7616"},
    {"hyperbolic_tangent(-1)", [] { return hyperbolic_tangent(-1); }, "-0.7616"},
    {"hyperbolic_cotangent(1)", [] { return hyperbolic_cotangent(1); }, "1.3130"},
    {"hyperbolic_cotangent(-1)", [] { return hyperbolic_cotangent(-1); }, "-1.3130"},
    {"hyperbolic_sine(10)", [] { return hyperbolic_sine(10); }, "11013.2329"},
};

TEST(MathHyperbolicValues, AtFourDecimals) {
    expect_values(hyperbolic_values);
}

TEST(MathHyperbolicValues, ExactAtZero) {
    // The cotangent has no case here because its divisor is zero at 0; that call is expected to
    // fault below.
    expect_exact({
        {"hyperbolic_sine(0)", [] { return hyperbolic_sine(0); }, 0},
        {"hyperbolic_tangent(0)", [] { return hyperbolic_tangent(0); }, 0},
        {"hyperbolic_cosine(0)", [] { return hyperbolic_cosine(0); }, 1},
    });
}

TEST(MathHyperbolicValues, NoFaultUnderProgramTraps) {
    expect_values_without_faults(hyperbolic_values);
}

TEST(MathHyperbolicFaults, ZeroDivisorAndOverflowAreLeftToTheFaultHandling) {
    // 200 goes with the zero divisor and 205 with overflow. The tangent of 2E4 is mathematically
    // almost 1, yet 205 is expected, since e^20000 is about 10^8686 and the extended type ends
    // near 10^4932.
    expect_faults({
        {"hyperbolic_cotangent(0)", [] { hyperbolic_cotangent(0); }, 200},
        {"hyperbolic_tangent(2E4)", [] { hyperbolic_tangent(real(2E4L)); }, 205},
        {"hyperbolic_sine(2E4)", [] { hyperbolic_sine(real(2E4L)); }, 205},
        {"hyperbolic_cosine(-2E4)", [] { hyperbolic_cosine(-real(2E4L)); }, 205},
        {"hyperbolic_cotangent(-2E4)", [] { hyperbolic_cotangent(-real(2E4L)); }, 205},
    });
}

} // namespace
