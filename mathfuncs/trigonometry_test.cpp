/*
 * Checks the trigonometric functions, their inverses and the constants they rest on. The constants
 * are compared bit by bit, because the edge cases depend on the exact value of pi and of the
 * tolerance. The remaining tests cover rounded and exact values, behaviour close to the poles, and
 * the full text of each stop; the value table also serves to show that ordinary calls raise no
 * fault.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "math_test_support.h"
#include "mathfuncs.h"
#include "mathfuncs_internal.h"

namespace {

constexpr ExtReal half_pi = math_half_pi;
constexpr ExtReal pi = math_pi;

struct Bits {
    uint64_t significand;
    uint16_t sign_exponent;
};

// Reads the x87 layout in memory: 8 bytes of significand, then 2 bytes of sign and exponent.
// Copying the parts separately leaves out the padding bytes, whose content is not defined.
Bits bits_of(ExtReal x) {
    Bits b{0, 0};
    std::memcpy(&b.significand, &x, 8);
    std::memcpy(&b.sign_exponent, reinterpret_cast<const char*>(&x) + 8, 2);
    return b;
}

TEST(MathConstants, PiAndHalfPiAreTheNearestExtendedReals) {
    // Doubling changes only the exponent, so both constants share one significand and differ by
    // one step, 3FFF against 4000.
    EXPECT_EQ(bits_of(half_pi).significand, 0xC90FDAA22168C235u);
    EXPECT_EQ(bits_of(half_pi).sign_exponent, 0x3FFF);
    EXPECT_EQ(bits_of(pi).significand, 0xC90FDAA22168C235u);
    EXPECT_EQ(bits_of(pi).sign_exponent, 0x4000);
    // -1.0E-10
    EXPECT_EQ(bits_of(math_tolerance).significand, 0xDBE6FECEBDEDD5BFu);
    // The top bit is the sign. The remaining 3FDD is 34 below 3FFF, so the magnitude is about 1.72
    // * 2^-34, or 1.0E-10.
    EXPECT_EQ(bits_of(math_tolerance).sign_exponent, 0xBFDD);
}

TEST(MathCosineTolerance, BothBoundsAreRefusedAndNothingBeyondThem) {
    // The neighbouring values on both sides of each bound are tested, so a change from strict to
    // inclusive comparison would be noticed. As the expected results show, step -1 goes towards
    // zero and step 1 away from it, for either sign.
    const ExtReal bound = -math_tolerance;
    struct {
        ExtReal cosine;
        bool refused;
    } cases[] = {
        {0, true},
        {bound, true},
        {-bound, true},
        {ext_beside(bound, -1), true},
        {ext_beside(-bound, -1), true},
        {-real(2.5E-20L), true},
        {ext_beside(bound, 1), false},
        {ext_beside(-bound, 1), false},
        {1, false},
        {-1, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(math_cosine_near_zero(c.cosine), c.refused) << shown18(c.cosine);
}

// The argument 1.5707963 lies about 2.68E-8 below pi/2, so its tangent is near 1 / 2.68E-8, or
// 3.7E7. It shows that large results are returned as long as the cosine is outside the tolerance.
const std::vector<ValueCase> trig_values = {
    {"tangent(pi/4)", [] { return tangent(pi / 4); }, "1.0000"},
    {"tangent(-pi/4)", [] { return tangent(-pi / 4); }, "-1.0000"},
    {"tangent(1.5707963)", [] { return tangent(real(1.5707963L)); }, "37320539.5868"},
    {"cotangent(pi/3)", [] { return cotangent(pi / 3); }, "0.5774"},
    {"secant(pi/3)", [] { return secant(pi / 3); }, "2.0000"},
    {"secant(pi)", [] { return secant(pi); }, "-1.0000"},
    {"cosecant(pi/6)", [] { return cosecant(pi / 6); }, "2.0000"},
    {"cosecant(-pi/6)", [] { return cosecant(-pi / 6); }, "-2.0000"},
    {"arcsine(1)", [] { return arcsine(1); }, "1.5708"},
    {"arcsine(-1)", [] { return arcsine(-1); }, "-1.5708"},
    {"arcsine(0.5)", [] { return arcsine(real(0.5L)); }, "0.5236"},
    {"arcsine(-0.5)", [] { return arcsine(-real(0.5L)); }, "-0.5236"},
    {"arccosine(0)", [] { return arccosine(0); }, "1.5708"},
    {"arccosine(0.5)", [] { return arccosine(real(0.5L)); }, "1.0472"},
    {"arccosine(-0.5)", [] { return arccosine(-real(0.5L)); }, "2.0944"},
    // Just outside the tolerance on either side of pi/2: the cosine is about 1.1E-10.
    {"tangent(pi/2 - 1.1E-10)", [] { return tangent(half_pi - real(1.1E-10L)); },
     "9090909093.4661"},
    {"secant(pi/2 + 1.1E-10)", [] { return secant(half_pi + real(1.1E-10L)); }, "-9090909089.3202"},
};

TEST(MathTrigValues, AtFourDecimals) {
    expect_values(trig_values);
}

TEST(MathTrigValues, ExactResults) {
    // The results for arcsine at 1 and -1 and for arccosine at 0 are returned constants. For
    // cosecant, the half_pi constant is so close to pi/2 that the sine rounds to exactly 1.
    expect_exact({
        {"cosecant(pi/2)", [] { return cosecant(half_pi); }, 1},
        {"arcsine(1)", [] { return arcsine(1); }, half_pi},
        {"arcsine(-1)", [] { return arcsine(-1); }, -half_pi},
        {"arcsine(0)", [] { return arcsine(0); }, 0},
        {"arccosine(0)", [] { return arccosine(0); }, half_pi},
    });
}

TEST(MathTrigValues, SineNearPiIsNotZeroSoNoStop) {
    // sin of the extended real nearest pi is about -5.0E-20.
    ExtReal cot = cotangent(pi);
    // Both functions divide by the same tiny negative sine. The cosine is about -1, so the
    // cotangent is positive, near 1.99E19, while the cosecant has the same size and is negative.
    ExtReal cosec = cosecant(pi);
    EXPECT_GT(cot, real(1.99E19L));
    EXPECT_LT(cot, real(2.0E19L));
    EXPECT_LT(cosec, -real(1.99E19L));
    EXPECT_GT(cosec, -real(2.0E19L));
}

TEST(MathTrigValues, ArccosineStaysBetweenZeroAndPi) {
    // The values of size 1.0E-18 straddle the special case at 0. Their square vanishes beside 1,
    // so the arctangent is close to pi/2 in magnitude, and the negative one relies on the added pi
    // to stay in range.
    for (ExtReal x : {-real(0.999999L), -real(0.5L), -real(1.0E-18L), real(1.0E-18L), real(0.5L),
                      real(0.999999L)}) {
        ExtReal t = arccosine(x);
        EXPECT_GT(t, 0) << shown18(x);
        EXPECT_LT(t, pi) << shown18(x);
    }
}

TEST(MathTrigValues, NoFaultUnderProgramTraps) {
    // The table includes arcsine at 1 and -1 and arccosine at 0, where the general formulas would
    // divide by zero; the early returns keep that fault from arising.
    expect_values_without_faults(trig_values);
}

TEST(MathTrigStops, RefusedArgumentsStopWithTheirLine) {
    // An offset of 0.9E-10 from pi/2 gives a cosine inside the tolerance, while the value table
    // uses 1.1E-10, just outside it. The message still shows 1.5708, since four decimals hide the
    // offset. arcsine is refused from the first value beyond 1 or -1, arccosine already at 1 and
    // -1.
    expect_stops({
        {"tangent(pi/2)", [] { tangent(half_pi); },
         "Tangens ugla 1.5708 radian ne mozhhet byt vychislen"},
        {"tangent(-pi/2)", [] { tangent(-half_pi); },
         "Tangens ugla -1.5708 radian ne mozhhet byt vychislen"},
        {"tangent(pi/2 - 0.9E-10)", [] { tangent(half_pi - real(0.9E-10L)); },
         "Tangens ugla 1.5708 radian ne mozhhet byt vychislen"},
        {"tangent(3pi/2)", [] { tangent(3 * half_pi); },
         "Tangens ugla 4.7124 radian ne mozhhet byt vychislen"},
        {"secant(pi/2)", [] { secant(half_pi); },
         "Secons ugla 1.5708 radian ne mozhhet byt vychislen"},
        {"secant(pi/2 + 0.9E-10)", [] { secant(half_pi + real(0.9E-10L)); },
         "Secons ugla 1.5708 radian ne mozhhet byt vychislen"},
        {"cotangent(0)", [] { cotangent(0); },
         "Cotangens ugla 0.0000 radian ne mozhhet byt vychislen"},
        {"cosecant(0)", [] { cosecant(0); },
         "Cosecons ugla 0.0000 radian ne mozhhet byt vychislen"},
        {"arcsine(1+)", [] { arcsine(ext_beside(1, 1)); },
         "Vvedeno nedopustimoe znachenie argumenta"},
        {"arcsine(-1-)", [] { arcsine(ext_beside(-1, 1)); },
         "Vvedeno nedopustimoe znachenie argumenta"},
        {"arcsine(2)", [] { arcsine(2); }, "Vvedeno nedopustimoe znachenie argumenta"},
        {"arccosine(1)", [] { arccosine(1); }, "Vvedeno nedopustimoe znachenie parametra"},
        {"arccosine(-1)", [] { arccosine(-1); }, "Vvedeno nedopustimoe znachenie parametra"},
        {"arccosine(-3)", [] { arccosine(-3); }, "Vvedeno nedopustimoe znachenie parametra"},
    });
}

} // namespace
