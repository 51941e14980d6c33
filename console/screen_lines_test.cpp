#include "screen_lines.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// What drawing a block must give: each line written into the model on its own.
void write_plainly(Screen& screen, const std::vector<std::string>& lines) {
    static const uint8_t line_end[] = {13, 10};
    for (const std::string& line : lines) {
        screen_clear_eol(screen);
        screen_write(screen, reinterpret_cast<const uint8_t*>(line.data()),
                     static_cast<int>(line.size()));
        screen_write(screen, line_end, 2);
    }
}

// Draws the lines in one call, or with split in calls of several sizes: with block, laid out one
// after the other in one buffer with CR LF between them, as a file's lines are (the first of
// them, now and then, outside it, as a line read across a fill is), else each in its own place.
void write_blocks(Screen& screen, std::vector<std::string>& lines, bool block, bool split) {
    static TextLines given;
    static std::string buffer;
    buffer.clear();
    for (const std::string& line : lines)
        buffer += line + "\r\n";
    size_t at = 0;
    given.count = static_cast<int>(lines.size());
    for (int i = 0; i < given.count; ++i) {
        given.start[i] = block ? reinterpret_cast<uint8_t*>(buffer.data()) + at
                               : reinterpret_cast<uint8_t*>(lines[i].data());
        given.length[i] = static_cast<int>(lines[i].size());
        at += lines[i].size() + 2;
    }
    given.first_in_block = block ? static_cast<int>(lines.size() % 3 == 0) : given.count;
    given.block = reinterpret_cast<uint8_t*>(buffer.data());
    given.block_size = block ? static_cast<int>(buffer.size()) - 2 : 0;
    int from = 0;
    while (from < given.count) {
        int count =
            split ? 1 + static_cast<int>((from * 7 + 3) % (given.count - from)) : given.count;
        screen_write_lines(screen, given, from, count);
        from += count;
    }
}

// Differences between two models, cell by cell in screen order, cursor, colours and bells.
std::string differences(const Screen& a, const Screen& b) {
    std::string out;
    for (int r = 1; r <= screen_height; ++r) {
        for (int c = 0; c < screen_width; ++c) {
            Cell x = screen_row(a, r)[c];
            Cell y = screen_row(b, r)[c];
            if (x.ch != y.ch || x.attr != y.attr)
                out += "cell (" + std::to_string(c + 1) + ", " + std::to_string(r) + ") ";
        }
    }
    if (a.column != b.column || a.row != b.row) out += "cursor ";
    if (a.attr != b.attr) out += "colours ";
    if (a.bells != b.bells) out += "bells ";
    return out;
}

// A line as recode's echo may hold one: glyphs, and now and then a bell, a backspace, a line
// feed or a CR; of the lengths where rows turn, or any up to the longest that may wait.
std::string random_line(std::mt19937& random) {
    static const int lengths[] = {0, 1, 79, 80, 81, 159, 160, 161, 255, 256};
    size_t len = random() % 3 == 0 ? static_cast<size_t>(lengths[random() % 10]) : random() % 100;
    std::string line;
    for (size_t i = 0; i < len; ++i) {
        unsigned kind = random() % 40;
        static const char controls[] = {7, 8, 10, 13};
        line += kind == 0 ? controls[random() % 4] : static_cast<char>(32 + random() % 224);
    }
    return line;
}

// A screen that already holds something everywhere, the cursor anywhere.
Screen random_screen(std::mt19937& random) {
    Screen screen;
    screen_init(screen, attr_make(static_cast<int>(random() % 16), 0, false));
    for (int r = 1; r <= screen_height; ++r)
        for (int c = 0; c < screen_width; ++c)
            screen_row(screen, r)[c] =
                Cell{static_cast<uint8_t>(33 + random() % 90), static_cast<uint8_t>(random())};
    screen.top = static_cast<int>(random() % screen_height);
    screen_goto(screen, 1 + static_cast<int>(random() % screen_width),
                1 + static_cast<int>(random() % screen_height));
    screen_set_background(screen, static_cast<int>(random() % 8));
    return screen;
}

// Lines given in blocks of every size, on screens that hold something: each block leaves the
// model as writing its lines one by one does.
TEST(ScreenLines, ABlockGivesWhatWritingEveryLineGives) {
    std::mt19937 random(25);
    for (int round = 0; round < 3000; ++round) {
        Screen plain = random_screen(random);
        Screen drawn = plain;
        int blocks = 1 + static_cast<int>(random() % 4);
        for (int b = 0; b < blocks; ++b) {
            static const int counts[] = {1, 2, 10, 24, 25, 26, 40, 100};
            int count = counts[random() % 8];
            std::vector<std::string> lines;
            for (int i = 0; i < count; ++i)
                lines.push_back(random_line(random));
            write_blocks(drawn, lines, random() % 2 == 0, random() % 2 == 0);
            write_plainly(plain, lines);
            ASSERT_EQ(differences(drawn, plain), "") << "round " << round << ", block " << b;
        }
    }
}

// Lines of exactly 80 glyphs leave the row after them as it was: through those rows the old
// screen shows, so the rows that the older, skipped lines took must be counted exactly.
TEST(ScreenLines, RowsThatLinesSkipShowTheOldScreen) {
    std::mt19937 random(80);
    for (int round = 0; round < 2000; ++round) {
        Screen plain = random_screen(random);
        screen_goto(plain, 1 + static_cast<int>(random() % 3), 1 + static_cast<int>(random() % 4));
        Screen drawn = plain;
        int count = 26 + static_cast<int>(random() % 6);
        std::vector<std::string> lines;
        for (int i = 0; i < count; ++i) {
            static const int lengths[] = {0, 78, 79, 80, 81, 160};
            std::string line(static_cast<size_t>(lengths[random() % 6]), 'x');
            if (random() % 4 == 0 && !line.empty()) line[random() % line.size()] = 10;
            lines.push_back(line);
        }
        write_blocks(drawn, lines, random() % 2 == 0, false);
        write_plainly(plain, lines);
        ASSERT_EQ(differences(drawn, plain), "") << "round " << round;
    }
}

} // namespace
