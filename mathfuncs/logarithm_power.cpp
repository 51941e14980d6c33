/*
 * Computes logarithms, powers and roots from the natural logarithm and the exponential. A negative
 * operand is worked on by its magnitude, and a parity test then restores the sign. Refused
 * arguments end the program, so the order of the checks decides which message appears.
 */
#include "mathfuncs.h"
#include "mathfuncs_internal.h"

namespace {

const char indeterminate[] = "Neopredelyonnost";

} // namespace

ExtReal logarithm(ExtReal base, ExtReal x) {
    const char* bad_base =
        "Vvedyonnoe osnovanie logarifma nedopustimo dlya logarifmicheskoy funkcii";
    if (base <= 0) report_and_stop(bad_base);
    // The logarithm of 1 is 0, which would become the divisor of the quotient below.
    if (base == 1) report_and_stop(bad_base);
    if (x <= 0)
        report_and_stop(
            "Chislo, stoyashee pod znakom logarifma nedopustimo dlya logarifmicheskoy funkcii");
    return ext_log(x) / ext_log(base);
}

ExtReal power(ExtReal a, ExtReal b) {
    // Must come before the b == 0 case, or 0^0 would return 1 instead of stopping.
    if (a == 0 && b <= 0) report_and_stop(indeterminate);
    if (a == 0) return 0;
    if (b == 0) return 1;
    if (a == 1) return 1;
    if (a > 0) return ext_exp(b * ext_log(a));
    if (!math_is_whole(b))
        report_and_stop(
            "Zadannoe otritsatelnoe chislo nevozmozhno vozvesti v veshestvennuyu stepen");
    // For (-2)^3 this is exp(3 ln 2) = 8, and the odd exponent makes it -8. An overflow here comes
    // before any parity fault.
    ExtReal m = ext_exp(b * ext_log(-a));
    if (math_is_odd(b)) return -m;
    return m;
}

ExtReal nth_root(ExtReal x, ExtReal n) {
    if (n == 0) report_and_stop(indeterminate);
    if (x == 0) return 0;
    if (x > 0) return ext_exp((1 / n) * ext_log(x));
    ExtReal m = ext_exp((1 / n) * ext_log(-x));
    if (math_is_whole(n)) {
        if (!math_is_odd(n))
            report_and_stop(
                "Chislo, stoyashee pod znakom kornya chetnoy stepeni ne dolzhno byt otritsatelnym");
        return -m;
    }
    // A fractional degree takes its sign from the reciprocal of the degree.
    ExtReal k = 1 / n;
    // Parity drops the fraction of k: degree 0.4 gives k = 2.5, taken as 2, so the result stays
    // positive.
    if (math_is_odd(k)) return -m;
    return m;
}
