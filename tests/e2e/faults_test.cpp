// Faults while the programs that write files open, write and close them: a full disk, a
// read-only file or folder as an unprivileged user, a directory where the file should be, and
// no free file descriptor. Every run is piped, in a fresh scratch folder, and must end with its
// failure code and the error stop line, then the file and the reason on standard error, leaving
// every entry of the folder exactly as it was.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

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

// --- The faults ---------------------------------------------------------------------------

struct Fault {
    const char* name;
    // Fills the scratch folder (mode 0777) with what is there before the run.
    void (*setup)(const std::string& dir);
    mode_t folder_mode;
    bool unprivileged; // run as nobody (when the test is root)
    rlim_t fd_limit;   // descriptors allowed from the program's first own open; 0: no limit
    int code;          // the exit status and the code of the error line
    const char* cause; // the line on standard error after the program's name: file and reason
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
              0777, false, 0, 101, "decode.txt: No space left on device"},
             {"read_only_file",
              [](const std::string& d) {
                  recode_text_only(d);
                  put_file(d + "/decode.txt", old_bytes, 0444);
              },
              0777, true, 0, 5, "decode.txt: Permission denied"},
             {"no_text", [](const std::string&) {}, 0777, false, 0, 2,
              "text.txt: No such file or directory"},
             {"read_only_folder", recode_text_only, 0555, true, 0, 5,
              "decode.txt: Permission denied"},
             {"directory_in_the_way",
              [](const std::string& d) {
                  recode_text_only(d);
                  with_directory(d, "decode.txt");
              },
              0777, false, 0, 5, "decode.txt: Is a directory"},
             {"unreadable_text",
              [](const std::string& d) { put_file(d + "/text.txt", recode_text, 0); }, 0777, true,
              0, 5, "text.txt: Permission denied"},
             // text.txt is opened first: a limit of 3 leaves no descriptor for it, 5 none for
             // decode.txt (the line on standard error tells which open failed).
             {"no_descriptor_for_text",
              [](const std::string& d) {
                  recode_text_only(d);
                  put_file(d + "/decode.txt", old_bytes, 0644);
              },
              0777, false, 3, 4, "text.txt: Too many open files"},
             {"no_descriptor_for_decode",
              [](const std::string& d) {
                  recode_text_only(d);
                  put_file(d + "/decode.txt", old_bytes, 0644);
              },
              0777, false, 5, 4, "decode.txt: Too many open files"},
         }},
        {"codetable",
         CODETABLE_PATH,
         "ab",
         {
             {"full_disk",
              [](const std::string& d) { symlink("/dev/full", (d + "/codes.txt").c_str()); }, 0777,
              false, 0, 101, "codes.txt: No space left on device"},
             {"read_only_file",
              [](const std::string& d) { put_file(d + "/codes.txt", old_bytes, 0444); }, 0777, true,
              0, 5, "codes.txt: Permission denied"},
             {"read_only_folder", [](const std::string&) {}, 0555, true, 0, 5,
              "codes.txt: Permission denied"},
             {"directory_in_the_way", [](const std::string& d) { with_directory(d, "codes.txt"); },
              0777, false, 0, 5, "codes.txt: Is a directory"},
             {"no_descriptor",
              [](const std::string& d) { put_file(d + "/codes.txt", old_bytes, 0644); }, 0777,
              false, 3, 4, "codes.txt: Too many open files"},
         }},
        {"keytable",
         KEYTABLE_PATH,
         "a\rb\r\x1b", // name "a", key b, an empty name, then Esc at the key wait
         {
             {"full_disk",
              [](const std::string& d) { symlink("/dev/full", (d + "/klavishi.txt").c_str()); },
              0777, false, 0, 101, "klavishi.txt: No space left on device"},
             {"read_only_file",
              [](const std::string& d) { put_file(d + "/klavishi.txt", old_bytes, 0444); }, 0777,
              true, 0, 5, "klavishi.txt: Permission denied"},
             {"read_only_folder", [](const std::string&) {}, 0555, true, 0, 5,
              "klavishi.txt: Permission denied"},
             {"directory_in_the_way",
              [](const std::string& d) { with_directory(d, "klavishi.txt"); }, 0777, false, 0, 5,
              "klavishi.txt: Is a directory"},
             {"no_descriptor",
              [](const std::string& d) { put_file(d + "/klavishi.txt", old_bytes, 0644); }, 0777,
              false, 3, 4, "klavishi.txt: Too many open files"},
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
    if (f.fd_limit > 0 && !tracing_available())
        GTEST_SKIP() << "needs ptrace, which this system (qemu-user) does not provide";
    f.setup(dir);
    // Owned by the user who runs the program: its own read-only file and folder.
    if (f.unprivileged && geteuid() == 0) {
        for (const fs::directory_entry& e : fs::recursive_directory_iterator(dir))
            ASSERT_EQ(lchown(e.path().c_str(), nobody_id, nobody_id), 0) << e.path();
        ASSERT_EQ(chown(dir.c_str(), nobody_id, nobody_id), 0);
    }
    ASSERT_EQ(chmod(dir.c_str(), f.folder_mode), 0);
    const std::map<std::string, std::string> before = snapshot(dir);

    RunOptions options;
    options.dir = dir;
    options.keys = c.keys;
    options.unprivileged = f.unprivileged;
    options.fd_limit_at_first_open = f.fd_limit;
    options.capture_stderr = true;
    ProgramRun run = run_program(c.path, options);

    EXPECT_EQ(run.failure, "");
    EXPECT_EQ(run.status, f.code) << run.out;
    std::vector<std::string> lines = split_lines(run.out);
    ASSERT_FALSE(lines.empty()) << "no output";
    EXPECT_EQ(error_line_code(lines.back()), f.code)
        << "the last line is not \"Runtime error NNN at XXXX:XXXX.\" with the code: "
        << lines.back();
    EXPECT_EQ(run.out.back(), '\n');
    EXPECT_EQ(run.err, c.program + ": " + f.cause + "\n");
    RecordProperty("error_line", lines.back());
    EXPECT_EQ(snapshot_diff(before, snapshot(dir)), "") << "the run changed the folder";
}

INSTANTIATE_TEST_SUITE_P(Programs, FaultRunTest, testing::ValuesIn(fault_cases()),
                         [](const testing::TestParamInfo<FaultCase>& info) {
                             return info.param.program + "_" + info.param.fault.name;
                         });

} // namespace
