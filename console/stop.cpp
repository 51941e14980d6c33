// The ends of a program. Everything here may run from a signal handler or after one: only
// async-signal-safe calls (write, poll, fcntl, tcgetattr, clock_gettime, sigaction, sigprocmask,
// raise, _exit).

#include "stop.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

volatile sig_atomic_t stop_requested_signal = 0;

extern "C" char __executable_start;
extern "C" char etext;

namespace {

constexpr int status_ctrl_break = 255;
// A normal end whose final screen was lost reports it as a write error.
constexpr int status_output_lost = 101;

StopScreenAction screen_action = nullptr;
StopFilesAction files_action = nullptr;
const char* error_cause = nullptr;
int error_cause_len = 0;
const char* volatile end_note = nullptr;
volatile int end_note_len = 0;
// Set once an end has begun: later requests are not run, and no end runs twice.
volatile sig_atomic_t stopping = 0;
// When the end began, for the deadline of its writes.
int64_t end_began_ms = 0;

// A write of an end that may not block waits for room at most this long; once an end was
// requested, all of them together end this long after the end began, so that it is over
// within a second.
constexpr int64_t end_write_wait_ms = 300;
constexpr int64_t end_writes_total_ms = 700;
// A write that may block looks this often whether an end was requested meanwhile.
constexpr int blocking_poll_ms = 100;

int64_t now_ms() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void begin_end() {
    stopping = 1;
    end_began_ms = now_ms();
}

// The deadline of a write of an end that may not block, on the clock of now_ms.
int64_t write_deadline() {
    int64_t deadline = now_ms() + end_write_wait_ms;
    if (stopping && stop_requested_signal != 0 && deadline > end_began_ms + end_writes_total_ms)
        deadline = end_began_ms + end_writes_total_ms;
    return deadline;
}

// Writes size bytes to fd. With bounded set, or as soon as an end is requested, the descriptor
// does not block and room is awaited until a deadline, which moves on while a reader takes
// bytes (unless extend is false); before that the write blocks. Returns 0 or the errno that
// kept bytes from going out.
int write_until(int fd, const uint8_t* bytes, int size, bool bounded, int64_t deadline,
                bool extend) {
    int saved = errno;
    int flags = -1; // the flags to give back, -1: none changed
    bool nonblocking = false;
    int error = 0;
    while (size > 0) {
        if (!bounded && stop_requested_signal != 0) {
            bounded = true;
            deadline = write_deadline();
        }
        if (bounded && !nonblocking) {
            nonblocking = true;
            int now = fcntl(fd, F_GETFL);
            if (now >= 0 && (now & O_NONBLOCK) == 0 && fcntl(fd, F_SETFL, now | O_NONBLOCK) == 0)
                flags = now;
        }
        ssize_t n = write(fd, bytes, static_cast<size_t>(size));
        if (n > 0) {
            bytes += n;
            size -= static_cast<int>(n);
            if (bounded && extend) deadline = write_deadline();
            continue;
        }
        if (n == 0) {
            error = ENOSPC;
            break;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN) {
            error = errno;
            break;
        }
        int wait = blocking_poll_ms;
        if (bounded) {
            int64_t left = deadline - now_ms();
            if (left <= 0) {
                error = EAGAIN;
                break;
            }
            if (left < wait) wait = static_cast<int>(left);
        }
        pollfd p{fd, POLLOUT, 0};
        poll(&p, 1, wait);
    }
    if (flags >= 0) fcntl(fd, F_SETFL, flags);
    errno = saved;
    return error;
}

bool is_terminal(int fd) {
    termios t;
    int saved = errno;
    bool yes = tcgetattr(fd, &t) == 0;
    errno = saved;
    return yes;
}

void put_text(int fd, const char* text) {
    stop_write(fd, text, static_cast<int>(std::strlen(text)));
}

// The system's wording of the few errors a lost final screen can meet.
const char* error_text(int error) {
    struct Text {
        int error;
        const char* text;
    };
    static const Text texts[] = {
        {EPIPE, "Broken pipe"},
        {ENOSPC, "No space left on device"},
        {EIO, "Input/output error"},
        {EBADF, "Bad file descriptor"},
        {EAGAIN, "Resource temporarily unavailable"},
        {EINTR, "Interrupted system call"},
        {EFBIG, "File too large"},
        {EDQUOT, "Disk quota exceeded"},
        {ENXIO, "No such device or address"},
        {EINVAL, "Invalid argument"},
        {EPERM, "Operation not permitted"},
        {EACCES, "Permission denied"},
    };
    for (const Text& t : texts)
        if (t.error == error) return t.text;
    return "unknown error";
}

void write_out_files(StopKind kind) {
    if (files_action != nullptr) files_action(kind);
}

// The screen given back, then line; without a console, line alone on standard output.
int give_back_screen(StopKind kind, const char* line, int len) {
    if (screen_action != nullptr) return screen_action(kind, line, len);
    if (len == 0) return 0;
    stop_write(STDOUT_FILENO, line, len);
    put_text(STDOUT_FILENO, "\n");
    return 0;
}

// One line on standard error when standard output lost the final screen.
void report_lost_output(int error) {
    put_text(STDERR_FILENO, program_invocation_short_name);
    put_text(STDERR_FILENO, ": the final screen could not be written to standard output: ");
    put_text(STDERR_FILENO, error_text(error));
    put_text(STDERR_FILENO, "\n");
}

// The fault of a floating-point error stop, or null for another code.
const char* float_fault(int code) {
    switch (code) {
    case 200: return "division by zero";
    case 205: return "floating-point overflow";
    case 207: return "invalid floating-point operation";
    default: return nullptr;
    }
}

// The line after the error line on standard error: the cause prepared where the failure
// happened, or the floating-point fault of code.
void report_cause(int code) {
    if (error_cause_len > 0) {
        stop_write(STDERR_FILENO, error_cause, error_cause_len);
        return;
    }
    const char* fault = float_fault(code);
    if (fault == nullptr) return;
    put_text(STDERR_FILENO, program_invocation_short_name);
    put_text(STDERR_FILENO, ": ");
    put_text(STDERR_FILENO, fault);
    put_text(STDERR_FILENO, "\n");
}

void report_end_note() {
    const char* note = end_note;
    int len = end_note_len;
    if (note != nullptr && len > 0) stop_write(STDERR_FILENO, note, len);
}

[[noreturn]] void end_with(StopKind kind, const char* line, int len, int status) {
    int lost = give_back_screen(kind, line, len);
    if (lost != 0) {
        report_lost_output(lost);
        if (status == 0) status = status_output_lost;
    }
    if (kind == StopKind::error) report_cause(status);
    report_end_note();
    _exit(status);
}

// Ends the process by sig with its default action, as if no handler had been installed.
[[noreturn]] void die_of(int sig) {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
    _exit(128 + sig);
}

// "Runtime error NNN at XXXX:XXXX." without its line end; returns its length.
int format_error_line(int code, const void* place, char* line) {
    static const char pattern[] = "Runtime error 000 at 0000:0000.";
    std::memcpy(line, pattern, sizeof pattern);
    line[14] = static_cast<char>('0' + code / 100 % 10);
    line[15] = static_cast<char>('0' + code / 10 % 10);
    line[16] = static_cast<char>('0' + code % 10);
    static const char hex[] = "0123456789ABCDEF";
    unsigned long offset = stop_code_offset(place);
    for (int i = 0; i < 4; ++i) {
        line[21 + i] = hex[(offset >> (28 - 4 * i)) & 15];
        line[26 + i] = hex[(offset >> (12 - 4 * i)) & 15];
    }
    return static_cast<int>(sizeof pattern) - 1;
}

} // namespace

void stop_set_screen_action(StopScreenAction action) {
    screen_action = action;
}

void stop_set_files_action(StopFilesAction action) {
    files_action = action;
}

void stop_set_error_cause(const char* line, int len) {
    error_cause = line;
    error_cause_len = len;
}

void stop_set_end_note(const char* line, int len) {
    end_note_len = 0;
    end_note = line;
    end_note_len = len;
}

void stop_program(int status) {
    if (stopping) _exit(status);
    begin_end();
    end_with(StopKind::normal, nullptr, 0, status);
}

void stop_at_exit() {
    if (stopping) return;
    begin_end();
    int lost = give_back_screen(StopKind::normal, nullptr, 0);
    if (lost != 0) report_lost_output(lost);
    report_end_note();
    if (lost != 0) _exit(status_output_lost);
}

void stop_error(int code, const void* place) {
    if (stopping) _exit(code);
    begin_end();
    write_out_files(StopKind::error);
    char line[40];
    int len = format_error_line(code, place, line);
    end_with(StopKind::error, line, len, code);
}

void stop_ctrl_break() {
    if (stopping) _exit(status_ctrl_break);
    begin_end();
    write_out_files(StopKind::ctrl_break);
    end_with(StopKind::ctrl_break, nullptr, 0, status_ctrl_break);
}

void stop_request(int sig) {
    if (stop_requested_signal == 0) stop_requested_signal = sig;
}

void stop_poll() {
    int sig = stop_requested_signal;
    if (sig == 0 || stopping) return;
    if (sig == SIGINT) stop_ctrl_break();
    begin_end();
    write_out_files(StopKind::signal);
    give_back_screen(StopKind::signal, nullptr, 0);
    report_end_note();
    die_of(sig);
}

bool stop_in_progress() {
    return stopping != 0;
}

int stop_write(int fd, const void* bytes, int size) {
    bool bounded = is_terminal(fd);
    return write_until(fd, static_cast<const uint8_t*>(bytes), size, bounded,
                       bounded ? write_deadline() : 0, true);
}

int stop_write_within(int fd, const void* bytes, int size, int wait_ms) {
    return write_until(fd, static_cast<const uint8_t*>(bytes), size, true, now_ms() + wait_ms,
                       false);
}

void stop_after_crash() {
    if (stopping) {
        // The end that runs may have been cut anywhere: only the modes are given back.
        give_back_screen(StopKind::crash, nullptr, 0);
        return;
    }
    begin_end();
    write_out_files(StopKind::crash);
    give_back_screen(StopKind::crash, nullptr, 0);
}

unsigned long stop_code_offset(const void* place) {
    return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(place) -
                                      reinterpret_cast<uintptr_t>(&__executable_start));
}

bool stop_place_in_program(const void* place) {
    uintptr_t p = reinterpret_cast<uintptr_t>(place);
    return p >= reinterpret_cast<uintptr_t>(&__executable_start) &&
           p < reinterpret_cast<uintptr_t>(&etext);
}
