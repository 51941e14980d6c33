/*
 * Models an 80 by 25 text screen cell by cell and compares it with what the harness terminal
 * shows. A test fills the whole model first, since filling overwrites every cell, then puts text
 * over it and waits for a match. The comparison returns a report of the differences, and an empty
 * string means equal, which is what ends the wait early.
 */
#include "expected_screen.h"

#include <sstream>
#include <string>

void expected_fill(ExpectedScreen& s, int fg, int bg) {
    for (int r = 0; r < 25; ++r)
        for (int c = 0; c < 80; ++c) {
            s.text[r][c] = " ";
            s.fg[r][c] = fg;
            s.bg[r][c] = bg;
        }
}

// Column and row count from 1. Nothing wraps or clips, so the text must end by column 80; each
// byte takes one cell, hence ASCII only.
void expected_put(ExpectedScreen& s, int column, int row, const std::string& ascii, int fg,
                  int bg) {
    for (size_t i = 0; i < ascii.size(); ++i) {
        s.text[row - 1][column - 1 + i] = std::string(1, ascii[i]);
        s.fg[row - 1][column - 1 + i] = fg;
        s.bg[row - 1][column - 1 + i] = bg;
    }
}

bool expected_blank(const std::string& text) {
    return text == " " || text == "\u00a0";
}

std::string expected_diff(const Harness& h, const ExpectedScreen& s) {
    std::ostringstream out;
    int shown = 0;
    int rows = h.rows < 25 ? h.rows : 25;
    int cols = h.cols < 80 ? h.cols : 80;
    // A smaller terminal shows part of the model: with 10 rows, window_row may be at most 16, as
    // 16 - 1 + 10 = 25.
    if (s.window_row < 1 || s.window_col < 1 || s.window_row - 1 + rows > 25 ||
        s.window_col - 1 + cols > 80)
        return "the window at (" + std::to_string(s.window_col) + ", " +
               std::to_string(s.window_row) + ") does not fit the terminal\n";
    for (int r = 1; r <= rows; ++r)
        for (int c = 1; c <= cols; ++c) {
            HarnessCell cell = harness_cell(h, c, r);
            int sr = s.window_row - 1 + r - 1;
            int sc = s.window_col - 1 + c - 1;
            const std::string& text = s.text[sr][sc];
            int fg = s.fg[sr][sc];
            int bg = s.bg[sr][sc];
            // A blank shows no foreground, so any colour from 0 to 15 passes there; its background
            // must still match.
            bool fg_seen = expected_blank(text) ? cell.fg >= 0 && cell.fg < 16 : cell.fg == fg;
            if (cell.text == text && fg_seen && cell.bg == bg && !cell.blink && !cell.reverse)
                continue;
            // Counts every difference but prints five; with 8, the last line gives the total, 8.
            if (shown++ < 5)
                out << "(" << c << ", " << r << "): '" << cell.text << "' " << cell.fg << " on "
                    << cell.bg << (cell.blink ? " blink" : "") << (cell.reverse ? " reverse" : "")
                    << ", expected '" << text << "' " << fg << " on " << bg << "\n";
        }
    if (shown > 5) out << "... " << shown << " cells differ\n";
    HarnessPos cursor = harness_cursor(h);
    // Model to terminal position: cursor_col 45 with window_col 41 is column 5.
    int want_col = s.cursor_col - s.window_col + 1;
    int want_row = s.cursor_row - s.window_row + 1;
    if (cursor.col != want_col || cursor.row != want_row)
        out << "cursor at (" << cursor.col << ", " << cursor.row << "), expected (" << want_col
            << ", " << want_row << ")\n";
    return out.str();
}

std::string expected_wait(Harness& h, const ExpectedScreen& s) {
    // Compares before pumping, so a screen already right returns at once.
    for (int waited = 0;; waited += 20) {
        std::string diff = expected_diff(h, s);
        if (diff.empty()) return "";
        if (waited >= harness_default_timeout_ms) return diff + harness_screen_text(h);
        harness_pump(h, 20);
    }
}
