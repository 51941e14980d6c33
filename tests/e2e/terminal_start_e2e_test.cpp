// What a program finds on its terminal when it starts: a TERM that takes no escape sequences,
// the Linux console, xterm's key modes, and keys typed before the start while the terminal was
// still in cooked mode.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>

#include "harness.h"
#include "program_run.h"

namespace fs = std::filesystem;

namespace {

class TerminalStart : public testing::Test {
  protected:
    std::string dir;
    Harness h;

    void SetUp() override { ASSERT_NE(dir = scratch_dir_make("terminal_start_e2e_"), ""); }
    void TearDown() override {
        harness_close(h);
        scratch_dir_remove(dir);
    }
    // Waits until the program has put the terminal into raw mode: it is reading keys then.
    bool wait_raw_mode() {
        for (int i = 0; i < 500; ++i) {
            if (harness_stty(h) != h.stty_before) return true;
            harness_pump(h, 10);
        }
        return false;
    }
};

// --- TERM=dumb, TERM unset, TERM empty ---------------------------------------------------

class PlainTerminal : public TerminalStart, public testing::WithParamInterface<const char*> {
  protected:
    HarnessOptions options(const char* program) {
        HarnessOptions opts;
        opts.argv = {program};
        opts.cwd = dir;
        opts.env = {GetParam()};
        return opts;
    }
    // The line on standard error, the same terminal here, that the program writes at its start.
    static std::string start_note(const std::string& program) {
        return program + ": TERM is dumb, empty or unset: the screen is printed when the "
                         "program ends\r\n";
    }
};

// Not one escape sequence: keys still come in raw mode, and the final screen is the only output.
TEST_P(PlainTerminal, CosecdemoReadsKeysAndPrintsTheScreenAsText) {
    ASSERT_TRUE(harness_start(h, options(COSECDEMO_PATH)));
    ASSERT_TRUE(wait_raw_mode());
    ASSERT_TRUE(harness_type(h, "xy\r"));
    EXPECT_EQ(harness_wait_exit(h), 0);
    EXPECT_EQ(h.log, start_note("cosecdemo") + "1.00xy\r\n");
    EXPECT_EQ(harness_stty(h), h.stty_before);
}

// An arrow key is decoded as on any terminal, and the report of the conversion is the text.
TEST_P(PlainTerminal, RecodeTakesAnArrowKey) {
    write_file(dir + "/text.txt", "ab\r\n");
    ASSERT_TRUE(harness_start(h, options(RECODE_PATH)));
    ASSERT_TRUE(wait_raw_mode());
    ASSERT_TRUE(harness_type(h, "\x1b[B\rx"));
    EXPECT_EQ(harness_wait_exit(h), 0);
    EXPECT_EQ(h.log, start_note("recode") +
                         "text uspeshno decodirovan iz DOS v KOI-8 i zapisan v fayl:\r\n"
                         "DECODE.txt\r\n"
                         "ab\r\n");
    EXPECT_EQ(read_file(dir + "/decode.txt"), "ab\r\n");
}

// The error stop follows the screen (blank here) with its line and then its cause, still with
// no sequence.
TEST_P(PlainTerminal, AnErrorStopPrintsItsLine) {
    fs::create_directory(dir + "/klavishi.txt");
    ASSERT_TRUE(harness_start(h, options(KEYTABLE_PATH)));
    EXPECT_EQ(harness_wait_exit(h), 5);
    std::string note = start_note("keytable");
    std::string cause = "keytable: klavishi.txt: Is a directory\r\n";
    ASSERT_GE(h.log.size(), note.size() + cause.size()) << h.log;
    EXPECT_EQ(h.log.substr(0, note.size()), note);
    EXPECT_EQ(h.log.substr(h.log.size() - cause.size()), cause);
    std::string error_line =
        h.log.substr(note.size(), h.log.size() - note.size() - cause.size() - 2);
    EXPECT_EQ(error_line_code(error_line), 5) << h.log;
    EXPECT_EQ(harness_stty(h), h.stty_before);
}

INSTANTIATE_TEST_SUITE_P(Term, PlainTerminal, testing::Values("TERM=dumb", "TERM", "TERM="),
                         [](const testing::TestParamInfo<const char*>& info) {
                             std::string s = info.param;
                             return s == "TERM=dumb" ? std::string("dumb")
                                    : s == "TERM"    ? std::string("unset")
                                                     : std::string("empty");
                         });

// --- xterm's key modes, and the Linux console -------------------------------------------

size_t count_in(const std::string& log, const std::string& what) {
    size_t n = 0;
    for (size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1))
        ++n;
    return n;
}

// CSI 25 ~ is Shift+F3 in xterm and rxvt, Shift+F1 on the Linux console, which also gets no
// key mode sequences.
TEST_F(TerminalStart, KeyModesAndShiftFunctionKeysFollowTerm) {
    struct Run {
        const char* term;
        bool key_modes;
        const char* entry;
    };
    for (const Run& run : {Run{"TERM=xterm-256color", true, "| F            : 86  |"},
                           Run{"TERM=linux", false, "| F            : 84  |"}}) {
        SCOPED_TRACE(run.term);
        fs::remove(dir + "/klavishi.txt");
        HarnessOptions opts;
        opts.argv = {KEYTABLE_PATH};
        opts.cwd = dir;
        opts.env = {run.term};
        ASSERT_TRUE(harness_start(h, opts));
        ASSERT_TRUE(harness_wait_row_equals(h, 2, "ZADAYTE NAZVANIE KLAVISHI:"))
            << harness_screen_text(h);
        ASSERT_TRUE(harness_type(h, "F\r"));
        ASSERT_TRUE(harness_wait_row_equals(h, 3, "NAZHMITE KLAVISHU F:"));
        ASSERT_TRUE(harness_type(h, "\x1b[25~"));
        ASSERT_TRUE(harness_wait_row_equals(h, 4, "ZADAYTE NAZVANIE KLAVISHI:"));
        ASSERT_TRUE(harness_type(h, "x\r"));
        ASSERT_TRUE(harness_wait_row_equals(h, 5, "NAZHMITE KLAVISHU x:"));
        ASSERT_TRUE(harness_type(h, "\x1b"));
        EXPECT_EQ(harness_wait_exit(h), 0);
        EXPECT_EQ(read_file(dir + "/klavishi.txt"), std::string(run.entry) + "\r\n\r\n");
        size_t asked = run.key_modes ? 1 : 0;
        EXPECT_EQ(count_in(h.log, "\x1b[?1036s\x1b[?1036h"), asked);
        EXPECT_EQ(count_in(h.log, "\x1b[>4;1m"), asked);
        EXPECT_EQ(count_in(h.log, "\x1b[?1036r\x1b[>4m"), asked);
        EXPECT_EQ(harness_given_back_faults(h), "");
        harness_close(h);
        h = Harness();
    }
}

// A suspension gives the key modes back with the rest; the continuation asks for them again.
TEST_F(TerminalStart, KeyModesAreGivenBackAtASuspensionAndAskedForAgain) {
    HarnessOptions opts;
    opts.argv = {COSECDEMO_PATH};
    opts.job_control = true;
    ASSERT_TRUE(harness_start(h, opts));
    ASSERT_TRUE(harness_wait_row_contains(h, 1, "1.00")) << harness_screen_text(h);
    ASSERT_TRUE(harness_wait_quiet(h, 100));
    ASSERT_TRUE(harness_signal(h, SIGTSTP));
    ASSERT_TRUE(harness_wait_stopped(h));
    harness_pump(h, 50);
    EXPECT_EQ(harness_given_back_faults(h), "") << "while stopped";
    size_t stopped_at = h.log.size();
    ASSERT_TRUE(harness_signal(h, SIGCONT));
    ASSERT_TRUE(harness_wait_quiet(h, 150));
    std::string continued = h.log.substr(stopped_at);
    EXPECT_EQ(count_in(continued, "\x1b[?1036h"), 1u);
    EXPECT_EQ(count_in(continued, "\x1b[>4;1m"), 1u);
    EXPECT_EQ(count_in(continued, "\x1b[?1036s"), 0u) << "our own Alt mode is never saved";
    ASSERT_TRUE(harness_type(h, "\r"));
    EXPECT_EQ(harness_wait_exit(h), 0);
    EXPECT_EQ(harness_given_back_faults(h), "");
}

// --- Keys typed ahead ---------------------------------------------------------------------

// Down and Enter typed while the shell still ran the command before: cooked mode has made the
// Enter an LF, which is still Enter, so the second conversion runs.
TEST_F(TerminalStart, TypedAheadLineFeedIsEnter) {
    std::string text;
    ASSERT_TRUE(iconv_convert("Привет, мир\r\nЁлка\r\n", "UTF-8", "CP866", text));
    std::string koi8r;
    ASSERT_TRUE(iconv_convert("Привет, мир\r\nЁлка\r\n", "UTF-8", "KOI8-R", koi8r));
    write_file(dir + "/text.txt", text);
    HarnessOptions opts;
    opts.argv = {RECODE_PATH};
    opts.cwd = dir;
    opts.typed_ahead = "\x1b[B\n";
    ASSERT_TRUE(harness_start(h, opts));
    ASSERT_TRUE(
        harness_wait_row_equals(h, 1, "text uspeshno decodirovan iz DOS v KOI-8 i zapisan v fayl:"))
        << harness_screen_text(h);
    ASSERT_TRUE(harness_type(h, "x"));
    EXPECT_EQ(harness_wait_exit(h), 0);
    EXPECT_EQ(read_file(dir + "/decode.txt"), koi8r);
}

// The name and its Enter typed ahead; the LF typed at the key wait is Ctrl+J, code 10.
TEST_F(TerminalStart, LineFeedTypedAfterTheStartIsCtrlJ) {
    HarnessOptions opts;
    opts.argv = {KEYTABLE_PATH};
    opts.cwd = dir;
    opts.typed_ahead = "J\n";
    ASSERT_TRUE(harness_start(h, opts));
    ASSERT_TRUE(harness_wait_row_equals(h, 3, "NAZHMITE KLAVISHU J:")) << harness_screen_text(h);
    ASSERT_TRUE(harness_type(h, "\n"));
    ASSERT_TRUE(harness_wait_row_equals(h, 3, "NAZHMITE KLAVISHU J: | J            : 10 |"))
        << harness_screen_text(h);
    ASSERT_TRUE(harness_wait_row_equals(h, 4, "ZADAYTE NAZVANIE KLAVISHI:"));
    ASSERT_TRUE(harness_type(h, "x\r"));
    ASSERT_TRUE(harness_wait_row_equals(h, 5, "NAZHMITE KLAVISHU x:"));
    ASSERT_TRUE(harness_type(h, "\x1b"));
    EXPECT_EQ(harness_wait_exit(h), 0);
    EXPECT_EQ(read_file(dir + "/klavishi.txt"), "| J            : 10  |\r\n\r\n");
}

} // namespace
