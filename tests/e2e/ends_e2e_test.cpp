// The ends of a program where a careless one loses data or reports success: a file reached by
// two names, a stop at any instant of a long conversion, a file-size limit, Ctrl-C while
// blocked, a final screen that cannot be written, and the place an error stop names.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "error_place.h"
#include "harness.h"
#include "program_run.h"

namespace fs = std::filesystem;

namespace {

// A scratch folder, removed with everything in it.
struct Scratch {
    fs::path dir;
    Scratch() {
        char pattern[] = "/tmp/ends_e2e_XXXXXX";
        if (mkdtemp(pattern) != nullptr) dir = pattern;
    }
    ~Scratch() {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    std::string path(const char* name) const { return (dir / name).string(); }
};

// Code page 866 text of about size bytes: lines of 0 to 120 letters, digits and blanks, ended
// by CR LF, so that lines cross every 64 KiB boundary of the file's buffers.
std::string sample_text(size_t size) {
    static const char alphabet[] = "abc xyz 0123456789 \x80\x81\x8f\x9f\xa0\xaf\xe0\xef\xf0\xf1";
    std::mt19937 random(866);
    std::string text;
    while (text.size() < size) {
        size_t len = random() % 121;
        for (size_t i = 0; i < len; ++i)
            text += alphabet[random() % (sizeof alphabet - 1)];
        text += "\r\n";
    }
    return text;
}

bool ends_with_line_end(const std::string& bytes) {
    return bytes.size() >= 2 && bytes.compare(bytes.size() - 2, 2, "\r\n") == 0;
}

struct SameFileCase {
    const char* what;
    void (*make)(const Scratch& s); // makes decode.txt reach text.txt
};

TEST(SameFile, RecodeLeavesTextTxtAsItWasWhateverNameReachesIt) {
    const SameFileCase cases[] = {
        {"a symbolic link",
         [](const Scratch& s) { fs::create_symlink("text.txt", s.path("decode.txt")); }},
        {"a hard link",
         [](const Scratch& s) { fs::create_hard_link(s.path("text.txt"), s.path("decode.txt")); }},
        {"another path, through the parent folder",
         [](const Scratch& s) {
             fs::path other = s.dir / ".." / s.dir.filename() / "text.txt";
             fs::create_symlink(other, s.path("decode.txt"));
         }},
    };
    const std::string text = sample_text(200000);
    for (const SameFileCase& c : cases) {
        SCOPED_TRACE(c.what);
        Scratch s;
        write_file(s.path("text.txt"), text);
        c.make(s);
        ProgramRun run = run_program(RECODE_PATH, s.dir.string(), "\r\r");
        EXPECT_EQ(run.status, 5);
        std::vector<std::string> lines = split_lines(run.out);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(error_line_code(lines.back()), 5) << run.out;
        EXPECT_TRUE(read_file(s.path("text.txt")) == text) << "text.txt changed";
    }
}

// Ctrl-C and the signals that end a program, sent at the entry of every system call of a
// conversion in turn: whenever the program ends, decode.txt is an exact prefix of what a
// complete run writes, ending at a line end.
TEST(StopAtAnyInstant, DecodeTxtIsAlwaysAWholeLinePrefix) {
    if (!tracing_available())
        GTEST_SKIP() << "needs ptrace, which this system (qemu-user) does not provide";
    rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    Scratch s;
    write_file(s.path("text.txt"), sample_text(2500000));
    RunOptions complete_run;
    complete_run.dir = s.dir.string();
    complete_run.keys = "\r\r";
    complete_run.count_syscalls = true;
    ProgramRun complete = run_program(RECODE_PATH, complete_run);
    ASSERT_EQ(complete.status, 0);
    const std::string expected = read_file(s.path("decode.txt"));
    ASSERT_GT(expected.size(), 2000000u); // several fills of the buffers
    ASSERT_GT(complete.syscalls, 20);

    struct Ending {
        int sig;
        int status; // once the program has started its console
    };
    const Ending endings[] = {
        {SIGINT, 255}, {SIGTERM, 128 + SIGTERM}, {SIGHUP, 128 + SIGHUP}, {SIGQUIT, 128 + SIGQUIT}};
    for (const Ending& e : endings) {
        int cut_short = 0; // instants whose decode.txt holds some lines, but not all
        for (long k = 1; k <= complete.syscalls; ++k) {
            SCOPED_TRACE(std::string(strsignal(e.sig)) + " at system call " + std::to_string(k));
            fs::remove(s.path("decode.txt"));
            RunOptions options = complete_run;
            options.count_syscalls = false;
            options.signal_at_syscall = k;
            options.signal = e.sig;
            ProgramRun run = run_program(RECODE_PATH, options);
            ASSERT_EQ(run.failure, "");
            std::string decode =
                fs::exists(s.path("decode.txt")) ? read_file(s.path("decode.txt")) : "";
            ASSERT_TRUE(expected.compare(0, decode.size(), decode) == 0)
                << "not a prefix of the complete output (" << decode.size() << " bytes)";
            ASSERT_TRUE(decode.empty() || ends_with_line_end(decode)) << decode.size() << " bytes";
            if (decode.size() == expected.size()) {
                // Too late to stop the conversion: the signal came at its very end, or after.
                EXPECT_TRUE(run.status == 0 || run.status == e.status) << run.status;
            } else if (!decode.empty()) {
                ++cut_short;
                EXPECT_EQ(run.status, e.status);
            } else {
                // Before the console started, the signal's own default action ends it.
                EXPECT_TRUE(run.status == e.status || run.status == 128 + e.sig) << run.status;
            }
        }
        EXPECT_GE(cut_short, 5) << strsignal(e.sig) << ": too few instants inside the conversion";
    }
}

TEST(FileSizeLimit, IsAWriteErrorAndTheFileKeepsWhatWasWritten) {
    Scratch s;
    write_file(s.path("text.txt"), sample_text(400000));
    ProgramRun complete = run_program(RECODE_PATH, s.dir.string(), "\r\r");
    ASSERT_EQ(complete.status, 0);
    const std::string expected = read_file(s.path("decode.txt"));

    RunOptions options;
    options.dir = s.dir.string();
    options.keys = "\r\r";
    options.file_size_limit = 100 * 1024;
    ProgramRun run = run_program(RECODE_PATH, options);
    EXPECT_EQ(run.status, 101) << run.out;
    std::vector<std::string> lines = split_lines(run.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(error_line_code(lines.back()), 101) << run.out;
    std::string decode = read_file(s.path("decode.txt"));
    EXPECT_GT(decode.size(), 0u);
    EXPECT_LE(decode.size(), options.file_size_limit);
    EXPECT_TRUE(expected.compare(0, decode.size(), decode) == 0) << "not a prefix";
}

struct LostScreenCase {
    const char* program;
    const char* path;
    const char* keys;
    int status;        // with a writable standard output
    const char* cause; // the error stop's line on standard error, after the lost screen's
};

// The final screen of a run without a terminal is its output: when it cannot be written, the
// program says so on standard error and does not end with 0.
TEST(LostFinalScreen, IsReportedAndNeverASuccess) {
    const LostScreenCase cases[] = {
        {"cosecdemo", COSECDEMO_PATH, "\r", 0, ""},
        {"mathdemo", MATHDEMO_PATH, "xx", 0, ""},
        {"codetable", CODETABLE_PATH, "xx", 0, ""},
        {"keytable", KEYTABLE_PATH, "\r\x1b", 0, ""},
        {"recode", RECODE_PATH, "\x1b", 0, ""},
        // An error stop keeps its own code and cause: text.txt is missing.
        {"recode", RECODE_PATH, "\r", 2, "recode: text.txt: No such file or directory\n"},
    };
    struct Output {
        RunOutput kind;
        const char* path;
        const char* reason;
    };
    const Output outputs[] = {{RunOutput::path, "/dev/full", "No space left on device"},
                              {RunOutput::closed_pipe, "", "Broken pipe"}};
    for (const LostScreenCase& c : cases) {
        for (const Output& o : outputs) {
            SCOPED_TRACE(std::string(c.program) + " status " + std::to_string(c.status) + " to " +
                         o.reason);
            Scratch s;
            RunOptions options;
            options.dir = s.dir.string();
            options.keys = c.keys;
            options.output = o.kind;
            options.output_path = o.path;
            options.capture_stderr = true;
            ProgramRun run = run_program(c.path, options);
            EXPECT_EQ(run.status, c.status == 0 ? 101 : c.status);
            EXPECT_EQ(run.err, std::string(c.program) +
                                   ": the final screen could not be written to standard output: " +
                                   o.reason + "\n" + c.cause);
        }
    }
}

struct PlaceCase {
    const char* what;
    const char* path;
    const char* keys;
    void (*setup)(const Scratch& s);
    int code;
    const char* function; // where the failing statement or call is
};

// The place is the same in every run and names the program's own code: the statement that
// failed, or for a fault inside a shared library the call that led into it.
TEST(ErrorPlace, IsTheSameInEveryRunAndInsideTheProgram) {
    const PlaceCase cases[] = {
        {"keytable's heading, its first item given in the call", KEYTABLE_PATH, "a\r\x1b",
         [](const Scratch& s) { fs::create_directory(s.path("klavishi.txt")); }, 5, "main"},
        {"an overflow of exp", LIBRARY_FAULT_PATH, "", [](const Scratch&) {}, 205,
         "hyperbolic_tangent"},
    };
    for (const PlaceCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> lines;
        for (int i = 0; i < 3; ++i) {
            Scratch s;
            c.setup(s);
            ProgramRun run = run_program(c.path, s.dir.string(), c.keys);
            EXPECT_EQ(run.status, c.code);
            std::vector<std::string> out = split_lines(run.out);
            ASSERT_FALSE(out.empty());
            EXPECT_EQ(error_line_code(out.back()), c.code) << run.out;
            lines.push_back(out.back());
        }
        EXPECT_EQ(lines[1], lines[0]);
        EXPECT_EQ(lines[2], lines[0]);
        long offset = error_place_offset(lines[0]);
        EXPECT_EQ(function_at(c.path, offset), c.function) << lines[0];
    }
}

// recode blocked in the open of a pipe that has no writer, or busy reading a line that never
// ends, in a terminal: Ctrl-C, SIGTERM and SIGHUP end it at once.
class BlockedRecode : public testing::Test {
  protected:
    Scratch s;
    Harness h;
    void TearDown() override { harness_close(h); }
};

TEST_F(BlockedRecode, EndsAtOnceOnCtrlCAndSignals) {
    struct Text {
        const char* what;
        void (*make)(const std::string& path);
    };
    const Text texts[] = {
        {"a pipe without a writer", [](const std::string& p) { mkfifo(p.c_str(), 0644); }},
        {"a line without end", [](const std::string& p) { fs::create_symlink("/dev/zero", p); }},
    };
    struct Ending {
        const char* what;
        int sig; // 0: Ctrl-C typed
        int status;
    };
    const Ending endings[] = {
        {"Ctrl-C", 0, 255}, {"SIGTERM", SIGTERM, 128 + SIGTERM}, {"SIGHUP", SIGHUP, 128 + SIGHUP}};
    for (const Text& t : texts) {
        for (const Ending& e : endings) {
            SCOPED_TRACE(std::string(t.what) + ", " + e.what);
            fs::remove(s.path("text.txt"));
            fs::remove(s.path("decode.txt"));
            t.make(s.path("text.txt"));
            HarnessOptions opts;
            opts.argv = {RECODE_PATH};
            opts.cwd = s.dir.string();
            ASSERT_TRUE(harness_start(h, opts));
            ASSERT_TRUE(harness_wait_row_contains(h, 21, "ESC : VYHOD")) << harness_screen_text(h);
            // Blocked in the open of text.txt or in its first line: nothing more comes.
            ASSERT_TRUE(harness_type(h, "\r"));
            ASSERT_TRUE(harness_wait_quiet(h, 100));
            bool sent = e.sig == 0 ? harness_type(h, "\x03") : harness_signal(h, e.sig);
            ASSERT_TRUE(sent);
            EXPECT_EQ(harness_wait_exit(h, 1000), e.status);
            EXPECT_EQ(harness_row_text(h, 2), "DECODE.txt") << harness_screen_text(h);
            if (e.sig == 0) {
                EXPECT_EQ(harness_row_text(h, 3), "^C") << harness_screen_text(h);
            }
            EXPECT_EQ(harness_given_back_faults(h), "");
            harness_close(h);
            h = Harness();
        }
    }
}

} // namespace
