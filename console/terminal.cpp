#include "terminal.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "float_traps.h"
#include "signal_context.h"
#include "stop.h"

volatile sig_atomic_t terminal_repaint_requested = 0;

// The top of the main thread's stack, as the C library recorded it at the start, and the start
// of the program's image.
extern "C" void* __libc_stack_end;
extern "C" char __executable_start;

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
// The signals that were ignored when the program started: they stay ignored.
bool ignored_at_start[NSIG];
// How long a suspension waits for a terminal that does not read to take its bytes.
constexpr int suspend_write_wait_ms = 500;
// The highest address of the stack that a search for a return address reads.
uintptr_t stack_top = 0;

void enter_raw() {
    if (modes_saved) tcsetattr(STDIN_FILENO, TCSANOW, &raw_modes);
}

void make_raw(termios& t) {
    t.c_iflag &= ~(ICRNL | INLCR | IGNCR | IXON | IXOFF | ISTRIP | INPCK | PARMRK);
    t.c_lflag &= ~(ICANON | ECHO | ECHOE | ECHOK | ECHONL | IEXTEN);
    t.c_lflag |= ISIG;
    t.c_cflag |= CS8;
    // With SIGINT ignored, Ctrl-C reaches the program as a key, which is Ctrl-Break still.
    t.c_cc[VINTR] = ignored_at_start[SIGINT] ? _POSIX_VDISABLE : 3;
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

// Notes whether sig was ignored when the program started.
void note_disposition(int sig) {
    struct sigaction current;
    ignored_at_start[sig] = sigaction(sig, nullptr, &current) == 0 &&
                            (current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_IGN;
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
    if (!stop_in_progress()) terminal_repaint_requested = 1;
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
    bool fault =
        (sig == SIGSEGV || sig == SIGBUS || sig == SIGILL || sig == SIGTRAP || sig == SIGSYS) &&
        info->si_code > 0;
    if (!caused_here(info)) {
        // Sent from outside: an end, unless the signal was ignored at the start.
        if (!ignored_at_start[sig]) stop_request(sig);
        errno = saved;
        return;
    }
    stop_after_crash();
    sigaction(sig, &previous_actions[sig], nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    if (!fault) raise(sig);
    errno = saved;
}

// Suspension: the terminal as it was found while stopped; raw mode and a repaint after. Once
// an end has begun it gives the terminal back itself, and a suspension changes nothing.
void on_stop(int) {
    if (stop_in_progress()) return;
    int saved = errno;
    if (suspend_len > 0)
        stop_write_within(STDOUT_FILENO, suspend_bytes, suspend_len, suspend_write_wait_ms);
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
    if (stop_in_progress()) return;
    int saved = errno;
    enter_raw();
    terminal_repaint_requested = 1;
    errno = saved;
}

// True when the instruction that ends at address is a call, as the processor's form tells.
bool follows_call(uintptr_t address) {
    const uintptr_t low = reinterpret_cast<uintptr_t>(&__executable_start);
    if (address < low + signal_context_call_reach) return false;
    return signal_context_after_call(reinterpret_cast<const uint8_t*>(address));
}

// The first return address inside the program on the stack from sp up: the call that led into
// the shared library that faulted. Reads the stack only, so that the handler takes no lock; the
// words it reads lie in any frame, the address sanitizer's guard zones too.
__attribute__((no_sanitize_address, always_inline)) inline const void*
return_into_program(uintptr_t sp) {
    constexpr uintptr_t max_scan = 1 << 20;
    uintptr_t top = stack_top;
    if (top <= sp || top - sp > max_scan) top = sp + max_scan;
    for (uintptr_t at = (sp + 7) & ~uintptr_t{7}; at + 8 <= top; at += 8) {
        uintptr_t word = *reinterpret_cast<const uintptr_t*>(at);
        if (stop_place_in_program(reinterpret_cast<const void*>(word)) && follows_call(word))
            return reinterpret_cast<const void*>(word);
    }
    return nullptr;
}

// The place an error stop names for a fault: the faulting instruction when it lies in the
// program, else the first return address inside the program. Where the signal context does not
// tell the pointers (the portable form), the search starts at the handler's own stack: inlined
// into the handler, it meets no return address of the handler's frames, then the saved context
// (the faulting instruction among its words), then the frames that were interrupted.
__attribute__((always_inline)) inline const void* fault_place(const void* context) {
    uintptr_t at_ip = signal_context_ip(context);
    if (at_ip == 0) {
        volatile uintptr_t here = 0;
        const void* place = return_into_program(reinterpret_cast<uintptr_t>(&here));
        return place;
    }
    const void* ip = reinterpret_cast<const void*>(at_ip);
    if (stop_place_in_program(ip)) return ip;
    const void* place = return_into_program(signal_context_sp(context));
    return place != nullptr ? place : ip;
}

// A floating-point trap (or an integer division by zero) is the error stop of its code.
void on_float_fault(int sig, siginfo_t* info, void* context) {
    if (!caused_here(info)) {
        if (!ignored_at_start[sig]) stop_request(sig);
        return;
    }
    int code = 207;
    switch (info->si_code) {
    case FPE_FLTDIV:
    case FPE_INTDIV: code = 200; break;
    case FPE_FLTOVF: code = 205; break;
    default: code = 207; break;
    }
    stop_error(code, fault_place(context));
}

// Notes which signals were ignored at the start; called before raw mode is made.
void note_dispositions() {
    for (int sig = 1; sig < NSIG; ++sig)
        note_disposition(sig);
}

// An ending signal's handler, unless it was ignored at the start.
void set_end_handler(int sig) {
    if (!ignored_at_start[sig]) set_handler(sig, on_end_request);
}

void install_handlers() {
    for (int sig : ending_signals)
        set_end_handler(sig);
#if defined(SIGRTMIN)
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig)
        set_end_handler(sig);
#endif
    for (int sig : fault_signals)
        set_info_handler(sig, on_fault, &previous_actions[sig]);
    set_info_handler(SIGFPE, on_float_fault, nullptr);
    set_handler(SIGWINCH, on_winch);
    // A closed pipe and a file past its size limit fail as writes, and are reported so.
    set_handler(SIGPIPE, SIG_IGN);
    set_handler(SIGXFSZ, SIG_IGN);
    if (!ignored_at_start[SIGTSTP]) set_handler(SIGTSTP, on_stop);
    set_handler(SIGCONT, on_continue);
}

// A closed stdin, stdout or stderr is opened on /dev/null. Returns whether stdout was closed.
bool open_closed_standard() {
    bool output_closed = false;
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        if (fd == STDOUT_FILENO) output_closed = true;
        // The lower ones are open: the lowest free number is fd itself.
        int null = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (null >= 0 && null != fd) {
            dup2(null, fd);
            close(null);
        }
    }
    return output_closed;
}

} // namespace

TerminalSetup terminal_start() {
    TerminalSetup setup{};
    setup.output_closed = open_closed_standard();
    stack_top = reinterpret_cast<uintptr_t>(__libc_stack_end);
    note_dispositions();
    setup.keys_from_tty = isatty(STDIN_FILENO) == 1;
    // A terminal that cannot take escape sequences (TERM dumb, empty or unset) is written to as
    // a pipe is: the screen stays in memory and is printed as text at the end.
    const char* term = std::getenv("TERM");
    bool term_usable = term != nullptr && term[0] != 0 && std::strcmp(term, "dumb") != 0;
    bool stdout_tty = isatty(STDOUT_FILENO) == 1;
    setup.screen_on_tty = stdout_tty && term_usable;
    setup.dumb_tty = stdout_tty && !term_usable;
    setup.linux_console =
        term_usable && (std::strcmp(term, "linux") == 0 || std::strncmp(term, "linux-", 6) == 0);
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
        // A requested end does not wait for a terminal that does not read.
        if (stop_pending()) {
            error = terminal_write_cut;
            break;
        }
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

int terminal_write_at_end(const uint8_t* bytes, int size) {
    return stop_write(STDOUT_FILENO, bytes, size);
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
