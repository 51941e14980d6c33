// A result row whose function overflows inside the math library's exp: the error stop must
// name the place in the program that called it.
#include "console.h"
#include "mathfuncs.h"

int main() {
    console_start();
    console_start_float();
    console_write_line("tanh 2E4 : ") << format_fixed(hyperbolic_tangent(20000), 0, 4);
    program_stop(0);
}
