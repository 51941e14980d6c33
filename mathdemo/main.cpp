// Calls every function of the math library on fixed arguments and shows the 22 results with
// four decimals on two screens, waiting for a key after each.
#include "command_line.h"
#include "console.h"
#include "mathfuncs.h"

namespace {

// The extended reals nearest to these fractions of pi.
constexpr ExtReal pi_4 = ext_constant(0x1.921fb54442d1846ap-1L);
constexpr ExtReal pi_3 = ext_constant(0x1.0c152382d7365846p+0L);
constexpr ExtReal pi_6 = ext_constant(0x1.0c152382d7365846p-1L);
constexpr ExtReal one_half = ext_constant(0x1p-1L);

// The value behind a label, with four decimals.
NumberText shown(ExtReal value) {
    return format_fixed(value, 0, 4);
}

// What --help prints before the statuses, options and notes that every program shares.
const char usage[] =
    "Usage: mathdemo [--help | --version]\n"
    "\n"
    "Calls the fifteen math functions on fixed arguments and shows the 22 results\n"
    "with four decimals, in light grey on black, on two 80x25 screens. A function\n"
    "given an argument outside its domain shows its message in red, waits for Enter\n"
    "and ends the program with status 0. It reads and writes no files.\n"
    "\n"
    "Keys: any key shows the second screen, any key then ends the program; an arrow\n"
    "or function key (two codes) at the first wait ends both waits.\n"
    "\n"
    "Exit status:\n"
    "  0            the second key was pressed (or Enter after a domain stop)\n"
    "  200 205 207  a division by zero, an overflow, an invalid floating-point\n"
    "               operation, after the line \"Runtime error NNN at XXXX:XXXX.\"\n";

} // namespace

int main(int argc, char** argv) {
    command_line_take(argc, argv, "mathdemo", usage);
    console_start();
    console_start_float();

    // Each result row is one write statement: the label is gathered before the function
    // runs, so a stopping function's message continues the row.
    console_clear();
    console_write_line("logarifm 27 po osnovaniyu 3: ") << shown(logarithm(3, 27));
    console_write_line();
    console_write_line("vozvedenie 2 v stepen 5  : ") << shown(power(2, 5));
    console_write_line("vozvedenie 4 v stepen 0  : ") << shown(power(4, 0));
    console_write_line("vozvedenie 2 v stepen -4 : ") << shown(power(2, -4));
    console_write_line();
    console_write_line("vychislenie kornya stepeni 5  iz 32 : ") << shown(nth_root(32, 5));
    console_write_line("vychislenie kornya stepeni -4 iz 16 : ") << shown(nth_root(16, -4));
    console_write_line();
    console_write_line("tangens pi/4   : ") << shown(tangent(pi_4));
    console_write_line("cotangens pi/3 : ") << shown(cotangent(pi_3));
    console_write_line("secans pi/3    : ") << shown(secant(pi_3));
    console_write_line("cosecans pi/6  : ") << shown(cosecant(pi_6));
    console_write_line();
    console_write_line("arcsin -1  : ") << shown(arcsine(-1));
    console_write_line("arcsin 0.5 : ") << shown(arcsine(one_half));
    console_write_line();
    console_write_line("arccos 0.5 : ") << shown(arccosine(one_half));
    console_write_line("arccos 0   : ") << shown(arccosine(0));
    console_write_line();
    console_write_line("giperbolicheskiy sinus 1     : ") << shown(hyperbolic_sine(1));
    console_write_line("giperbolicheskiy cosinus 1   : ") << shown(hyperbolic_cosine(1));
    console_write_line("giperbolicheskiy tangens 1   : ") << shown(hyperbolic_tangent(1));
    console_write_line("giperbolicheskiy cotangens 1 : ") << shown(hyperbolic_cotangent(1));
    console_read_key();

    console_clear();
    console_write_line("perevod 180 gradusov v radiany: ") << shown(convert_angle(180, 'r'));
    console_write_line("perevod pi/2 radian v gradusy : ")
        << shown(convert_angle(math_half_pi, 'g'));
    console_write_line();
    console_write_line("factorial 0 : ") << shown(factorial(0));
    console_write_line("factorial 5 : ") << shown(factorial(5));
    console_read_key();
    program_stop(0);
}
