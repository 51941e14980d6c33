#pragma once

#include <cstdint>

#include "lines.h"
#include "screen.h"

// Lines written to the screen but not yet drawn into the model. Each stands for the statements
// "clear to the end of the row; the line's bytes; CR LF" in the colours current when it was
// given. Every line moves the cursor down at least one row and none moves it up, so once
// screen_height newer lines follow a line, nothing of it can still be seen: only the last
// screen_height lines are kept, and of the older ones only what they leave behind (how far they
// moved the cursor while that can matter, and their bells). Drawing them gives exactly the
// model that drawing every line would have given.

constexpr int pending_lines_keep = screen_height;
// The longest line that can wait; a longer one is drawn at once.
constexpr int pending_line_capacity = 256;

struct PendingLines {
    uint8_t text[pending_lines_keep][pending_line_capacity];
    int length[pending_lines_keep];
    int oldest;       // slot of the oldest kept line
    int kept;         // lines kept, at most pending_lines_keep
    int dropped;      // lines older than the kept ones
    int dropped_rows; // how far they moved the cursor, counted while the screen had not scrolled
    bool scrolled;    // the dropped lines took the cursor past the last row
    uint32_t dropped_bells;
    int start_column; // the cursor when the first line was given
    int start_row;
};

void pending_lines_init(PendingLines& pending);

inline bool pending_lines_empty(const PendingLines& pending) {
    return pending.kept == 0;
}

// Adds count lines of lines from index from on (each at most pending_line_capacity bytes long),
// written after what screen shows, or after the lines already waiting.
void pending_lines_add(PendingLines& pending, const Screen& screen, const TextLines& lines,
                       int from, int count);

// Draws the waiting lines into screen and empties pending.
void pending_lines_draw(PendingLines& pending, Screen& screen);
