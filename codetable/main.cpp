// codetable: lists the character codes 1 to 255 with their characters on the screen, in two
// screenfuls with a pause between them, and in the text file "codes.txt".

#include <cstdint>

#include "command_line.h"
#include "console.h"
#include "format.h"
#include "textfile.h"

namespace {

TextFile table_file;

// The name that stands in a cell in place of the character, or null for a code shown as itself.
const char* codetable_name(int c) {
    switch (c) {
    case 7: return ".BEEP| ";
    case 8: return ".BSP | ";
    case 9: return ".TAB | ";
    case 10: return ".^EN| ";
    case 13: return ".ENR| ";
    case 32: return ".SPC| ";
    default: return nullptr;
    }
}

// What follows the character of a code shown as itself: every cell is eight columns wide.
const char* codetable_bar(int c) {
    if (c <= 6) return "   | ";
    if (c <= 99) return "  | ";
    return " | ";
}

// Writes the cell of c to the screen, then to the file, where the cells of 10, 20, 30 ... end
// their lines. In the file the cell of 10 loses its last blank, since its line ends there.
void codetable_write_cell(int c) {
    const char* name = codetable_name(c);
    if (name != nullptr) {
        console_write(format_int(c, 0)) << name;
        if (c == 10) {
            text_write_line(table_file) << format_int(c, 0) << ".^EN|";
            return;
        }
        text_write(table_file) << format_int(c, 0) << name;
    } else {
        CharCode character{static_cast<uint8_t>(c)};
        console_write(format_int(c, 0)) << "." << character << codetable_bar(c);
        text_write(table_file) << format_int(c, 0) << "." << character << codetable_bar(c);
    }
    if (c % 10 == 0) text_write_line(table_file);
}

// What --help prints before the statuses, options and notes that every program shares.
const char usage[] =
    "Usage: codetable [--help | --version]\n"
    "\n"
    "Lists the character codes 1 to 255, each with its character, in black on light\n"
    "grey: codes 1 to 230 on the first screen, then after a key 231 to 255.\n"
    "\n"
    "Files: writes codes.txt (created or emptied): the same table, ten cells to a\n"
    "CR LF line.\n"
    "\n"
    "Keys: any key at the pause shows the second screen, any key then ends the\n"
    "program; an arrow or function key (two codes) at the pause ends both waits.\n"
    "\n"
    "Exit status:\n"
    "  0            the table was written and the last key read\n"
    "  2 3 4 5      file not found, path not found, too many open files, access\n"
    "               denied (codes.txt cannot be created)\n"
    "  100 101      read error, write error\n"
    "  103 104 105  file not open, not open for reading, not open for writing\n"
    "               (each of these after the line \"Runtime error NNN at XXXX:XXXX.\")\n";

} // namespace

int main(int argc, char** argv) {
    command_line_take(argc, argv, "codetable", usage);
    console_start();
    console_set_background(15);
    console_clear();
    console_set_color(0);
    text_bind(table_file, "codes.txt");
    text_open_write(table_file);

    // First screenful: rows 1 to 23, ten cells a row, the console wrapping after column 80.
    for (int code = 1; code <= 230; ++code)
        codetable_write_cell(code);
    console_write("PRESS ANY KEY TO CONTINUE...");
    console_read_key();

    console_clear();
    for (int code = 231; code <= 255; ++code)
        codetable_write_cell(code);
    text_close(table_file);

    // A key that gave two codes at the pause has left its second one, which ends this at once.
    console_read_key();
    program_stop(0);
}
