/*
 * Converts angles between degrees and radians and computes factorials, going to report_and_stop
 * when the mode or the argument is refused.
 */
#include <cstdint>

#include "mathfuncs.h"
#include "mathfuncs_internal.h"

ExtReal convert_angle(ExtReal x, char mode) {
    if (mode == 'r') return (math_pi * x) / 180;
    if (mode == 'g') return (x * 180) / math_pi;
    report_and_stop(
        "Neobhodimo vvesti vtorym parametrom libo \"g\"-rad v grad, libo \"r\"-grad v rad");
}

ExtReal factorial(ExtReal x) {
    const char* out_of_range =
        "Chislo, stoyashee pod znakom factoriala ne mozhet byt menshe 0 ili bolshe 22";
    if (x < 0) report_and_stop(out_of_range);
    if (x > 22) report_and_stop(out_of_range);
    if (!math_is_whole(x))
        report_and_stop("Chislo, stoyashee pod znakom factoriala ne mozhet byt veshestvenym");
    ExtReal p = 1;
    // x is whole and from 0 to 22 here, so nothing is lost; 0 and 1 skip the loop and give 1.
    int32_t n = ext_to_int32(x);
    for (int32_t i = 2; i <= n; ++i)
        p = i * p;
    return p;
}
