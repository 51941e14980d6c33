#include "terminal.h"

#include <cerrno>
#include <cfenv>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fpu_control.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "console_internal.h"
#include "iocheck.h"

volatile sig_atomic_t terminal_break_requested = 0;
volatile sig_atomic_t terminal_repaint_requested = 0;

extern "C" char __executable_start;

namespace {

bool keys_tty = false;
bool modes_saved = false;
termios saved_modes;
termios raw_modes;

void enter_raw() {
    if (modes_saved) tcsetattr(STDIN_FILENO, TCSANOW, &raw_modes);
}

void make_raw(termios& t) {
    t.c_iflag &= ~(ICRNL | INLCR | IGNCR | IXON | IXOFF | ISTRIP | INPCK | PARMRK);
    t.c_lflag &= ~(ICANON | ECHO | ECHOE | ECHOK | ECHONL | IEXTEN);
    t.c_lflag |= ISIG;
    t.c_cflag |= CS8;
    t.c_cc[VINTR] = 3;
    t.c_cc[VQUIT] = _POSIX_VDISABLE;
    t.c_cc[VSUSP] = _POSIX_VDISABLE;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
}

void set_handler(int sig, void (*handler)(int)) {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
}

void on_break(int) {
    terminal_break_requested = 1;
}
void on_winch(int) {
    terminal_repaint_requested = 1;
}

// The actions in force before ours, so that a crash still reaches a sanitizer's handler.
struct sigaction previous_actions[NSIG];

// Gives the terminal back, then lets the signal take its course as it would have without us:
// a fault returns to the faulting instruction, which faults again under the earlier action;
// a signal that was sent is sent again.
void on_fatal(int sig, siginfo_t* info, void*) {
    int saved = errno;
    console_end_from_signal();
    sigaction(sig, &previous_actions[sig], nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    bool fault = (sig == SIGSEGV || sig == SIGBUS || sig == SIGILL) && info->si_code > 0;
    if (!fault) raise(sig);
    errno = saved;
}

void set_fatal_handler(int sig) {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_sigaction = on_fatal;
    sa.sa_flags = SA_SIGINFO;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, &previous_actions[sig]);
}

void on_stop(int) {
    int saved = errno;
    console_suspend_from_signal();
    set_handler(SIGTSTP, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(SIGTSTP);
    // Continued: back to raw mode; the screen is repainted at the next frame.
    set_handler(SIGTSTP, on_stop);
    enter_raw();
    terminal_repaint_requested = 1;
    errno = saved;
}

void on_continue(int) {
    enter_raw();
    terminal_repaint_requested = 1;
}

void on_float_fault(int, siginfo_t* info, void*) {
    int code = 207;
    switch (info->si_code) {
    case FPE_FLTDIV:
    case FPE_INTDIV: code = 200; break;
    case FPE_FLTOVF: code = 205; break;
    default: code = 207; break;
    }
    console_end_from_signal();
    console_write_error_line(code, info->si_addr);
    terminal_exit(code);
}

void install_handlers() {
    set_handler(SIGINT, on_break);
    set_handler(SIGWINCH, on_winch);
    set_handler(SIGPIPE, SIG_IGN);
    static const int fatal_signals[] = {SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGBUS, SIGILL, SIGABRT};
    for (int sig : fatal_signals)
        set_fatal_handler(sig);
    set_handler(SIGTSTP, on_stop);
    set_handler(SIGCONT, on_continue);
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_sigaction = on_float_fault;
    sa.sa_flags = SA_SIGINFO;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGFPE, &sa, nullptr);
}

} // namespace

// Bytes that still wait to be read of those that were in the terminal's input when raw mode was
// set: typed before the start, while cooked mode turned Enter into LF.
static int typed_ahead_left = 0;

TerminalSetup terminal_start() {
    TerminalSetup setup{};
    setup.keys_from_tty = isatty(STDIN_FILENO) == 1;
    // A terminal that cannot take escape sequences (TERM dumb, empty or unset) is written to as
    // a pipe is: the screen stays in memory and is printed as text at the end.
    const char* term = std::getenv("TERM");
    bool term_usable = term != nullptr && term[0] != 0 && std::strcmp(term, "dumb") != 0;
    setup.screen_on_tty = isatty(STDOUT_FILENO) == 1 && term_usable;
    const char* colorterm = std::getenv("COLORTERM");
    setup.truecolor = colorterm != nullptr && (std::strcmp(colorterm, "truecolor") == 0 ||
                                               std::strcmp(colorterm, "24bit") == 0);
    setup.erase_char = 127;
    keys_tty = setup.keys_from_tty;
    if (keys_tty && tcgetattr(STDIN_FILENO, &saved_modes) == 0) {
        if (saved_modes.c_cc[VERASE] != _POSIX_VDISABLE)
            setup.erase_char = saved_modes.c_cc[VERASE];
        raw_modes = saved_modes;
        make_raw(raw_modes);
        modes_saved = true;
    }
    install_handlers();
    enter_raw();
    int waiting = 0;
    if (modes_saved && ioctl(STDIN_FILENO, FIONREAD, &waiting) == 0 && waiting > 0)
        typed_ahead_left = waiting;
    if (!terminal_size(setup.columns, setup.rows)) {
        setup.columns = 0;
        setup.rows = 0;
    }
    return setup;
}

int64_t terminal_now_ms() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void terminal_write(const uint8_t* bytes, int size) {
    while (size > 0) {
        ssize_t n = write(STDOUT_FILENO, bytes, static_cast<size_t>(size));
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN) {
                pollfd p{STDOUT_FILENO, POLLOUT, 0};
                poll(&p, 1, 100);
                continue;
            }
            return;
        }
        bytes += n;
        size -= static_cast<int>(n);
    }
}

int terminal_read(uint8_t* buffer, int capacity, int timeout_ms) {
    pollfd p{STDIN_FILENO, POLLIN, 0};
    int ready = poll(&p, 1, timeout_ms);
    if (ready < 0) return errno == EINTR ? terminal_read_interrupted : terminal_read_end;
    if (ready == 0) return 0;
    ssize_t n = read(STDIN_FILENO, buffer, static_cast<size_t>(capacity));
    if (n < 0) {
        if (errno == EINTR || errno == EAGAIN) return terminal_read_interrupted;
        return terminal_read_end;
    }
    if (n == 0) return terminal_read_end;
    // A typed-ahead Enter reached cooked mode's input as LF: it is the Enter key still.
    for (ssize_t i = 0; i < n && typed_ahead_left > 0; ++i, --typed_ahead_left)
        if (buffer[i] == 10) buffer[i] = 13;
    return static_cast<int>(n);
}

void terminal_discard_input() {
    if (keys_tty) tcflush(STDIN_FILENO, TCIFLUSH);
    typed_ahead_left = 0;
}

void terminal_restore_modes() {
    if (modes_saved) tcsetattr(STDIN_FILENO, TCSANOW, &saved_modes);
}

bool terminal_size(int& columns, int& rows) {
    winsize ws;
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0)
        return false;
    columns = ws.ws_col;
    rows = ws.ws_row;
    return true;
}

void terminal_enable_float_traps() {
    // Extended precision, round to nearest, every exception masked; then clear the flags and
    // unmask the three that stop the program.
    fpu_control_t cw = _FPU_EXTENDED | _FPU_RC_NEAREST | _FPU_MASK_IM | _FPU_MASK_DM |
                       _FPU_MASK_ZM | _FPU_MASK_OM | _FPU_MASK_UM | _FPU_MASK_PM;
    _FPU_SETCW(cw);
    std::feclearexcept(FE_ALL_EXCEPT);
    std::fesetround(FE_TONEAREST);
    feenableexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
}

uintptr_t terminal_code_offset(const void* place) {
    return reinterpret_cast<uintptr_t>(place) - reinterpret_cast<uintptr_t>(&__executable_start);
}

void terminal_exit(int status) {
    _exit(status);
}
