#include "spawn.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>

#include <elf.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

extern char** environ;

namespace {

constexpr uid_t nobody_id = 65534;
// How long the start waits for the session leader of a job to tell the job's pid.
constexpr int job_report_timeout_ms = 5000;

[[noreturn]] void child_fail(const char* what, const std::string& name, int status) {
    int error = errno;
    dprintf(2, "spawn: %s %s: %s\n", what, name.c_str(), std::strerror(error));
    _exit(status);
}

void signals_reset() {
    for (int sig = 1; sig < NSIG; ++sig)
        signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

// In the child, which has just become a session leader: forks the job, which returns to run
// in a process group of its own that owns the terminal. The leader tells the job's pid through
// job_report_fd, waits for the job and ends with its status, as a shell would.
void job_start(int job_report_fd, int exec_report_fd) {
    pid_t job = fork();
    if (job < 0) child_fail("fork", "the job", 126);
    if (job == 0) {
        close(job_report_fd);
        setpgid(0, 0);
        // A group that is not yet in the foreground would be stopped for taking the terminal.
        signal(SIGTTOU, SIG_IGN);
        tcsetpgrp(0, getpgrp());
        signal(SIGTTOU, SIG_DFL);
        return;
    }
    // Only the job tells whether its exec succeeded.
    if (exec_report_fd >= 0) close(exec_report_fd);
    setpgid(job, job); // either this or the job's own call comes first; both set the same group
    if (write(job_report_fd, &job, sizeof job) != static_cast<ssize_t>(sizeof job)) _exit(126);
    close(job_report_fd);
    int status = 0;
    while (waitpid(job, &status, 0) < 0) {
        if (errno != EINTR) _exit(126);
    }
    _exit(WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status));
}

// In the child: everything the options ask for before the program or the function runs.
void child_prepare(const SpawnOptions& options, int job_report_fd, int exec_report_fd) {
    if (options.close_fd >= 0) close(options.close_fd);
    if (options.terminal_fd >= 0) {
        if (login_tty(options.terminal_fd) != 0) child_fail("login_tty", "", 126);
    } else {
        static const char* const names[3] = {"input", "output", "error"};
        for (int fd = 0; fd < 3; ++fd)
            if (options.std_fds[fd] >= 0 && dup2(options.std_fds[fd], fd) < 0)
                child_fail("dup2 standard", names[fd], 126);
    }
    for (int fd = 0; fd < 3; ++fd)
        if (options.closed_std[fd]) close(fd);
    if (options.reset_signals) signals_reset();
    for (int sig : options.ignored_signals)
        signal(sig, SIG_IGN);
    if (!options.dir.empty() && chdir(options.dir.c_str()) != 0)
        child_fail("chdir", options.dir, 126);
    if (options.unprivileged && geteuid() == 0 &&
        (setgroups(0, nullptr) != 0 || setgid(nobody_id) != 0 || setuid(nobody_id) != 0 ||
         geteuid() != nobody_id))
        child_fail("run as", "nobody", 126);
    if (options.file_size_limit > 0) {
        rlimit limit{options.file_size_limit, options.file_size_limit};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) child_fail("setrlimit", "RLIMIT_FSIZE", 126);
    }
    if (options.job_control) job_start(job_report_fd, exec_report_fd);
    if (options.traced && ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
        child_fail("ptrace", "TRACEME", 126);
}

// Pointers to the strings, null-terminated, as exec takes them.
std::vector<char*> pointers_to(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& s : strings)
        pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

void close_pair(int fds[2]) {
    for (int i = 0; i < 2; ++i)
        if (fds[i] >= 0) close(fds[i]);
}

// Forks a child prepared as options say, which then runs body(data), or execs args when body
// is null. In the caller: fills spawned; false when the child could not be started or, under
// job control, did not tell its job's pid.
bool spawn(const SpawnOptions& options, std::vector<std::string> args, void (*body)(void*),
           void* data, Spawned& spawned) {
    spawned = Spawned();
    // Everything the child needs is made here: after the fork it only calls the system.
    std::vector<char*> argv = pointers_to(args);
    std::vector<std::string> env_strings;
    if (options.env != nullptr) env_strings = *options.env;
    std::vector<char*> envp = pointers_to(env_strings);
    char** child_env = options.env != nullptr ? envp.data() : environ;

    int exec_report[2] = {-1, -1}; // closed by a successful exec, else given its errno
    int job_report[2] = {-1, -1};  // the session leader tells the job's pid through it
    if (body == nullptr && pipe2(exec_report, O_CLOEXEC) != 0) return false;
    if (options.job_control && pipe2(job_report, O_CLOEXEC) != 0) {
        close_pair(exec_report);
        return false;
    }
    std::fflush(nullptr); // so that buffered output is not written twice
    pid_t pid = fork();
    if (pid < 0) {
        close_pair(exec_report);
        close_pair(job_report);
        return false;
    }
    if (pid == 0) {
        if (exec_report[0] >= 0) close(exec_report[0]);
        if (job_report[0] >= 0) close(job_report[0]);
        child_prepare(options, job_report[1], exec_report[1]);
        if (body != nullptr) {
            environ = child_env;
            body(data);
            _exit(0);
        }
        if (options.search_path)
            execvpe(argv[0], argv.data(), child_env);
        else
            execve(argv[0], argv.data(), child_env);
        int error = errno;
        ssize_t ignored = write(exec_report[1], &error, sizeof error);
        (void)ignored;
        errno = error;
        child_fail("exec", args[0], 127);
    }
    spawned.pid = pid;
    if (exec_report[1] >= 0) close(exec_report[1]);
    bool told = true;
    if (options.job_control) {
        close(job_report[1]);
        pollfd pfd{job_report[0], POLLIN, 0};
        told = poll(&pfd, 1, job_report_timeout_ms) == 1 &&
               read(job_report[0], &spawned.job_pid, sizeof spawned.job_pid) ==
                   static_cast<ssize_t>(sizeof spawned.job_pid);
        close(job_report[0]);
    }
    if (exec_report[0] >= 0) {
        int error = 0;
        ssize_t n = 0;
        if (told) {
            while ((n = read(exec_report[0], &error, sizeof error)) < 0 && errno == EINTR) {
            }
        }
        if (n == static_cast<ssize_t>(sizeof error)) spawned.exec_error = error;
        close(exec_report[0]);
    }
    return told;
}

#if defined(SUITE_TEST_EMULATOR)
// True when path is an executable of the processor these tests were built for.
bool built_for_this_processor(const std::string& path) {
#if defined(__aarch64__)
    const int machine = EM_AARCH64;
#else
    const int machine = EM_X86_64;
#endif
    Elf64_Ehdr header;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool read_whole = read(fd, &header, sizeof header) == static_cast<ssize_t>(sizeof header);
    close(fd);
    return read_whole && std::memcmp(header.e_ident, ELFMAG, SELFMAG) == 0 &&
           header.e_machine == machine;
}
#endif

// The command that starts argv: in a cross build's tests, which run under an emulator, a
// program built for the emulated processor is started through the emulator too, whose words
// SUITE_TEST_EMULATOR gives apart by "|" (the host cannot run that program itself); everything
// else, the host's tools, runs as it is.
std::vector<std::string> command_for(const std::vector<std::string>& argv) {
#if defined(SUITE_TEST_EMULATOR)
    if (built_for_this_processor(argv[0])) {
        std::vector<std::string> command;
        std::string words = SUITE_TEST_EMULATOR;
        for (size_t from = 0; from <= words.size();) {
            size_t to = words.find('|', from);
            if (to == std::string::npos) to = words.size();
            command.push_back(words.substr(from, to - from));
            from = to + 1;
        }
        command.insert(command.end(), argv.begin(), argv.end());
        return command;
    }
#endif
    return argv;
}

} // namespace

bool spawn_program(const SpawnOptions& options, const std::vector<std::string>& argv,
                   Spawned& spawned) {
    if (argv.empty()) return false;
    return spawn(options, command_for(argv), nullptr, nullptr, spawned);
}

void spawn_exec(const std::vector<std::string>& argv) {
    if (argv.empty()) return;
    std::vector<std::string> command = command_for(argv);
    std::vector<char*> pointers = pointers_to(command);
    execv(pointers[0], pointers.data());
}

bool spawn_function(const SpawnOptions& options, void (*body)(void*), void* data,
                    Spawned& spawned) {
    return spawn(options, {}, body, data, spawned);
}

namespace {

// The state letter of /proc/<pid>/stat (R running, S asleep, Z ended, ...), or 0.
char process_state(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t name_end = stat.rfind(')');
    if (name_end == std::string::npos || name_end + 2 >= stat.size()) return 0;
    return stat[name_end + 2];
}

// True when /proc/<pid>/syscall shows the process in write(fd, ...).
// The number of write on the processor of the process that /proc shows: under an emulator
// (a cross build's tests, made on x86-64) that process is the emulator, whose system calls are
// the host's own.
#if defined(SUITE_TEST_EMULATOR)
constexpr long seen_write = 1;
#else
constexpr long seen_write = SYS_write;
#endif

bool in_write(pid_t pid, int fd) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
    long number = -1;
    std::string first_arg;
    if (!(in >> number >> first_arg)) return false;
    return number == seen_write && first_arg == "0x" + std::to_string(fd);
}

// Looks at the process every 10 ms until seen holds in several looks in a row (true) or the
// time runs out or the process is gone (false).
template <typename Seen> bool wait_seen(pid_t pid, int timeout_ms, Seen seen) {
    constexpr int looks_needed = 5;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    int looks = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        char state = process_state(pid);
        if (state == 0 || state == 'Z') return false;
        looks = seen(state) ? looks + 1 : 0;
        if (looks == looks_needed) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

} // namespace

bool spawn_wait_asleep(pid_t pid, int timeout_ms) {
    return wait_seen(pid, timeout_ms, [](char state) { return state == 'S'; });
}

bool spawn_wait_writing(pid_t pid, int fd, int timeout_ms) {
    return wait_seen(pid, timeout_ms,
                     [&](char state) { return state == 'S' && in_write(pid, fd); });
}

int spawn_wait_end_ms(pid_t pid, int timeout_ms) {
    auto start = std::chrono::steady_clock::now();
    for (;;) {
        siginfo_t info{};
        int done = waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
        auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - start)
                           .count();
        if (done == 0 && info.si_pid == pid) return static_cast<int>(elapsed);
        if (done != 0 && errno != EINTR) return -1;
        if (elapsed > timeout_ms) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

int spawn_status(int wait_status) {
    if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
    if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
    return -1;
}
