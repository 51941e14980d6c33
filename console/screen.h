#pragma once

#include <cstdint>

// The 80 x 25 screen model: a byte and a colour attribute per cell, the cursor and the
// current colours. Pure memory: the terminal is only a view of it (view.h).

constexpr int screen_width = 80;
constexpr int screen_height = 25;

// A colour attribute: bits 0-3 foreground, 4-6 background, 7 blink.
inline uint8_t attr_make(int fg, int bg, bool blink) {
    return static_cast<uint8_t>((fg & 15) | ((bg & 7) << 4) | (blink ? 0x80 : 0));
}
inline int attr_fg(uint8_t attr) {
    return attr & 15;
}
inline int attr_bg(uint8_t attr) {
    return (attr >> 4) & 7;
}
inline bool attr_blink(uint8_t attr) {
    return (attr & 0x80) != 0;
}

struct Cell {
    uint8_t ch;
    uint8_t attr;
};

struct Screen {
    // Rows kept as a ring so that scrolling moves no cells: screen row r (from 1) is
    // rows[(top + r - 1) % screen_height].
    Cell rows[screen_height][screen_width];
    int top;
    int column;     // cursor, from 1
    int row;        // cursor, from 1
    uint8_t attr;   // current colours
    uint32_t bells; // bells rung so far; the view compares it with the last it saw
};

void screen_init(Screen& screen, uint8_t attr);

inline Cell* screen_row(Screen& screen, int row) {
    return screen.rows[(screen.top + row - 1) % screen_height];
}
inline const Cell* screen_row(const Screen& screen, int row) {
    return screen.rows[(screen.top + row - 1) % screen_height];
}

// Draws bytes at the cursor in the current colours. 7 rings the bell, 8 moves one column left
// (not past column 1), 10 one row down, 13 to column 1; every other byte is shown as its glyph.
// After column 80 the cursor goes to column 1 of the next row; past row 25 the screen scrolls
// up one row, the new row blank in the current colours.
void screen_write(Screen& screen, const uint8_t* bytes, int size);

void screen_clear(Screen& screen);
void screen_clear_eol(Screen& screen);
// Ignored when (column, row) is off the screen.
void screen_goto(Screen& screen, int column, int row);
// c 0-15: foreground, blink off; c >= 16: foreground c mod 16 with blink. Background kept.
void screen_set_color(Screen& screen, int c);
// Background := c mod 8; foreground and blink kept.
void screen_set_background(Screen& screen, int c);
