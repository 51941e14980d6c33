// Shows the cosecant of pi/2 with two decimals in black on light grey and waits for Enter.
#include "command_line.h"
#include "console.h"
#include "mathfuncs.h"

namespace {

// What --help prints before the statuses, options and notes that every program shares.
const char usage[] =
    "Usage: cosecdemo [--help | --version]\n"
    "\n"
    "Shows the cosecant of pi/2, computed in 80-bit extended precision, as 1.00 in\n"
    "black on a light grey 80x25 text screen, then reads a line and ends on Enter.\n"
    "It reads and writes no files.\n"
    "\n"
    "Keys: what is typed is echoed and ignored; Enter ends the program.\n"
    "\n"
    "Exit status:\n"
    "  0            Enter ended the program\n"
    "  200 205 207  a division by zero, an overflow, an invalid floating-point\n"
    "               operation, after the line \"Runtime error NNN at XXXX:XXXX.\"\n";

} // namespace

int main(int argc, char** argv) {
    command_line_take(argc, argv, "cosecdemo", usage);
    console_start();
    console_start_float();
    console_set_background(15);
    console_clear();
    console_set_color(0);
    ExtReal value = cosecant(math_half_pi);
    console_write(format_fixed(value, 0, 2));
    console_read_line();
    program_stop(0);
}
