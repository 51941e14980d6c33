// Signals, resizes and floods of keys: the terminal is always given back as it was found.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "harness.h"
#include "program_run.h"
#include "spawn.h"

namespace {

// The standard output of the program that final_screen_on_pipe starts.
int program_output_fd = -1;

// cosecdemo with its keys from the terminal and its standard output on program_output_fd.
void cosecdemo_output_on_pipe() {
    dup2(program_output_fd, STDOUT_FILENO);
    spawn_exec({COSECDEMO_PATH});
    _exit(127);
}

// cosecdemo started with SIGINT ignored, as a script's background job is.
void cosecdemo_interrupt_ignored() {
    signal(SIGINT, SIG_IGN);
    spawn_exec({COSECDEMO_PATH});
    _exit(127);
}

struct SignalTerminal : ::testing::Test {
    Harness h;
    void SetUp() override {
        rlimit no_core{0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
    }
    void TearDown() override { harness_close(h); }

    void start(const char* path, const std::string& row1, const std::vector<std::string>& env = {},
               bool job_control = false) {
        HarnessOptions opts;
        opts.argv = {path};
        opts.env = env;
        opts.job_control = job_control;
        ASSERT_TRUE(harness_start(h, opts));
        ASSERT_TRUE(harness_wait_row_contains(h, 1, row1)) << harness_screen_text(h);
    }
};

TEST_F(SignalTerminal, EndingSignalsAtAKeyWaitAndInTheMiddleOfOutput) {
    // SIGSEGV sent from outside takes the path of a crash; a sanitizer build must let it.
    const int signals[] = {SIGTERM, SIGHUP, SIGQUIT, SIGSEGV};
    const std::vector<std::string> env = {"ASAN_OPTIONS=handle_segv=0"};
    for (int sig : signals) {
        for (bool busy : {false, true}) {
            SCOPED_TRACE(std::string(strsignal(sig)) +
                         (busy ? " during output" : " at a key wait"));
            if (busy) {
                start(BUSY_OUTPUT_PATH, "line", env);
                ASSERT_TRUE(harness_wait_row_contains(h, 24, "line"));
            } else {
                start(COSECDEMO_PATH, "1.00", env);
                ASSERT_TRUE(harness_wait_quiet(h, 100));
            }
            ASSERT_TRUE(harness_signal(h, sig));
            EXPECT_EQ(harness_wait_exit(h), 128 + sig);
            EXPECT_EQ(harness_given_back_faults(h), "");
            harness_close(h);
            h = Harness();
        }
    }
}

TEST_F(SignalTerminal, EveryOtherEndingSignalAtAKeyWaitGivesTheTerminalBack) {
    // Signals whose default action ends a process, a real-time one among them; TRAP and SYS
    // are also those of faults, but here they are sent.
    const int signals[] = {SIGUSR1, SIGUSR2, SIGALRM,   SIGVTALRM, SIGPROF, SIGIO,       SIGPWR,
                           SIGSYS,  SIGTRAP, SIGSTKFLT, SIGXCPU,   SIGFPE,  SIGRTMIN + 1};
    for (int sig : signals) {
        SCOPED_TRACE(strsignal(sig));
        start(COSECDEMO_PATH, "1.00");
        ASSERT_TRUE(harness_wait_quiet(h, 100));
        ASSERT_TRUE(harness_signal(h, sig));
        EXPECT_EQ(harness_wait_exit(h), 128 + sig);
        EXPECT_EQ(harness_given_back_faults(h), "");
        EXPECT_EQ(harness_row_text(h, 1), "1.00") << "the screen stays";
        harness_close(h);
        h = Harness();
    }
}

TEST_F(SignalTerminal, InterruptDuringOutputIsCtrlBreak) {
    start(BUSY_OUTPUT_PATH, "line");
    ASSERT_TRUE(harness_signal(h, SIGINT));
    EXPECT_EQ(harness_wait_exit(h), 255);
    EXPECT_NE(harness_screen_text(h).find("^C"), std::string::npos);
    EXPECT_EQ(harness_given_back_faults(h), "");
}

TEST_F(SignalTerminal, SuspendGivesTheTerminalBackAndContinueRepaintsWhole) {
    // As a shell's foreground job, so that the stop is real.
    start(COSECDEMO_PATH, "1.00", {}, true);
    ASSERT_TRUE(harness_type(h, "ab"));
    ASSERT_TRUE(harness_wait_row_equals(h, 1, "1.00ab"));
    ASSERT_TRUE(harness_wait_quiet(h, 100));
    ASSERT_TRUE(harness_signal(h, SIGTSTP));
    ASSERT_TRUE(harness_wait_stopped(h)) << "the program must stop";
    // While it is stopped the shell has the terminal as it was.
    harness_pump(h, 50);
    EXPECT_EQ(harness_given_back_faults(h), "");

    harness_reset_bytes(h);
    ASSERT_TRUE(harness_signal(h, SIGCONT));
    ASSERT_TRUE(harness_wait_quiet(h, 150));
    EXPECT_GE(harness_bytes(h), 80u * 25u) << "every cell drawn again";
    EXPECT_EQ(harness_row_text(h, 1), "1.00ab");
    for (int col = 1; col <= 80; ++col)
        ASSERT_EQ(harness_cell_bg(h, col, 25), 7) << col;
    EXPECT_EQ(harness_cursor(h).col, 7);
    EXPECT_EQ(harness_cursor(h).row, 1);
    EXPECT_FALSE(harness_autowrap_on(h)) << "drawing again with auto-wrap off";
    ASSERT_TRUE(harness_type(h, "c\r"));
    EXPECT_EQ(harness_wait_exit(h), 0);
    EXPECT_EQ(harness_row_text(h, 1), "1.00abc");
    EXPECT_EQ(harness_given_back_faults(h), "");
}

TEST_F(SignalTerminal, SuspendInTheMiddleOfOutputGivesTheTerminalBack) {
    start(BUSY_OUTPUT_PATH, "line", {}, true);
    ASSERT_TRUE(harness_wait_row_contains(h, 24, "line"));
    ASSERT_TRUE(harness_signal(h, SIGTSTP));
    ASSERT_TRUE(harness_wait_stopped(h)) << "the program must stop";
    harness_pump(h, 50);
    EXPECT_EQ(harness_given_back_faults(h), "");
    // It goes on writing, in its own colours, until it is ended.
    harness_reset_bytes(h);
    ASSERT_TRUE(harness_signal(h, SIGCONT));
    // The repaint may still be on its way when the first bytes come: read until it is in.
    for (int i = 0; i < 200 && harness_cell_bg(h, 1, 25) != 1; ++i)
        harness_pump(h, 10);
    EXPECT_GT(harness_bytes(h), 0u);
    EXPECT_FALSE(harness_autowrap_on(h));
    EXPECT_EQ(harness_cell_bg(h, 1, 25), 1);
    ASSERT_TRUE(harness_signal(h, SIGTERM));
    EXPECT_EQ(harness_wait_exit(h), 128 + SIGTERM);
    EXPECT_EQ(harness_given_back_faults(h), "");
}

// A suspension that comes while a frame is half written (the terminal stopped reading in the
// middle of it) ends the synchronized output that the frame began. Whether the write stops
// inside a frame or between two is the terminal's choice: runs are made until several
// suspensions came inside one.
TEST_F(SignalTerminal, SuspendInTheMiddleOfAFrameEndsSynchronizedOutput) {
    int inside = 0;
    for (int run = 0; run < 40 && inside < 3; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        start(FULL_FRAMES_PATH, "\u2591", {}, true);
        // From here on nothing reads the terminal until the suspension.
        ASSERT_TRUE(spawn_wait_writing(h.job_pid, 1, 5000)) << "no frame write blocked";
        size_t before = h.log.size();
        ASSERT_TRUE(harness_signal(h, SIGTSTP));
        ASSERT_TRUE(harness_wait_stopped(h)) << "the program must stop";
        harness_pump(h, 50);
        // The suspension's bytes begin with CAN; before it, a frame's end or a frame cut short.
        size_t cancel = h.log.find('\x18', before);
        ASSERT_NE(cancel, std::string::npos);
        std::string frame_end = "\x1b[?2026l";
        bool cut = h.log.compare(cancel - frame_end.size(), frame_end.size(), frame_end) != 0;
        if (cut) ++inside;
        size_t begun = h.log.rfind("\x1b[?2026h");
        size_t ended = h.log.rfind("\x1b[?2026l");
        EXPECT_TRUE(ended != std::string::npos && ended > begun) << "mode 2026 left on";
        EXPECT_EQ(harness_given_back_faults(h), "");
        ASSERT_TRUE(harness_signal(h, SIGCONT));
        ASSERT_TRUE(harness_signal(h, SIGTERM));
        EXPECT_EQ(harness_wait_exit(h), 128 + SIGTERM);
        harness_close(h);
        h = Harness();
    }
    EXPECT_GE(inside, 3) << "too few suspensions in the middle of a frame";
}

// SIGCONT while the end writes the final screen (to a pipe that is full) does not take the
// terminal into raw mode again: the modes stay as they were found.
TEST_F(SignalTerminal, ContinueDuringTheFinalWriteChangesNothing) {
    int screen[2];
    ASSERT_TRUE(full_pipe(screen));
    program_output_fd = screen[1];
    ASSERT_TRUE(harness_start_function(h, cosecdemo_output_on_pipe, HarnessOptions()));
    close(screen[1]);
    for (int i = 0; i < 500 && harness_stty(h) == h.stty_before; ++i)
        harness_pump(h, 10);
    ASSERT_NE(harness_stty(h), h.stty_before) << "raw mode never set";
    ASSERT_TRUE(harness_type(h, "\r"));
    ASSERT_TRUE(spawn_wait_writing(h.pid, 1, 5000)) << "the final screen is not held up";
    EXPECT_EQ(harness_stty(h), h.stty_before);
    ASSERT_TRUE(harness_signal(h, SIGCONT));
    ASSERT_TRUE(spawn_wait_writing(h.pid, 1, 5000));
    EXPECT_EQ(harness_stty(h), h.stty_before) << "raw mode again after SIGCONT";
    ASSERT_TRUE(harness_signal(h, SIGTERM));
    EXPECT_EQ(harness_wait_exit(h), 101) << "the final screen is lost";
    EXPECT_EQ(harness_stty(h), h.stty_before);
    close(screen[0]);
}

// With SIGINT ignored from the start, a SIGINT changes nothing, and Ctrl-C typed at the
// terminal is still Ctrl-Break.
TEST_F(SignalTerminal, IgnoredInterruptStaysIgnoredAndCtrlCIsStillAKey) {
    ASSERT_TRUE(harness_start_function(h, cosecdemo_interrupt_ignored, HarnessOptions()));
    ASSERT_TRUE(harness_wait_row_contains(h, 1, "1.00")) << harness_screen_text(h);
    ASSERT_TRUE(harness_wait_quiet(h, 100));
    ASSERT_TRUE(harness_signal(h, SIGINT));
    EXPECT_EQ(spawn_wait_end_ms(h.pid, 200), -1) << "ended by an ignored SIGINT";
    ASSERT_TRUE(harness_type(h, "\x03"));
    EXPECT_EQ(harness_wait_exit(h), 255);
    EXPECT_EQ(harness_row_text(h, 1), "1.00^C") << harness_screen_text(h);
    EXPECT_EQ(harness_given_back_faults(h), "");
}

TEST_F(SignalTerminal, CrashStillGivesTheTerminalBack) {
    // A sanitizer build would otherwise keep the fault to itself and not let ours run.
    start(CRASH_ON_KEY_PATH, "press a key", {"ASAN_OPTIONS=handle_segv=0"});
    ASSERT_TRUE(harness_type(h, "x"));
    // The fault is raised again once the terminal is given back, so the program dies of it.
    EXPECT_EQ(harness_wait_exit(h), 128 + SIGSEGV);
    EXPECT_EQ(harness_given_back_faults(h), "");
}

TEST_F(SignalTerminal, CrashDuringARunningEndStillGivesTheModesBack) {
    start(CRASH_IN_END_PATH, "press Ctrl-C", {"ASAN_OPTIONS=handle_segv=0"});
    ASSERT_TRUE(harness_type(h, "\x03"));
    EXPECT_EQ(harness_wait_exit(h), 128 + SIGSEGV);
    EXPECT_EQ(harness_stty(h), h.stty_before) << "the modes not given back";
}

TEST_F(SignalTerminal, ShrinkingAndGrowingTheTerminalRepaintsWhole) {
    start(COSECDEMO_PATH, "1.00");
    ASSERT_TRUE(harness_wait_quiet(h, 100));
    harness_resize(h, 40, 10);
    ASSERT_TRUE(harness_wait_quiet(h, 150));
    EXPECT_EQ(harness_row_text(h, 1), "1.00");
    harness_resize(h, 80, 25);
    ASSERT_TRUE(harness_wait_quiet(h, 150));
    for (int row = 1; row <= 25; ++row) {
        for (int col = 1; col <= 80; ++col)
            ASSERT_EQ(harness_cell_bg(h, col, row), 7) << col << "," << row;
    }
    EXPECT_EQ(harness_row_text(h, 1), "1.00");
    EXPECT_EQ(harness_cursor(h).col, 5);
    ASSERT_TRUE(harness_type(h, "\r"));
    EXPECT_EQ(harness_wait_exit(h), 0);
}

TEST_F(SignalTerminal, ThousandsOfTypedAheadKeysAreTakenInOrder) {
    start(COSECDEMO_PATH, "1.00");
    std::string keys;
    for (int i = 0; i < 5000; ++i)
        keys += static_cast<char>('a' + i % 26);
    ASSERT_TRUE(harness_type(h, keys + "\r"));
    EXPECT_EQ(harness_wait_exit(h, 10000), 0);
    // The line keeps its first 126 characters: 76 on row 1 after "1.00", 50 on row 2.
    EXPECT_EQ(harness_row_text(h, 1), "1.00" + keys.substr(0, 76));
    EXPECT_EQ(harness_row_text(h, 2), keys.substr(76, 50));
}

} // namespace
