// Faults while the programs that write files open, write and close them: a full disk, a
// read-only file or folder as an unprivileged user, a directory where the file should be, and
// no free file descriptor. Every run is piped, in a fresh scratch folder, and must end with its
// failure code and the error stop line, leaving every entry of the folder exactly as it was.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "program_run.h"

namespace fs = std::filesystem;

namespace {

constexpr uid_t nobody_id = 65534;

// --- The scratch folder and what it holds -------------------------------------------------

void put_file(const std::string& path, const std::string& bytes, mode_t mode) {
    write_file(path, bytes);
    chmod(path.c_str(), mode);
}

// Every entry under dir (dir itself as "."): its kind, owner, permission bits and bytes, or a
// link's target. A file its owner cannot read is read as root reads it; otherwise marked.
std::map<std::string, std::string> snapshot(const std::string& dir) {
    std::map<std::string, std::string> entries;
    std::vector<std::string> names = {"."};
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(dir))
        names.push_back(fs::relative(e.path(), dir).string());
    for (const std::string& name : names) {
        std::string path = dir + "/" + name;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0) continue;
        std::ostringstream desc;
        desc << std::oct << (st.st_mode & 07777) << std::dec << " " << st.st_uid << ":" << st.st_gid
             << " ";
        if (S_ISLNK(st.st_mode)) {
            desc << "link -> " << fs::read_symlink(path).string();
        } else if (S_ISDIR(st.st_mode)) {
            desc << "dir";
        } else if (S_ISREG(st.st_mode)) {
            int fd = open(path.c_str(), O_RDONLY);
            if (fd < 0) {
                desc << "unreadable file of " << st.st_size << " bytes";
            } else {
                close(fd);
                desc << "file " << testing::PrintToString(read_file(path));
            }
        } else {
            desc << "other";
        }
        entries[name] = desc.str();
    }
    return entries;
}

// What differs between two snapshots, one line per entry.
std::string snapshot_diff(const std::map<std::string, std::string>& before,
                          const std::map<std::string, std::string>& after) {
    std::string out;
    for (const auto& [name, desc] : before) {
        auto it = after.find(name);
        if (it == after.end())
            out += name + ": removed (was " + desc + ")\n";
        else if (it->second != desc)
            out += name + ": was " + desc + "\n  now " + it->second + "\n";
    }
    for (const auto& [name, desc] : after)
        if (before.count(name) == 0) out += name + ": created, " + desc + "\n";
    return out;
}

// --- Running a program under a fault ------------------------------------------------------

struct FaultRun {
    int status = -1; // exit code, 128 + signal, or -1 when the run failed or was killed
    std::string out; // standard output: the final screen as text and the error line
    std::string failure;
};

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

// A descriptor limit set before exec would stop the dynamic loader, which needs a free
// descriptor to open the shared libraries, so the limit is set once the program has started.
// The traced child has just stopped after its exec. Runs it from system call to system call
// until it enters its first open of a relative name: the loader and the runtime open only
// absolute paths, so this is the program's own first file. There its descriptor limit becomes
// limit, and it goes on untraced. False, with the wait status, if it ended before.
bool limit_at_first_own_open(pid_t pid, rlim_t limit, int& wait_status) {
    if (waitpid(pid, &wait_status, 0) != pid || !WIFSTOPPED(wait_status)) return false;
    ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
    bool entering = true;
    long pass_signal = 0;
    for (;;) {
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
        user_regs_struct regs;
        if (ptrace(PTRACE_GETREGS, pid, nullptr, &regs) != 0) return false;
        unsigned long long name;
        if (regs.orig_rax == SYS_openat)
            name = regs.rsi;
        else if (regs.orig_rax == SYS_open)
            name = regs.rdi;
        else
            continue;
        std::string path = peek_string(pid, name);
        if (path.empty() || path[0] == '/') continue;
        rlimit lowered{limit, limit};
        prlimit(pid, RLIMIT_NOFILE, &lowered, nullptr);
        ptrace(PTRACE_DETACH, pid, nullptr, nullptr);
        return true;
    }
}

// Runs program in dir with keys on a pipe as stdin and a pipe as stdout (stderr dropped): as
// the user nobody when unprivileged and the test is root, and with at most fd_limit open
// descriptors from its first own open when fd_limit > 0.
FaultRun run_under_fault(const std::string& program, const std::string& dir,
                         const std::string& keys, bool unprivileged, rlim_t fd_limit) {
    FaultRun run;
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) {
        run.failure = "pipe failed";
        return run;
    }
    bool drop = unprivileged && geteuid() == 0;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        int null_fd = open("/dev/null", O_WRONLY);
        dup2(null_fd, 2);
        for (int fd : {in[0], in[1], out[0], out[1], null_fd})
            close(fd);
        if (chdir(dir.c_str()) != 0) _exit(121);
        if (drop && (setgroups(0, nullptr) != 0 || setgid(nobody_id) != 0 ||
                     setuid(nobody_id) != 0 || geteuid() != nobody_id))
            _exit(122);
        if (fd_limit > 0 && ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(123);
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    signal(SIGPIPE, SIG_IGN);
    // The keys are few: the pipe holds them all.
    ssize_t sent = write(in[1], keys.data(), keys.size());
    close(in[1]);
    if (sent != static_cast<ssize_t>(keys.size())) run.failure = "keys not sent";

    int wait_status = 0;
    bool reaped = false;
    if (fd_limit > 0 && !limit_at_first_own_open(pid, fd_limit, wait_status)) {
        reaped = WIFEXITED(wait_status) || WIFSIGNALED(wait_status);
        run.failure += "the program ended (or tracing failed) before opening its own file; ";
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        pollfd p{out[0], POLLIN, 0};
        if (poll(&p, 1, 100) < 0 && errno != EINTR) break;
        if (p.revents != 0) {
            char buf[4096];
            ssize_t n = read(out[0], buf, sizeof buf);
            if (n <= 0) break;
            run.out.append(buf, static_cast<size_t>(n));
        }
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            run.failure += "killed after 10 s; ";
            break;
        }
    }
    close(out[0]);
    if (!reaped) waitpid(pid, &wait_status, 0);
    run.status = WIFEXITED(wait_status)     ? WEXITSTATUS(wait_status)
                 : WIFSIGNALED(wait_status) ? 128 + WTERMSIG(wait_status)
                                            : -1;
    return run;
}

// --- The faults ---------------------------------------------------------------------------

struct Fault {
    const char* name;
    // Fills the scratch folder (mode 0777) with what is there before the run.
    void (*setup)(const std::string& dir);
    mode_t folder_mode;
    bool unprivileged; // run as nobody (when the test is root)
    rlim_t fd_limit;   // descriptors allowed from the program's first own open; 0: no limit
    int code;          // the exit status and the code of the error line
};

struct ProgramFaults {
    const char* program;
    const char* path;
    const char* keys; // a whole successful run's keys
    std::vector<Fault> faults;
};

const std::string recode_text = "ab\r\n\x80\xE0\xF1\r\n";
const std::string old_bytes = "old contents\r\n";

void recode_text_only(const std::string& dir) {
    put_file(dir + "/text.txt", recode_text, 0644);
}
void with_directory(const std::string& dir, const char* name) {
    mkdir((dir + "/" + name).c_str(), 0755);
    put_file(dir + "/" + name + "/inside", "kept\r\n", 0644);
}

// Each program's file is tried where a run can fail: its open (read-only, no folder write
// access, a directory, no descriptor) and its write (a full disk).
std::vector<ProgramFaults> program_faults() {
    return {
        {"recode",
         RECODE_PATH,
         "\r\r",
         {
             {"full_disk",
              [](const std::string& d) {
                  recode_text_only(d);
                  symlink("/dev/full", (d + "/decode.txt").c_str());
              },
              0777, false, 0, 101},
             {"read_only_file",
              [](const std::string& d) {
                  recode_text_only(d);
                  put_file(d + "/decode.txt", old_bytes, 0444);
              },
              0777, true, 0, 5},
             {"read_only_folder", recode_text_only, 0555, true, 0, 5},
             {"directory_in_the_way",
              [](const std::string& d) {
                  recode_text_only(d);
                  with_directory(d, "decode.txt");
              },
              0777, false, 0, 5},
             {"unreadable_text",
              [](const std::string& d) { put_file(d + "/text.txt", recode_text, 0); }, 0777, true,
              0, 5},
             // text.txt is opened first: 3 descriptors leave none for it, 4 none for decode.txt.
             {"no_descriptor_for_text",
              [](const std::string& d) {
                  recode_text_only(d);
                  put_file(d + "/decode.txt", old_bytes, 0644);
              },
              0777, false, 3, 4},
             {"no_descriptor_for_decode",
              [](const std::string& d) {
                  recode_text_only(d);
                  put_file(d + "/decode.txt", old_bytes, 0644);
              },
              0777, false, 4, 4},
         }},
        {"codetable",
         CODETABLE_PATH,
         "ab",
         {
             {"full_disk",
              [](const std::string& d) { symlink("/dev/full", (d + "/codes.txt").c_str()); }, 0777,
              false, 0, 101},
             {"read_only_file",
              [](const std::string& d) { put_file(d + "/codes.txt", old_bytes, 0444); }, 0777, true,
              0, 5},
             {"read_only_folder", [](const std::string&) {}, 0555, true, 0, 5},
             {"directory_in_the_way", [](const std::string& d) { with_directory(d, "codes.txt"); },
              0777, false, 0, 5},
             {"no_descriptor",
              [](const std::string& d) { put_file(d + "/codes.txt", old_bytes, 0644); }, 0777,
              false, 3, 4},
         }},
        {"keytable",
         KEYTABLE_PATH,
         "a\rb\r\x1b", // name "a", key b, an empty name, then Esc at the key wait
         {
             {"full_disk",
              [](const std::string& d) { symlink("/dev/full", (d + "/klavishi.txt").c_str()); },
              0777, false, 0, 101},
             {"read_only_file",
              [](const std::string& d) { put_file(d + "/klavishi.txt", old_bytes, 0444); }, 0777,
              true, 0, 5},
             {"read_only_folder", [](const std::string&) {}, 0555, true, 0, 5},
             {"directory_in_the_way",
              [](const std::string& d) { with_directory(d, "klavishi.txt"); }, 0777, false, 0, 5},
             {"no_descriptor",
              [](const std::string& d) { put_file(d + "/klavishi.txt", old_bytes, 0644); }, 0777,
              false, 3, 4},
         }},
    };
}

struct FaultCase {
    std::string program;
    std::string path;
    std::string keys;
    Fault fault;
};

std::vector<FaultCase> fault_cases() {
    std::vector<FaultCase> cases;
    for (const ProgramFaults& p : program_faults())
        for (const Fault& f : p.faults)
            cases.push_back({p.program, p.path, p.keys, f});
    return cases;
}

void PrintTo(const FaultCase& c, std::ostream* os) {
    *os << c.program << " " << c.fault.name;
}

class FaultRunTest : public testing::TestWithParam<FaultCase> {
  protected:
    std::string dir;

    void SetUp() override {
        char pattern[] = "/tmp/fault_run_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        // The folder may be read-only, its files unreadable: open them up, then remove them.
        chmod(dir.c_str(), 0700);
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
};

TEST_P(FaultRunTest, EndsWithItsCodeAndDestroysNothing) {
    const FaultCase& c = GetParam();
    const Fault& f = c.fault;
    f.setup(dir);
    // Owned by the user who runs the program: its own read-only file and folder.
    if (f.unprivileged && geteuid() == 0) {
        for (const fs::directory_entry& e : fs::recursive_directory_iterator(dir))
            ASSERT_EQ(lchown(e.path().c_str(), nobody_id, nobody_id), 0) << e.path();
        ASSERT_EQ(chown(dir.c_str(), nobody_id, nobody_id), 0);
    }
    ASSERT_EQ(chmod(dir.c_str(), f.folder_mode), 0);
    const std::map<std::string, std::string> before = snapshot(dir);

    FaultRun run = run_under_fault(c.path, dir, c.keys, f.unprivileged, f.fd_limit);

    EXPECT_EQ(run.failure, "");
    EXPECT_EQ(run.status, f.code) << run.out;
    std::vector<std::string> lines = split_lines(run.out);
    ASSERT_FALSE(lines.empty()) << "no output";
    EXPECT_EQ(error_line_code(lines.back()), f.code)
        << "the last line is not \"Runtime error NNN at XXXX:XXXX.\" with the code: "
        << lines.back();
    EXPECT_EQ(run.out.back(), '\n');
    RecordProperty("error_line", lines.back());
    EXPECT_EQ(snapshot_diff(before, snapshot(dir)), "") << "the run changed the folder";
}

INSTANTIATE_TEST_SUITE_P(Programs, FaultRunTest, testing::ValuesIn(fault_cases()),
                         [](const testing::TestParamInfo<FaultCase>& info) {
                             return info.param.program + "_" + info.param.fault.name;
                         });

} // namespace
