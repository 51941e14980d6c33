// The screen a test expects the terminal to show, and how it differs from what libvterm shows.
#pragma once

#include <string>

#include "harness.h"

// Text (UTF-8) and PC colours of every cell of the 80 x 25 screen, and the cursor, all 1-based
// where it matters.
struct ExpectedScreen {
    std::string text[25][80];
    int fg[25][80];
    int bg[25][80];
    int cursor_col = 1; // on the screen; the terminal's is at its place in the window
    int cursor_row = 1;
    // The screen cell in the terminal's top-left corner: a terminal smaller than 80 x 25 shows
    // the window of the screen that starts there.
    int window_col = 1;
    int window_row = 1;
};

// True for a cell text that shows no foreground: a blank or a no-break space.
bool expected_blank(const std::string& text);

// Blanks every cell in the colours fg on bg.
void expected_fill(ExpectedScreen& s, int fg, int bg);

// Puts ASCII text at (column, row) in the colours fg on bg.
void expected_put(ExpectedScreen& s, int column, int row, const std::string& ascii, int fg, int bg);

// The differences between the terminal and s (cells without blink or reverse, then the
// cursor), the first few of them; empty when the terminal shows s. What is compared is what a
// person sees: the terminal's cells against the window of s, and for a blank cell only that
// its foreground is one of the 16 colours, not which (a view need not send a change of it).
// Positions in the differences are the terminal's.
std::string expected_diff(const Harness& h, const ExpectedScreen& s);

// Waits until the terminal shows s; returns the differences left when the time ran out,
// followed by the terminal's text, or empty on success.
std::string expected_wait(Harness& h, const ExpectedScreen& s);
