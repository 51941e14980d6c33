// End-to-end test harness: runs a program (or a function in a forked child) on a
// pseudo-terminal whose output feeds a libvterm screen, so tests can type keys and
// check cells, colours, cursor, terminal modes and the exit status.
//
// Positions are 1-based, column first: (1, 1) is the top-left cell.
// A started Harness holds pointers to itself inside libvterm: do not copy or move it
// between harness_start* and harness_close. Call harness_close when done (a test
// fixture's TearDown is the natural place); it kills a child that is still running.
#pragma once

#include <cstddef>
#include <string>
#include <sys/types.h>
#include <vector>

struct termios;
typedef struct VTerm VTerm;
typedef struct VTermScreen VTermScreen;

// Default wait for the wait helpers.
constexpr int harness_default_timeout_ms = 5000;

// Colour values returned for a cell besides the PC colours 0-15.
constexpr int harness_colour_default = -1; // the terminal's default colour
constexpr int harness_colour_other = -2;   // explicit, but not one of the 16 PC colours

struct HarnessOptions {
    std::vector<std::string> argv; // program and arguments; searched in PATH
    std::string cwd;               // working directory; empty keeps the current one
    // Applied to the environment after the defaults (the parent's environment with
    // TERM=xterm-256color and COLORTERM removed): "NAME=value" sets, "NAME" removes.
    std::vector<std::string> env;
    int cols = 80;
    int rows = 25;
    // Called with the pty's initial termios before the child starts; the result is
    // applied to the pty. Null keeps the kernel's default cooked state.
    void (*adjust_termios)(struct termios*) = nullptr;
    // Runs the program as a shell runs a foreground job: in a process group of its own,
    // under a session leader that waits for it. Its group is then not orphaned, so SIGTSTP
    // really stops it. Signals go to the job; the exit status is the job's.
    bool job_control = false;
    // Bytes in the terminal's input before the child starts, as keys typed while a shell still
    // runs the command before: the pty's line discipline takes them in its cooked mode (echo,
    // Enter's CR turned into LF). The start waits until the terminal holds them as complete
    // lines, for at most a second, so they should end with a line end.
    std::string typed_ahead;
};

// A resize, recorded at its place in the output log so the log can be replayed.
struct HarnessResize {
    std::size_t log_offset;
    int cols;
    int rows;
};

struct Harness {
    int master_fd = -1;
    int slave_fd = -1;  // kept open so the pty's termios can be read after the child ends
    pid_t pid = -1;     // the child: the program, or the session leader of a job
    pid_t job_pid = -1; // the program under job control, else -1
    bool exited = false;
    bool stopped = false;
    int exit_status = -1; // exit code, or 128 + signal number
    VTerm* vt = nullptr;
    VTermScreen* screen = nullptr;
    int cols = 0;
    int rows = 0;
    int start_cols = 0;
    int start_rows = 0;
    bool cursor_visible = true;
    bool altscreen = false;
    int bells = 0;
    std::size_t bytes_received = 0; // resettable by harness_reset_bytes
    std::string log;                // every byte received from the child, in order
    std::vector<HarnessResize> resizes;
    std::string stty_before; // the pty's termios, as `stty -g` prints it, at start
};

struct HarnessPos {
    int col;
    int row;
};

struct HarnessCell {
    std::string text; // UTF-8; an empty cell reads as " "
    int fg;           // PC colour 0-15, harness_colour_default or harness_colour_other
    int bg;
    bool blink;
    bool bold;
    bool reverse;
    int width; // 1, or 2 for a wide character
};

// --- Starting and stopping ---------------------------------------------------------

// Starts opts.argv on a new pty. False if the pty or the fork fails; a program that
// cannot be executed exits with status 127 after a message on the pty.
bool harness_start(Harness& h, const HarnessOptions& opts);

// Starts a forked child that runs fn with the pty as its controlling terminal and
// stdin, stdout and stderr, then exits with status 0 if fn returns. opts.argv is unused.
bool harness_start_function(Harness& h, void (*fn)(), const HarnessOptions& opts);

// Kills the child if it still runs, reaps it and releases the pty and the screen.
void harness_close(Harness& h);

// --- Driving the child -------------------------------------------------------------

// Writes bytes to the terminal's input, reading output meanwhile so a child that
// echoes cannot block the write. False if not everything could be written.
bool harness_type(Harness& h, const std::string& bytes);

// Sends a signal to the program (the job under job control). False if it is gone.
bool harness_signal(Harness& h, int sig);

// Resizes the pty (the kernel sends SIGWINCH to the child) and the screen.
void harness_resize(Harness& h, int cols, int rows);

// --- Output --------------------------------------------------------------------------

// Waits up to timeout_ms for output, then reads what is available into the screen: all
// of it, unless the child keeps writing past the timeout (and at least 20 ms of reading).
// Also notices the child's exit or stop. Returns the number of bytes read.
std::size_t harness_pump(Harness& h, int timeout_ms);

// Bytes received since the start or the last reset (to measure what one key costs).
std::size_t harness_bytes(const Harness& h);
void harness_reset_bytes(Harness& h);

// --- Waiting -------------------------------------------------------------------------

// True once the row's text contains (or, trailing blanks trimmed, equals) the text.
bool harness_wait_row_contains(Harness& h, int row, const std::string& text,
                               int timeout_ms = harness_default_timeout_ms);
bool harness_wait_row_equals(Harness& h, int row, const std::string& text,
                             int timeout_ms = harness_default_timeout_ms);

// True once no output has arrived for quiet_ms; false if that does not happen in time.
bool harness_wait_quiet(Harness& h, int quiet_ms, int timeout_ms = harness_default_timeout_ms);

// Waits for the child to end and reads its remaining output. Returns the exit code, or
// 128 + signal number for a death by signal. On timeout the child is killed, a message
// goes to stderr and -1 is returned.
int harness_wait_exit(Harness& h, int timeout_ms = harness_default_timeout_ms);

// True once the program is stopped by a signal (false if it ends or the time runs out).
bool harness_wait_stopped(Harness& h, int timeout_ms = harness_default_timeout_ms);

// --- Inspecting the screen -----------------------------------------------------------

// A row's text as UTF-8: trimmed of trailing blanks, or every cell of the row.
std::string harness_row_text(const Harness& h, int row);
std::string harness_row_text_full(const Harness& h, int row);

// The whole screen, rows trimmed and joined by '\n' (for failure messages).
std::string harness_screen_text(const Harness& h);

// One cell. Outside the screen: empty text, colours harness_colour_other.
HarnessCell harness_cell(const Harness& h, int col, int row);
std::string harness_cell_text(const Harness& h, int col, int row);
int harness_cell_fg(const Harness& h, int col, int row);
int harness_cell_bg(const Harness& h, int col, int row);
bool harness_cell_blink(const Harness& h, int col, int row);

HarnessPos harness_cursor(const Harness& h);
bool harness_cursor_visible(const Harness& h);

// --- Terminal modes ------------------------------------------------------------------

// Replays the output log into a fresh screen, then writes two characters from the last
// column of a row: true if the second one wrapped, i.e. the output left auto-wrap on.
// The harness's own screen is not touched.
bool harness_autowrap_on(const Harness& h);

// True while the output has the terminal in the alternate screen.
bool harness_altscreen(const Harness& h);

// The pty's termios now, in the format of `stty -g` (works after the child's exit).
std::string harness_stty(const Harness& h);

// What is wrong with the terminal as the program left it, one line each, or "" when it was
// given back as it was found: the termios of the start, auto-wrap on, the normal screen, the
// cursor shown, the colours reset, so that what the shell writes next has its own, and
// xterm's key modes (Alt as ESC, modifyOtherKeys) given back if they were asked for.
std::string harness_given_back_faults(const Harness& h);
