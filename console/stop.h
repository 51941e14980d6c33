#pragma once

#include <csignal>

// Every end of a program goes through here: the normal end, the error stop, Ctrl-Break, the
// signals that end a process, and a crash. The layers above register at their start what an
// end must do for them; this unit calls nothing of theirs otherwise and includes none of their
// headers, so that every layer, the platform layer too, can end the program.

enum class StopKind : unsigned char {
    normal,     // program_stop: the screen as it stands
    error,      // the error stop: the error line follows the screen
    ctrl_break, // Ctrl-Break: typed keys thrown away, "^C" and a line end written first
    signal,     // a signal that ends the process
    crash,      // a fault of the program itself: nothing may be trusted to be consistent
};

// Gives the screen back: the last frame and the terminal's modes, or, without a terminal, the
// final screen as text; then line (len bytes, none when len is 0) after it. Returns 0, or the
// errno of a failed write of the final screen or the line to standard output.
using StopScreenAction = int (*)(StopKind kind, const char* line, int len);
// Writes out what the open text files hold for an end of this kind.
using StopFilesAction = void (*)(StopKind kind);

void stop_set_screen_action(StopScreenAction action);
void stop_set_files_action(StopFilesAction action);

// The line (len bytes with its line end) that the next error stop writes on standard error
// after the error line: what failed and why. Without one, the floating-point stops (200, 205,
// 207) name their fault. The bytes are the caller's and must stay in place.
void stop_set_error_cause(const char* line, int len);
// A line (len bytes with its line end, 0 for none) that every end but a crash writes last, on
// standard error. The bytes are the caller's and may change until the end.
void stop_set_end_note(const char* line, int len);

// The normal end with status; open files are not written out.
[[noreturn]] void stop_program(int status);
// For exit(): a program that returns from main ends as by stop_program, with main's status.
void stop_at_exit();
// The error stop: the files written out, the screen given back, then
// "Runtime error NNN at XXXX:XXXX." on standard output, status code. place is a code address.
[[noreturn]] void stop_error(int code, const void* place);
// Ctrl-Break: the files written out through their last line end, "^C", status 255.
[[noreturn]] void stop_ctrl_break();

// A signal handler asks for an end: SIGINT is Ctrl-Break, any other signal ends the program by
// that signal once the screen and the files are given back. Async-signal-safe. The end itself
// runs at the next stop_poll, so that it finds every buffer in a consistent state.
void stop_request(int sig);

// The signal of a requested end not yet run, or 0. One load: cheap enough for every statement.
extern volatile sig_atomic_t stop_requested_signal;
inline bool stop_pending() {
    return stop_requested_signal != 0;
}
// Runs a requested end, if any. Called where every buffer is consistent: after each statement,
// in key waits, and when a system call was interrupted.
void stop_poll();

// True once an end has begun: from then on no signal changes anything.
bool stop_in_progress();

// A write of an end: the files' write-outs, the final frame, the final screen, the error line.
// Returns 0, or the errno of what kept bytes from going out. It blocks on a pipe or a file while
// no end was requested, so that a slow reader still gets a whole final screen. To a terminal,
// and from the moment an end is requested (a signal during that wait too), it does not block:
// it waits for room while its reader takes bytes, giving up after a short time without any
// (EAGAIN then), and at a requested end within a second in all; it gives the descriptor its
// flags back afterwards. Async-signal-safe.
int stop_write(int fd, const void* bytes, int size);
// Writes without blocking, waiting for room at most wait_ms in all; for the bytes a suspension
// sends. Returns as stop_write does. Async-signal-safe.
int stop_write_within(int fd, const void* bytes, int size, int wait_ms);

// From the handler of a fault: gives back what can be given back without trusting the state
// of the program, then returns, so that the handler lets the fault take its course. A fault
// during an end that is running still gives the terminal its modes back.
void stop_after_crash();

// The code offset that an error line names for place: relative to the program's load address.
unsigned long stop_code_offset(const void* place);
// True when place lies in the program's own code, not in a shared library.
bool stop_place_in_program(const void* place);
