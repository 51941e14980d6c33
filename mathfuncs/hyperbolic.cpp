#include "mathfuncs.h"

// No argument tests: an overflow of exp, or the zero divisor of the cotangent at 0, is left to
// the floating-point fault handling.

ExtReal hyperbolic_sine(ExtReal x) {
    ExtReal e_plus = ext_exp(x);
    ExtReal e_minus = ext_exp(-x);
    return (e_plus - e_minus) / 2;
}

ExtReal hyperbolic_cosine(ExtReal x) {
    ExtReal e_plus = ext_exp(x);
    ExtReal e_minus = ext_exp(-x);
    return (e_plus + e_minus) / 2;
}

ExtReal hyperbolic_tangent(ExtReal x) {
    ExtReal e_plus = ext_exp(x);
    ExtReal e_minus = ext_exp(-x);
    return (e_plus - e_minus) / (e_plus + e_minus);
}

ExtReal hyperbolic_cotangent(ExtReal x) {
    ExtReal e_plus = ext_exp(x);
    ExtReal e_minus = ext_exp(-x);
    return (e_plus + e_minus) / (e_plus - e_minus);
}
