// Tests of the end-to-end harness itself, against small shell commands.
#include "harness.h"

#include "expected_screen.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

// Checks the harness against shell commands and forked functions whose screen, byte log, exit
// status or termios is known in advance. The fixture owns one Harness: show runs a printf to its
// end, so cells can be read afterwards without waiting, while interactive tests start a child and
// take turns typing and waiting for its output. Tests with several runs close the Harness in
// between, and TearDown closes what is left. The suite names are aliases of this one class, so
// they group the tests but share the same setup.
class HarnessTest : public ::testing::Test {
  protected:
    // GoogleTest makes a new fixture object for each test and does not move it, as a Harness needs
    // whose address libvterm holds.
    Harness h;

    // This also runs after a failed assertion, so an aborted test leaves no child behind.
    void TearDown() override { harness_close(h); }

    // A failed ASSERT_TRUE leaves this function, not the test that called it, and it can be used
    // here because the function returns void.
    void start(const std::vector<std::string>& argv, const std::vector<std::string>& env = {}) {
        HarnessOptions opts;
        opts.argv = argv;
        opts.env = env;
        ASSERT_TRUE(harness_start(h, opts));
    }

    void start_sh(const std::string& script, const std::vector<std::string>& env = {}) {
        start({"/bin/sh", "-c", script}, env);
    }

    // Runs printf with the given format and waits for it to end.
    void show(const std::string& format) {
        // The format stands between the shell's single quotes and is read by printf, so it may not
        // hold a single quote, and a percent sign would have to be doubled.
        start_sh("printf '" + format + "'");
        ASSERT_EQ(0, harness_wait_exit(h)) << harness_screen_text(h);
    }
};

using HarnessColours = HarnessTest;
using HarnessText = HarnessTest;
using HarnessModes = HarnessTest;
using HarnessExit = HarnessTest;
using HarnessInput = HarnessTest;
using HarnessWait = HarnessTest;
using HarnessResizing = HarnessTest;
using HarnessTermios = HarnessTest;
using HarnessFunction = HarnessTest;
using HarnessExpected = HarnessTest;

// One SGR code as sent and the PC colour number the harness should report for it.
struct AnsiCase {
    int code;
    int pc;
};

// 30-37/90-97 foreground and 40-47/100-107 background, each with its PC colour.
const AnsiCase ansi_fg[] = {{30, 0}, {31, 4},  {32, 2},  {33, 6},  {34, 1},  {35, 5},
                            {36, 3}, {37, 7},  {90, 8},  {91, 12}, {92, 10}, {93, 14},
                            {94, 9}, {95, 13}, {96, 11}, {97, 15}};
// Same order as ansi_fg with each code 10 higher, so an index stands for the same PC colour in
// both tables.
const AnsiCase ansi_bg[] = {{40, 0},  {41, 4},   {42, 2},   {43, 6},   {44, 1},   {45, 5},
                            {46, 3},  {47, 7},   {100, 8},  {101, 12}, {102, 10}, {103, 14},
                            {104, 9}, {105, 13}, {106, 11}, {107, 15}};

// The numbers are decimal, as SGR 38;2 and 48;2 take them, and the index is the PC colour expected
// back: 170;85;0 is entry 6.
const char* const vga_hex[16] = {"0;0;0",     "0;0;170",    "0;170;0",    "0;170;170",
                                 "170;0;0",   "170;0;170",  "170;85;0",   "170;170;170",
                                 "85;85;85",  "85;85;255",  "85;255;85",  "85;255;255",
                                 "255;85;85", "255;85;255", "255;255;85", "255;255;255"};

TEST_F(HarnessColours, AnsiCodesDecodeToPcColours) {
    // The doubled backslash leaves \033 for printf to turn into ESC. One letter is printed per
    // code, so code i lands in column i + 1, foregrounds in row 1 and backgrounds in row 2.
    std::string fmt;
    for (const AnsiCase& c : ansi_fg)
        fmt += "\\033[" + std::to_string(c.code) + "mF";
    // The reset keeps the last foreground out of row 2, where the default foreground is expected.
    fmt += "\\033[0m\\n";
    for (const AnsiCase& c : ansi_bg)
        fmt += "\\033[" + std::to_string(c.code) + "mB";
    show(fmt + "\\033[0m");
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(ansi_fg[i].pc, harness_cell_fg(h, i + 1, 1)) << "SGR " << ansi_fg[i].code;
        EXPECT_EQ(harness_colour_default, harness_cell_bg(h, i + 1, 1));
        EXPECT_EQ(ansi_bg[i].pc, harness_cell_bg(h, i + 1, 2)) << "SGR " << ansi_bg[i].code;
        EXPECT_EQ(harness_colour_default, harness_cell_fg(h, i + 1, 2));
    }
}

TEST_F(HarnessColours, TruecolorDecodesThroughVgaPalette) {
    std::string fmt;
    for (const char* rgb : vga_hex)
        fmt += std::string("\\033[38;2;") + rgb + "mF";
    fmt += "\\033[0m\\n";
    for (const char* rgb : vga_hex)
        fmt += std::string("\\033[48;2;") + rgb + "mB";
    // Off the palette: a near miss of light grey, and a 256-colour index.
    fmt += "\\033[0m\\n\\033[38;2;170;170;171;48;2;1;2;3mX\\033[38;5;200;48;5;12mY";
    show(fmt + "\\033[0m");
    // One letter per palette entry again, so the colour expected in column i + 1 is i itself.
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(i, harness_cell_fg(h, i + 1, 1)) << vga_hex[i];
        EXPECT_EQ(i, harness_cell_bg(h, i + 1, 2)) << vga_hex[i];
    }
    EXPECT_EQ(harness_colour_other, harness_cell_fg(h, 1, 3));
    EXPECT_EQ(harness_colour_other, harness_cell_bg(h, 1, 3));
    // Index 200 lies past 15, the last index that has a PC colour.
    EXPECT_EQ(harness_colour_other, harness_cell_fg(h, 2, 3));
    EXPECT_EQ(9, harness_cell_bg(h, 2, 3)); // index 12 is bright blue
}

TEST_F(HarnessColours, DefaultColoursAreReportedApart) {
    // A: defaults; B: red on default; C: back to default fg; D: blue bg; E: default bg;
    // row 2 is erased with a green background, which the erased cells take on.
    show("A\\033[31mB\\033[39mC\\033[44mD\\033[49mE\\033[2;1H\\033[42m\\033[K\\033[0m");
    // The -1 stands for harness_colour_default. Cell (9, 1) was never written, and (40, 2) was
    // erased but never printed on.
    struct Expect {
        int col, row, fg, bg;
    } cases[] = {{1, 1, -1, -1}, {2, 1, 4, -1},  {3, 1, -1, -1}, {4, 1, -1, 1},
                 {5, 1, -1, -1}, {9, 1, -1, -1}, {40, 2, -1, 2}};
    for (const Expect& e : cases) {
        EXPECT_EQ(e.fg, harness_cell_fg(h, e.col, e.row)) << e.col << "," << e.row;
        EXPECT_EQ(e.bg, harness_cell_bg(h, e.col, e.row)) << e.col << "," << e.row;
    }
}

TEST_F(HarnessColours, BoldDoesNotBrightenAndBlinkIsReported) {
    // SGR 1 with blue has to stay colour 1 with bold reported apart, not become bright blue, 9.
    // The 0 in the second sequence ends the bold, and 25 ends the blink before N.
    show("\\033[1;34mB\\033[0;5;31mK\\033[25mN\\033[0m");
    HarnessCell bold = harness_cell(h, 1, 1);
    EXPECT_EQ(1, bold.fg);
    EXPECT_TRUE(bold.bold);
    EXPECT_FALSE(bold.blink);
    EXPECT_TRUE(harness_cell_blink(h, 2, 1));
    EXPECT_EQ(4, harness_cell_fg(h, 2, 1));
    EXPECT_FALSE(harness_cell_blink(h, 3, 1));
}

TEST_F(HarnessText, Utf8CellsAndRows) {
    show("я☺█ x界z");
    const char* cells[] = {"я", "☺", "█", " ", "x", "界"};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(cells[i], harness_cell_text(h, i + 1, 1)) << i + 1;
    EXPECT_EQ(2, harness_cell(h, 6, 1).width);
    EXPECT_EQ("z", harness_cell_text(h, 8, 1)); // the wide character took columns 6 and 7
    EXPECT_EQ("я☺█ x界z", harness_row_text(h, 1));
    // The text takes 8 columns, counting two for the wide character, so 72 blanks fill the row up
    // to 80.
    EXPECT_EQ("я☺█ x界z" + std::string(72, ' '), harness_row_text_full(h, 1));
    EXPECT_EQ(std::string(80, ' '), harness_row_text_full(h, 2));
    EXPECT_EQ("", harness_row_text(h, 2));
    // Column 81 and row 26 are the first ones outside the default 80 x 25. The text there is
    // empty, which tells it from the " " of a blank cell.
    EXPECT_EQ("", harness_cell_text(h, 81, 1));
    EXPECT_EQ(harness_colour_other, harness_cell_fg(h, 1, 26));
}

TEST_F(HarnessText, CursorPositionAndVisibility) {
    // In the second case two letters printed from column 10 leave the cursor in column 12; in the
    // fourth, CR LF takes it to column 1 of row 4.
    struct Case {
        const char* fmt;
        HarnessPos pos;
        bool visible;
    } cases[] = {
        {"", {1, 1}, true},
        {"\\033[5;10Hab\\033[?25l", {12, 5}, false},
        {"\\033[?25l\\033[25;80H\\033[?25h", {80, 25}, true},
        {"\\033[3;4Hxy\\r\\n", {1, 4}, true},
    };
    for (const Case& c : cases) {
        show(c.fmt);
        HarnessPos pos = harness_cursor(h);
        EXPECT_EQ(c.pos.col, pos.col) << c.fmt;
        EXPECT_EQ(c.pos.row, pos.row) << c.fmt;
        EXPECT_EQ(c.visible, harness_cursor_visible(h)) << c.fmt;
        harness_close(h);
    }
}

TEST_F(HarnessText, LogHoldsRawBytesAndBellsAreCounted) {
    show("a\\nb\\033[31mc\\a\\a");
    EXPECT_EQ("a\r\nb\x1b[31mc\a\a", h.log); // the pty turns LF into CR LF
    // The counter has not been reset since the start, so it has to agree with the length of the
    // log.
    EXPECT_EQ(h.log.size(), harness_bytes(h));
    EXPECT_EQ(2, h.bells);
}

TEST_F(HarnessExpected, BlankCellsAreComparedByWhatShows) {
    // Light grey on light grey everywhere, then "a", a red blank and "b" in black.
    show("\\033[0;37;47m\\033[2J\\033[H\\033[30ma\\033[31m \\033[30mb");
    ExpectedScreen s;
    // The expected foreground is black in every cell, while the terminal's blanks are light grey
    // and one is red. That must not count as a difference, since those colours are among the 16.
    expected_fill(s, 0, 7);
    expected_put(s, 1, 1, "a b", 0, 7);
    // Three characters from column 1 leave the cursor in column 4.
    s.cursor_col = 4;
    EXPECT_EQ(expected_diff(h, s), "");
    // The arrays are indexed by row first and from 0: [0][0] is cell (1, 1), and [0][1] is the
    // blank in column 2.
    s.fg[0][0] = 4; // a letter's foreground is seen
    EXPECT_NE(expected_diff(h, s), "");
    s.fg[0][0] = 0;
    s.bg[0][1] = 0; // and a blank's background
    EXPECT_NE(expected_diff(h, s), "");
    harness_close(h);
    // A blank in the terminal's default foreground is not drawn in explicit colours.
    show("\\033[0;47m\\033[2J\\033[H\\033[30ma\\033[39m \\033[30mb");
    // Puts back the background changed above, so the default foreground of the blank is the one
    // difference left.
    s.bg[0][1] = 7;
    EXPECT_NE(expected_diff(h, s), "");
}

TEST_F(HarnessExpected, SmallTerminalIsComparedWithAWindow) {
    HarnessOptions opts;
    opts.argv = {"/bin/sh", "-c", "printf '\\033[0;30;47m\\033[2J\\033[10;40Hz\\033[1;1Hy'"};
    opts.cols = 40;
    opts.rows = 10;
    ASSERT_TRUE(harness_start(h, opts));
    ASSERT_EQ(harness_wait_exit(h), 0);
    // The terminal shows the screen's cells (41, 16) to (80, 25).
    ExpectedScreen s;
    expected_fill(s, 0, 7);
    expected_put(s, 41, 16, "y", 0, 7);
    expected_put(s, 80, 25, "z", 0, 7);
    // The cursor is given on the whole screen: after y the terminal has it at column 2 of row 1,
    // which is 41 + 2 - 1 = 42 and 16 + 1 - 1 = 16.
    s.cursor_col = 42;
    s.cursor_row = 16;
    s.window_col = 41;
    s.window_row = 16;
    EXPECT_EQ(expected_diff(h, s), "");
    // With the window one row higher, the expected y belongs in the terminal's second row.
    s.window_row = 15;
    s.cursor_row = 15; // the cursor alone would match
    EXPECT_NE(expected_diff(h, s), "");
    // Ten rows from row 17 on would reach row 26, but the screen ends at 25.
    s.window_row = 17; // past the screen's last row
    EXPECT_NE(expected_diff(h, s), "");
}

TEST_F(HarnessModes, AutowrapProbe) {
    // Mode 7 is auto-wrap, on at the start, cleared by l and set by h. The last case leaves the
    // cursor in the last column and an unfinished sequence at once, and the probe has to get out
    // of both before it can judge.
    struct Case {
        const char* fmt;
        bool wraps;
    } cases[] = {
        {"x", true},
        {"\\033[?7l", false},
        {"\\033[?7l\\033[?7h", true},
        {"\\033[?7l\\033[5;80Hx\\033[", false}, // output ending inside a sequence
    };
    for (const Case& c : cases) {
        show(c.fmt);
        EXPECT_EQ(c.wraps, harness_autowrap_on(h)) << c.fmt;
        harness_close(h);
    }
}

TEST_F(HarnessModes, NoWrapKeepsWritesInTheLastColumnAndProbeLeavesScreenAlone) {
    // From column 76, the digits 1 to 4 fill columns 76 to 79, and 5 to 9 overwrite one another in
    // column 80.
    show("\\033[?7l\\033[1;76H123456789");
    EXPECT_EQ("9", harness_cell_text(h, 80, 1));
    // Offset 75 is column 76; bytes and columns agree here because the row is plain ASCII.
    EXPECT_EQ("1234", harness_row_text(h, 1).substr(75, 4));
    EXPECT_EQ("", harness_row_text(h, 2));
    EXPECT_FALSE(harness_autowrap_on(h));
    // Asked again after the probe: it wrote its X and Y into its own replay, so the live row and
    // cursor have to be as before.
    EXPECT_EQ("9", harness_cell_text(h, 80, 1));
    EXPECT_EQ("", harness_row_text(h, 2));
    HarnessPos pos = harness_cursor(h);
    EXPECT_EQ(80, pos.col);
    EXPECT_EQ(1, pos.row);
}

TEST_F(HarnessModes, AlternateScreen) {
    // The third case enters and leaves, so the flag has to follow the latest switch and not merely
    // remember that one happened.
    struct Case {
        const char* fmt;
        bool alt;
    } cases[] = {{"plain", false}, {"\\033[?1049h", true}, {"\\033[?1049hx\\033[?1049l", false}};
    for (const Case& c : cases) {
        show(c.fmt);
        EXPECT_EQ(c.alt, harness_altscreen(h)) << c.fmt;
        harness_close(h);
    }
}

TEST_F(HarnessExit, StatusAndSignalDeath) {
    // $$ is the shell's own pid, so the shell itself dies by the signal: SIGTERM gives 128 + 15 =
    // 143 and SIGKILL 128 + 9 = 137.
    struct Case {
        const char* script;
        int status;
    } cases[] = {{"exit 0", 0},
                 {"exit 3", 3},
                 {"exit 255", 255},
                 {"kill -TERM $$", 128 + SIGTERM},
                 {"kill -KILL $$", 128 + SIGKILL}};
    for (const Case& c : cases) {
        start_sh(c.script);
        EXPECT_EQ(c.status, harness_wait_exit(h)) << c.script;
        EXPECT_TRUE(h.exited);
        harness_close(h);
    }
}

TEST_F(HarnessExit, MissingProgramExits127WithMessage) {
    // The start itself succeeds, because the program is found missing after the fork; the failure
    // shows as an exit status and as text on the pty.
    start({"/nonexistent/program"});
    EXPECT_EQ(127, harness_wait_exit(h));
    EXPECT_NE(std::string::npos, harness_row_text(h, 1).find("/nonexistent/program"));
}

TEST_F(HarnessExit, SignalsFromTheTest) {
    start({"sleep", "10"});
    // SIGSTOP cannot be caught or ignored, so it works even if the child has not got as far as
    // running sleep.
    ASSERT_TRUE(harness_signal(h, SIGSTOP));
    EXPECT_TRUE(harness_wait_stopped(h));
    // A stopped process does not act on SIGTERM until it is continued, so SIGCONT has to come
    // first.
    ASSERT_TRUE(harness_signal(h, SIGCONT));
    ASSERT_TRUE(harness_signal(h, SIGTERM));
    EXPECT_EQ(128 + SIGTERM, harness_wait_exit(h));
    EXPECT_FALSE(harness_signal(h, SIGTERM));
}

TEST_F(HarnessExit, TimeoutKillsTheChild) {
    start({"sleep", "10"});
    pid_t pid = h.pid;
    EXPECT_EQ(-1, harness_wait_exit(h, 200));
    EXPECT_TRUE(h.exited);
    // The call returned -1, but the Harness still records the death by signal, 128 + 9 = 137.
    EXPECT_EQ(128 + SIGKILL, h.exit_status);
    int r = kill(pid, 0);
    // Saved at once, as the checks that follow could overwrite errno.
    int err = errno;
    EXPECT_EQ(-1, r); // reaped: no such process
    EXPECT_EQ(ESRCH, err);
}

TEST_F(HarnessInput, CookedEchoAndLineInput) {
    start({"head", "-c", "5"});
    // A cooked terminal hands input over by whole lines, so head gets its five bytes after the
    // newline. The newline is echoed as well, which puts head's output in row 2.
    ASSERT_TRUE(harness_type(h, "hello\n"));
    EXPECT_EQ(0, harness_wait_exit(h));
    EXPECT_EQ("hello", harness_row_text(h, 1)); // the echo
    EXPECT_EQ("hello", harness_row_text(h, 2)); // head's output
}

TEST_F(HarnessInput, ByteCounterMeasuresOneKey) {
    start({"cat"});
    // Output from the start-up has to settle before the counter is reset, or it would be added to
    // the cost of the key.
    ASSERT_TRUE(harness_wait_quiet(h, 100));
    harness_reset_bytes(h);
    ASSERT_TRUE(harness_type(h, "x"));
    ASSERT_TRUE(harness_wait_row_equals(h, 1, "x"));
    // The row matches as soon as x arrives; waiting for quiet lets any further bytes be counted as
    // well.
    ASSERT_TRUE(harness_wait_quiet(h, 100));
    EXPECT_EQ(1u, harness_bytes(h)); // the echo
    harness_reset_bytes(h);
    ASSERT_TRUE(harness_type(h, "\n"));
    ASSERT_TRUE(harness_wait_row_equals(h, 2, "x"));
    ASSERT_TRUE(harness_wait_quiet(h, 100));
    EXPECT_EQ(5u, harness_bytes(h)); // echoed CR LF, then cat's "x" CR LF
    // At the start of a line, 0x04 is end of file in cooked mode, so cat ends. It is not echoed,
    // and the log checked below shows no trace of it.
    ASSERT_TRUE(harness_type(h, "\x04"));
    EXPECT_EQ(0, harness_wait_exit(h));
    EXPECT_EQ("x\r\nx\r\n", h.log);
}

TEST_F(HarnessInput, LargeInputDoesNotDeadlock) {
    // More than the pty buffers hold in both directions: typing must read output.
    start_sh("stty -echo && echo go && cat");
    // "go" is printed after stty, so once it shows the echo is off; input typed sooner would be
    // echoed and lengthen the log.
    ASSERT_TRUE(harness_wait_row_equals(h, 1, "go"));
    std::string line(50, 'q');
    std::string text;
    for (int i = 0; i < 2000; ++i)
        text += line + "\n";
    ASSERT_TRUE(harness_type(h, text + "end\n\x04"));
    EXPECT_EQ(0, harness_wait_exit(h));
    // "go" CR LF is 4 bytes, each of the 2000 lines is 50 letters with CR LF, so 52, and "end" CR
    // LF is 5: 104009 in all.
    EXPECT_EQ(4 + 2000u * 52 + 5, h.log.size());
    // The final line feed leaves the cursor in the empty row 25, so "end" stands in row 24 and the
    // last full line above it.
    EXPECT_EQ("end", harness_row_text(h, 24));
    EXPECT_EQ(line, harness_row_text(h, 23));
}

TEST_F(HarnessInput, TerminalAnswersCursorPositionQuery) {
    // Without -icanon, head would wait for a line end that the answer does not have. For row 3 and
    // column 7 the answer is ESC [ 3 ; 7 R, the six bytes looked for below.
    start_sh("stty -echo -icanon && printf '\\033[3;7H\\033[6n' && head -c 6 | od -An -tx1");
    EXPECT_EQ(0, harness_wait_exit(h));
    EXPECT_NE(std::string::npos, harness_row_text(h, 3).find("1b 5b 33 3b 37 52"))
        << harness_screen_text(h);
}

TEST_F(HarnessWait, RowEqualsAndContains) {
    // The read keeps the shell alive, so the two waits that must fail end by their timeout and not
    // because the child has gone.
    start_sh("echo hello world; read x");
    EXPECT_TRUE(harness_wait_row_contains(h, 1, "lo wo"));
    EXPECT_TRUE(harness_wait_row_equals(h, 1, "hello world"));
    EXPECT_FALSE(harness_wait_row_equals(h, 1, "hello", 200));
    EXPECT_FALSE(harness_wait_row_contains(h, 2, "hello", 200));
}

TEST_F(HarnessWait, QuietWhileWaitingForInputNotWhileStreaming) {
    start_sh("printf a; read x; printf b");
    ASSERT_TRUE(harness_wait_row_equals(h, 1, "a"));
    EXPECT_TRUE(harness_wait_quiet(h, 100));
    // The newline is echoed too and moves the cursor to row 2, where b then appears.
    ASSERT_TRUE(harness_type(h, "\n"));
    EXPECT_TRUE(harness_wait_row_equals(h, 2, "b"));
    EXPECT_EQ(0, harness_wait_exit(h));
    harness_close(h);

    // Endless output: the wait must give up near its timeout, not read forever.
    start({"yes"});
    auto begin = std::chrono::steady_clock::now();
    EXPECT_FALSE(harness_wait_quiet(h, 100, 500));
    auto spent = std::chrono::steady_clock::now() - begin;
    // Ten times the timeout: loose enough for a slow machine, yet it still catches a wait that
    // reads on without end.
    EXPECT_LT(spent, std::chrono::seconds(5));
    EXPECT_NE(std::string::npos, harness_row_text(h, 1).find('y'));
}

TEST_F(HarnessResizing, PtyAndScreenFollowAResize) {
    // The trap turns auto-wrap off and exits: the probe must replay at the new width.
    start_sh("stty size; trap 'stty size; printf \"\\033[?7l\"; exit 0' WINCH; echo ready; "
             "while :; do sleep 0.05; done");
    // The shell prints "ready" after it has set the trap, so the resize cannot arrive before there
    // is a handler for SIGWINCH.
    ASSERT_TRUE(harness_wait_row_equals(h, 2, "ready"));
    EXPECT_EQ("25 80", harness_row_text(h, 1));
    harness_resize(h, 100, 30);
    EXPECT_EQ(0, harness_wait_exit(h));
    // stty prints rows first, the reverse of the argument order of harness_resize.
    EXPECT_EQ("30 100", harness_row_text(h, 3));
    EXPECT_EQ(100u, harness_row_text_full(h, 1).size());
    EXPECT_EQ("", harness_row_text(h, 30));
    EXPECT_FALSE(harness_autowrap_on(h));
}

// Splits the output of harness_stty at the colons and returns the fourth field, c_lflag, read as
// hexadecimal. With fewer than four fields it fails the check and returns 0.
unsigned long lflag_of(const std::string& stty) {
    std::vector<std::string> fields;
    size_t start = 0;
    // The loop runs up to and including size(), so the last field, which no colon follows, is
    // stored as well.
    for (size_t i = 0; i <= stty.size(); ++i) {
        if (i == stty.size() || stty[i] == ':') {
            fields.push_back(stty.substr(start, i - start));
            start = i + 1;
        }
    }
    EXPECT_EQ(4u + NCCS, fields.size()) << stty;
    return fields.size() > 3 ? std::strtoul(fields[3].c_str(), nullptr, 16) : 0;
}

TEST_F(HarnessTermios, MatchesSttyBeforeAndAfter) {
    start({"stty", "-g"});
    EXPECT_EQ(0, harness_wait_exit(h));
    // Ends the test on a shorter log, for which the size() - 2 below would wrap round to a huge
    // number.
    ASSERT_GE(h.log.size(), 2u);
    // The two bytes cut off are the CR LF after stty's line.
    EXPECT_EQ(h.log.substr(0, h.log.size() - 2), harness_stty(h));
    EXPECT_EQ(h.stty_before, harness_stty(h));
    unsigned long lflag = lflag_of(h.stty_before);
    EXPECT_EQ(static_cast<unsigned long>(ICANON | ECHO | ISIG), lflag & (ICANON | ECHO | ISIG));
    harness_close(h);

    // The settings belong to the pty, which the harness keeps open, so they outlast the shell that
    // changed them.
    start_sh("stty raw -echo");
    EXPECT_EQ(0, harness_wait_exit(h));
    std::string after = harness_stty(h);
    EXPECT_NE(h.stty_before, after);
    EXPECT_EQ(0u, lflag_of(after) & (ICANON | ECHO));
}

// adjust_termios is a plain function pointer without a context argument, so the change is a
// function of its own; 8 is the code of Ctrl-H.
void erase_is_ctrl_h(termios* t) {
    t->c_cc[VERASE] = 8;
}

TEST_F(HarnessTermios, AdjustTermiosBeforeStart) {
    HarnessOptions opts;
    opts.argv = {"stty", "-a"};
    opts.adjust_termios = erase_is_ctrl_h;
    ASSERT_TRUE(harness_start(h, opts));
    EXPECT_EQ(0, harness_wait_exit(h));
    EXPECT_NE(std::string::npos, harness_screen_text(h).find("erase = ^H"))
        << harness_screen_text(h);
}

TEST_F(HarnessTermios, WorkingDirectoryAndEnvironment) {
    // The parent's environment is read at each start, so values set here reach the children of all
    // three cases unless they are removed.
    setenv("COLORTERM", "truecolor", 1);
    setenv("HARNESS_GONE", "1", 1);
    // ${HARNESS_GONE-unset} gives "unset" when the variable does not exist but not when it is
    // empty, so a removal can be told from an empty value.
    const std::string script = "pwd; echo \"[$TERM] [$COLORTERM] [$FOO] [${HARNESS_GONE-unset}]\"";
    struct Case {
        std::vector<std::string> env;
        const char* expect;
    } cases[] = {
        {{}, "[xterm-256color] [] [] [1]"},
        {{"COLORTERM=truecolor", "FOO=bar", "HARNESS_GONE"},
         "[xterm-256color] [truecolor] [bar] [unset]"},
        {{"TERM=dumb"}, "[dumb] [] [] [1]"},
    };
    for (const Case& c : cases) {
        HarnessOptions opts;
        opts.argv = {"/bin/sh", "-c", script};
        opts.cwd = "/tmp";
        opts.env = c.env;
        ASSERT_TRUE(harness_start(h, opts));
        EXPECT_EQ(0, harness_wait_exit(h));
        EXPECT_EQ("/tmp", harness_row_text(h, 1));
        EXPECT_EQ(c.expect, harness_row_text(h, 2));
        harness_close(h);
    }
    // The environment belongs to the whole test process, so later tests would see these values
    // too.
    unsetenv("COLORTERM");
    unsetenv("HARNESS_GONE");
}

// Runs in the forked child, so it reports by text on the terminal and not by GoogleTest checks.
// The first problem found is the one printed.
void check_terminal() {
    const char* problem = nullptr;
    if (!isatty(0) || !isatty(1) || !isatty(2))
        problem = "not a tty";
    else if (getsid(0) != getpid() || tcgetpgrp(0) != getpid())
        problem = "not session leader";
    else if (open("/dev/tty", O_RDWR) < 0)
        problem = "no controlling tty";
    else if (getenv("COLORTERM") != nullptr)
        problem = "COLORTERM kept";
    const char* msg = problem ? problem : "\033[32mtty ok";
    if (write(1, msg, strlen(msg)) < 0) _exit(2);
}

// Writing to descriptor 2 shows that stderr is on the pty as well. _exit ends the child without
// running the exit handlers and buffer flushes it inherited from the test process.
void exit_seven() {
    if (write(2, "seven", 5) < 0) _exit(2);
    _exit(7);
}

void echo_key_code() {
    termios t;
    tcgetattr(0, &t);
    // Without ICANON a single key is delivered at once, with no Enter needed, and without ECHO the
    // screen holds nothing but the child's own output.
    t.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    tcsetattr(0, TCSANOW, &t);
    // The prompt follows the mode change, so a test that waits for it does not type while the
    // terminal still echoes.
    if (write(1, "> ", 2) < 0) _exit(2);
    unsigned char c = 0;
    if (read(0, &c, 1) != 1) _exit(3);
    char buf[8];
    // An unsigned char has at most three digits, which fit in buf: the key A prints as 65.
    int len = snprintf(buf, sizeof buf, "%u", c);
    if (write(1, buf, static_cast<size_t>(len)) < 0) _exit(2);
}

TEST_F(HarnessFunction, ChildOwnsTheTerminal) {
    // Set in the parent so that check_terminal can prove it was removed on the way to a forked
    // function too.
    setenv("COLORTERM", "truecolor", 1);
    ASSERT_TRUE(harness_start_function(h, check_terminal, HarnessOptions()));
    EXPECT_EQ(0, harness_wait_exit(h));
    unsetenv("COLORTERM");
    EXPECT_EQ("tty ok", harness_row_text(h, 1));
    // SGR 32 is green, which has the number 2 in both the ANSI and the PC order.
    EXPECT_EQ(2, harness_cell_fg(h, 1, 1));
}

TEST_F(HarnessFunction, ExitStatusInputAndTermios) {
    ASSERT_TRUE(harness_start_function(h, exit_seven, HarnessOptions()));
    EXPECT_EQ(7, harness_wait_exit(h));
    EXPECT_EQ("seven", harness_row_text(h, 1));
    harness_close(h);

    ASSERT_TRUE(harness_start_function(h, echo_key_code, HarnessOptions()));
    // The prompt is "> ", but the row text is compared with its trailing blank trimmed.
    ASSERT_TRUE(harness_wait_row_equals(h, 1, ">"));
    ASSERT_TRUE(harness_type(h, "A"));
    EXPECT_EQ(0, harness_wait_exit(h));
    EXPECT_EQ("> 65", harness_row_text(h, 1)); // no echo: only the child's output
    // echo_key_code does not put the termios back, and the change is still there after its exit.
    EXPECT_NE(h.stty_before, harness_stty(h));
    EXPECT_EQ(0u, lflag_of(harness_stty(h)) & (ICANON | ECHO));
}

} // namespace
