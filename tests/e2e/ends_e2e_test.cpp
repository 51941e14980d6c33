// The ends of a program where a careless one loses data or reports success: a file reached by
// two names, a stop at any instant of a long conversion, a file-size limit, Ctrl-C while
// blocked, a final screen that cannot be written, and the place an error stop names.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "error_place.h"
#include "harness.h"
#include "program_run.h"
#include "spawn.h"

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

// A signal that ends the program and its status once the program has started its console.
struct Ending {
    int sig;
    int status;
};

std::string ending_name(const testing::TestParamInfo<Ending>& info) {
    return sigabbrev_np(info.param.sig);
}

const Ending ending_signals[] = {
    {SIGINT, 255}, {SIGTERM, 128 + SIGTERM}, {SIGHUP, 128 + SIGHUP}, {SIGQUIT, 128 + SIGQUIT}};

// A traced complete run of recode on size bytes of text in s: its options, decode.txt and
// number of system calls.
struct TracedRun {
    RunOptions options;
    std::string expected;
    long syscalls;
};

TracedRun complete_traced_run(const Scratch& s, size_t size) {
    write_file(s.path("text.txt"), sample_text(size));
    TracedRun run;
    run.options.dir = s.dir.string();
    run.options.keys = "\r\r";
    run.options.count_syscalls = true;
    ProgramRun complete = run_program(RECODE_PATH, run.options);
    run.expected = complete.status == 0 ? read_file(s.path("decode.txt")) : "";
    run.syscalls = complete.syscalls;
    run.options.count_syscalls = false;
    return run;
}

// Ctrl-C and the signals that end a program, sent at the entry of every system call of a
// conversion in turn: whenever the program ends, decode.txt is an exact prefix of what a
// complete run writes, ending at a line end.
class StopAtAnyInstant : public testing::TestWithParam<Ending> {};

TEST_P(StopAtAnyInstant, DecodeTxtIsAlwaysAWholeLinePrefix) {
    if (!tracing_available())
        GTEST_SKIP() << "needs ptrace, which this system (qemu-user) does not provide";
    const Ending e = GetParam();
    rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    Scratch s;
    const TracedRun complete = complete_traced_run(s, 2500000);
    const std::string& expected = complete.expected;
    ASSERT_GT(expected.size(), 2000000u); // several fills of the buffers
    ASSERT_GT(complete.syscalls, 20);

    int cut_short = 0; // instants whose decode.txt holds some lines, but not all
    for (long k = 1; k <= complete.syscalls; ++k) {
        SCOPED_TRACE(std::string(strsignal(e.sig)) + " at system call " + std::to_string(k));
        fs::remove(s.path("decode.txt"));
        RunOptions options = complete.options;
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

INSTANTIATE_TEST_SUITE_P(EveryEnding, StopAtAnyInstant, testing::ValuesIn(ending_signals),
                         ending_name);

// A signal that is ignored when the program starts (nohup, a script's background job) stays
// ignored: sent in the middle of the conversion, it changes nothing.
TEST(InheritedIgnore, ASignalIgnoredAtTheStartChangesNothing) {
    if (!tracing_available())
        GTEST_SKIP() << "needs ptrace, which this system (qemu-user) does not provide";
    Scratch s;
    const TracedRun complete = complete_traced_run(s, 1500000);
    ASSERT_FALSE(complete.expected.empty());
    for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM}) {
        SCOPED_TRACE(strsignal(sig));
        fs::remove(s.path("decode.txt"));
        RunOptions options = complete.options;
        options.ignored_signals = {sig};
        options.signal_at_syscall = complete.syscalls / 2;
        options.signal = sig;
        ProgramRun run = run_program(RECODE_PATH, options);
        EXPECT_EQ(run.status, 0);
        EXPECT_TRUE(read_file(s.path("decode.txt")) == complete.expected)
            << "decode.txt not complete";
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

// A requested end does not wait for a write that blocks: measured from the signal, the program
// is gone within a second, however long its reader keeps it waiting.
constexpr int end_bound_ms = 1000;

const Ending blocked_endings[] = {{SIGTERM, 128 + SIGTERM}, {SIGINT, 255}, {SIGHUP, 128 + SIGHUP}};

class BlockedWrite : public testing::TestWithParam<Ending> {
  protected:
    Scratch s;
    std::string expected; // decode.txt of a complete run

    void SetUp() override {
        rlimit no_core{0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
    }
    void make_text(size_t size) {
        write_file(s.path("text.txt"), sample_text(size));
        ProgramRun complete = run_program(RECODE_PATH, s.dir.string(), "\r\r");
        ASSERT_EQ(complete.status, 0);
        expected = read_file(s.path("decode.txt"));
        fs::remove(s.path("decode.txt"));
    }
    // recode with the keys "\r\r" in a pipe, standard output on out_fd and standard error in
    // the file err.
    Spawned start_recode(int out_fd) {
        int keys[2];
        Spawned child;
        if (pipe2(keys, O_CLOEXEC) != 0 || write(keys[1], "\r\r", 2) != 2) return child;
        close(keys[1]);
        int err = open(s.path("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        SpawnOptions options;
        options.std_fds[0] = keys[0];
        options.std_fds[1] = out_fd;
        options.std_fds[2] = err;
        options.dir = s.dir.string();
        spawn_program(options, {RECODE_PATH}, child);
        close(keys[0]);
        close(err);
        return child;
    }
    // Sends the signal to pid and expects it to end within the bound; kills it when it does not.
    void signal_and_time(pid_t pid) {
        ASSERT_EQ(kill(pid, GetParam().sig), 0);
        int ms = spawn_wait_end_ms(pid, 5000);
        EXPECT_GE(ms, 0) << "still running 5 s after the signal";
        EXPECT_LT(ms, end_bound_ms);
        if (ms < 0) kill(pid, SIGKILL);
    }
    int reap(pid_t pid) {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return spawn_status(status);
    }
};

// Feeds text into the FIFO at path, a block at a time and not too fast, until all is written,
// the reader is gone or stop is set.
void feed_fifo(const std::string& path, const std::string& text, const std::atomic<bool>& stop) {
    int fd = -1;
    while (fd < 0 && !stop) {
        fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    size_t done = 0;
    while (fd >= 0 && done < text.size() && !stop) {
        pollfd p{fd, POLLOUT, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        ssize_t n = write(fd, text.data() + done, std::min<size_t>(65536, text.size() - done));
        if (n < 0 && errno != EAGAIN) break;
        if (n > 0) done += static_cast<size_t>(n);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (fd >= 0) close(fd);
}

// Frames to a terminal that does not read: text.txt comes slowly through a FIFO, so that the
// conversion is still drawing when the terminal's buffer fills. The end gives the modes back
// all the same.
TEST_P(BlockedWrite, FramesToATerminalThatDoesNotRead) {
    signal(SIGPIPE, SIG_IGN);
    const std::string text = sample_text(20000000);
    write_file(s.path("text.txt"), text);
    ASSERT_EQ(run_program(RECODE_PATH, s.dir.string(), "\r\r").status, 0);
    expected = read_file(s.path("decode.txt"));
    fs::remove(s.path("decode.txt"));
    fs::remove(s.path("text.txt"));
    ASSERT_EQ(mkfifo(s.path("text.txt").c_str(), 0644), 0);
    std::atomic<bool> stop{false};
    std::thread feeder(feed_fifo, s.path("text.txt"), std::cref(text), std::cref(stop));
    Harness h;
    HarnessOptions opts;
    opts.argv = {RECODE_PATH};
    opts.cwd = s.dir.string();
    bool started = harness_start(h, opts) && harness_wait_row_contains(h, 21, "ESC : VYHOD") &&
                   harness_type(h, "\r");
    // From here on nothing reads the terminal.
    bool blocked = started && spawn_wait_writing(h.pid, 1, 10000);
    if (blocked) signal_and_time(h.pid);
    EXPECT_EQ(harness_stty(h), h.stty_before) << "the modes not given back";
    stop = true;
    feeder.join();
    ASSERT_TRUE(started) << harness_screen_text(h);
    ASSERT_TRUE(blocked) << "no frame write blocked";
    EXPECT_EQ(harness_wait_exit(h), GetParam().status);
    harness_close(h);
    std::string decode = read_file(s.path("decode.txt"));
    EXPECT_LT(decode.size(), expected.size()) << "the conversion was not held up";
    EXPECT_TRUE(expected.compare(0, decode.size(), decode) == 0) << "not a prefix";
    EXPECT_TRUE(decode.empty() || ends_with_line_end(decode)) << decode.size() << " bytes";
}

// decode.txt a FIFO whose reader stalls after a while: what the reader takes, then and after
// the end, is an exact prefix of the complete output.
TEST_P(BlockedWrite, ToAFifoWhoseReaderStalls) {
    make_text(3000000);
    ASSERT_EQ(mkfifo(s.path("decode.txt").c_str(), 0644), 0);
    int reader = open(s.path("decode.txt").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    int out = open("/dev/null", O_WRONLY | O_CLOEXEC);
    Spawned child = start_recode(out);
    close(out);
    ASSERT_GT(child.pid, 0);
    std::string got;
    // Reads until everything written so far is taken, then once more; at EOF (a run that has
    // ended) it stops.
    auto take = [&](size_t until, int timeout_ms) {
        char buffer[65536];
        while (got.size() < until) {
            pollfd p{reader, POLLIN, 0};
            if (poll(&p, 1, timeout_ms) <= 0) return;
            ssize_t n = read(reader, buffer, sizeof buffer);
            if (n == 0) return;
            if (n > 0) got.append(buffer, static_cast<size_t>(n));
        }
    };
    take(300000, 5000);
    ASSERT_GE(got.size(), 300000u);
    ASSERT_TRUE(spawn_wait_asleep(child.pid, 5000)) << "the program is not held up";
    signal_and_time(child.pid);
    EXPECT_EQ(reap(child.pid), GetParam().status);
    take(expected.size() + 1, 100);
    close(reader);
    EXPECT_LT(got.size(), expected.size());
    EXPECT_TRUE(expected.compare(0, got.size(), got) == 0) << "not an exact prefix";
}

// The final screen written to a pipe that is full: the signal cuts it short, and a final
// screen not written is a lost one. decode.txt was complete before the end began.
TEST_P(BlockedWrite, FinalScreenToAFullPipe) {
    make_text(20000);
    int screen[2];
    ASSERT_TRUE(full_pipe(screen));
    Spawned child = start_recode(screen[1]);
    close(screen[1]);
    ASSERT_GT(child.pid, 0);
    ASSERT_TRUE(spawn_wait_writing(child.pid, 1, 5000)) << "the final screen is not held up";
    signal_and_time(child.pid);
    EXPECT_EQ(reap(child.pid), 101);
    close(screen[0]);
    EXPECT_EQ(read_file(s.path("err")),
              "recode: the final screen could not be written to standard output: Resource "
              "temporarily unavailable\n");
    EXPECT_TRUE(read_file(s.path("decode.txt")) == expected) << "decode.txt not complete";
}

INSTANTIATE_TEST_SUITE_P(TermIntHup, BlockedWrite, testing::ValuesIn(blocked_endings), ending_name);

struct ClosedCase {
    const char* program;
    const char* path;
    const char* keys;
    const char* file; // the file it writes
};

// Started with standard input, output or error closed (`<&-`, `>&-`, `2>&-`), a program
// writes its file as with all three open: no file it opens takes the closed number, and the
// same-file guard does not take the file for one open already.
TEST(ClosedStandardDescriptor, TheFilesAreWrittenAsWithAllThreeOpen) {
    const ClosedCase cases[] = {
        {"codetable", CODETABLE_PATH, "xx", "codes.txt"},
        {"keytable", KEYTABLE_PATH, "Enter\r\r\r\x1b", "klavishi.txt"},
        {"recode", RECODE_PATH, "\r\r", "decode.txt"},
    };
    for (const ClosedCase& c : cases) {
        Scratch complete_dir;
        write_file(complete_dir.path("text.txt"), sample_text(100000));
        ASSERT_EQ(run_program(c.path, complete_dir.dir.string(), c.keys).status, 0);
        const std::string expected = read_file(complete_dir.path(c.file));
        ASSERT_FALSE(expected.empty());
        for (int fd = 0; fd < 3; ++fd) {
            SCOPED_TRACE(std::string(c.program) + " with descriptor " + std::to_string(fd) +
                         " closed");
            Scratch s;
            write_file(s.path("text.txt"), sample_text(100000));
            RunOptions options;
            options.dir = s.dir.string();
            options.keys = c.keys;
            options.closed_std = {fd};
            options.capture_stderr = true;
            ProgramRun run = run_program(c.path, options);
            std::string file = read_file(s.path(c.file));
            EXPECT_EQ(run.out.find("Runtime error"), std::string::npos) << run.out;
            if (fd == 0) {
                // No keys: the end of input at the first key wait is Ctrl-Break.
                EXPECT_EQ(run.status, 255);
                EXPECT_TRUE(expected.compare(0, file.size(), file) == 0) << "not a prefix";
            } else {
                // Without standard output the final screen is lost, and said so.
                EXPECT_EQ(run.status, fd == 1 ? 101 : 0);
                EXPECT_TRUE(file == expected) << c.file << " not complete";
            }
            if (fd == 1) {
                EXPECT_EQ(run.err, std::string(c.program) +
                                       ": the final screen could not be written to standard "
                                       "output: Bad file descriptor\n");
            }
        }
    }
}

// The handler of a floating-point fault finds its place by reading the stack alone: the
// program does not even import the unwinder's walk, which may take the loader's lock.
TEST(ErrorPlace, NoUnwinderInTheFaultHandler) {
    RunOptions options;
    options.args = {"-D", "--undefined-only", LIBRARY_FAULT_PATH};
    options.search_path = true;
#if defined(SUITE_NM)
    ProgramRun run = run_program(SUITE_NM, options); // the cross build's own
#else
    ProgramRun run = run_program("nm", options);
#endif
    ASSERT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("tcsetattr"), std::string::npos) << "nm read nothing";
    EXPECT_EQ(run.out.find("_Unwind_Backtrace"), std::string::npos) << run.out;
}

} // namespace
