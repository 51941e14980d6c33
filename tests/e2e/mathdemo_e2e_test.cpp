// mathdemo's two screens in a terminal, also in terminals smaller than the screen, and a
// stopping function's row.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "expected_screen.h"
#include "harness.h"

namespace {

const std::vector<std::string> screen1 = {
    "logarifm 27 po osnovaniyu 3: 3.0000",
    "",
    "vozvedenie 2 v stepen 5  : 32.0000",
    "vozvedenie 4 v stepen 0  : 1.0000",
    "vozvedenie 2 v stepen -4 : 0.0625",
    "",
    "vychislenie kornya stepeni 5  iz 32 : 2.0000",
    "vychislenie kornya stepeni -4 iz 16 : 0.5000",
    "",
    "tangens pi/4   : 1.0000",
    "cotangens pi/3 : 0.5774",
    "secans pi/3    : 2.0000",
    "cosecans pi/6  : 2.0000",
    "",
    "arcsin -1  : -1.5708",
    "arcsin 0.5 : 0.5236",
    "",
    "arccos 0.5 : 1.0472",
    "arccos 0   : 1.5708",
    "",
    "giperbolicheskiy sinus 1     : 1.1752",
    "giperbolicheskiy cosinus 1   : 1.5431",
    "giperbolicheskiy tangens 1   : 0.7616",
    "giperbolicheskiy cotangens 1 : 1.3130",
    "",
};

const std::vector<std::string> screen2 = {
    "perevod 180 gradusov v radiany: 3.1416",
    "perevod pi/2 radian v gradusy : 90.0000",
    "",
    "factorial 0 : 1.0000",
    "factorial 5 : 120.0000",
};

// Every row as the table gives it, everything in the start-up colours, light grey on black.
void expect_screen(const Harness& h, const std::vector<std::string>& rows) {
    for (int row = 1; row <= 25; ++row) {
        std::string want = row <= static_cast<int>(rows.size()) ? rows[row - 1] : "";
        EXPECT_EQ(harness_row_text_full(h, row), want + std::string(80 - want.size(), ' ')) << row;
        for (int col = 1; col <= 80; ++col) {
            ASSERT_EQ(harness_cell_fg(h, col, row), 7) << col << "," << row;
            ASSERT_EQ(harness_cell_bg(h, col, row), 0) << col << "," << row;
        }
    }
}

// The same rows as a whole expected screen, with the cursor at column 1 of a row.
ExpectedScreen expected_rows(const std::vector<std::string>& rows, int cursor_row) {
    ExpectedScreen s;
    expected_fill(s, 7, 0);
    for (size_t i = 0; i < rows.size(); ++i)
        expected_put(s, 1, static_cast<int>(i) + 1, rows[i], 7, 0);
    s.cursor_row = cursor_row;
    return s;
}

struct MathdemoTerminal : ::testing::Test {
    Harness h;
    void SetUp() override {
        HarnessOptions opts;
        opts.argv = {MATHDEMO_PATH};
        ASSERT_TRUE(harness_start(h, opts));
        ASSERT_TRUE(harness_wait_row_contains(h, 24, "1.3130")) << harness_screen_text(h);
        ASSERT_TRUE(harness_wait_quiet(h, 100));
    }
    void TearDown() override { harness_close(h); }
};

// A terminal of fewer rows than the screen, and the screen row it shows in its first row
// while the cursor waits on row 25.
struct SmallTerminal {
    int rows;
    int first_row;
};

struct MathdemoSmallTerminal : ::testing::TestWithParam<SmallTerminal> {
    Harness h;
    void TearDown() override { harness_close(h); }
};

TEST_F(MathdemoTerminal, BothScreensRowByRowThenStatusZero) {
    expect_screen(h, screen1);
    EXPECT_EQ(harness_cursor(h).col, 1);
    EXPECT_EQ(harness_cursor(h).row, 25);
    ASSERT_TRUE(harness_type(h, "\r"));
    ASSERT_TRUE(harness_wait_row_contains(h, 5, "120.0000")) << harness_screen_text(h);
    ASSERT_TRUE(harness_wait_quiet(h, 100));
    expect_screen(h, screen2);
    EXPECT_EQ(harness_cursor(h).col, 1);
    EXPECT_EQ(harness_cursor(h).row, 6);
    ASSERT_TRUE(harness_type(h, "\x1b")); // Esc ends a wait like any key
    EXPECT_EQ(harness_wait_exit(h), 0);
    EXPECT_EQ(harness_given_back_faults(h), "");
}

TEST_F(MathdemoTerminal, ArrowKeyAtTheFirstWaitEndsRightAfterScreenTwo) {
    ASSERT_TRUE(harness_type(h, "\x1b[B")); // 0, then scan code 80
    EXPECT_EQ(harness_wait_exit(h), 0);
    expect_screen(h, screen2);
}

TEST_F(MathdemoTerminal, ShrinkingToTwentyFourRowsShowsTheCursorRowAndGrowingTheWhole) {
    ExpectedScreen first = expected_rows(screen1, 25);
    ASSERT_EQ(expected_wait(h, first), "");
    // libvterm keeps rows of its own through a resize (when it shrinks, the bottom ones): what
    // is compared is the repaint that the resize brings.
    for (int rows : {24, 25}) {
        SCOPED_TRACE("80 x " + std::to_string(rows));
        harness_resize(h, 80, rows);
        ASSERT_GT(harness_pump(h, harness_default_timeout_ms), 0u);
        ASSERT_TRUE(harness_wait_quiet(h, 100));
        first.window_row = rows == 24 ? 2 : 1; // rows 2-25, then the whole screen
        EXPECT_EQ(expected_diff(h, first), "");
    }
    ASSERT_TRUE(harness_type(h, "\r"));
    ASSERT_EQ(expected_wait(h, expected_rows(screen2, 6)), "");
    ASSERT_TRUE(harness_type(h, "\r"));
    EXPECT_EQ(harness_wait_exit(h), 0);
}

// The first screen waits with the cursor on row 25: the terminal shows the rows that end there.
// The second waits on row 6, among the first rows, which the terminal then shows.
TEST_P(MathdemoSmallTerminal, ShowsTheRowsThatHoldTheCursor) {
    const SmallTerminal& size = GetParam();
    HarnessOptions opts;
    opts.argv = {MATHDEMO_PATH};
    opts.rows = size.rows;
    ASSERT_TRUE(harness_start(h, opts));
    ExpectedScreen first = expected_rows(screen1, 25);
    first.window_row = size.first_row;
    ASSERT_EQ(expected_wait(h, first), "");
    EXPECT_EQ(harness_cursor(h).row, size.rows);
    EXPECT_EQ(harness_row_text(h, size.rows - 1), "giperbolicheskiy cotangens 1 : 1.3130");
    ASSERT_TRUE(harness_type(h, "\r"));
    ASSERT_EQ(expected_wait(h, expected_rows(screen2, 6)), "");
    ASSERT_TRUE(harness_type(h, "\r"));
    EXPECT_EQ(harness_wait_exit(h), 0);
    EXPECT_TRUE(harness_autowrap_on(h));
}

INSTANTIATE_TEST_SUITE_P(Rows, MathdemoSmallTerminal,
                         ::testing::Values(SmallTerminal{24, 2}, SmallTerminal{10, 16}),
                         [](const ::testing::TestParamInfo<SmallTerminal>& info) {
                             return "80x" + std::to_string(info.param.rows);
                         });

TEST(StoppingRow, LabelThenMessageAllInRedThenEnter) {
    Harness h;
    HarnessOptions opts;
    opts.argv = {STOPPING_ROW_PATH};
    ASSERT_TRUE(harness_start(h, opts));
    const std::string row2 = "arcsin 2 : Vvedeno nedopustimoe znachenie argumenta";
    ASSERT_TRUE(harness_wait_row_equals(h, 2, row2)) << harness_screen_text(h);
    EXPECT_EQ(harness_row_text(h, 1), "before : 0.5236");
    EXPECT_EQ(harness_row_text(h, 3),
              "VYPOLNENIE PROGRAMMY ZAVERSHENO. NAZHMITE LYUBUYU KLAVISHU DLYA PRODOLZHENIYA...");
    EXPECT_EQ(harness_row_text(h, 4), "");
    for (int col = 1; col <= static_cast<int>(row2.size()); ++col) {
        EXPECT_EQ(harness_cell_fg(h, col, 2), 4) << col;
    }
    EXPECT_EQ(harness_cell_fg(h, 1, 1), 7);
    EXPECT_EQ(harness_cell_fg(h, 1, 3), 4);
    // Keys typed now are light grey; only Enter ends the stop.
    ASSERT_TRUE(harness_type(h, "q\x1b[A"));
    ASSERT_TRUE(harness_wait_row_equals(h, 5, "q"));
    EXPECT_EQ(harness_cell_fg(h, 1, 5), 7);
    ASSERT_TRUE(harness_type(h, "\r"));
    EXPECT_EQ(harness_wait_exit(h), 0);
    harness_close(h);
}

} // namespace
