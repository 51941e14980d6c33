// The command line of every program: --help, --version and usage errors, with separate pipes
// for standard output and error, and on a terminal. None of them may create a file, write an
// escape sequence or change the terminal's modes.
#include <gtest/gtest.h>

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

// Runs program with args in dir, no keys, standard output and error kept apart.
ProgramRun run_with_args(const char* program, const std::vector<std::string>& args,
                         const std::string& dir) {
    RunOptions options;
    options.args = args;
    options.dir = dir;
    options.capture_stderr = true;
    return run_program(program, options);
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
    ProgramRun run = run_with_args(program.path, argument.args, dir);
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

TEST_P(Arguments, AnAnswerThatCannotBeWrittenIsAWriteError) {
    if (argument.answer == Answer::error) return; // written to standard error
    RunOptions options;
    options.args = argument.args;
    options.dir = dir;
    options.capture_stderr = true;
    options.output = RunOutput::path;
    options.output_path = "/dev/full";
    ProgramRun run = run_program(program.path, options);
    EXPECT_EQ(run.status, 101);
    EXPECT_EQ(run.err, name() + ": cannot write to standard output: No space left on device\n");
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
