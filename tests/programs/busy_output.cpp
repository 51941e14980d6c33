// Writes numbered lines without end, so that a signal can arrive in the middle of output.
#include "console.h"

int main() {
    console_start();
    console_set_background(1);
    console_set_color(14);
    for (int32_t i = 0;; ++i)
        console_write_line("line ") << format_int(i, 8) << " \xb0\xb1\xb2\xdb";
}
