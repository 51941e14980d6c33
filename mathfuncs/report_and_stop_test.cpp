/*
 * Checks what the user sees and types when a function refuses its argument. The first tests run a
 * stop in a child process and compare its exit status and its whole output as text. The
 * parameterised test then runs one stop per message under a terminal emulator, where the colour of
 * each cell can be read and keys can be sent one step at a time.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "harness.h"
#include "math_test_support.h"
#include "mathfuncs.h"
#include "mathfuncs_internal.h"

namespace {

TEST(MathReportAndStop, MessageFinishingLineThenTypedLine) {
    // The abc after the closing line is the echo of stop_keys: the typed line is shown but has no
    // effect on the status.
    ProgramRun run = run_in_started_child(stop_keys, [] { report_and_stop("Oshibka"); });
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "Oshibka\n" + finishing_line + "\n\nabc\n");
}

TEST(MathReportAndStop, OnlyEnterEndsTheWait) {
    // Without Enter the keys are echoed and the wait goes on until the input ends, which
    // counts as Ctrl-Break.
    ProgramRun run = run_in_started_child("abc", [] { report_and_stop("Oshibka"); });
    // Status 255 and the ^C mark tell this end apart from the normal one, which gives status 0.
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.out, "Oshibka\n" + finishing_line + "\n\nabc^C\n");
}

TEST(MathReportAndStop, StopJoinsTheLabelOfTheWriteStatementInProgress) {
    // The second label is already written when arccosine(1) stops, because << evaluates its left
    // operand before its right one (guaranteed since C++17). The message therefore continues the
    // label's line, and the third line is not reached.
    ProgramRun run = run_in_started_child(stop_keys, [] {
        console_write_line("arcsin 0.5 : ") << format_fixed(arcsine(real(0.5L)), 0, 4);
        console_write_line("arccos 1   : ") << format_fixed(arccosine(1), 0, 4);
        console_write_line("never shown");
    });
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out,
              "arcsin 0.5 : 0.5236\narccos 1   : Vvedeno nedopustimoe znachenie parametra\n" +
                  finishing_line + "\n\nabc\n");
}

TEST(MathReportAndStop, AngleMessageShowsLargeAndNegativeArguments) {
    // Calls the stop directly, so the outcome doesn't depend on the cosine of so large an angle.
    // The number appears in exponent form although four decimals are requested.
    ProgramRun run = run_in_started_child(
        stop_keys, [] { report_angle_and_stop("Tangens ugla ", -real(1.0E40L)); });
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "Tangens ugla -1.00000000000000000E+0040 radian ne mozhhet byt vychislen\n" +
                           finishing_line + "\n\nabc\n");
}

// --- Colours, seen through a terminal emulator ---------------------------------------

// One stop for every first line the module has.
const StopCase colour_cases[] = {
    {"tangent", [] { tangent(math_half_pi); },
     "Tangens ugla 1.5708 radian ne mozhhet byt vychislen"},
    {"cotangent", [] { cotangent(0); }, "Cotangens ugla 0.0000 radian ne mozhhet byt vychislen"},
    {"secant", [] { secant(-math_half_pi); },
     "Secons ugla -1.5708 radian ne mozhhet byt vychislen"},
    {"cosecant", [] { cosecant(0); }, "Cosecons ugla 0.0000 radian ne mozhhet byt vychislen"},
    {"arcsine", [] { arcsine(2); }, "Vvedeno nedopustimoe znachenie argumenta"},
    {"arccosine", [] { arccosine(-1); }, "Vvedeno nedopustimoe znachenie parametra"},
    {"logarithm base", [] { logarithm(1, 5); },
     "Vvedyonnoe osnovanie logarifma nedopustimo dlya logarifmicheskoy funkcii"},
    {"logarithm number", [] { logarithm(2, 0); },
     "Chislo, stoyashee pod znakom logarifma nedopustimo dlya logarifmicheskoy funkcii"},
    {"power", [] { power(0, 0); }, "Neopredelyonnost"},
    {"power negative base", [] { power(-2, real(0.5L)); },
     "Zadannoe otritsatelnoe chislo nevozmozhno vozvesti v veshestvennuyu stepen"},
    {"nth_root", [] { nth_root(-16, 4); },
     "Chislo, stoyashee pod znakom kornya chetnoy stepeni ne dolzhno byt otritsatelnym"},
    {"convert_angle", [] { convert_angle(90, 'x'); },
     "Neobhodimo vvesti vtorym parametrom libo \"g\"-rad v grad, libo \"r\"-grad v rad"},
    {"factorial range", [] { factorial(23); },
     "Chislo, stoyashee pod znakom factoriala ne mozhet byt menshe 0 ili bolshe 22"},
    {"factorial fraction", [] { factorial(real(3.5L)); },
     "Chislo, stoyashee pod znakom factoriala ne mozhet byt veshestvenym"},
};

// run_colour_case takes no argument, so the case to run reaches it through this pointer, which
// must be set before the harness starts the function.
const StopCase* colour_case = nullptr;

void run_colour_case() {
    console_start();
    console_start_float();
    colour_case->call();
}

class MathStopColours : public ::testing::TestWithParam<int> {
  protected:
    // Runs after a failed ASSERT as well, so the harness is closed even when the test returns
    // early.
    void TearDown() override { harness_close(h); }
    Harness h;
};

// Follows one stop from its red lines to its exit. Each step waits for the screen to reach a known
// state before cells are read, since the program runs alongside the test.
TEST_P(MathStopColours, RedLinesThenLightGreyKeysAndEnterEnds) {
    const StopCase& c = colour_cases[GetParam()];
    colour_case = &c;
    const int length = static_cast<int>(std::strlen(c.message));
    // A message of exactly 80 characters, such as the one for nth_root(-16, 4), fills its row and
    // pushes the closing line from row 2 to row 3. The closing line is itself 80 characters long,
    // so the keys appear two rows below it.
    const int finishing_row = length == 80 ? 3 : 2;
    const int keys_row = finishing_row + 2;

    ASSERT_TRUE(harness_start_function(h, run_colour_case, HarnessOptions()));
    // The closing line is written after the message, so once it is complete, row 1 can be read.
    ASSERT_TRUE(harness_wait_row_equals(h, finishing_row, finishing_line))
        << c.name << "\n"
        << harness_screen_text(h);
    EXPECT_EQ(harness_row_text(h, 1), c.message) << c.name;
    for (int col = 1; col <= length; ++col) {
        EXPECT_EQ(harness_cell_fg(h, col, 1), 4) << c.name << " column " << col;
        EXPECT_EQ(harness_cell_bg(h, col, 1), 0) << c.name << " column " << col;
    }
    for (int col = 1; col <= 80; ++col)
        EXPECT_EQ(harness_cell_fg(h, col, finishing_row), 4) << c.name << " column " << col;

    ASSERT_TRUE(harness_type(h, "abc"));
    ASSERT_TRUE(harness_wait_row_equals(h, keys_row, "abc")) << c.name << "\n"
                                                             << harness_screen_text(h);
    // Gives a program that wrongly ends on an ordinary key time to do so before h.exited is
    // tested.
    harness_wait_quiet(h, 100);
    EXPECT_FALSE(h.exited) << c.name << ": keys other than Enter ended the program";
    for (int col = 1; col <= 3; ++col)
        EXPECT_EQ(harness_cell_fg(h, col, keys_row), 7) << c.name << " column " << col;

    // The carriage return is the Enter key; only now may the program exit.
    ASSERT_TRUE(harness_type(h, "\r"));
    EXPECT_EQ(harness_wait_exit(h), 0) << c.name;
}

// The range comes from the size of colour_cases, so an added entry is tested without a change
// here.
INSTANTIATE_TEST_SUITE_P(EveryMessage, MathStopColours,
                         ::testing::Range(0, static_cast<int>(sizeof colour_cases /
                                                              sizeof colour_cases[0])),
                         [](const ::testing::TestParamInfo<int>& info) {
                             std::string name = colour_cases[info.param].name;
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, so "logarithm base" becomes "logarithm_base".
                             for (char& ch : name)
                                 if (ch == ' ') ch = '_';
                             return name;
                         });

} // namespace
