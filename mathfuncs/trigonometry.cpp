/*
 * Builds the trigonometric functions and their inverses from sine, cosine, arctangent and square
 * root. Each divisor is tested before it is used: a cosine against a tolerance, a sine against
 * exact zero. Refused angles are reported with their value, refused inverse arguments with a fixed
 * message.
 */
#include "mathfuncs.h"
#include "mathfuncs_internal.h"

bool math_cosine_near_zero(ExtReal c) {
    // A value equal to either bound fails both strict comparisons and so counts as near zero.
    return !(c < math_tolerance || c > -math_tolerance);
}

ExtReal tangent(ExtReal x) {
    ExtReal c = ext_cos(x);
    if (math_cosine_near_zero(c)) report_angle_and_stop("Tangens ugla ", x);
    return ext_sin(x) / c;
}

ExtReal cotangent(ExtReal x) {
    ExtReal s = ext_sin(x);
    if (s == 0) report_angle_and_stop("Cotangens ugla ", x);
    return ext_cos(x) / s;
}

ExtReal secant(ExtReal x) {
    ExtReal c = ext_cos(x);
    if (math_cosine_near_zero(c)) report_angle_and_stop("Secons ugla ", x);
    return 1 / c;
}

ExtReal cosecant(ExtReal x) {
    ExtReal s = ext_sin(x);
    if (s == 0) report_angle_and_stop("Cosecons ugla ", x);
    return 1 / s;
}

ExtReal arcsine(ExtReal x) {
    const char* refused = "Vvedeno nedopustimoe znachenie argumenta";
    if (x > 1) report_and_stop(refused);
    if (x < -1) report_and_stop(refused);
    // At 1 and -1 the square root below is zero, so these ends are answered before the division.
    if (x == 1) return math_half_pi;
    if (x == -1) return -math_half_pi;
    return ext_atan(x / ext_sqrt(1 - x * x));
}

ExtReal arccosine(ExtReal x) {
    const char* refused = "Vvedeno nedopustimoe znachenie parametra";
    if (x <= -1) report_and_stop(refused);
    if (x >= 1) report_and_stop(refused);
    if (x == 0) return math_half_pi;
    ExtReal t = ext_atan(ext_sqrt(1 - x * x) / x);
    if (x > 0) return t;
    // For negative x the arctangent is negative: -0.5 gives -pi/3, and adding pi gives 2.0944.
    return math_pi + t;
}
