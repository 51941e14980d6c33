// Pty, child process and libvterm plumbing for the end-to-end test harness.
#include "harness.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vterm.h>

#include "spawn.h"

// Runs a child on a pty and keeps a libvterm screen in step with what it writes. Output passes
// through harness_pump: bytes read from the master are appended to the log, counted and fed to
// libvterm, whose callbacks update flags in the Harness and write query answers back to the
// master; the same call then collects the child's status. The waiting functions pump in rounds
// against a deadline and look at the screen or the flags in between. A start opens the terminal
// before the child is spawned, and harness_close puts the Harness back to its defaults. The log
// and the recorded resizes together allow a replay into a second screen.
extern char** environ;

namespace {

// The VGA palette, PC colour order.
const unsigned char vga_rgb[16][3] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
};

// ANSI colour index 0-7 to PC colour: red and blue swap places.
const int ansi_to_pc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The clock is monotonic, so setting the wall clock during a test neither stretches nor cuts short
// a deadline.
long long now_ms() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Clamped at 0 because the result is used as a poll timeout, where a negative number would mean
// waiting without end.
int remaining_ms(long long deadline) {
    long long left = deadline - now_ms();
    return left > 0 ? static_cast<int>(left) : 0;
}

// The default flags are tested first: libvterm sets them beside the index or RGB value that the
// colour still carries, and without this test a default colour would be decoded by that value.
int colour_to_pc(const VTermColor& c, bool background) {
    if (background ? VTERM_COLOR_IS_DEFAULT_BG(&c) : VTERM_COLOR_IS_DEFAULT_FG(&c))
        return harness_colour_default;
    if (VTERM_COLOR_IS_INDEXED(&c)) {
        int idx = c.indexed.idx;
        if (idx < 8) return ansi_to_pc[idx];
        // Index 12 gives ansi_to_pc[4], which is 1, plus 8: PC colour 9, bright blue.
        if (idx < 16) return ansi_to_pc[idx - 8] + 8;
        return harness_colour_other;
    }
    // Just an exact match of the three bytes counts: 170;170;170 is entry 7, while 170;170;171
    // falls through to harness_colour_other, so a slightly wrong palette is not rounded to a right
    // one.
    for (int i = 0; i < 16; ++i) {
        if (c.rgb.red == vga_rgb[i][0] && c.rgb.green == vga_rgb[i][1] &&
            c.rgb.blue == vga_rgb[i][2])
            return i;
    }
    return harness_colour_other;
}

// The lead byte takes the highest bits and each byte after it six more. U+263A is below 0x10000
// and so becomes the three bytes E2 98 BA.
void append_utf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// --- libvterm callbacks ---

int on_settermprop(VTermProp prop, VTermValue* val, void* user) {
    Harness& h = *static_cast<Harness*>(user);
    // VTermValue is a union, so val->boolean is read for these two boolean properties and left
    // alone for others, which may hold a string or a number.
    if (prop == VTERM_PROP_CURSORVISIBLE) h.cursor_visible = val->boolean != 0;
    if (prop == VTERM_PROP_ALTSCREEN) h.altscreen = val->boolean != 0;
    return 1;
}

int on_bell(void* user) {
    ++static_cast<Harness*>(user)->bells;
    return 1;
}

// Answers to terminal queries (cursor position reports and the like) go back to the
// child, as a real terminal's would.
void on_output(const char* s, size_t len, void* user) {
    // This runs inside vterm_input_write, and so in the middle of harness_pump. A short write goes
    // on with the rest, and an interrupted one is tried again.
    Harness& h = *static_cast<Harness*>(user);
    while (len > 0 && h.master_fd >= 0) {
        ssize_t n = write(h.master_fd, s, len);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        s += n;
        len -= static_cast<size_t>(n);
    }
}

// The entries are positional, so the nulls keep on_settermprop and on_bell in their places.
// libvterm keeps the pointer to this table, not a copy, which is why the table has static storage.
const VTermScreenCallbacks screen_callbacks = {
    nullptr,        // damage
    nullptr,        // moverect
    nullptr,        // movecursor
    on_settermprop, // settermprop
    on_bell,        // bell
    nullptr,        // resize
    nullptr,        // sb_pushline
    nullptr,        // sb_popline
};

// Used for the live screen and for the replay in harness_autowrap_on, so both read the log under
// the same settings. The caller resets the screen before feeding it and owns the VTerm; vterm_free
// releases the screen with it.
VTerm* new_screen(int rows, int cols, VTermScreen** screen_out) {
    VTerm* vt = vterm_new(rows, cols);
    vterm_set_utf8(vt, 1);
    VTermScreen* screen = vterm_obtain_screen(vt);
    // Without this libvterm has no second buffer and does not report a switch to it, so
    // h.altscreen would stay false.
    vterm_screen_enable_altscreen(screen, 1);
    *screen_out = screen;
    return vt;
}

// --- Child process ---

bool env_name_is(const std::string& entry, const std::string& name) {
    // What follows the name must be the end or '=': "TERM" matches "TERM=dumb" but not
    // "TERMINFO=x".
    return entry.compare(0, name.size(), name) == 0 &&
           (entry.size() == name.size() || entry[name.size()] == '=');
}

// Existing entries of the name are dropped before the new one is appended, so a name set here
// occurs once. For an entry without '=', find returns npos, the whole entry is the name, and
// nothing is appended.
void env_apply(std::vector<std::string>& env, const std::string& entry) {
    std::string name = entry.substr(0, entry.find('='));
    std::vector<std::string> kept;
    for (const std::string& e : env)
        if (!env_name_is(e, name)) kept.push_back(e);
    if (entry.find('=') != std::string::npos) kept.push_back(entry);
    env.swap(kept);
}

// The order decides: a later entry replaces an earlier one, so opts.env comes last and can change
// TERM or bring COLORTERM back.
std::vector<std::string> build_env(const HarnessOptions& opts) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        env.push_back(*e);
    env_apply(env, "COLORTERM");
    env_apply(env, "TERM=xterm-256color");
    for (const std::string& entry : opts.env)
        env_apply(env, entry);
    return env;
}

// An end clears stopped, so exited and stopped are not both left true. A death by signal 15 is
// stored as 128 + 15 = 143, the number a shell would report.
void record_status(Harness& h, int status) {
    if (WIFEXITED(status)) {
        h.exited = true;
        h.stopped = false;
        h.exit_status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        h.exited = true;
        h.stopped = false;
        h.exit_status = 128 + WTERMSIG(status);
    } else if (WIFSTOPPED(status)) {
        h.stopped = true;
    } else if (WIFCONTINUED(status)) {
        h.stopped = false;
    }
}

// Several changes can be waiting, such as a stop and then a continue, so this loops until waitpid
// has nothing new. Once exited is set the pid is not waited for again, since the kernel may give
// it to another process.
void reap(Harness& h) {
    while (h.pid > 0 && !h.exited) {
        int status = 0;
        pid_t r = waitpid(h.pid, &status, WNOHANG | WUNTRACED | WCONTINUED);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return;
        record_status(h, status);
    }
}

// Reads what the child wrote before it ended: the pty passes data on asynchronously,
// so keep reading until it has been quiet for a moment.
void drain(Harness& h) {
    // The harness holds the slave open itself, so the master gives no end of file, and 30 ms of
    // silence has to serve as the end. The 2 seconds bound the wait when a process left behind by
    // the child goes on writing.
    long long deadline = now_ms() + 2000;
    while (harness_pump(h, 30) > 0 && now_ms() < deadline) {
    }
}

// Opens the pty and the screen; the child is forked by the caller.
bool open_terminal(Harness& h, const HarnessOptions& opts) {
    // Ends a child left from an earlier start and restores the defaults, so one Harness can be
    // started repeatedly without leaking descriptors.
    harness_close(h);
    winsize ws{};
    ws.ws_col = static_cast<unsigned short>(opts.cols);
    ws.ws_row = static_cast<unsigned short>(opts.rows);
    if (openpty(&h.master_fd, &h.slave_fd, nullptr, nullptr, &ws) != 0) return false;
    // Close-on-exec keeps both descriptors out of programs executed later, which could otherwise
    // hold this pty open.
    fcntl(h.master_fd, F_SETFD, FD_CLOEXEC);
    fcntl(h.slave_fd, F_SETFD, FD_CLOEXEC);
    // harness_pump reads until EAGAIN and harness_type has to notice a full input queue; on a
    // blocking master both would hang.
    fcntl(h.master_fd, F_SETFL, fcntl(h.master_fd, F_GETFL) | O_NONBLOCK);
    if (opts.adjust_termios) {
        termios t;
        tcgetattr(h.slave_fd, &t);
        opts.adjust_termios(&t);
        tcsetattr(h.slave_fd, TCSANOW, &t);
    }
    // Taken after adjust_termios and before the child exists, so harness_given_back_faults
    // compares with the settings the program was really given.
    h.stty_before = harness_stty(h);

    h.cols = h.start_cols = opts.cols;
    h.rows = h.start_rows = opts.rows;
    h.vt = new_screen(opts.rows, opts.cols, &h.screen);
    vterm_output_set_callback(h.vt, on_output, &h);
    vterm_screen_set_callbacks(h.screen, &screen_callbacks, &h);
    // Done after the callbacks are in place, so the initial property values that the reset
    // announces reach h.
    vterm_screen_reset(h.screen, 1);
    if (!opts.typed_ahead.empty()) {
        // A failure here leaves the pty and the screen in h, for harness_close to release.
        if (!harness_type(h, opts.typed_ahead)) return false;
        long long deadline = now_ms() + 1000;
        int waiting = 0;
        // The line discipline takes in the master's bytes asynchronously, so the count on the
        // slave is polled until it reaches the size of typed_ahead. The poll without descriptors
        // is a sleep of 1 ms.
        while (ioctl(h.slave_fd, FIONREAD, &waiting) == 0 &&
               waiting < static_cast<int>(opts.typed_ahead.size()) && now_ms() < deadline)
            poll(nullptr, 0, 1);
    }
    return true;
}

// True while the process is stopped, as /proc tells.
bool process_stopped(pid_t pid) {
    // Needed under job control: the job is then a child of the session leader, not of this
    // process, so waitpid cannot report its stops here.
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    FILE* f = std::fopen(path, "r");
    if (!f) return false;
    char line[512];
    bool stopped = false;
    if (std::fgets(line, sizeof line, f)) {
        // The state follows the command name, which is in parentheses and may hold blanks.
        const char* close_paren = std::strrchr(line, ')');
        // The last parenthesis is the one that counts, as the name may hold one too: "12 (a) b) T
        // 1" still yields T.
        stopped = close_paren && close_paren[1] == ' ' && close_paren[2] == 'T';
    }
    std::fclose(f);
    return stopped;
}

// The child on the pty: its controlling terminal and standard streams, the signals of a new
// job, the folder and the environment.
SpawnOptions spawn_options_for(const Harness& h, const HarnessOptions& opts,
                               const std::vector<std::string>& env) {
    // The options hold a pointer to env, so the caller's vector has to live until the spawn is
    // done; both start functions keep it in a local variable for that.
    SpawnOptions spawn;
    spawn.terminal_fd = h.slave_fd;
    spawn.close_fd = h.master_fd;
    spawn.reset_signals = true;
    spawn.dir = opts.cwd;
    spawn.env = &env;
    return spawn;
}

} // namespace

// --- Starting and stopping ---

bool harness_start(Harness& h, const HarnessOptions& opts) {
    // argv is checked first, so an empty one returns before h is touched.
    if (opts.argv.empty() || !open_terminal(h, opts)) return false;
    std::vector<std::string> env = build_env(opts);
    SpawnOptions spawn = spawn_options_for(h, opts, env);
    spawn.job_control = opts.job_control;
    spawn.search_path = true;
    Spawned child;
    bool started = spawn_program(spawn, opts.argv, child);
    // Both pids are taken over whatever started says, so that harness_close can kill and reap a
    // child that does exist.
    h.pid = child.pid;
    h.job_pid = child.job_pid;
    if (h.pid < 0) harness_close(h);
    return started;
}

bool harness_start_function(Harness& h, void (*fn)(), const HarnessOptions& opts) {
    if (!open_terminal(h, opts)) return false;
    std::vector<std::string> env = build_env(opts);
    Spawned child;
    // The address of fn is passed, not fn itself, because a function pointer does not portably
    // convert to void*. The lambda captures nothing, so it can serve as a plain callback, and it
    // dereferences that address to make the call.
    bool started = spawn_function(
        spawn_options_for(h, opts, env), [](void* f) { (*static_cast<void (**)()>(f))(); }, &fn,
        child);
    h.pid = child.pid;
    if (h.pid < 0) harness_close(h);
    return started;
}

void harness_close(Harness& h) {
    // The job runs in a process group of its own, so killing the session leader alone would not
    // surely end it. It goes first, and the leader is then killed and reaped.
    if (h.job_pid > 0 && !h.exited) kill(h.job_pid, SIGKILL);
    if (h.pid > 0 && !h.exited) {
        kill(h.pid, SIGKILL);
        int status = 0;
        while (waitpid(h.pid, &status, 0) < 0 && errno == EINTR) {
        }
        record_status(h, status);
    }
    if (h.master_fd >= 0) close(h.master_fd);
    if (h.slave_fd >= 0) close(h.slave_fd);
    if (h.vt) vterm_free(h.vt);
    // Descriptors are -1 and vt is null from here on, so a second call does nothing. A test may
    // therefore close h itself and leave TearDown to call this again.
    h = Harness();
}

// --- Driving the child ---

bool harness_type(Harness& h, const std::string& bytes) {
    const char* p = bytes.data();
    size_t left = bytes.size();
    long long deadline = now_ms() + harness_default_timeout_ms;
    while (left > 0) {
        ssize_t n = write(h.master_fd, p, left);
        if (n > 0) {
            p += n;
            left -= static_cast<size_t>(n);
            continue;
        }
        // EAGAIN means the input queue is full and EINTR that a signal came in; both lead on to
        // the poll below, other errors give up.
        if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
        // The deadline is looked at after a write that took nothing, so a long input that keeps
        // flowing is not cut off.
        if (now_ms() >= deadline) return false;
        // Input is full: read output so the child can make progress.
        pollfd pfd{h.master_fd, POLLOUT | POLLIN, 0};
        poll(&pfd, 1, 10);
        if (pfd.revents & POLLIN) harness_pump(h, 0);
    }
    return true;
}

bool harness_signal(Harness& h, int sig) {
    // kill succeeds on a zombie, so without this a child that has ended unnoticed would pass for
    // one that got the signal.
    reap(h);
    if (h.pid <= 0 || h.exited) return false;
    return kill(h.job_pid > 0 ? h.job_pid : h.pid, sig) == 0;
}

void harness_resize(Harness& h, int cols, int rows) {
    harness_pump(h, 0); // output so far belongs to the old size
    // With 500 bytes logged the offset is 500: a replay feeds bytes 0 to 499 at the old size and
    // the rest at the new one.
    h.resizes.push_back(HarnessResize{h.log.size(), cols, rows});
    h.cols = cols;
    h.rows = rows;
    vterm_set_size(h.vt, rows, cols);
    winsize ws{};
    ws.ws_col = static_cast<unsigned short>(cols);
    ws.ws_row = static_cast<unsigned short>(rows);
    ioctl(h.master_fd, TIOCSWINSZ, &ws);
}

// --- Output ---

std::size_t harness_pump(Harness& h, int timeout_ms) {
    std::size_t total = 0;
    if (h.master_fd < 0) return 0;
    long long deadline = now_ms() + timeout_ms;
    long long read_until = 0; // a child that never stops writing must not hold us here
    char buf[65536];
    for (;;) {
        // A non-blocking read also makes the kernel hand over pending pty data.
        ssize_t n = read(h.master_fd, buf, sizeof buf);
        if (n > 0) {
            h.log.append(buf, static_cast<size_t>(n));
            h.bytes_received += static_cast<size_t>(n);
            vterm_input_write(h.vt, buf, static_cast<size_t>(n));
            // Reading may go on until the timeout or for 20 ms from the first data, whichever is
            // later. With a timeout of 0 and data at 5 ms that is 25 ms; with a timeout of 50 it
            // is 50 ms.
            if (total == 0) read_until = std::max(deadline, now_ms() + 20);
            total += static_cast<size_t>(n);
            if (now_ms() >= read_until) break;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) break;
        // Once something has been read, an empty pty ends the call instead of using up the
        // timeout, so a waiting caller looks at the screen soon.
        if (total > 0) break;
        int wait = remaining_ms(deadline);
        if (wait == 0) break;
        pollfd pfd{h.master_fd, POLLIN, 0};
        // A poll that ends early without an event, interrupted by a signal for instance, goes
        // round again until the deadline.
        if (poll(&pfd, 1, wait) <= 0 && remaining_ms(deadline) == 0) break;
    }
    vterm_screen_flush_damage(h.screen);
    // h.exited can become true here while the child's last output is still on its way through the
    // pty, so callers that see it set read on before they judge the screen.
    reap(h);
    return total;
}

std::size_t harness_bytes(const Harness& h) {
    return h.bytes_received;
}

void harness_reset_bytes(Harness& h) {
    // The log stays, because harness_autowrap_on replays it from the start.
    h.bytes_received = 0;
}

// --- Waiting ---

namespace {

bool wait_row(Harness& h, int row, const std::string& text, bool exact, int timeout_ms) {
    long long deadline = now_ms() + timeout_ms;
    for (;;) {
        // The row is looked at before the first pump, so text that is already there succeeds even
        // with a timeout of 0.
        std::string line = harness_row_text(h, row);
        if (exact ? line == text : line.find(text) != std::string::npos) return true;
        if (h.exited) {
            // Nothing more is coming once the child's last output is in.
            if (harness_pump(h, 30) == 0) return false;
            continue;
        }
        int wait = remaining_ms(deadline);
        if (wait == 0) return false;
        // Slices of at most 50 ms let the loop notice an exit that comes without output.
        harness_pump(h, wait < 50 ? wait : 50);
    }
}

} // namespace

bool harness_wait_row_contains(Harness& h, int row, const std::string& text, int timeout_ms) {
    return wait_row(h, row, text, false, timeout_ms);
}

bool harness_wait_row_equals(Harness& h, int row, const std::string& text, int timeout_ms) {
    return wait_row(h, row, text, true, timeout_ms);
}

bool harness_wait_quiet(Harness& h, int quiet_ms, int timeout_ms) {
    long long deadline = now_ms() + timeout_ms;
    // A round begins if a whole quiet period still fits: with 500 ms in total and 100 ms of quiet,
    // none starts after 400 ms.
    while (remaining_ms(deadline) >= quiet_ms) {
        if (harness_pump(h, quiet_ms) == 0) return true;
    }
    return false;
}

int harness_wait_exit(Harness& h, int timeout_ms) {
    long long deadline = now_ms() + timeout_ms;
    while (!h.exited) {
        int wait = remaining_ms(deadline);
        if (wait == 0) {
            std::fprintf(stderr, "harness: child %d still running after %d ms, killed\n",
                         static_cast<int>(h.pid), timeout_ms);
            kill(h.pid, SIGKILL);
            int status = 0;
            while (waitpid(h.pid, &status, 0) < 0 && errno == EINTR) {
            }
            // exit_status then reads 128 + 9 = 137, although the call returns -1.
            record_status(h, status);
            drain(h);
            return -1;
        }
        // The slave stays open here, so the child's end does not wake a poll on the master; short
        // slices keep the delay before it is noticed small.
        harness_pump(h, wait < 10 ? wait : 10);
    }
    drain(h);
    return h.exit_status;
}

bool harness_wait_stopped(Harness& h, int timeout_ms) {
    long long deadline = now_ms() + timeout_ms;
    for (;;) {
        reap(h);
        // Under job control h.stopped would tell of the session leader, so the job's own state is
        // asked of /proc.
        if (h.job_pid > 0 ? !h.exited && process_stopped(h.job_pid) : h.stopped) return true;
        int wait = remaining_ms(deadline);
        if (h.exited || wait == 0) return false;
        harness_pump(h, wait < 10 ? wait : 10);
    }
}

// --- Inspecting the screen ---

HarnessCell harness_cell(const Harness& h, int col, int row) {
    HarnessCell out{"", harness_colour_other, harness_colour_other, false, false, false, 1};
    if (!h.screen || col < 1 || row < 1 || col > h.cols || row > h.rows) return out;
    VTermScreenCell cell;
    // libvterm counts from 0 and takes the row first: column 6 of row 1 is {0, 5}.
    VTermPos pos{row - 1, col - 1};
    vterm_screen_get_cell(h.screen, pos, &cell);
    // The base character comes first and combining marks follow it; a 0 ends the list unless the
    // array is full.
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) {
        if (cell.chars[i] == static_cast<uint32_t>(-1)) break; // right half of a wide char
        append_utf8(out.text, cell.chars[i]);
    }
    // A cell never written and the right half of a wide character both end up here.
    if (out.text.empty()) out.text = " ";
    out.fg = colour_to_pc(cell.fg, false);
    out.bg = colour_to_pc(cell.bg, true);
    out.blink = cell.attrs.blink != 0;
    out.bold = cell.attrs.bold != 0;
    out.reverse = cell.attrs.reverse != 0;
    out.width = cell.width;
    return out;
}

std::string harness_cell_text(const Harness& h, int col, int row) {
    return harness_cell(h, col, row).text;
}

int harness_cell_fg(const Harness& h, int col, int row) {
    return harness_cell(h, col, row).fg;
}

int harness_cell_bg(const Harness& h, int col, int row) {
    return harness_cell(h, col, row).bg;
}

bool harness_cell_blink(const Harness& h, int col, int row) {
    return harness_cell(h, col, row).blink;
}

std::string harness_row_text_full(const Harness& h, int row) {
    std::string out;
    if (row < 1 || row > h.rows) return out;
    for (int col = 1; col <= h.cols;) {
        HarnessCell c = harness_cell(h, col, row);
        out += c.text;
        // A wide character in columns 6 and 7 is followed by column 8, so its right half adds no
        // blank to the text.
        col += c.width > 1 ? c.width : 1;
    }
    return out;
}

std::string harness_row_text(const Harness& h, int row) {
    std::string out = harness_row_text_full(h, row);
    size_t end = out.find_last_not_of(' ');
    // A row of blanks, or one outside the screen, has no last character to keep and becomes empty.
    out.erase(end == std::string::npos ? 0 : end + 1);
    return out;
}

std::string harness_screen_text(const Harness& h) {
    std::string out;
    for (int row = 1; row <= h.rows; ++row) {
        out += harness_row_text(h, row);
        out += '\n';
    }
    return out;
}

HarnessPos harness_cursor(const Harness& h) {
    VTermPos pos{0, 0};
    if (h.vt) vterm_state_get_cursorpos(vterm_obtain_state(h.vt), &pos);
    return HarnessPos{pos.col + 1, pos.row + 1};
}

bool harness_cursor_visible(const Harness& h) {
    return h.cursor_visible;
}

// --- Terminal modes ---

bool harness_autowrap_on(const Harness& h) {
    // The copy gets no callbacks, so queries in the replayed log are not answered to the child a
    // second time and bells are not counted again.
    VTermScreen* screen = nullptr;
    VTerm* vt = new_screen(h.start_rows, h.start_cols, &screen);
    vterm_screen_reset(screen, 1);
    size_t done = 0;
    int cols = h.start_cols;
    for (const HarnessResize& r : h.resizes) {
        // Each stretch of the log is fed at the size it was written for; what follows the last
        // resize is fed after the loop.
        vterm_input_write(vt, h.log.data() + done, r.log_offset - done);
        vterm_set_size(vt, r.rows, r.cols);
        done = r.log_offset;
        cols = r.cols;
    }
    vterm_input_write(vt, h.log.data() + done, h.log.size() - done);

    // CAN ends any sequence the log broke off in; then X lands in the last column.
    std::string probe = "\x18\x1b[1;" + std::to_string(cols) + "HX";
    vterm_input_write(vt, probe.data(), probe.size());
    // X fills the last column in either mode and the cursor stays on it, so a second character is
    // needed to tell them apart. At 80 columns before is row 0, column 79; with auto-wrap Y moves
    // it to row 1, column 1.
    VTermState* state = vterm_obtain_state(vt);
    VTermPos before, after;
    vterm_state_get_cursorpos(state, &before);
    vterm_input_write(vt, "Y", 1);
    vterm_state_get_cursorpos(state, &after);
    vterm_free(vt);
    // Without auto-wrap, Y overwrites X and the cursor stays in the last column.
    return after.row != before.row || after.col != cols - 1;
}

bool harness_altscreen(const Harness& h) {
    return h.altscreen;
}

std::string harness_stty(const Harness& h) {
    termios t;
    if (h.slave_fd < 0 || tcgetattr(h.slave_fd, &t) != 0) return "";
    char buf[512];
    int len =
        std::snprintf(buf, sizeof buf, "%lx:%lx:%lx:%lx", static_cast<unsigned long>(t.c_iflag),
                      static_cast<unsigned long>(t.c_oflag), static_cast<unsigned long>(t.c_cflag),
                      static_cast<unsigned long>(t.c_lflag));
    // snprintf returns the length it would have needed, so len is checked before it is used as an
    // offset again.
    for (int i = 0; i < NCCS && len > 0 && static_cast<size_t>(len) < sizeof buf; ++i)
        len += std::snprintf(buf + len, sizeof buf - static_cast<size_t>(len), ":%lx",
                             static_cast<unsigned long>(t.c_cc[i]));
    return buf;
}

namespace {

// True when the last colour sequence (CSI ... m) in log resets the colours.
bool last_sgr_resets(const std::string& log) {
    std::string last;
    bool seen = false;
    for (size_t i = log.find("\x1b["); i != std::string::npos; i = log.find("\x1b[", i + 1)) {
        size_t j = i + 2;
        // Digits and semicolons are all that may stand before the m, so xterm's ESC [ > 4 ; 1 m
        // stops at '>' and does not count as a colour sequence.
        while (j < log.size() && ((log[j] >= '0' && log[j] <= '9') || log[j] == ';'))
            ++j;
        if (j < log.size() && log[j] == 'm') {
            last = log.substr(i + 2, j - i - 2);
            seen = true;
        }
    }
    // "0" and the empty form reset, but "0;31" does not, as it sets red afterwards. A log without
    // a colour sequence counts as not reset.
    return seen && (last.empty() || last == "0");
}

// True when the last time log asks for `on` (if it ever does), `off` follows it.
bool mode_given_back(const std::string& log, const std::string& on, const std::string& off) {
    // The last occurrences are compared, so on, off, on still counts as left on.
    size_t asked = log.rfind(on);
    if (asked == std::string::npos) return true;
    size_t back = log.rfind(off);
    return back != std::string::npos && back > asked;
}

} // namespace

// The log and the flags are judged as they stand, so the child's output has to be in first, as it
// is after harness_wait_exit.
std::string harness_given_back_faults(const Harness& h) {
    std::string faults;
    std::string stty = harness_stty(h);
    if (stty != h.stty_before) faults += "termios " + stty + ", was " + h.stty_before + "\n";
    if (!harness_autowrap_on(h)) faults += "auto-wrap off\n";
    if (harness_altscreen(h)) faults += "alternate screen\n";
    if (!harness_cursor_visible(h)) faults += "cursor hidden\n";
    if (!last_sgr_resets(h.log)) faults += "colours not reset at the end\n";
    // on_settermprop keeps no flag for the key modes, so they are looked up in the raw log, in
    // exactly these spellings.
    if (!mode_given_back(h.log, "\x1b[?1036h", "\x1b[?1036r"))
        faults += "Alt as ESC not given back\n";
    if (!mode_given_back(h.log, "\x1b[>4;1m", "\x1b[>4m")) faults += "modifyOtherKeys left on\n";
    return faults;
}
