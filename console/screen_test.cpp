/*
 * The tests drive a Screen through its write, goto, colour and clear calls, then compare the
 * cursor, the attribute and the stored cells with what each sequence must leave. A fixture gives
 * each test a freshly initialised screen. Rows and columns count from 1, but the cells of a row
 * form an array from 0, so column 6 is cell 5.
 */
#include "screen.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

void write_text(Screen& s, const std::string& text) {
    screen_write(s, reinterpret_cast<const uint8_t*>(text.data()), static_cast<int>(text.size()));
}

// Trailing spaces are cut, so a blank row reads as an empty string; spaces before the last glyph
// stay and show its column.
std::string row_text(const Screen& s, int row) {
    std::string text;
    const Cell* cells = screen_row(s, row);
    for (int c = 0; c < screen_width; ++c)
        text += static_cast<char>(cells[c].ch);
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

struct ScreenTest : ::testing::Test {
    Screen s;
    void SetUp() override { screen_init(s, attr_make(7, 0, false)); }
};

TEST_F(ScreenTest, WrapsAfterColumn80ToTheNextRow) {
    write_text(s, std::string(79, 'a'));
    EXPECT_EQ(s.column, 80);
    // Column 80 is still free after 79 characters, so b fills it and c opens row 2.
    EXPECT_EQ(s.row, 1);
    write_text(s, "bc");
    EXPECT_EQ(row_text(s, 1), std::string(79, 'a') + "b");
    EXPECT_EQ(row_text(s, 2), "c");
    EXPECT_EQ(s.column, 2);
    EXPECT_EQ(s.row, 2);
}

TEST_F(ScreenTest, LineOf80CharactersThenLineEndLeavesNextRowUntouched) {
    screen_goto(s, 1, 2);
    write_text(s, "keep");
    screen_goto(s, 1, 1);
    // The 80th x already moves the cursor to row 2, column 1; the line feed then goes on to row 3
    // and writes nothing over "keep".
    write_text(s, std::string(80, 'x') + "\r\n");
    EXPECT_EQ(row_text(s, 1), std::string(80, 'x'));
    EXPECT_EQ(row_text(s, 2), "keep");
    EXPECT_EQ(s.column, 1);
    EXPECT_EQ(s.row, 3);
}

TEST_F(ScreenTest, ScrollsUpPastRow25WithTheNewRowInCurrentColours) {
    // Row 25 gets no line end, so nothing has scrolled when the colours change.
    for (int r = 1; r <= 25; ++r)
        write_text(s, "row" + std::to_string(r) + (r < 25 ? "\r\n" : ""));
    screen_set_color(s, 14);
    screen_set_background(s, 1);
    write_text(s, "\r\nnew");
    EXPECT_EQ(row_text(s, 1), "row2");
    EXPECT_EQ(row_text(s, 24), "row25");
    EXPECT_EQ(row_text(s, 25), "new");
    EXPECT_EQ(s.row, 25);
    // The text covers three cells, so the other 77 show the colours the scroll itself filled in.
    for (int c = 0; c < screen_width; ++c) {
        EXPECT_EQ(screen_row(s, 25)[c].attr, attr_make(14, 1, false)) << c;
    }
    // Cell 10 lies behind the five characters of "row25": a scrolled row keeps its old colours in
    // its blanks too.
    EXPECT_EQ(screen_row(s, 24)[10].attr, attr_make(7, 0, false));
}

TEST_F(ScreenTest, WrapAtTheLastCellScrolls) {
    screen_goto(s, 1, 25);
    write_text(s, std::string(80, 'z'));
    EXPECT_EQ(row_text(s, 24), std::string(80, 'z'));
    EXPECT_EQ(row_text(s, 25), "");
    EXPECT_EQ(s.row, 25);
    EXPECT_EQ(s.column, 1);
}

TEST_F(ScreenTest, ControlBytes) {
    // X and Y are not hex digits, so the \x08 escape ends before them; a letter from A to F there
    // would become part of it.
    write_text(s, "abc\x08\x08X"); // 8: one column left
    EXPECT_EQ(row_text(s, 1), "aXc");
    write_text(s, "\r\x08\x08Y"); // 13: column 1; 8 stops at column 1
    EXPECT_EQ(row_text(s, 1), "YXc");
    screen_goto(s, 5, 1);
    write_text(s, "\nZ"); // 10: one row down, same column
    EXPECT_EQ(row_text(s, 2), "    Z");
    uint32_t bells = s.bells;
    write_text(s, "\x07"); // 7: bell, the cursor stays
    EXPECT_EQ(s.bells, bells + 1);
    EXPECT_EQ(s.column, 6);
    EXPECT_EQ(s.row, 2);
}

TEST_F(ScreenTest, EveryOtherByteIsAGlyph) {
    for (int b = 0; b < 256; ++b) {
        if (b == 7 || b == 8 || b == 10 || b == 13) continue;
        // Going back to column 1 makes column 2 the right answer for each byte.
        screen_goto(s, 1, 1);
        uint8_t byte = static_cast<uint8_t>(b);
        screen_write(s, &byte, 1);
        EXPECT_EQ(screen_row(s, 1)[0].ch, byte) << b;
        EXPECT_EQ(s.column, 2) << b;
    }
}

TEST_F(ScreenTest, ColourOperations) {
    screen_set_background(s, 15); // only the low three bits count
    EXPECT_EQ(attr_bg(s.attr), 7);
    screen_set_color(s, 4);
    EXPECT_EQ(s.attr, attr_make(4, 7, false));
    screen_set_color(s, 16 + 14); // 16 and above: blink
    EXPECT_EQ(s.attr, attr_make(14, 7, true));
    screen_set_background(s, 9); // blink and foreground kept
    EXPECT_EQ(s.attr, attr_make(14, 1, true));
    screen_set_color(s, 3); // blink off again
    EXPECT_EQ(s.attr, attr_make(3, 1, false));
}

TEST_F(ScreenTest, ClearAndClearToEndOfLine) {
    write_text(s, "hello world");
    screen_set_background(s, 2);
    screen_goto(s, 6, 1);
    screen_clear_eol(s);
    EXPECT_EQ(row_text(s, 1), "hello");
    EXPECT_EQ(s.column, 6);
    EXPECT_EQ(screen_row(s, 1)[4].attr, attr_make(7, 0, false));
    EXPECT_EQ(screen_row(s, 1)[5].attr, attr_make(7, 2, false));
    EXPECT_EQ(screen_row(s, 1)[79].attr, attr_make(7, 2, false));
    screen_clear(s);
    EXPECT_EQ(s.column, 1);
    EXPECT_EQ(s.row, 1);
    for (int r = 1; r <= screen_height; ++r) {
        EXPECT_EQ(row_text(s, r), "");
        EXPECT_EQ(screen_row(s, r)[0].attr, attr_make(7, 2, false));
    }
}

TEST_F(ScreenTest, GotoOffTheScreenIsIgnored) {
    screen_goto(s, 10, 5);
    // The first four pairs miss the screen by one in a single coordinate; the last misses in both.
    const int bad[][2] = {{0, 5}, {81, 5}, {10, 0}, {10, 26}, {-1, -1}};
    for (const auto& p : bad) {
        screen_goto(s, p[0], p[1]);
        EXPECT_EQ(s.column, 10);
        EXPECT_EQ(s.row, 5);
    }
    screen_goto(s, 80, 25);
    EXPECT_EQ(s.column, 80);
    EXPECT_EQ(s.row, 25);
}

} // namespace
