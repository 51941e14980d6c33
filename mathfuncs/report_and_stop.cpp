/*
 * Ends the program on a domain error: the message and a closing line are shown, a line of input is
 * awaited, and the status is 0. The angle variant joins its message in a local buffer and takes
 * the same path; the buffer stays valid because that call does not return.
 */
#include <cstring>

#include "console.h"
#include "mathfuncs.h"
#include "mathfuncs_internal.h"

namespace {

const char finishing_line[] =
    "VYPOLNENIE PROGRAMMY ZAVERSHENO. NAZHMITE LYUBUYU KLAVISHU DLYA PRODOLZHENIYA...";
const char angle_tail[] = " radian ne mozhhet byt vychislen";

// Appends text to buffer (holding len bytes), keeping a terminating zero within capacity.
int append_text(char* buffer, int len, int capacity, const char* text, int size) {
    // One byte is held back for the terminating zero: with capacity 10 and len 7, at most 2 more
    // bytes are copied.
    if (size > capacity - 1 - len) size = capacity - 1 - len;
    std::memcpy(buffer + len, text, static_cast<size_t>(size));
    len += size;
    buffer[len] = 0;
    return len;
}

} // namespace

void report_and_stop(const char* message) {
    console_set_color(4);
    console_write_line(message);
    console_write_line(finishing_line);
    // Set before the read, so that the typed keys are echoed in light grey rather than red.
    console_set_color(7);
    console_read_line();
    program_stop(0);
}

void report_angle_and_stop(const char* first_piece, ExtReal x) {
    // The longest first piece, the longest number text and the tail fit.
    char message[32 + sizeof(NumberText::text) + sizeof angle_tail];
    NumberText number = format_fixed(x, 0, 4);
    int len = 0;
    message[0] = 0;
    len = append_text(message, len, sizeof message, first_piece,
                      static_cast<int>(std::strlen(first_piece)));
    len = append_text(message, len, sizeof message, number.text, number.len);
    // sizeof counts the terminating zero, which append_text writes itself, hence the - 1.
    append_text(message, len, sizeof message, angle_tail, sizeof angle_tail - 1);
    report_and_stop(message);
}
