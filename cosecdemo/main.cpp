// Shows the cosecant of pi/2 with two decimals in black on light grey and waits for Enter.
#include "console.h"
#include "mathfuncs.h"

namespace {

// pi/2, the nearest extended real: significand C90FDAA22168C235, exponent 3FFF.
constexpr ExtReal half_pi = 0x1.921fb54442d1846ap+0L;

} // namespace

int main() {
    console_start();
    console_start_float();
    console_set_background(15);
    console_clear();
    console_set_color(0);
    ExtReal value = cosecant(half_pi);
    console_write(format_fixed(value, 0, 2));
    console_read_line();
    program_stop(0);
}
