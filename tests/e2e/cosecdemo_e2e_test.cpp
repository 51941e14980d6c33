// cosecdemo in a terminal and through pipes.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "harness.h"
#include "program_run.h"

namespace {

// Starts cosecdemo on a terminal for each test and hands it over only when row 1 reads "1.00" and
// output has been quiet for 100 ms. Keys and signals therefore reach a program that has finished
// drawing. The tests act through the shared harness h, wait for the exit where they expect one,
// and then read the screen and the state the terminal was left in. The piped tests at the end use
// run_program instead and compare the final screen as text.
struct CosecdemoTerminal : ::testing::Test {
    Harness h;
    void SetUp() override {
        HarnessOptions opts;
        opts.argv = {COSECDEMO_PATH};
        ASSERT_TRUE(harness_start(h, opts));
        ASSERT_TRUE(harness_wait_row_equals(h, 1, "1.00")) << harness_screen_text(h);
        ASSERT_TRUE(harness_wait_quiet(h, 100));
    }
    void TearDown() override { harness_close(h); }
};

TEST_F(CosecdemoTerminal, ShowsOnePointZeroZeroBlackOnLightGrey) {
    for (int row = 1; row <= 25; ++row) {
        for (int col = 1; col <= 80; ++col) {
            HarnessCell cell = harness_cell(h, col, row);
            // Fatal checks stop at the first wrong cell instead of reporting up to 2000 of them.
            ASSERT_EQ(cell.bg, 7) << col << "," << row;
            // Only the four cells of "1.00" are black; the blanks carry light grey on light grey.
            ASSERT_EQ(cell.fg, row == 1 && col <= 4 ? 0 : 7) << col << "," << row;
            if (row > 1 || col > 4) {
                ASSERT_EQ(cell.text, " ") << col << "," << row;
            }
        }
    }
    HarnessPos cursor = harness_cursor(h);
    EXPECT_EQ(cursor.col, 5);
    EXPECT_EQ(cursor.row, 1);
}

TEST_F(CosecdemoTerminal, EchoesTypedKeysAndEndsWithEnter) {
    ASSERT_TRUE(harness_type(h, "ab"));
    ASSERT_TRUE(harness_wait_row_equals(h, 1, "1.00ab"));
    // Column 6 holds the "b", so echoed keys must have the same colours as the number.
    EXPECT_EQ(harness_cell_fg(h, 6, 1), 0);
    EXPECT_EQ(harness_cell_bg(h, 6, 1), 7);
    EXPECT_EQ(harness_cursor(h).col, 7);
    ASSERT_TRUE(harness_type(h, "\r"));
    EXPECT_EQ(harness_wait_exit(h), 0);
    // The line end moved the cursor to row 2, column 1; the screen stays as it was.
    EXPECT_EQ(harness_cursor(h).col, 1);
    EXPECT_EQ(harness_cursor(h).row, 2);
    EXPECT_EQ(harness_row_text(h, 1), "1.00ab");
    EXPECT_EQ(harness_given_back_faults(h), "");
}

TEST_F(CosecdemoTerminal, CtrlCIsCtrlBreak) {
    // Byte 3 is what a terminal sends for Ctrl-C; the "x" before it shows that the stop also works
    // after an echo.
    ASSERT_TRUE(harness_type(h, "x\x03"));
    EXPECT_EQ(harness_wait_exit(h), 255);
    EXPECT_NE(harness_screen_text(h).find("^C"), std::string::npos) << harness_screen_text(h);
    EXPECT_EQ(harness_given_back_faults(h), "");
}

TEST_F(CosecdemoTerminal, SigintFromOutsideIsCtrlBreakToo) {
    // No key is typed here: the signal alone must lead to the same status 255.
    ASSERT_TRUE(harness_signal(h, SIGINT));
    EXPECT_EQ(harness_wait_exit(h), 255);
    EXPECT_EQ(harness_given_back_faults(h), "");
}

TEST_F(CosecdemoTerminal, TerminationSignalsGiveTheTerminalBack) {
    ASSERT_TRUE(harness_signal(h, SIGTERM));
    // The usual shell convention, 128 plus the signal's number: 143 for SIGTERM.
    EXPECT_EQ(harness_wait_exit(h), 128 + SIGTERM);
    EXPECT_EQ(harness_given_back_faults(h), "");
}

// The literal is split after \x9b because a hex escape would otherwise swallow the digits 31 as
// well.
TEST_F(CosecdemoTerminal, HostileKeysChangeNothingButTheEcho) {
    // Sequences a terminal never sends as keys, and C1 bytes: dropped or shown as glyphs.
    ASSERT_TRUE(harness_type(h, "\x1b]0;title\x07\x1b[2J\x1bP1$r\x1b\\\x9b"
                                "31m"
                                "k"));
    ASSERT_TRUE(harness_wait_quiet(h, 150));
    std::string row = harness_row_text(h, 1);
    EXPECT_EQ(row.substr(0, 4), "1.00");
    // Only the printable tail is pinned down; what the earlier bytes leave between "1.00" and
    // "31mk" may vary.
    EXPECT_NE(row.find("31mk"), std::string::npos) << row;
    for (int r = 2; r <= 25; ++r)
        EXPECT_EQ(harness_row_text(h, r), "") << r;
    for (int col = 1; col <= 80; ++col)
        EXPECT_EQ(harness_cell_bg(h, col, 1), 7) << col;
}

// Keys through a pipe, as from `printf 'xyz\r' | cosecdemo`.
TEST(CosecdemoPiped, PrintsTheFinalScreenAndEndsWithEnter) {
    RunOptions options;
    // The Enter that ends the run leaves no extra line in the output.
    options.keys = "xyz\r";
    options.input = RunInput::pipe;
    ProgramRun run = run_program(COSECDEMO_PATH, options);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "1.00xyz\n");
}

// As `cosecdemo < /dev/null`.
TEST(CosecdemoPiped, EmptyInputIsCtrlBreak) {
    RunOptions options;
    options.input = RunInput::path;
    // Reading /dev/null meets the end of input at once, so the first wait for a key ends the run
    // with 255 and "^C" behind the number.
    options.input_path = "/dev/null";
    ProgramRun run = run_program(COSECDEMO_PATH, options);
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.out, "1.00^C\n");
}

} // namespace
