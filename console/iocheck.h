#pragma once

// The pending input/output failure and the check that follows every statement
// using the screen, the keyboard or a file.

// Failure codes.
enum : int {
    io_file_not_found = 2,
    io_path_not_found = 3,
    io_too_many_open_files = 4,
    io_access_denied = 5,
    io_disk_read_error = 100,
    io_disk_write_error = 101,
    io_file_not_open = 103,
    io_file_not_open_for_input = 104,
    io_file_not_open_for_output = 105,
};

// The address of the caller of the current function: the place an error stop names.
#define IO_CALLER __builtin_return_address(0)

// Records a failure, unless one is pending already. A failure taken with take_io_failure and
// recorded again keeps the cause it had.
void io_fail(int code);
// Records a failure with its cause for the line that follows the error line on standard error:
// the program, the file (none when name is null or empty) and the system's reason for error.
void io_fail(int code, const char* name, int error);
// The same with a reason of its own, for a failure that has no errno; a null reason names the
// code's own meaning ("file not open for reading").
void io_fail(int code, const char* name, const char* reason);

// True while a failure is pending: every text-file and console operation then does nothing.
bool io_failure_pending();

// Returns the pending code and clears it.
int take_io_failure();

// While suspended, the check after a statement lets a pending failure stand, so that
// the program can take it with take_io_failure. Resuming does not check by itself.
void io_checks_suspend();
void io_checks_resume();

// The check after a statement: a requested end (Ctrl-Break, a signal) runs first; then a
// pending failure ends the program through the error stop, naming place (a code address) as
// where it happened.
void io_check(const void* place);
// The failure half of io_check alone, for a statement whose requested end is noticed by the
// statement after it.
void io_check_failure(const void* place);

// Maps an errno value of a failed open, read or write to a failure code.
int io_code_from_errno(int error, bool writing);
