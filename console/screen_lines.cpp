#include "screen_lines.h"

#include <cstring>

namespace {

constexpr uint8_t byte_bell = 7;
constexpr uint8_t byte_backspace = 8;
constexpr uint8_t byte_lf = 10;
constexpr uint8_t byte_cr = 13;

uint32_t bells_in(const uint8_t* bytes, int len) {
    uint32_t bells = 0;
    for (int i = 0; i < len; ++i)
        bells += bytes[i] == byte_bell;
    return bells;
}

// How many rows down a line leaves the cursor when it starts at column: the cursor's way
// through its bytes as screen_write takes it, then CR LF.
int rows_of(const uint8_t* bytes, int len, int column) {
    int rows = 0;
    for (int i = 0; i < len; ++i) {
        switch (bytes[i]) {
        case byte_bell: break;
        case byte_backspace:
            if (column > 1) --column;
            break;
        case byte_lf: ++rows; break;
        case byte_cr: column = 1; break;
        default:
            if (++column > screen_width) {
                column = 1;
                ++rows;
            }
        }
    }
    return rows + 1;
}

// The lines [from, to), which newer lines of the same block scroll out of sight: the cursor
// goes where they leave it and their bells ring; their cells need no drawing. Each ends with CR
// LF, and none writes below the row where it leaves the cursor, so the rows below stay as they
// are. Once they have made the screen scroll, the cursor stays on the last row and every row
// is one that the lines drawn after them fill or scroll in.
void skip_lines(Screen& screen, const TextLines& lines, int from, int to) {
    int row = screen.row;
    int column = screen.column;
    for (int i = from; i < to && row <= screen_height; ++i) {
        row += rows_of(lines.start[i], lines.length[i], column);
        column = 1;
    }
    screen.column = 1;
    screen.row = row <= screen_height ? row : screen_height;
    // The lines that lie in the block are looked at for bells all at once: mostly none is
    // there, and then each of them has none.
    int in_block = from > lines.first_in_block ? from : lines.first_in_block;
    if (in_block >= to) in_block = to;
    for (int i = from; i < in_block; ++i)
        screen.bells += bells_in(lines.start[i], lines.length[i]);
    if (in_block < to) {
        const uint8_t* start = lines.start[in_block];
        const uint8_t* end = lines.start[to - 1] + lines.length[to - 1];
        if (std::memchr(start, byte_bell, static_cast<size_t>(end - start)) != nullptr) {
            for (int i = in_block; i < to; ++i)
                screen.bells += bells_in(lines.start[i], lines.length[i]);
        }
    }
}

} // namespace

void screen_write_lines(Screen& screen, const TextLines& lines, int from, int count) {
    if (count <= 0) return;
    int first_drawn = count > screen_height ? from + count - screen_height : from;
    if (first_drawn > from) skip_lines(screen, lines, from, first_drawn);
    static const uint8_t line_end[] = {byte_cr, byte_lf};
    for (int i = first_drawn; i < from + count; ++i) {
        screen_clear_eol(screen);
        screen_write(screen, lines.start[i], lines.length[i]);
        screen_write(screen, line_end, 2);
    }
}
