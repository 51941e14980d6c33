/*
 * Keeps one pending failure code in static state, from the operation that failed until the program
 * takes it or a check stops on it. Recording a failure also prepares its cause line, and
 * io_check_failure hands both to the error stop. Taking the code leaves the cause line in place,
 * so the same code can be recorded again with its text.
 */
#include "iocheck.h"

#include <cerrno>
#include <cstring>

#include "stop.h"

namespace {

int pending_code = 0;
// A depth, not a flag: nested suspends need as many resumes before checks act again.
int suspended = 0;

// The cause of the last failure recorded: "program: file: reason" and a line end, prepared
// here in the program's normal flow so that the error stop only writes it.
char cause_line[512];
int cause_len = 0;
int cause_code = 0;

// Text beyond 511 bytes in total is cut silently.
void cause_add(const char* text) {
    int room = static_cast<int>(sizeof cause_line) - 1 - cause_len;
    int n = static_cast<int>(std::strlen(text));
    if (n > room) n = room;
    std::memcpy(cause_line + cause_len, text, static_cast<size_t>(n));
    cause_len += n;
}

void cause_set(int code, const char* name, const char* reason) {
    cause_len = 0;
    cause_code = code;
    cause_add(program_invocation_short_name);
    cause_add(": ");
    if (name != nullptr && name[0] != 0) {
        cause_add(name);
        cause_add(": ");
    }
    cause_add(reason);
    // The line end always fits: cause_add leaves one byte free.
    cause_line[cause_len++] = '\n';
}

// The reason of a failure known only by its code.
const char* code_reason(int code) {
    switch (code) {
    case io_file_not_found: return "file not found";
    case io_path_not_found: return "path not found";
    case io_too_many_open_files: return "too many open files";
    case io_access_denied: return "access denied";
    case io_disk_read_error: return "disk read error";
    case io_disk_write_error: return "disk write error";
    case io_file_not_open: return "file not open";
    case io_file_not_open_for_input: return "file not open for reading";
    case io_file_not_open_for_output: return "file not open for writing";
    default: return "input/output failure";
    }
}

} // namespace

void io_fail(int code) {
    if (pending_code != 0) return;
    pending_code = code;
    // After code 5 is taken, io_fail(5) keeps the old line with its file name, while io_fail(2)
    // replaces it with a general one.
    if (cause_code != code || cause_len == 0) cause_set(code, nullptr, code_reason(code));
}

void io_fail(int code, const char* name, int error) {
    // The result is null for an unknown errno value.
    const char* reason = strerrordesc_np(error);
    io_fail(code, name, reason != nullptr ? reason : code_reason(code));
}

void io_fail(int code, const char* name, const char* reason) {
    // The first failure wins: later ones change neither code nor cause until it is taken.
    if (pending_code != 0) return;
    pending_code = code;
    cause_set(code, name, reason != nullptr ? reason : code_reason(code));
}

bool io_failure_pending() {
    return pending_code != 0;
}

int take_io_failure() {
    int code = pending_code;
    pending_code = 0;
    return code;
}

void io_checks_suspend() {
    ++suspended;
}

void io_checks_resume() {
    // An unmatched resume stays at 0, so the next suspend still works.
    if (suspended > 0) --suspended;
}

void io_check(const void* place) {
    if (stop_pending()) stop_poll();
    io_check_failure(place);
}

void io_check_failure(const void* place) {
    if (pending_code == 0 || suspended != 0) return;
    stop_set_error_cause(cause_line, cause_code == pending_code ? cause_len : 0);
    stop_error(pending_code, place);
}
