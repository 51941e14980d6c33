#include "screen.h"

#include <cstring>

namespace {

void fill_cells(Cell* cells, int count, uint8_t attr) {
    const Cell blank{' ', attr};
    for (int i = 0; i < count; ++i)
        cells[i] = blank;
}

// Moves the cursor one row down, scrolling when it leaves the last row.
void line_feed(Screen& screen) {
    if (screen.row < screen_height) {
        ++screen.row;
        return;
    }
    screen.top = (screen.top + 1) % screen_height;
    fill_cells(screen_row(screen, screen_height), screen_width, screen.attr);
}

// 7, 8, 10 and 13 act; every other byte is a glyph.
constexpr uint32_t control_bytes = (1u << 7) | (1u << 8) | (1u << 10) | (1u << 13);

bool is_control(uint8_t b) {
    return b < 14 && ((control_bytes >> b) & 1u) != 0;
}

// How many of the first count bytes come before the first control byte. Eight bytes at a time
// while none of them is below 14, which plain text never is.
int glyph_run_length(const uint8_t* bytes, int count) {
    constexpr uint64_t ones = 0x0101010101010101ull;
    constexpr uint64_t highs = 0x8080808080808080ull;
    int n = 0;
    while (n + 8 <= count) {
        uint64_t word;
        std::memcpy(&word, bytes + n, sizeof word);
        if (((word - ones * 14) & ~word & highs) != 0) break; // a byte below 14
        n += 8;
    }
    while (n < count && !is_control(bytes[n]))
        ++n;
    return n;
}

} // namespace

void screen_init(Screen& screen, uint8_t attr) {
    screen.top = 0;
    screen.attr = attr;
    screen.bells = 0;
    screen_clear(screen);
}

void screen_write(Screen& screen, const uint8_t* bytes, int size) {
    int i = 0;
    while (i < size) {
        uint8_t b = bytes[i];
        if (is_control(b)) {
            switch (b) {
            case 7: ++screen.bells; break;
            case 8:
                if (screen.column > 1) --screen.column;
                break;
            case 10: line_feed(screen); break;
            default: screen.column = 1; break;
            }
            ++i;
            continue;
        }
        // A run of glyphs up to the end of the row or the next control byte: found first, then
        // stored in a loop the compiler can vectorise.
        Cell* row = screen_row(screen, screen.row);
        int col = screen.column - 1;
        int room = size - i < screen_width - col ? size - i : screen_width - col;
        const uint8_t* run = bytes + i;
        int n = glyph_run_length(run, room);
        uint8_t attr = screen.attr;
        for (int k = 0; k < n; ++k)
            row[col + k] = Cell{run[k], attr};
        i += n;
        col += n;
        if (col == screen_width) {
            screen.column = 1;
            line_feed(screen);
        } else {
            screen.column = col + 1;
        }
    }
}

void screen_clear(Screen& screen) {
    for (int r = 1; r <= screen_height; ++r)
        fill_cells(screen_row(screen, r), screen_width, screen.attr);
    screen.column = 1;
    screen.row = 1;
}

void screen_clear_eol(Screen& screen) {
    fill_cells(screen_row(screen, screen.row) + screen.column - 1, screen_width - screen.column + 1,
               screen.attr);
}

void screen_goto(Screen& screen, int column, int row) {
    if (column < 1 || column > screen_width || row < 1 || row > screen_height) return;
    screen.column = column;
    screen.row = row;
}

void screen_set_color(Screen& screen, int c) {
    screen.attr = attr_make(c & 15, attr_bg(screen.attr), c >= 16);
}

void screen_set_background(Screen& screen, int c) {
    screen.attr = attr_make(attr_fg(screen.attr), c & 7, attr_blink(screen.attr));
}
