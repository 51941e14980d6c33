// keytable: asks for the name of a key, waits for that key and records the name with the key's
// code on the screen and at the end of "klavishi.txt", until Esc is pressed.

#include <cstdint>
#include <cstring>

#include "command_line.h"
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

// The file buffer is large: kept here, not on the stack.
TextFile key_file;

// label := "| " + the name, blanks appended up to 15 characters; gives the label's length.
int entry_label_build(const uint8_t* name, int name_length, uint8_t* label) {
    label[0] = '|';
    label[1] = ' ';
    int n = name_length;
    if (n > entry_label_capacity - 2) n = entry_label_capacity - 2;
    std::memcpy(label + 2, name, static_cast<size_t>(n));
    int length = 2 + n;
    while (length < entry_label_width)
        label[length++] = ' ';
    return length;
}

// The file's tail behind the code keeps the bars of short entries in one column.
const char* entry_tail(int c) {
    if (c <= 9) return "   |";
    if (c <= 99) return "  |";
    return " |";
}

// What --help prints before the statuses, options and notes that every program shares.
const char usage[] =
    "Usage: keytable [--help | --version]\n"
    "\n"
    "Asks for the name of a key, waits for that key and records the name with the\n"
    "key's code on the screen and at the end of klavishi.txt, until Esc is pressed\n"
    "at the key wait. A key without a character code (an arrow, a function key) is\n"
    "recorded by its PC scan code: F1 gives 59, Up 72.\n"
    "\n"
    "Files: appends to klavishi.txt, which is created only when it is missing.\n"
    "\n"
    "Keys: the name is a typed line (Backspace, Esc or Ctrl-A to erase, Ctrl-D and\n"
    "Ctrl-F to recall the previous one, Enter to end it); then any key is recorded,\n"
    "and Esc at the key wait ends the program.\n"
    "\n"
    "Exit status:\n"
    "  0            Esc ended the program\n"
    "  2 3 4 5      file not found, path not found, too many open files, access\n"
    "               denied (klavishi.txt cannot be opened; it is left as it was)\n"
    "  100 101      read error, write error\n"
    "  103 104 105  file not open, not open for reading, not open for writing\n"
    "               (each of these after the line \"Runtime error NNN at XXXX:XXXX.\")\n";

} // namespace

int main(int argc, char** argv) {
    command_line_take(argc, argv, "keytable", usage);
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
        uint8_t key_name[key_name_capacity];
        int key_name_length = console_read_line(key_name, key_name_capacity);
        console_write("NAZHMITE KLAVISHU ") << ByteSpan{key_name, key_name_length} << ": ";

        // A key without a character code is recorded by its scan code.
        int key_code = console_read_key();
        if (key_code == 0) key_code = console_read_key();
        if (key_code == key_esc) {
            text_close(key_file);
            program_stop(0);
        }

        uint8_t entry_label[entry_label_capacity];
        ByteSpan label{entry_label, entry_label_build(key_name, key_name_length, entry_label)};
        text_write_line(key_file) << label << ": " << format_int(key_code, 0)
                                  << entry_tail(key_code);
        text_write_line(key_file);
        console_write_line(label) << ": " << format_int(key_code, 0) << " |";
    }
}
