#include <cmath>
#include <cstdint>

#include "mathfuncs_internal.h"

bool math_is_whole(ExtReal y) {
    return y - truncl(y) == 0;
}

bool math_is_odd(ExtReal y) {
    // The conversion stores through the x87 integer store, whose invalid-operation fault on an
    // out-of-range value is wanted: no range test here.
    int32_t n = static_cast<int32_t>(truncl(y));
    return n % 2 != 0;
}
