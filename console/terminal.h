#pragma once

#include <csignal>
#include <cstdint>

// The platform side of the console: the terminal's modes, the file descriptors of keys and
// screen, the clock, the floating-point environment and the signals. Everything that touches
// termios or installs a signal handler lives here. The handlers end the program through the
// stop unit (stop.h).

struct TerminalSetup {
    bool keys_from_tty; // stdin is a terminal: keys come from it in raw mode
    bool screen_on_tty; // stdout is a terminal, TERM not dumb: the screen is drawn there
    bool dumb_tty;      // stdout is a terminal, but TERM is dumb: the screen is printed at the end
    bool truecolor;     // COLORTERM asks for 24-bit colour
    bool linux_console; // TERM is linux (or linux-...): the Linux console's keys and modes
    uint8_t erase_char; // the terminal's erase character (VERASE); 127 when unknown
    int columns;        // the terminal's size, 0 when unknown
    int rows;
    bool output_closed; // stdout was closed at start (it is /dev/null now)
};

// Opens a closed stdin, stdout or stderr on /dev/null, so that no file the program opens later
// takes its number; looks at stdin, stdout and TERM, puts a terminal stdin into raw mode and
// installs the signal handlers, leaving every signal that was ignored ignored (Ctrl-C typed at
// the terminal then arrives as the key code 3). The terminal is not written to. What already waits
// in the terminal's input then was typed ahead: an LF among those bytes is read as CR, the Enter
// key that cooked mode turned into LF; an LF typed later stays 10 (Ctrl+J).
TerminalSetup terminal_start();

// Milliseconds of a monotonic clock.
int64_t terminal_now_ms();

// Writes a frame to stdout, going on after interruptions. Returns 0, the errno of a failure (a
// terminal that went away ends the program through its hang-up signal anyway), or
// terminal_write_cut when an end was requested before every byte went out: what the terminal
// shows is then not known.
constexpr int terminal_write_cut = -1;
int terminal_write(const uint8_t* bytes, int size);

// Writes bytes of an end to stdout as stop_write does: never waiting long on a terminal that
// does not read. Returns 0 or the errno of what kept bytes from going out. Async-signal-safe.
int terminal_write_at_end(const uint8_t* bytes, int size);

// Reads keyboard bytes, waiting at most timeout_ms (-1: no limit). Returns the number of
// bytes read, 0 when the time passed, terminal_read_end at the end of input and
// terminal_read_interrupted when a signal came first.
constexpr int terminal_read_end = -1;
constexpr int terminal_read_interrupted = -2;
int terminal_read(uint8_t* buffer, int capacity, int timeout_ms);

// Throws away what the terminal holds of typed but unread input.
void terminal_discard_input();

// Gives the terminal back its modes as they were at start. Async-signal-safe.
void terminal_restore_modes();

// The terminal's size now; false when it cannot be told.
bool terminal_size(int& columns, int& rows);

// Rounding to nearest, full 64-bit precision, and traps for invalid operation, division by
// zero and overflow.
void terminal_enable_float_traps();

// The bytes that give the terminal back before a suspension (SIGTSTP): the drawing side sets
// them once; none are sent until then. At most terminal_suspend_capacity bytes are kept.
constexpr int terminal_suspend_capacity = 64;
void terminal_set_suspend_bytes(const uint8_t* bytes, int size);

// Set by the handlers of SIGWINCH and SIGCONT, taken by the console at its next frame.
extern volatile sig_atomic_t terminal_repaint_requested;
