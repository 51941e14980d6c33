#include <cstdint>

#include "mathfuncs_internal.h"

bool math_is_whole(ExtReal y) {
    return y - ext_trunc(y) == 0;
}

bool math_is_odd(ExtReal y) {
    // An out-of-range value is the conversion's invalid-operation fault, which is wanted: no
    // range test here.
    int32_t n = ext_to_int32(y);
    return n % 2 != 0;
}
