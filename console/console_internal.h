#pragma once

// What the console offers its own platform layer and stop code.

// The end of the program from a signal handler: the view is brought up to date where that is
// safe, the terminal given back and, without a terminal, the screen written out. Only
// async-signal-safe calls.
void console_end_from_signal();
// The terminal is to be given back before the process stops (SIGTSTP).
void console_suspend_from_signal();

// Every end of the program: shows the gathered output, gives the terminal back (or writes the
// final screen to stdout) and puts the terminal's modes back.
void console_finish();

// The error stop's text, shown after console_finish: "Runtime error NNN at XXXX:XXXX.".
void console_write_error_line(int code, const void* place);

struct Screen;
// The screen model as it stands: for tests that look at it during a statement.
const Screen& console_screen();
