#include "program_run.h"

#include <fcntl.h>
#include <grp.h>
#include <iconv.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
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

namespace {

constexpr uid_t nobody_id = 65534;

// A file in memory holding bytes, read from its start.
int memory_file(const char* name, const std::string& bytes) {
    int fd = memfd_create(name, MFD_CLOEXEC);
    if (fd < 0) return -1;
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    lseek(fd, 0, SEEK_SET);
    return fd;
}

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

// True when the stopped child is entering an open of a relative name.
bool opening_relative_name(pid_t pid) {
    user_regs_struct regs;
    if (ptrace(PTRACE_GETREGS, pid, nullptr, &regs) != 0) return false;
    unsigned long long name;
    if (regs.orig_rax == SYS_openat)
        name = regs.rsi;
    else if (regs.orig_rax == SYS_open)
        name = regs.rdi;
    else
        return false;
    std::string path = peek_string(pid, name);
    return !path.empty() && path[0] != '/';
}

// The traced child has just stopped after its exec. Runs it from system call to system call,
// doing at each entry what options ask, until nothing more is asked; then it goes on
// untraced. False, with the wait status, if it ended while traced.
bool trace(pid_t pid, const RunOptions& options, ProgramRun& run, int& wait_status) {
    if (waitpid(pid, &wait_status, 0) != pid || !WIFSTOPPED(wait_status)) return false;
    ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
    bool limit_pending = options.fd_limit_at_first_open > 0;
    bool entering = true;
    long pass_signal = 0;
    for (;;) {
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
            pass_signal = WSTOPSIG(wait_status);
            continue;
        }
        bool entry = entering;
        entering = !entering;
        if (!entry) continue;
        ++run.syscalls;
        if (limit_pending && opening_relative_name(pid)) {
            rlimit lowered{options.fd_limit_at_first_open, options.fd_limit_at_first_open};
            prlimit(pid, RLIMIT_NOFILE, &lowered, nullptr);
            limit_pending = false;
        }
        if (run.syscalls == options.signal_at_syscall) kill(pid, options.signal);
    }
}

int status_of(int wait_status) {
    if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
    if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
    return -1;
}

} // namespace

ProgramRun run_program(const std::string& program, const RunOptions& options) {
    ProgramRun run;
    run.status = -1;
    int keys = memory_file("keys", options.keys);
    int out = -1;
    int closed_pipe[2] = {-1, -1};
    if (options.output == RunOutput::captured) {
        out = memory_file("out", "");
    } else if (options.output == RunOutput::path) {
        out = open(options.output_path.c_str(), O_WRONLY | O_CLOEXEC);
    } else if (pipe2(closed_pipe, O_CLOEXEC) == 0) {
        close(closed_pipe[0]);
        out = closed_pipe[1];
    }
    int err =
        options.capture_stderr ? memory_file("err", "") : open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (keys < 0 || out < 0 || err < 0) {
        run.failure = "could not set up the standard files";
        for (int fd : {keys, out, err})
            if (fd >= 0) close(fd);
        return run;
    }
    bool traced = options.fd_limit_at_first_open > 0 || options.signal_at_syscall > 0 ||
                  options.count_syscalls;
    bool drop = options.unprivileged && geteuid() == 0;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(keys, 0);
        dup2(out, 1);
        dup2(err, 2);
        if (!options.dir.empty() && chdir(options.dir.c_str()) != 0) _exit(121);
        if (drop && (setgroups(0, nullptr) != 0 || setgid(nobody_id) != 0 ||
                     setuid(nobody_id) != 0 || geteuid() != nobody_id))
            _exit(122);
        if (options.file_size_limit > 0) {
            rlimit limit{options.file_size_limit, options.file_size_limit};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(124);
        }
        if (traced && ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(123);
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& a : options.args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    int wait_status = 0;
    bool ended = pid < 0;
    if (!ended && traced && !trace(pid, options, run, wait_status)) {
        ended = WIFEXITED(wait_status) || WIFSIGNALED(wait_status);
        if (options.fd_limit_at_first_open > 0)
            run.failure += "the program ended (or tracing failed) before opening its own file; ";
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeout_s);
    bool killed = false;
    while (!ended) {
        pid_t done = waitpid(pid, &wait_status, WNOHANG);
        if (done == pid) break;
        if (done < 0 && errno != EINTR) break;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &wait_status, 0);
            killed = true;
            run.failure += "killed after " + std::to_string(options.timeout_s) + " s; ";
            break;
        }
        usleep(1000);
    }
    run.status = killed ? -1 : status_of(wait_status);
    if (options.output == RunOutput::captured) run.out = memory_file_contents(out);
    if (options.capture_stderr) run.err = memory_file_contents(err);
    for (int fd : {keys, out, err})
        close(fd);
    return run;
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
    if (mkdtemp(pattern.data()) == nullptr) return "";
    return pattern;
}

void scratch_dir_remove(const std::string& dir) {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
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
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

int error_line_code(const std::string& line) {
    static const std::regex pattern("Runtime error ([0-9]{3}) at [0-9A-F]{4}:[0-9A-F]{4}\\.");
    std::smatch match;
    if (!std::regex_match(line, match, pattern)) return -1;
    return std::stoi(match[1].str());
}

bool iconv_convert(const std::string& text, const char* from, const char* to, std::string& out) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    std::string in = text;
    out.assign(in.size() * 4 + 16, '\0');
    char* in_ptr = in.data();
    size_t in_left = in.size();
    char* out_ptr = out.data();
    size_t out_left = out.size();
    size_t rc = iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left);
    iconv_close(cd);
    out.resize(out.size() - out_left);
    return rc != static_cast<size_t>(-1);
}
