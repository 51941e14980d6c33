// keytable: asks for the name of a key, waits for that key and records the name with the key's
// code on the screen and at the end of "klavishi.txt", until Esc is pressed.

#include <cstdint>
#include <cstring>

#include "console.h"
#include "format.h"
#include "iocheck.h"
#include "textfile.h"

namespace {

constexpr int key_name_capacity = 255;
constexpr int entry_label_capacity = 255;
// "| " and a name of up to 13 characters, padded with blanks.
constexpr int entry_label_width = 15;
constexpr int key_esc = 27;

TextFile key_file;
uint8_t key_name[key_name_capacity];
int key_name_length;
int key_code;
uint8_t entry_label[entry_label_capacity];
int entry_label_length;

// entry_label := "| " + key_name, blanks appended up to 15 characters.
void entry_label_build() {
    entry_label[0] = '|';
    entry_label[1] = ' ';
    int n = key_name_length;
    if (n > entry_label_capacity - 2) n = entry_label_capacity - 2;
    std::memcpy(entry_label + 2, key_name, static_cast<size_t>(n));
    entry_label_length = 2 + n;
    while (entry_label_length < entry_label_width)
        entry_label[entry_label_length++] = ' ';
}

// The file's tail behind the code keeps the bars of short entries in one column.
const char* entry_tail(int c) {
    if (c <= 9) return "   |";
    if (c <= 99) return "  |";
    return " |";
}

} // namespace

int main() {
    console_start();
    console_set_background(15);
    console_clear();
    console_set_color(4);

    // The file is continued at its end, and created only when it is missing: any other failure
    // stays pending, so the heading below does nothing and its check stops the program.
    text_bind(key_file, "klavishi.txt");
    io_checks_suspend();
    text_open_append(key_file);
    int open_failure = take_io_failure();
    io_checks_resume();
    if (open_failure == io_file_not_found)
        text_open_write(key_file);
    else if (open_failure != 0)
        io_fail(open_failure);

    console_write_line("ESLI SOSTAVLENIE TABLITSY ZAKONCHENO - NAZHMITE ")
        << CharCode{34} << "ESC" << CharCode{34};
    console_set_color(0);

    for (;;) {
        console_write("ZADAYTE NAZVANIE KLAVISHI: ");
        key_name_length = console_read_line(key_name, key_name_capacity);
        console_write("NAZHMITE KLAVISHU ") << ByteSpan{key_name, key_name_length} << ": ";

        // A key without a character code is recorded by its scan code.
        key_code = console_read_key();
        if (key_code == 0) key_code = console_read_key();
        if (key_code == key_esc) {
            text_close(key_file);
            program_stop(0);
        }

        entry_label_build();
        ByteSpan label{entry_label, entry_label_length};
        text_write_line(key_file) << label << ": " << format_int(key_code, 0)
                                  << entry_tail(key_code);
        text_write_line(key_file);
        console_write_line(label) << ": " << format_int(key_code, 0) << " |";
    }
}
