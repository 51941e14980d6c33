/*
 * Runs a program or a function in a child process with prepared standard files, and reports its
 * status and output as a ProgramRun. Both kinds of run meet in child_run, which opens the standard
 * files, turns RunOptions into SpawnOptions, starts the child, traces a program if asked, waits
 * for it under a deadline, and only then reads the captured files back. Captured output lives in
 * memory files that child and test share, so it can be read whole once the child has ended. The
 * rest are small helpers for scratch folders, files, pipes and text.
 */
#include "program_run.h"

#include <elf.h>
#include <fcntl.h>
#include <iconv.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>

#include "spawn.h"

namespace {

// A file in memory holding bytes, read from its start.
int memory_file(const char* name, const std::string& bytes) {
    // Close-on-exec applies to this descriptor only; the copy that dup2 makes in the child as a
    // standard file stays open across the exec.
    int fd = memfd_create(name, MFD_CLOEXEC);
    if (fd < 0) return -1;
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    // The child inherits this same open file and its offset, so without the rewind it would start
    // reading at the end and see no input.
    lseek(fd, 0, SEEK_SET);
    return fd;
}

// Meant for after the child has ended: its writes moved the shared offset to the end, hence the
// seek back to 0. A descriptor of -1 gives an empty string, so a partly failed setup can be read
// back too.
std::string memory_file_contents(int fd) {
    std::string bytes;
    if (fd < 0) return bytes;
    lseek(fd, 0, SEEK_SET);
    char buf[65536];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        bytes.append(buf, static_cast<size_t>(n));
    }
    return bytes;
}

// The NUL-terminated string at addr in the stopped child's memory.
std::string peek_string(pid_t pid, unsigned long long addr) {
    std::string s;
    while (s.size() < 4096) {
        // PTRACE_PEEKDATA returns the word itself, so -1 may be valid data; only errno, cleared
        // beforehand, tells a failed read. On failure the characters gathered so far are returned.
        errno = 0;
        long word = ptrace(PTRACE_PEEKDATA, pid, reinterpret_cast<void*>(addr + s.size()), nullptr);
        if (errno != 0) break;
        char bytes[sizeof word];
        std::memcpy(bytes, &word, sizeof word);
        for (char c : bytes) {
            if (c == '\0') return s;
            s += c;
        }
    }
    return s;
}

// True when the string at addr in the stopped child is a relative path.
bool relative_name_at(pid_t pid, unsigned long long addr) {
    std::string path = peek_string(pid, addr);
    return !path.empty() && path[0] != '/';
}

// True when the stopped child is entering an open of a relative name.
bool opening_relative_name(pid_t pid) {
    user_regs_struct regs;
    iovec io{&regs, sizeof regs};
    if (ptrace(PTRACE_GETREGSET, pid, reinterpret_cast<void*>(NT_PRSTATUS), &io) != 0) return false;
#if defined(__x86_64__)
    // At a system call's entry the kernel has already overwritten rax, and the call's number is
    // kept in orig_rax. The path is the first argument of open (rdi) but the second of openat
    // (rsi).
    unsigned long long call = regs.orig_rax;
    if (call == SYS_open) return relative_name_at(pid, regs.rdi);
    unsigned long long openat_name = regs.rsi;
#elif defined(__aarch64__)
    // On this processor x8 carries the number and x1 the second argument. Linux has no plain open
    // call here, so openat is the one to look for.
    unsigned long long call = regs.regs[8];
    unsigned long long openat_name = regs.regs[1];
#endif
    return call == SYS_openat && relative_name_at(pid, openat_name);
}

// The traced child has just stopped after its exec. Runs it from system call to system call,
// doing at each entry what options ask, until nothing more is asked; then it goes on
// untraced. False, with the wait status, if it ended while traced.
bool trace(pid_t pid, const RunOptions& options, ProgramRun& run, int& wait_status) {
    if (waitpid(pid, &wait_status, 0) != pid || !WIFSTOPPED(wait_status)) return false;
    // TRACESYSGOOD sets bit 0x80 in the stop signal of system call stops, which tells them from a
    // real SIGTRAP. EXITKILL makes the kernel kill the child if the test process dies first.
    ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
    bool limit_pending = options.fd_limit_at_first_open > 0;
    bool entering = true;
    long pass_signal = 0;
    for (;;) {
        // With signal_at_syscall 3, counts 0 to 2 keep the tracing on; the third entry sends the
        // signal, and the next pass detaches unless something else is still asked. Under
        // count_syscalls this stays true until the program ends, so trace then returns false with
        // the final wait status.
        bool more =
            limit_pending || options.signal_at_syscall > run.syscalls || options.count_syscalls;
        if (!more) {
            ptrace(PTRACE_DETACH, pid, nullptr, nullptr);
            return true;
        }
        if (ptrace(PTRACE_SYSCALL, pid, nullptr, reinterpret_cast<void*>(pass_signal)) != 0)
            return false;
        if (waitpid(pid, &wait_status, 0) != pid || !WIFSTOPPED(wait_status)) return false;
        pass_signal = 0;
        if (WSTOPSIG(wait_status) != (SIGTRAP | 0x80)) {
            // An ordinary signal stopped the child before delivery. It is handed over at the next
            // resume, since the tracer would otherwise swallow it, and the entry/exit alternation
            // is left untouched.
            pass_signal = WSTOPSIG(wait_status);
            continue;
        }
        // System call stops come in pairs, entry then exit, and look alike, so the flag alternates
        // to tell them apart. Only entries are counted.
        bool entry = entering;
        entering = !entering;
        if (!entry) continue;
        ++run.syscalls;
        if (limit_pending && opening_relative_name(pid)) {
            rlimit lowered{options.fd_limit_at_first_open, options.fd_limit_at_first_open};
            // The child is still held at the entry, so the lowered limit already applies to this
            // very open.
            prlimit(pid, RLIMIT_NOFILE, &lowered, nullptr);
            limit_pending = false;
        }
        if (run.syscalls == options.signal_at_syscall) kill(pid, options.signal);
    }
}

// A pipe holding bytes, its writing end closed: the reading end, or -1.
int filled_pipe(const std::string& bytes) {
    int fds[2];
    // Nobody reads the pipe yet, so bytes beyond the usual 64 KiB capacity would block the test in
    // write for good; longer input is refused instead.
    if (bytes.size() > 65536 || pipe2(fds, O_CLOEXEC) != 0) return -1;
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fds[1], bytes.data() + done, bytes.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    // With the writing end closed, the child meets end of file after the last byte instead of
    // waiting for more.
    close(fds[1]);
    return fds[0];
}

// The three standard files of a run, in the test's process.
struct StandardFiles {
    // -1 means not opened, so standard_files_close can be called on a set that was only partly
    // opened.
    int in = -1;
    int out = -1;
    int err = -1;
};

bool standard_files_open(const RunOptions& options, StandardFiles& files) {
    if (options.input == RunInput::memory)
        files.in = memory_file("keys", options.keys);
    else if (options.input == RunInput::pipe)
        files.in = filled_pipe(options.keys);
    else
        files.in = open(options.input_path.c_str(), O_RDONLY | O_CLOEXEC);
    int closed_pipe[2] = {-1, -1};
    if (options.output == RunOutput::captured) {
        files.out = memory_file("out", "");
    } else if (options.output == RunOutput::path) {
        files.out = open(options.output_path.c_str(), O_WRONLY | O_CLOEXEC);
    } else if (pipe2(closed_pipe, O_CLOEXEC) == 0) {
        // With no reader left, the child's writes to standard output raise SIGPIPE, or fail with
        // EPIPE where that signal is ignored.
        close(closed_pipe[0]);
        files.out = closed_pipe[1];
    }
    files.err =
        options.capture_stderr ? memory_file("err", "") : open("/dev/null", O_WRONLY | O_CLOEXEC);
    return files.in >= 0 && files.out >= 0 && files.err >= 0;
}

// Reads what the run left in its captured files into run, and closes them all.
void standard_files_close(const RunOptions& options, StandardFiles& files, ProgramRun& run) {
    if (options.output == RunOutput::captured) run.out = memory_file_contents(files.out);
    if (options.capture_stderr) run.err = memory_file_contents(files.err);
    for (int fd : {files.in, files.out, files.err})
        if (fd >= 0) close(fd);
}

SpawnOptions spawn_options_for(const RunOptions& options, const StandardFiles& files) {
    SpawnOptions spawn;
    spawn.std_fds[0] = files.in;
    spawn.std_fds[1] = files.out;
    spawn.std_fds[2] = files.err;
    spawn.dir = options.dir;
    spawn.unprivileged = options.unprivileged;
    spawn.file_size_limit = options.file_size_limit;
    spawn.search_path = options.search_path;
    spawn.ignored_signals = options.ignored_signals;
    // Numbers outside 0 to 2 are skipped, as they would index past closed_std. The child closes
    // these after its standard files are in place.
    for (int fd : options.closed_std)
        if (fd >= 0 && fd < 3) spawn.closed_std[fd] = true;
    return spawn;
}

// Waits for the child until options.timeout_s have passed since now, then kills it; sets
// run.status.
void child_wait(pid_t pid, const RunOptions& options, ProgramRun& run, int wait_status,
                bool ended) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeout_s);
    bool killed = false;
    // When trace has already collected the child's end, the loop is skipped and the wait_status
    // passed in is decoded; a second waitpid would find no such child.
    while (!ended) {
        pid_t done = waitpid(pid, &wait_status, WNOHANG);
        if (done == pid) break;
        if (done < 0 && errno != EINTR) break;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            // Waits again without WNOHANG so that the killed child is reaped and leaves no zombie.
            waitpid(pid, &wait_status, 0);
            killed = true;
            run.failure += "killed after " + std::to_string(options.timeout_s) + " s; ";
            break;
        }
        usleep(1000);
    }
    // A child killed for running too long reports -1 and not 137 (128 + SIGKILL), which keeps it
    // apart from one that SIGKILL ended some other way.
    run.status = killed ? -1 : spawn_status(wait_status);
}

// Runs program with options.args, or body(data) when program is null, in a child whose
// standard files, folder and limits the options give; traces a program when they ask for it.
ProgramRun child_run(const RunOptions& options, const std::string* program, void (*body)(void*),
                     void* data) {
    ProgramRun run;
    // Stays -1 if the files cannot be set up or the child does not start; otherwise child_wait
    // replaces it.
    run.status = -1;
    StandardFiles files;
    if (!standard_files_open(options, files)) {
        run.failure = "could not set up the standard files";
        standard_files_close(options, files, run);
        return run;
    }
    // Tracing relies on the stop that follows an exec, which a function run in a forked child
    // never makes, so the tracing options have no effect there.
    bool traced = program != nullptr && (options.fd_limit_at_first_open > 0 ||
                                         options.signal_at_syscall > 0 || options.count_syscalls);
    SpawnOptions spawn = spawn_options_for(options, files);
    spawn.traced = traced;
    Spawned child;
    bool started;
    if (program != nullptr) {
        std::vector<std::string> argv{*program};
        argv.insert(argv.end(), options.args.begin(), options.args.end());
        started = spawn_program(spawn, argv, child);
        if (child.exec_error != 0)
            run.failure += "exec: " + std::string(strerror(child.exec_error)) + "; ";
    } else {
        started = spawn_function(spawn, body, data, child);
    }
    if (!started) run.failure += "could not start the child; ";
    int wait_status = 0;
    bool ended = !started;
    if (!ended && traced && !trace(child.pid, options, run, wait_status)) {
        // trace also returns false when ptrace itself fails, with the child perhaps still alive.
        // Only an exit or a fatal signal counts as ended; in the other case child_wait goes on
        // waiting.
        ended = WIFEXITED(wait_status) || WIFSIGNALED(wait_status);
        if (options.fd_limit_at_first_open > 0)
            run.failure += "the program ended (or tracing failed) before opening its own file; ";
    }
    if (started) child_wait(child.pid, options, run, wait_status, ended);
    // Must come after the wait: reading earlier could miss output the child had yet to write.
    standard_files_close(options, files, run);
    return run;
}

} // namespace

bool tracing_available() {
    // Probed once per process, in a throwaway child, because PTRACE_TRACEME would otherwise make
    // the test process itself traced. Later calls return the stored answer.
    static const bool available = [] {
        pid_t pid = fork();
        if (pid == 0) _exit(ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) == 0 ? 0 : 1);
        int status = 0;
        return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
               WEXITSTATUS(status) == 0;
    }();
    return available;
}

ProgramRun run_program(const std::string& program, const RunOptions& options) {
    return child_run(options, &program, nullptr, nullptr);
}

ProgramRun run_in_child(const RunOptions& options, void (*body)(void*), void* data) {
    return child_run(options, nullptr, body, data);
}

RunOptions child_options(const std::string& keys) {
    RunOptions options;
    options.keys = keys;
    // Notes written by child_note go to standard error, so without this they would not reach
    // ProgramRun::err.
    options.capture_stderr = true;
    options.timeout_s = 30;
    return options;
}

void child_note(const std::string& text) {
    std::string line = text + "\n";
    // Writes straight to the descriptor, as a function child ends through _exit, which does not
    // flush stdio buffers.
    ssize_t ignored = write(2, line.data(), line.size());
    (void)ignored;
}

ProgramRun run_program(const std::string& program, const std::string& dir, const std::string& keys,
                       int timeout_s) {
    RunOptions options;
    options.dir = dir;
    options.keys = keys;
    options.timeout_s = timeout_s;
    return run_program(program, options);
}

std::string scratch_dir_make(const std::string& prefix) {
    std::string pattern = "/tmp/" + prefix + "XXXXXX";
    // mkdtemp replaces the six X characters in place, so pattern holds the real folder name
    // afterwards.
    if (mkdtemp(pattern.data()) == nullptr) return "";
    return pattern;
}

void scratch_dir_remove(const std::string& dir) {
    std::error_code ignored;
    // The overload with an error code does not throw on a file system error, so cleanup cannot
    // fail a test by itself.
    std::filesystem::remove_all(dir, ignored);
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty string, the same as an empty file.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    // A final line end adds no empty line, while empty lines inside are kept: "a\n\nb\n" gives
    // "a", "" and "b".
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

bool full_pipe(int fds[2]) {
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    // Non-blocking only while filling, so that the write to the full pipe returns an error and
    // ends the loop instead of hanging. With a 64 KiB buffer that is after 16 blocks of 4096
    // bytes. Clearing the flags afterwards makes later writes block, and leaves close-on-exec as
    // it was.
    fcntl(fds[1], F_SETFL, O_NONBLOCK);
    static const char fill[4096] = {};
    while (write(fds[1], fill, sizeof fill) > 0) {
    }
    fcntl(fds[1], F_SETFL, 0);
    return true;
}

int error_line_code(const std::string& line) {
    static const std::regex pattern("Runtime error ([0-9]{3}) at [0-9A-F]{4}:[0-9A-F]{4}\\.");
    std::smatch match;
    // The whole line must match, without a line end: "Runtime error 201 at 0000:1A2B." gives 201,
    // lower-case hex digits give -1. Exactly three digits are captured, so stoi cannot fail.
    if (!std::regex_match(line, match, pattern)) return -1;
    return std::stoi(match[1].str());
}

bool iconv_convert(const std::string& text, const char* from, const char* to, std::string& out) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    std::string in = text;
    // Leaves four output bytes for each input byte, plus 16: 10 bytes of text get 56. The unused
    // tail is cut off after the conversion.
    out.assign(in.size() * 4 + 16, '\0');
    char* in_ptr = in.data();
    size_t in_left = in.size();
    char* out_ptr = out.data();
    size_t out_left = out.size();
    size_t rc = iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left);
    iconv_close(cd);
    out.resize(out.size() - out_left);
    // Other results count characters converted irreversibly and still pass as success. After a
    // failure, out keeps what was converted before the offending input.
    return rc != static_cast<size_t>(-1);
}
