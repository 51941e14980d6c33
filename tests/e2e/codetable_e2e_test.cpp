// codetable in a terminal: both screenfuls checked cell by cell on a real terminal emulator,
// the pause, the final key wait and the file the run leaves.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "harness.h"
#include "program_run.h"

namespace {

// The screen font's glyph for each byte, as the Unicode character a UTF-8 terminal shows.
const char32_t glyph_code_point[256] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9, 0x2642,
    0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC, 0x0020, 0x0021, 0x0022, 0x0023,
    0x0024, 0x0025, 0x0026, 0x0027, 0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003B,
    0x003C, 0x003D, 0x003E, 0x003F, 0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F, 0x0050, 0x0051, 0x0052, 0x0053,
    0x0054, 0x0055, 0x0056, 0x0057, 0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067, 0x0068, 0x0069, 0x006A, 0x006B,
    0x006C, 0x006D, 0x006E, 0x006F, 0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302, 0x0410, 0x0411, 0x0412, 0x0413,
    0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429, 0x042A, 0x042B,
    0x042C, 0x042D, 0x042E, 0x042F, 0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566,
    0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x0440, 0x0441, 0x0442, 0x0443,
    0x0444, 0x0445, 0x0446, 0x0447, 0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
    0x0401, 0x0451, 0x0404, 0x0454, 0x0407, 0x0457, 0x040E, 0x045E, 0x00B0, 0x2219, 0x00B7, 0x221A,
    0x2116, 0x00A4, 0x25A0, 0x00A0,
};

std::string utf8(char32_t c) {
    std::string s;
    if (c < 0x80) {
        s += static_cast<char>(c);
    } else if (c < 0x800) {
        s += static_cast<char>(0xC0 | (c >> 6));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        s += static_cast<char>(0xE0 | (c >> 12));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    }
    return s;
}

// The eight bytes the screen shows for a code: digits, a point, the character or a name, and
// the bar; on the screen the cell of 10 keeps its blank like every other.
std::string screen_cell(int code) {
    std::string s = std::to_string(code);
    switch (code) {
    case 7: return s + ".BEEP| ";
    case 8: return s + ".BSP | ";
    case 9: return s + ".TAB | ";
    case 10: return s + ".^EN| ";
    case 13: return s + ".ENR| ";
    case 32: return s + ".SPC| ";
    default: break;
    }
    s += '.';
    s += static_cast<char>(code);
    while (s.size() < 6)
        s += ' ';
    return s + "| ";
}

std::string expected_codes_file() {
    std::string s;
    for (int c = 1; c <= 255; ++c) {
        std::string cell = screen_cell(c);
        if (c == 10) cell.pop_back();
        s += cell;
        if (c % 10 == 0) s += "\r\n";
    }
    return s;
}

class CodetableTerminal : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/codetable_e2e_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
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
                    EXPECT_EQ(cell.text, utf8(glyph_code_point[byte])) << "code " << code;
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
