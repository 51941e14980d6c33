// keytable in a terminal: keys typed as a terminal sends them, the rows on a real terminal
// emulator with their colours, and the entries the run appends to "klavishi.txt".

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "expected_screen.h"
#include "harness.h"
#include "program_run.h"

namespace {

const std::string heading = "ESLI SOSTAVLENIE TABLITSY ZAKONCHENO - NAZHMITE \"ESC\"";
const std::string prompt = "ZADAYTE NAZVANIE KLAVISHI: ";

struct KeyCase {
    std::string name;       // the name as typed (UTF-8) and as the screen shows it
    std::string key;        // the bytes the terminal sends for the key
    std::string file_line;  // the entry line in the file, code page 866 bytes
    std::string screen_end; // what the row shows behind "NAZHMITE KLAVISHU name: "
};

// Keys of a terminal with the kernel's default erase character 127.
const std::vector<KeyCase> key_cases = {
    {"Enter", "\r", "| Enter        : 13  |", "| Enter        : 13 |"},
    {"F1", "\x1bOP", "| F1           : 59  |", "| F1           : 59 |"},
    {"BS", "\x7f", "| BS           : 8   |", "| BS           : 8 |"},
    {"Ctrl+BS", "\x08", "| Ctrl+BS      : 127 |", "| Ctrl+BS      : 127 |"},
    {"Up", "\x1b[A", "| Up           : 72  |", "| Up           : 72 |"},
    {"Down", "\x1b[B", "| Down         : 80  |", "| Down         : 80 |"},
    {"Ctrl+Up", "\x1b[1;5A", "| Ctrl+Up      : 141 |", "| Ctrl+Up      : 141 |"},
    {"Alt+Down", "\x1b[1;3B", "| Alt+Down     : 160 |", "| Alt+Down     : 160 |"},
    {"Alt+X", "\x1bx", "| Alt+X        : 45  |", "| Alt+X        : 45 |"},
    {"Ctrl+A", "\x01", "| Ctrl+A       : 1   |", "| Ctrl+A       : 1 |"},
    {"Tab", "\t", "| Tab          : 9   |", "| Tab          : 9 |"},
    {"я", "\xd1\x8f", "| \xef            : 239 |", "| я            : 239 |"},
    {"Bukva a", "\xd0\xb0", "| Bukva a      : 160 |", "| Bukva a      : 160 |"},
    {"", "a", "|              : 97  |", "|              : 97 |"},
    {"Thirteen char", ";", "| Thirteen char: 59  |", "| Thirteen char: 59 |"},
    {"Twenty characters ok", "\x1bOQ", "| Twenty characters ok: 60  |",
     "| Twenty characters ok: 60 |"},
};

int glyph_count(const std::string& utf8) {
    int n = 0;
    for (char c : utf8)
        n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

std::string trimmed(const std::string& s) {
    size_t end = s.find_last_not_of(' ');
    return end == std::string::npos ? "" : s.substr(0, end + 1);
}

class KeytableTerminal : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/keytable_e2e_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        keys_file = dir + "/klavishi.txt";
    }
    void TearDown() override {
        harness_close(h);
        std::filesystem::remove_all(dir);
    }
    void start(int rows = 25) {
        HarnessOptions opts;
        opts.argv = {KEYTABLE_PATH};
        opts.cwd = dir;
        opts.rows = rows;
        ASSERT_TRUE(harness_start(h, opts));
    }
    template <typename Pred> bool wait_for(Pred done) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline || h.exited) return done();
            harness_pump(h, 20);
        }
        return true;
    }
    // True once the cursor stands at column col of a row whose text is text.
    bool wait_cursor_after(const std::string& text) {
        int col = glyph_count(text) + 1;
        return wait_for([&] {
            HarnessPos c = harness_cursor(h);
            return c.col == col && harness_row_text(h, c.row) == trimmed(text);
        });
    }
    // Every cell of the row's text in black on light grey, the rest light grey blanks. A blank
    // shows no foreground, so the terminal may keep the one it had: only the others are black.
    void expect_black_row(int row, const std::string& text) {
        int len = glyph_count(text);
        for (int col = 1; col <= 80; ++col) {
            SCOPED_TRACE("cell (" + std::to_string(col) + ", " + std::to_string(row) + ")");
            EXPECT_EQ(harness_cell_bg(h, col, row), 7);
            if (col <= len && !expected_blank(harness_cell_text(h, col, row))) {
                EXPECT_EQ(harness_cell_fg(h, col, row), 0);
            }
        }
    }
    // Types a name and a key at the prompt and checks the rows they give.
    void enter(const KeyCase& k) {
        SCOPED_TRACE("entry " + k.file_line);
        ASSERT_TRUE(wait_cursor_after(prompt)) << harness_screen_text(h);
        ASSERT_TRUE(harness_type(h, k.name));
        ASSERT_TRUE(wait_cursor_after(prompt + k.name)) << harness_screen_text(h);
        ASSERT_TRUE(harness_type(h, "\r"));
        std::string wait_line = "NAZHMITE KLAVISHU " + k.name + ": ";
        ASSERT_TRUE(wait_cursor_after(wait_line)) << harness_screen_text(h);
        int row = harness_cursor(h).row;
        EXPECT_EQ(harness_row_text(h, row - 1), trimmed(prompt + k.name));
        ASSERT_TRUE(harness_type(h, k.key));
        // The entry completes the row, and the next prompt follows on a row of its own.
        ASSERT_TRUE(wait_cursor_after(prompt)) << harness_screen_text(h);
        int next = harness_cursor(h).row;
        EXPECT_EQ(harness_row_text(h, next - 1), wait_line + k.screen_end);
        expect_black_row(next - 1, wait_line + k.screen_end);
        expect_black_row(next, prompt);
    }
    // Enters every key of key_cases; returns the rows of the screen so far, the heading first,
    // and what the file should hold.
    std::vector<std::string> enter_all(std::string& file) {
        std::vector<std::string> rows = {heading};
        for (const KeyCase& k : key_cases) {
            enter(k);
            if (HasFatalFailure()) return rows;
            rows.push_back(trimmed(prompt + k.name));
            rows.push_back("NAZHMITE KLAVISHU " + k.name + ": " + k.screen_end);
            file += k.file_line + "\r\n\r\n";
        }
        return rows;
    }
    // Ends the run with a lone Esc at the key wait, told apart from the start of a sequence by
    // the pause behind it.
    void end_with_esc() {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ASSERT_TRUE(harness_type(h, "\x1b"));
        ASSERT_EQ(harness_wait_exit(h), 0) << harness_screen_text(h);
    }

    Harness h;
    std::string dir;
    std::string keys_file;
};

TEST_F(KeytableTerminal, HeadingPromptEchoAndEscAtTheFirstWait) {
    std::string before = "| Earlier      : 13  |\r\n\r\n";
    {
        std::ofstream out(keys_file, std::ios::binary);
        out << before;
    }
    start();
    ASSERT_TRUE(wait_cursor_after(prompt)) << harness_screen_text(h);
    EXPECT_EQ(harness_cursor(h).row, 2);
    EXPECT_EQ(harness_row_text(h, 1), heading);
    for (int col = 1; col <= 80; ++col) {
        SCOPED_TRACE("cell (" + std::to_string(col) + ", 1)");
        EXPECT_EQ(harness_cell_bg(h, col, 1), 7);
        if (col <= 53 && !expected_blank(harness_cell_text(h, col, 1))) {
            EXPECT_EQ(harness_cell_fg(h, col, 1), 4);
        }
    }
    expect_black_row(2, prompt);
    for (int row = 3; row <= 25; ++row)
        EXPECT_EQ(harness_cell_bg(h, 40, row), 7) << "row " << row;

    // Esc while the name is typed erases it and does not end the program.
    ASSERT_TRUE(harness_type(h, "abc"));
    ASSERT_TRUE(wait_cursor_after(prompt + "abc"));
    ASSERT_TRUE(harness_type(h, "\x1b"));
    ASSERT_TRUE(wait_cursor_after(prompt)) << harness_screen_text(h);
    ASSERT_TRUE(harness_type(h, "Esc\r"));
    ASSERT_TRUE(wait_cursor_after("NAZHMITE KLAVISHU Esc: ")) << harness_screen_text(h);
    EXPECT_EQ(harness_row_text(h, 2), prompt + "Esc");
    EXPECT_EQ(harness_cursor(h).row, 3);

    ASSERT_TRUE(harness_type(h, "\x1b"));
    EXPECT_EQ(harness_wait_exit(h), 0);
    EXPECT_EQ(harness_row_text(h, 3), "NAZHMITE KLAVISHU Esc:");
    EXPECT_EQ(harness_row_text(h, 4), "");
    EXPECT_EQ(read_file(keys_file), before);
}

TEST_F(KeytableTerminal, TableOfTypedKeys) {
    start();
    std::string file;
    std::vector<std::string> rows = enter_all(file);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(wait_cursor_after(prompt));
    ASSERT_TRUE(harness_type(h, "Last\r"));
    ASSERT_TRUE(wait_cursor_after("NAZHMITE KLAVISHU Last: "));

    // The screen scrolled: the heading has left it, the last 25 rows remain.
    rows.push_back(prompt + "Last");
    rows.push_back("NAZHMITE KLAVISHU Last:");
    ASSERT_GT(rows.size(), 25u);
    for (int row = 1; row <= 25; ++row)
        EXPECT_EQ(harness_row_text(h, row), rows[rows.size() - 25 + row - 1]) << "row " << row;

    end_with_esc();
    EXPECT_EQ(read_file(keys_file), file);
}

// A terminal of fewer rows than the screen, once the table has filled the screen and scrolled:
// the cursor waits on row 25 behind the name being typed, and the terminal shows the rows that
// end there.
class KeytableSmallTerminal : public KeytableTerminal, public ::testing::WithParamInterface<int> {};

TEST_P(KeytableSmallTerminal, PromptAndNameOnRowTwentyFiveStayInSight) {
    const int terminal_rows = GetParam();
    start(terminal_rows);
    std::string file;
    std::vector<std::string> rows = enter_all(file);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(wait_cursor_after(prompt));
    ASSERT_TRUE(harness_type(h, "Last"));
    ASSERT_TRUE(wait_cursor_after(prompt + "Last")) << harness_screen_text(h);
    rows.push_back(prompt + "Last");
    ASSERT_GT(rows.size(), 25u);
    EXPECT_EQ(harness_cursor(h).row, terminal_rows);
    for (int row = 1; row <= terminal_rows; ++row)
        EXPECT_EQ(harness_row_text(h, row), rows[rows.size() - terminal_rows + row - 1])
            << "row " << row;
    expect_black_row(terminal_rows, prompt + "Last");
    ASSERT_TRUE(harness_type(h, "\r"));
    ASSERT_TRUE(wait_cursor_after("NAZHMITE KLAVISHU Last: "));
    end_with_esc();
    EXPECT_EQ(read_file(keys_file), file);
}

INSTANTIATE_TEST_SUITE_P(Rows, KeytableSmallTerminal, ::testing::Values(24, 10),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return "80x" + std::to_string(info.param);
                         });

TEST_F(KeytableTerminal, FileThatCannotBeOpenedStopsBeforeTheHeading) {
    ASSERT_EQ(mkdir(keys_file.c_str(), 0755), 0);
    start();
    EXPECT_EQ(harness_wait_exit(h), 5);
    std::string screen = harness_screen_text(h);
    EXPECT_EQ(screen.find("ESLI"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("ZADAYTE"), std::string::npos) << screen;
    EXPECT_NE(screen.find("Runtime error 005 at "), std::string::npos) << screen;
    EXPECT_TRUE(std::filesystem::is_directory(keys_file));
}

} // namespace
