#include "terminal.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <unwind.h>

#include "float_traps.h"
#include "signal_context.h"
#include "stop.h"

volatile sig_atomic_t terminal_repaint_requested = 0;

namespace {

bool keys_tty = false;
bool modes_saved = false;
termios saved_modes;
termios raw_modes;
uint8_t suspend_bytes[terminal_suspend_capacity];
int suspend_len = 0;
// Bytes that still wait to be read of those that were in the terminal's input when raw mode was
// set: typed before the start, while cooked mode turned Enter into LF.
int typed_ahead_left = 0;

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
    // The BSDs' delayed suspend (Ctrl-Y) and status request (Ctrl-T) arrive as keys too.
#if defined(VDSUSP)
    t.c_cc[VDSUSP] = _POSIX_VDISABLE;
#endif
#if defined(VSTATUS)
    t.c_cc[VSTATUS] = _POSIX_VDISABLE;
#endif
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

void set_info_handler(int sig, void (*handler)(int, siginfo_t*, void*),
                      struct sigaction* previous) {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_sigaction = handler;
    sa.sa_flags = SA_SIGINFO;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, previous);
}

void on_winch(int) {
    terminal_repaint_requested = 1;
}

// Ctrl-C, and every signal that ends a process and was sent rather than caused: the end runs
// in the program's own flow once the statement in progress ends, or at once in a wait.
void on_end_request(int sig) {
    stop_request(sig);
}

// The signals whose default action ends the process, besides the faults below.
// SIGPWR and SIGSTKFLT are Linux's own.
const int ending_signals[] = {
    SIGINT,    SIGTERM,   SIGHUP,  SIGQUIT, SIGUSR1, SIGUSR2,
    SIGALRM,   SIGVTALRM, SIGPROF, SIGIO,   SIGXCPU,
#if defined(SIGPWR)
    SIGPWR,
#endif
#if defined(SIGSTKFLT)
    SIGSTKFLT,
#endif
};
// The signals of a fault in the program, which may also be sent.
const int fault_signals[] = {SIGSEGV, SIGBUS, SIGILL, SIGABRT, SIGTRAP, SIGSYS};

// The actions in force before ours, so that a crash still reaches a sanitizer's handler.
struct sigaction previous_actions[NSIG];

// True when the signal was caused by the program itself (a fault, abort, raise) rather than
// sent by another process.
bool caused_here(const siginfo_t* info) {
    return info->si_code > 0 || info->si_pid == getpid();
}

// A fault: gives the terminal back, then lets the signal take its course as it would have
// without us: a fault returns to the faulting instruction, which faults again under the
// earlier action; a raised signal is raised again. A fault signal sent by another process
// ends the program like any other ending signal.
void on_fault(int sig, siginfo_t* info, void*) {
    int saved = errno;
    if (!caused_here(info)) {
        stop_request(sig);
        errno = saved;
        return;
    }
    stop_after_crash();
    sigaction(sig, &previous_actions[sig], nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    bool fault =
        (sig == SIGSEGV || sig == SIGBUS || sig == SIGILL || sig == SIGTRAP || sig == SIGSYS) &&
        info->si_code > 0;
    if (!fault) raise(sig);
    errno = saved;
}

// Suspension: the terminal as it was found while stopped; raw mode and a repaint after.
void on_stop(int) {
    int saved = errno;
    if (suspend_len > 0) terminal_write(suspend_bytes, suspend_len);
    terminal_restore_modes();
    set_handler(SIGTSTP, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(SIGTSTP);
    // Continued.
    set_handler(SIGTSTP, on_stop);
    enter_raw();
    terminal_repaint_requested = 1;
    errno = saved;
}

void on_continue(int) {
    enter_raw();
    terminal_repaint_requested = 1;
}

// Walks the stack of a fault for the first return address inside the program.
struct PlaceSearch {
    uintptr_t fault_ip; // where the fault was raised
    bool past_handler;  // the frames of the handler itself have been passed
    const void* place;
};

_Unwind_Reason_Code search_frame(_Unwind_Context* context, void* arg) {
    PlaceSearch* search = static_cast<PlaceSearch*>(arg);
    int before_instruction = 0;
    uintptr_t ip = _Unwind_GetIPInfo(context, &before_instruction);
    if (!search->past_handler) {
        // The interrupted frame: the one at the fault's address or, where the signal context
        // does not tell it, the one the unwinder marks as interrupted by a signal.
        bool interrupted = search->fault_ip != 0 ? ip == search->fault_ip : before_instruction != 0;
        if (!interrupted) return _URC_NO_REASON;
        search->past_handler = true;
    }
    if (!stop_place_in_program(reinterpret_cast<const void*>(ip))) return _URC_NO_REASON;
    search->place = reinterpret_cast<const void*>(ip);
    return _URC_END_OF_STACK;
}

// The place an error stop names for a fault at ip (0: not known): ip itself when it lies in the
// program, else the first return address inside the program, which is where it called the
// shared library that faulted.
const void* fault_place(uintptr_t ip) {
    if (ip != 0 && stop_place_in_program(reinterpret_cast<const void*>(ip)))
        return reinterpret_cast<const void*>(ip);
    PlaceSearch search{ip, false, reinterpret_cast<const void*>(ip)};
    _Unwind_Backtrace(search_frame, &search);
    return search.place;
}

// A floating-point trap (or an integer division by zero) is the error stop of its code.
void on_float_fault(int sig, siginfo_t* info, void* context) {
    if (!caused_here(info)) {
        stop_request(sig);
        return;
    }
    int code = 207;
    switch (info->si_code) {
    case FPE_FLTDIV:
    case FPE_INTDIV: code = 200; break;
    case FPE_FLTOVF: code = 205; break;
    default: code = 207; break;
    }
    stop_error(code, fault_place(signal_context_ip(context)));
}

void install_handlers() {
    for (int sig : ending_signals)
        set_handler(sig, on_end_request);
#if defined(SIGRTMIN)
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig)
        set_handler(sig, on_end_request);
#endif
    for (int sig : fault_signals)
        set_info_handler(sig, on_fault, &previous_actions[sig]);
    set_info_handler(SIGFPE, on_float_fault, nullptr);
    set_handler(SIGWINCH, on_winch);
    // A closed pipe and a file past its size limit fail as writes, and are reported so.
    set_handler(SIGPIPE, SIG_IGN);
    set_handler(SIGXFSZ, SIG_IGN);
    set_handler(SIGTSTP, on_stop);
    set_handler(SIGCONT, on_continue);
}

} // namespace

TerminalSetup terminal_start() {
    TerminalSetup setup{};
    setup.keys_from_tty = isatty(STDIN_FILENO) == 1;
    // A terminal that cannot take escape sequences (TERM dumb, empty or unset) is written to as
    // a pipe is: the screen stays in memory and is printed as text at the end.
    const char* term = std::getenv("TERM");
    bool term_usable = term != nullptr && term[0] != 0 && std::strcmp(term, "dumb") != 0;
    bool stdout_tty = isatty(STDOUT_FILENO) == 1;
    setup.screen_on_tty = stdout_tty && term_usable;
    setup.dumb_tty = stdout_tty && !term_usable;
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

int terminal_write(const uint8_t* bytes, int size) {
    int saved = errno;
    int error = 0;
    while (size > 0) {
        ssize_t n = write(STDOUT_FILENO, bytes, static_cast<size_t>(size));
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN) {
                pollfd p{STDOUT_FILENO, POLLOUT, 0};
                poll(&p, 1, 100);
                continue;
            }
            error = errno;
            break;
        }
        bytes += n;
        size -= static_cast<int>(n);
    }
    errno = saved;
    return error;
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
    float_traps_enable();
}

void terminal_set_suspend_bytes(const uint8_t* bytes, int size) {
    if (size > terminal_suspend_capacity) size = terminal_suspend_capacity;
    std::memcpy(suspend_bytes, bytes, static_cast<size_t>(size));
    suspend_len = size;
}
