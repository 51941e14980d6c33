// recode in a pseudo-terminal read by libvterm: the menu cell by cell after every kind of key,
// a conversion whose echo scrolls, Esc, and what one menu key costs in terminal bytes.
#include <gtest/gtest.h>

#include <iconv.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "expected_screen.h"
#include "harness.h"
#include "program_run.h"

namespace fs = std::filesystem;

namespace {

// Text converted by the system's iconv: the published code pages, not our tables.
std::string iconv_convert(const std::string& text, const char* from, const char* to) {
    std::string out;
    EXPECT_TRUE(::iconv_convert(text, from, to, out)) << from << " -> " << to;
    return out;
}

constexpr int black = 0;
constexpr int red = 4;
constexpr int light_grey = 7;
constexpr int white = 15;

// The menu with item `selected` highlighted. The cursor waits at (34, 21). Every pass clears
// the screen, the first in the start-up foreground light grey and every later one in black;
// the terminal keeps the light grey of blank cells, whose foreground nobody sees, and the
// comparison leaves it out.
ExpectedScreen menu_screen(int selected) {
    static const char* const items[6] = {" 1.DOS --> WIN ", " 2.DOS --> KOI ", " 3.WIN --> DOS ",
                                         " 4.WIN --> KOI ", " 5.KOI --> DOS ", " 6.KOI --> WIN "};
    ExpectedScreen s;
    expected_fill(s, black, light_grey);
    expected_put(s, 40, 4, "MENU:", black, light_grey);
    for (int k = 0; k < 6; ++k) {
        bool on = k == selected;
        expected_put(s, 35, 6 + 2 * k, items[k], on ? white : black, on ? red : light_grey);
    }
    expected_put(s, 1, 20, "x : PREDYDUSHAYA", black, light_grey);
    s.text[19][0] = "\u2191"; // code 24 in the screen font
    expected_put(s, 1, 21, "x : SLEDUSHAYA", black, light_grey);
    s.text[20][0] = "\u2193"; // code 25
    expected_put(s, 21, 20, selected == 1 ? "ENTER : VYBRATX" : "ENTER : VYBRAT", black,
                 light_grey);
    expected_put(s, 21, 21, "  ESC : VYHOD", black, light_grey);
    s.cursor_col = 34;
    s.cursor_row = 21;
    return s;
}

// Keys typed at the menu and the item they leave highlighted.
struct MenuStep {
    const char* name;
    const char* keys;
    int selected;
};

class RecodeTerminal : public testing::Test {
  protected:
    fs::path dir;
    Harness h;

    void SetUp() override {
        char pattern[] = "/tmp/recode_e2e_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        harness_close(h);
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    void put_text(const std::string& bytes) {
        std::ofstream out(dir / "text.txt", std::ios::binary);
        out << bytes;
    }
    // Starts recode and waits until the first menu is drawn and nothing more comes.
    void start() {
        HarnessOptions opts;
        opts.argv = {RECODE_PATH};
        opts.cwd = dir.string();
        ASSERT_TRUE(harness_start(h, opts));
        ASSERT_TRUE(harness_wait_row_contains(h, 21, "ESC : VYHOD")) << harness_screen_text(h);
        ASSERT_TRUE(harness_wait_quiet(h, 100));
    }
};

TEST_F(RecodeTerminal, EveryMenuStateCellByCell) {
    put_text("ab\r\n");
    start();
    ASSERT_EQ(expected_wait(h, menu_screen(0)), "");

    const MenuStep steps[] = {
        {"Up on the first item", "\033[A", 0},
        {"Down", "\033[B", 1},
        {"Down", "\033[B", 2},
        {"H", "H", 1},
        {"H on the first item", "HH", 0},
        {"P", "P", 1},
        {"P", "P", 2},
        {"Down", "\033[B", 3},
        {"Down", "\033[B", 4},
        {"P", "P", 5},
        {"Down on the last item", "\033[B", 5},
        {"P on the last item", "P", 5},
        {"Up", "\033[A", 4},
        {"Up", "\033[A", 3},
        {"H", "H", 2},
        {"Up", "\033[A", 1},
        {"a key that moves nothing", "x", 1},
    };
    for (const MenuStep& step : steps) {
        SCOPED_TRACE(std::string(step.name) + " -> item " + std::to_string(step.selected));
        ASSERT_TRUE(harness_type(h, step.keys));
        ASSERT_EQ(expected_wait(h, menu_screen(step.selected)), "");
    }
    // The state reached is the one Enter runs.
    ASSERT_TRUE(harness_type(h, "\r"));
    ASSERT_TRUE(harness_wait_row_equals(h, 1,
                                        "text uspeshno decodirovan iz DOS v KOI-8 i "
                                        "zapisan v fayl:"))
        << harness_screen_text(h);
    ASSERT_TRUE(harness_type(h, " "));
    EXPECT_EQ(harness_wait_exit(h), 0);
}

TEST_F(RecodeTerminal, ConversionEchoScrolls) {
    // 40 lines: with the two report lines the echo scrolls the screen by 18 rows.
    std::string utf8;
    for (int i = 1; i <= 40; ++i)
        utf8 += "Строка " + std::to_string(i) + ": Ёжик съел ещё яблоко.\r\n";
    const std::string dos = iconv_convert(utf8, "UTF-8", "CP866");
    const std::string win = iconv_convert(utf8, "UTF-8", "CP1251");
    put_text(dos);
    start();
    ASSERT_TRUE(harness_type(h, "\r"));

    // Row r shows line r + 16; row 25 is blank and holds the cursor.
    ExpectedScreen s;
    expected_fill(s, black, light_grey);
    std::istringstream lines(win);
    std::string line;
    for (int i = 1; std::getline(lines, line); ++i) {
        if (i < 17) continue;
        line.pop_back(); // the CR
        // The Windows-1251 bytes are shown through the screen font (code page 866 glyphs).
        std::string shown = iconv_convert(line, "CP866", "UTF-8");
        int column = 0;
        for (size_t b = 0; b < shown.size();) {
            size_t len = (static_cast<unsigned char>(shown[b]) < 0x80)   ? 1
                         : (static_cast<unsigned char>(shown[b]) < 0xE0) ? 2
                                                                         : 3;
            s.text[i - 17][column++] = shown.substr(b, len);
            b += len;
        }
    }
    s.cursor_row = 25;
    ASSERT_EQ(expected_wait(h, s), "");
    EXPECT_EQ(read_file(dir / "decode.txt"), win);

    ASSERT_TRUE(harness_type(h, "\033[B")); // any key ends the wait
    EXPECT_EQ(harness_wait_exit(h), 0);
    EXPECT_EQ(expected_diff(h, s), "") << "the screen keeps the echo after the end";
}

TEST_F(RecodeTerminal, EscLeavesNoDecodeTxt) {
    put_text("ab\r\n");
    start();
    ASSERT_TRUE(harness_type(h, "P"));
    ASSERT_EQ(expected_wait(h, menu_screen(1)), "");
    ASSERT_TRUE(harness_type(h, "\033"));
    EXPECT_EQ(harness_wait_exit(h), 0);
    EXPECT_FALSE(fs::exists(dir / "decode.txt"));
    EXPECT_EQ(read_file(dir / "text.txt"), "ab\r\n");
    // The menu stays; the cursor goes to the start of the next row for the shell.
    ExpectedScreen after = menu_screen(1);
    after.cursor_col = 1;
    after.cursor_row = 22;
    EXPECT_EQ(expected_diff(h, after), "");
}

TEST_F(RecodeTerminal, OneMenuKeySendsFewBytes) {
    put_text("ab\r\n");
    start();
    // Each key clears the screen and draws the menu again: only the cells that change reach the
    // terminal, chiefly the two items whose colours swap. The first key also turns the
    // foreground of every blank cell from the start-up light grey to black, which shows nothing
    // and costs nothing.
    const MenuStep steps[] = {
        {"first_key_bytes", "\033[B", 1},
        {"down_key_bytes", "\033[B", 2},
        {"up_key_bytes", "\033[A", 1},
    };
    for (const MenuStep& step : steps) {
        SCOPED_TRACE(step.name);
        harness_reset_bytes(h);
        ASSERT_TRUE(harness_type(h, step.keys));
        ASSERT_EQ(expected_wait(h, menu_screen(step.selected)), "");
        ASSERT_TRUE(harness_wait_quiet(h, 200));
        size_t bytes = harness_bytes(h);
        RecordProperty(step.name, static_cast<int>(bytes));
        EXPECT_GT(bytes, 0u);
        EXPECT_LT(bytes, 200u);
    }
}

} // namespace
