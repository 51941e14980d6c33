// recode's conversion run written out statement by statement, one line at a time: the plain
// form that recode's run, which takes the lines a block at a time, must match in every file,
// screen, error line and status. The first key is the conversion's menu digit (1-6); then the
// run goes as recode's does after Enter. It says the same line about cut lines at its end.
#include "console.h"
#include "conversion.h"
#include "stop.h"
#include "textfile.h"

namespace {

const char* const report_lines[conversion_count] = {
    "text uspeshno decodirovan iz DOS v Windows-1251 i zapisan v fayl:",
    "text uspeshno decodirovan iz DOS v KOI-8 i zapisan v fayl:",
    "text uspeshno decodirovan iz Windows-1251 v DOS i zapisan v fayl:",
    "text uspeshno decodirovan iz Windows-1251 v KOI-8 i zapisan v fayl:",
    "text uspeshno decodirovan iz KOI-8 v DOS i zapisan v fayl:",
    "text uspeshno decodirovan iz KOI-8 v Windows-1251 i zapisan v fayl:",
};

constexpr int line_capacity = 255;

TextFile source_file;
TextFile target_file;

int cut_note(char* out, int capacity) {
    return text_cut_note(source_file, "recode", line_capacity, out, capacity);
}

} // namespace

int main() {
    console_start();
    console_set_background(15);
    console_set_color(0);
    int item = console_read_key() - '1';
    if (item < 0 || item >= conversion_count) item = 0;
    Conversion conversion = static_cast<Conversion>(item);
    text_bind(source_file, "text.txt");
    text_bind(target_file, "decode.txt");
    stop_set_note_action(cut_note);
    console_clear();
    console_write_line(report_lines[item]);
    console_write_line("DECODE.txt");
    text_open_read(source_file);
    text_open_write(target_file);
    uint8_t source_line[line_capacity];
    uint8_t target_line[line_capacity];
    while (!text_at_eof(source_file)) {
        int length = text_read_line(source_file, source_line, line_capacity);
        console_clear_eol();
        recode_line(conversion, source_line, length, target_line);
        text_write_line(target_file) << ByteSpan{target_line, length};
        console_write_line(ByteSpan{target_line, length});
    }
    text_close(target_file);
    text_close(source_file);
    console_read_key();
    program_stop(0);
}
