// codetable in a terminal: both screenfuls checked cell by cell on a real terminal emulator,
// the pause, the final key wait and the file the run leaves.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "harness.h"
#include "program_run.h"

namespace {

// The pictures of the PC screen font for the bytes 0x00-0x1F (0x00 a blank).
const char* const pc_pictures[32] = {
    " ", "☺", "☻", "♥", "♦", "♣", "♠", "•", "◘", "○", "◙", "♂", "♀", "♪", "♫", "☼",
    "►", "◄", "↕", "‼", "¶", "§", "▬", "↨", "↑", "↓", "→", "←", "∟", "↔", "▲", "▼",
};

// The character a UTF-8 terminal shows for a byte: the PC font's pictures below 0x20 and at
// 0x7F, ASCII up to 0x7E, and code page 866 as the system's iconv has it above.
std::string glyph(uint8_t byte) {
    if (byte < 0x20) return pc_pictures[byte];
    if (byte == 0x7F) return "⌂";
    if (byte < 0x80) return std::string(1, static_cast<char>(byte));
    std::string out;
    EXPECT_TRUE(iconv_convert(std::string(1, static_cast<char>(byte)), "CP866", "UTF-8", out));
    return out;
}

// codes.txt as written out by hand from the table's description.
const std::string& expected_codes_file() {
    static const std::string file = read_file(CODES_EXPECTED_PATH);
    return file;
}

// The eight bytes the screen shows for a code: its cell in the expected file, where the cell of
// 10 lacks the blank it has on the screen like every other.
std::string screen_cell(int code) {
    static const std::vector<std::string> lines = split_lines(expected_codes_file());
    std::string line = lines.at(static_cast<size_t>(code - 1) / 10);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string cell = line.substr(static_cast<size_t>((code - 1) % 10) * 8, 8);
    return cell.size() < 8 ? cell + " " : cell;
}

class CodetableTerminal : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/codetable_e2e_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        ASSERT_EQ(expected_codes_file().size(), 2089u);
        HarnessOptions opts;
        opts.argv = {CODETABLE_PATH};
        opts.cwd = dir;
        ASSERT_TRUE(harness_start(h, opts));
    }
    void TearDown() override {
        harness_close(h);
        std::filesystem::remove_all(dir);
    }

    // Checks that the codes first..last stand ten to a row from row 1, each cell in black on
    // light grey, and that every other cell of the screen is a light grey blank.
    void expect_screenful(int first, int last, int text_end_row, int text_end_col) {
        for (int row = 1; row <= 25; ++row) {
            for (int col = 1; col <= 80; ++col) {
                int code = first + (row - 1) * 10 + (col - 1) / 8;
                bool in_table = code <= last;
                bool in_text = !in_table &&
                               (row < text_end_row || (row == text_end_row && col <= text_end_col));
                HarnessCell cell = harness_cell(h, col, row);
                SCOPED_TRACE("cell (" + std::to_string(col) + ", " + std::to_string(row) + ")");
                EXPECT_EQ(cell.bg, 7);
                EXPECT_FALSE(cell.blink);
                if (in_table) {
                    uint8_t byte = static_cast<uint8_t>(screen_cell(code)[(col - 1) % 8]);
                    EXPECT_EQ(cell.text, glyph(byte)) << "code " << code;
                    EXPECT_EQ(cell.fg, 0);
                } else if (in_text) {
                    EXPECT_EQ(cell.fg, 0);
                } else {
                    EXPECT_EQ(cell.text, " ");
                }
            }
        }
    }

    Harness h;
    std::string dir;
};

TEST_F(CodetableTerminal, BothScreenfulsAndAnArrowAtThePause) {
    ASSERT_TRUE(harness_wait_row_equals(h, 24, "PRESS ANY KEY TO CONTINUE..."))
        << harness_screen_text(h);
    ASSERT_TRUE(harness_wait_quiet(h, 100));
    // Codes 1 to 230 fill rows 1 to 23; the pause text stands on row 24, the cursor behind it.
    expect_screenful(1, 230, 24, 28);
    EXPECT_EQ(harness_row_text(h, 1), "1.☺   | 2.☻   | 3.♥   | 4.♦   | 5.♣   | 6.♠   | 7.BEEP| "
                                      "8.BSP | 9.TAB | 10.^EN|");
    EXPECT_EQ(harness_row_text(h, 5), "41.)  | 42.*  | 43.+  | 44.,  | 45.-  | 46..  | 47./  | "
                                      "48.0  | 49.1  | 50.2  |");
    EXPECT_EQ(harness_row_text(h, 23), "221.▌ | 222.▐ | 223.▀ | 224.р | 225.с | 226.т | 227.у | "
                                       "228.ф | 229.х | 230.ц |");
    HarnessPos cursor = harness_cursor(h);
    EXPECT_EQ(cursor.col, 29);
    EXPECT_EQ(cursor.row, 24);

    // Up gives 0 and 72: the pause takes the 0, the final wait the 72, and the program ends
    // right after the second screenful.
    ASSERT_TRUE(harness_type(h, "\x1b[A"));
    ASSERT_EQ(harness_wait_exit(h), 0) << harness_screen_text(h);
    expect_screenful(231, 255, 3, 40);
    EXPECT_EQ(harness_row_text(h, 3), "251.√ | 252.№ | 253.¤ | 254.■ | 255.\u00a0 |");
    EXPECT_EQ(read_file(dir + "/codes.txt"), expected_codes_file());
}

TEST_F(CodetableTerminal, OneCodeKeyAtThePauseLeavesTheFinalWait) {
    ASSERT_TRUE(harness_wait_row_equals(h, 24, "PRESS ANY KEY TO CONTINUE..."));
    ASSERT_TRUE(harness_type(h, " "));
    ASSERT_TRUE(harness_wait_row_contains(h, 1, "231.ч | 232.ш"));
    // The program now waits for its last key; the file is complete already.
    harness_pump(h, 300);
    EXPECT_FALSE(h.exited);
    EXPECT_EQ(read_file(dir + "/codes.txt"), expected_codes_file());
    ASSERT_TRUE(harness_type(h, "\r"));
    EXPECT_EQ(harness_wait_exit(h), 0);
    expect_screenful(231, 255, 3, 40);
}

TEST_F(CodetableTerminal, CtrlCAtThePauseStopsWith255) {
    ASSERT_TRUE(harness_wait_row_equals(h, 24, "PRESS ANY KEY TO CONTINUE..."));
    ASSERT_TRUE(harness_type(h, "\x03"));
    EXPECT_EQ(harness_wait_exit(h), 255);
    EXPECT_EQ(harness_row_text(h, 24), "PRESS ANY KEY TO CONTINUE...^C");
    // The stop writes out what the file's buffer held: the lines of codes 1 to 230.
    std::string all = expected_codes_file();
    EXPECT_EQ(read_file(dir + "/codes.txt"), all.substr(0, all.find("231.")));
}

} // namespace
