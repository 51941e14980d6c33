#pragma once

#include <cstdint>

#include "screen.h"

// The terminal view of the screen model, pure: it turns the model into the bytes that bring a
// terminal up to date, sending only the cells that changed since the last frame, every cell
// with explicit colours and every byte through the glyph table.
//
// A terminal of at least 80 x 25 shows the screen in its top-left corner. A smaller one shows
// a window of it that holds the cursor: rows 1..N while the cursor is among them, else the N
// rows that end with the cursor's row; columns likewise. The cursor is the model's, always on a
// cell of the screen (past column 80 it is already on the next row), so that the window is a
// function of the cursor and the terminal's size alone. When the window moves, every cell of
// it is drawn again.
//
// A cell whose glyph shows no foreground (a blank, byte 0, the no-break space 255) is not
// drawn again when only its foreground changed: the terminal keeps the old one, and `shown`
// says so.

// Enough for a full repaint with a colour change and a cursor move at every cell.
constexpr int view_frame_capacity = 160 * 1024;
// Bells closer together than this are sent as one.
constexpr int64_t view_bell_interval_ms = 250;

struct ViewFrame {
    uint8_t bytes[view_frame_capacity];
    int len;
};

struct View {
    Cell shown[screen_height][screen_width]; // what the terminal shows, its row 1 first
    int window_top;                          // the screen row in the terminal's row 1
    int window_left;                         // the screen column in the terminal's column 1
    bool started;                            // the terminal was set up (auto-wrap off) and cleared
    bool painted;   // shown holds what the terminal shows; false: repaint every cell
    bool truecolor; // exact VGA colours instead of the 16 ANSI colours
    // Ask for xterm's key modes (Alt as an ESC prefix, modifyOtherKeys 1) when the terminal is
    // set up, and give them back at its release. True after view_init; the Linux console,
    // which takes these sequences for others, gets none.
    bool key_modes;
    bool key_modes_saved; // the terminal saved its own Alt mode and not yet got it back
    int term_columns;
    int term_rows;
    int cursor_column; // the terminal's cursor after the last frame; 0 when not known
    int cursor_row;
    int sgr_attr; // the colours in force on the terminal; -1 when not known
    uint32_t bells_seen;
    int64_t last_bell_ms;
    bool cancel_first; // a frame was cut short: the next one begins with CAN
};

void view_init(View& view, bool truecolor, int term_columns, int term_rows);
// The terminal changed size: the next frame repaints every cell that fits.
void view_resize(View& view, int term_columns, int term_rows);

// Appends to frame what brings the terminal from what it shows to screen. Nothing is
// appended when nothing changed.
void view_render(View& view, const Screen& screen, int64_t now_ms, ViewFrame& frame);

// Appends the last frame and what gives the terminal back: colours reset, cursor shown,
// auto-wrap on, the cursor at the screen's cursor and, when that is not in column 1, a line
// end so that what follows starts a fresh row. The next render sets the terminal up again.
void view_finish(View& view, const Screen& screen, int64_t now_ms, ViewFrame& frame);

// Appends the sequences that give the terminal back without drawing anything, synchronized
// output ended first: for an end that cannot trust the model (a crash) or a suspension. With
// key_modes, that includes xterm's Alt mode as it was before the first frame and
// modifyOtherKeys off.
void view_release(View& view, ViewFrame& frame);

// A frame was cut short: the terminal got an unknown part of it, perhaps a sequence broken off.
// The next frame begins with CAN, which ends such a sequence, and draws every cell again.
void view_forget(View& view);

// The screen as UTF-8 text: one line per row, trailing blanks and trailing empty rows left out.
// Returns the number of bytes stored (at most capacity).
int screen_dump_text(const Screen& screen, uint8_t* out, int capacity);
