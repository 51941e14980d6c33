// A result row whose function refuses its argument: the label waits in the gathered output
// and the stop's message continues the row.
#include "console.h"
#include "mathfuncs.h"

int main() {
    console_start();
    console_start_float();
    console_clear();
    console_write_line("before : ") << format_fixed(arcsine(ext_constant(0x1p-1L)), 0, 4);
    console_write_line("arcsin 2 : ") << format_fixed(arcsine(2), 0, 4);
    program_stop(0);
}
