// The recoder: a menu of the six code-page conversions moved with the arrow keys (or H and P);
// Enter converts "text.txt" line by line into "decode.txt" and echoes each converted line,
// Esc leaves without touching any file.
#include <cstdint>

#include "command_line.h"
#include "console.h"
#include "conversion.h"
#include "stop.h"
#include "textfile.h"

namespace {

constexpr int line_capacity = 255;

constexpr int key_enter = 13;
constexpr int key_escape = 27;
constexpr int key_up = 72;   // scan code of Up, and the letter H
constexpr int key_down = 80; // scan code of Down, and the letter P

constexpr int16_t first_item = 0;
constexpr int16_t last_item = 5;

const char* const item_texts[conversion_count] = {
    " 1.DOS --> WIN ", " 2.DOS --> KOI ", " 3.WIN --> DOS ",
    " 4.WIN --> KOI ", " 5.KOI --> DOS ", " 6.KOI --> WIN ",
};

const char* const report_lines[conversion_count] = {
    "text uspeshno decodirovan iz DOS v Windows-1251 i zapisan v fayl:",
    "text uspeshno decodirovan iz DOS v KOI-8 i zapisan v fayl:",
    "text uspeshno decodirovan iz Windows-1251 v DOS i zapisan v fayl:",
    "text uspeshno decodirovan iz Windows-1251 v KOI-8 i zapisan v fayl:",
    "text uspeshno decodirovan iz KOI-8 v DOS i zapisan v fayl:",
    "text uspeshno decodirovan iz KOI-8 v Windows-1251 i zapisan v fayl:",
};

// The file buffers are large: kept here, not on the stack; so are the lines of the run.
TextFile source_file;
TextFile target_file;
TextLines lines;

// What --help prints before the statuses, options and notes that every program shares.
const char usage[] =
    "Usage: recode [--help | --version]\n"
    "\n"
    "Converts the Russian text file text.txt of the current folder between code\n"
    "page 866 (DOS), Windows-1251 (WIN) and KOI8-R (KOI), one of six conversions\n"
    "chosen on a menu, and shows each converted line. Only the 66 Russian letters\n"
    "change; every other byte is copied as it is.\n"
    "\n"
    "Files: reads text.txt; writes decode.txt (created or replaced, CR LF lines).\n"
    "\n"
    "Keys: Up and Down (or the capitals H and P) choose a conversion, Enter runs\n"
    "it, Esc leaves without touching any file; after the run any key ends it.\n"
    "\n"
    "Exit status:\n"
    "  0            the conversion ran, or Esc left the menu\n"
    "  2 3 4 5      file not found, path not found, too many open files, access\n"
    "               denied (text.txt, or decode.txt that cannot be created)\n"
    "  100 101      read error, write error\n"
    "  103 104 105  file not open, not open for reading, not open for writing\n"
    "               (each of these after the line \"Runtime error NNN at XXXX:XXXX.\")\n";

// The menu with the item selected shown in white on red, and the keys' legend.
void menu_draw(int16_t selected) {
    console_clear();
    console_set_color(0);
    console_goto(40, 4);
    console_write("MENU:");
    for (int16_t k = first_item; k <= last_item; ++k) {
        if (k == selected) {
            console_set_color(15);
            console_set_background(4);
        }
        console_goto(35, 6 + 2 * k);
        console_write(item_texts[k]);
        if (k == selected) {
            console_set_color(0);
            console_set_background(15);
        }
    }
    console_goto(1, 20);
    console_write(CharCode{24});
    console_write(" : PREDYDUSHAYA");
    console_goto(1, 21);
    console_write(CharCode{25});
    console_write(" : SLEDUSHAYA");
    console_goto(21, 20);
    console_write(selected == 1 ? "ENTER : VYBRATX" : "ENTER : VYBRAT");
    console_goto(21, 21);
    console_write("  ESC : VYHOD");
}

// Draws the menu and moves its selection until Enter, which gives the item chosen; Esc ends the
// program.
int16_t menu_choose() {
    int16_t selected = first_item;
    for (;;) {
        menu_draw(selected);
        // A key without a character code is compared by its scan code.
        uint8_t key = static_cast<uint8_t>(console_read_key());
        if (key == 0) key = static_cast<uint8_t>(console_read_key());

        if (key == key_enter) return selected;
        if (key == key_escape) program_stop(0);
        if (key == key_up && selected != first_item) --selected;
        if (key == key_down && selected != last_item) ++selected;
    }
}

// The line on standard error at the end about lines of text.txt that were cut.
int cut_note(char* out, int capacity) {
    return text_cut_note(source_file, "recode", line_capacity, out, capacity);
}

// Converts the lines in place: one by one those outside the block, the block in one pass (its
// line ends are ASCII, which no conversion changes).
void recode_lines(Conversion conversion, TextLines& lines) {
    for (int i = 0; i < lines.first_in_block; ++i)
        recode_line(conversion, lines.start[i], lines.length[i], lines.start[i]);
    recode_line(conversion, lines.block, lines.block_size, lines.block);
}

// Converts "text.txt" into "decode.txt" line by line under the report of the conversion,
// echoing each converted line. The lines go as many at a time as the file's buffer holds: each
// is converted in place, written to decode.txt with its line end, and shown on a row cleared
// for it.
void conversion_run(Conversion conversion) {
    console_clear();
    console_write_line(report_lines[static_cast<int>(conversion)]);
    console_write_line("DECODE.txt");
    text_open_read(source_file);
    text_open_write(target_file);
    while (!text_at_eof(source_file)) {
        text_read_lines(source_file, line_capacity, lines);
        recode_lines(conversion, lines);
        for (int done = 0; done < lines.count;) {
            int written = text_write_lines(target_file, lines, done);
            if (written == 0) break;
            console_write_lines(lines, done, written);
            done += written;
        }
    }
    text_close(target_file);
    text_close(source_file);
}

} // namespace

int main(int argc, char** argv) {
    command_line_take(argc, argv, "recode", usage);
    console_start();
    console_set_background(15);
    text_bind(source_file, "text.txt");
    text_bind(target_file, "decode.txt");
    stop_set_note_action(cut_note);
    conversion_run(static_cast<Conversion>(menu_choose()));
    console_read_key();
    program_stop(0);
}
