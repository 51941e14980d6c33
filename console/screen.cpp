#include "screen.h"

namespace {

void fill_cells(Cell* cells, int count, uint8_t attr) {
    for (int i = 0; i < count; ++i)
        cells[i] = Cell{' ', attr};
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

bool is_control(uint8_t b) {
    return b == 7 || b == 8 || b == 10 || b == 13;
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
        // A run of glyphs up to the end of the row or the next control byte.
        Cell* row = screen_row(screen, screen.row);
        int col = screen.column - 1;
        while (i < size && col < screen_width && !is_control(bytes[i])) {
            row[col++] = Cell{bytes[i++], screen.attr};
        }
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
