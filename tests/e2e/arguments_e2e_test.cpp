// The command line of every program: --help, --version and usage errors, with separate pipes
// for standard output and error, and on a terminal. None of them may create a file, write an
// escape sequence or change the terminal's modes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "harness.h"
#include "program_run.h"

namespace fs = std::filesystem;

namespace {

struct Program {
    const char* name;
    const char* path;
    const char* mentions; // something only this program's usage says
};

const Program programs[] = {
    {"cosecdemo", COSECDEMO_PATH, "cosecant of pi/2"},
    {"mathdemo", MATHDEMO_PATH, "fifteen math functions"},
    {"recode", RECODE_PATH, "writes decode.txt"},
    {"codetable", CODETABLE_PATH, "writes codes.txt"},
    {"keytable", KEYTABLE_PATH, "appends to klavishi.txt"},
};

enum class Answer { usage, version, error };

struct ArgumentCase {
    const char* label;
    std::vector<std::string> args;
    Answer answer;
    std::string error_part; // for an error: what its line says about the argument
};

const ArgumentCase argument_cases[] = {
    {"help", {"--help"}, Answer::usage, ""},
    {"version", {"--version"}, Answer::version, ""},
    {"short_h", {"-h"}, Answer::error, ": unknown argument '-h'; "},
    {"a_file_name", {"text.txt"}, Answer::error, ": unknown argument 'text.txt'; "},
    {"empty", {""}, Answer::error, ": unknown argument ''; "},
    {"help_then_more", {"--help", "x"}, Answer::error, ": extra argument 'x' after --help; "},
    {"version_twice",
     {"--version", "--version"},
     Answer::error,
     ": extra argument '--version' after --version; "},
    // An argument cannot smuggle a terminal sequence into the message.
    {"escape_sequence",
     {"\x1b[2J\x1b]0;t\x07\x9b"},
     Answer::error,
     ": unknown argument '\\x1B[2J\\x1B]0;t\\x07\\x9B'; "},
};

struct Output {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs program with args in dir, stdin from /dev/null, stdout and stderr on pipes of their own.
Output run_with_pipes(const char* program, const std::vector<std::string>& args,
                      const std::string& dir) {
    Output result;
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) return result;
    pid_t pid = fork();
    if (pid == 0) {
        int null_fd = open("/dev/null", O_RDONLY);
        dup2(null_fd, 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        for (int fd : {null_fd, out[0], out[1], err[0], err[1]})
            close(fd);
        if (chdir(dir.c_str()) != 0) _exit(126);
        std::vector<char*> argv{const_cast<char*>(program)};
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program, argv.data());
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open_count = 2;
    while (open_count > 0 && poll(fds, 2, 5000) > 0) {
        for (int i = 0; i < 2; ++i) {
            if (fds[i].revents == 0) continue;
            char buf[4096];
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[i]->append(buf, static_cast<size_t>(n));
                continue;
            }
            close(fds[i].fd);
            fds[i].fd = -1;
            --open_count;
        }
    }
    for (const pollfd& p : fds)
        if (p.fd >= 0) close(p.fd);
    if (open_count > 0) kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

class Arguments : public testing::TestWithParam<std::tuple<int, int>> {
  protected:
    const Program& program = programs[std::get<0>(GetParam())];
    const ArgumentCase& argument = argument_cases[std::get<1>(GetParam())];
    std::string dir;

    void SetUp() override { ASSERT_NE(dir = scratch_dir_make("arguments_e2e_"), ""); }
    void TearDown() override { scratch_dir_remove(dir); }
    int expected_status() const { return argument.answer == Answer::error ? 2 : 0; }
    std::string name() const { return program.name; }
    void expect_folder_untouched() const {
        EXPECT_TRUE(fs::is_empty(dir)) << fs::directory_iterator(dir)->path();
    }
};

TEST_P(Arguments, AnswerOnTheRightStreamAndTouchNothing) {
    Output run = run_with_pipes(program.path, argument.args, dir);
    EXPECT_EQ(run.status, expected_status());
    EXPECT_EQ(run.out.find('\x1b'), std::string::npos) << run.out;
    EXPECT_EQ(run.err.find('\x1b'), std::string::npos) << run.err;
    switch (argument.answer) {
    case Answer::usage: {
        EXPECT_EQ(run.err, "");
        std::vector<std::string> lines = split_lines(run.out);
        ASSERT_GT(lines.size(), 10u) << run.out;
        EXPECT_EQ(lines[0], "Usage: " + name() + " [--help | --version]");
        EXPECT_EQ(run.out.back(), '\n');
        for (const char* part : {program.mentions, "Exit status:", "  255 ", "  2  ", "--version"})
            EXPECT_NE(run.out.find(part), std::string::npos) << part << "\n" << run.out;
        for (const std::string& line : lines)
            EXPECT_LE(line.size(), 80u) << line;
        break;
    }
    case Answer::version:
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.out, name() + " (textmode suite) " SUITE_VERSION "\n");
        break;
    case Answer::error:
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, name() + argument.error_part + "try '" + name() + " --help'\n");
        break;
    }
    expect_folder_untouched();
}

TEST_P(Arguments, OnATerminalLeaveItsModesAndScreenAlone) {
    Harness h;
    HarnessOptions opts;
    opts.argv = {program.path};
    opts.argv.insert(opts.argv.end(), argument.args.begin(), argument.args.end());
    opts.cwd = dir;
    ASSERT_TRUE(harness_start(h, opts));
    EXPECT_EQ(harness_wait_exit(h), expected_status());
    EXPECT_EQ(h.log.find('\x1b'), std::string::npos) << h.log;
    EXPECT_EQ(harness_stty(h), h.stty_before);
    std::string first_line = argument.answer == Answer::usage     ? "Usage: " + name()
                             : argument.answer == Answer::version ? name() + " (textmode suite)"
                                                                  : name() + ": ";
    EXPECT_EQ(h.log.compare(0, first_line.size(), first_line), 0) << h.log;
    harness_close(h);
    expect_folder_untouched();
}

std::string case_name(const testing::TestParamInfo<std::tuple<int, int>>& info) {
    return std::string(programs[std::get<0>(info.param)].name) + "_" +
           argument_cases[std::get<1>(info.param)].label;
}

INSTANTIATE_TEST_SUITE_P(EveryProgram, Arguments,
                         testing::Combine(testing::Range(0, int(std::size(programs))),
                                          testing::Range(0, int(std::size(argument_cases)))),
                         case_name);

} // namespace
