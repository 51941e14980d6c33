// The command line of every program: --help, --version, a lone "--" and usage errors, with
// separate pipes for standard output and error, and on a terminal. None of the answers may
// create a file, write an escape sequence or change the terminal's modes.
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

// One row of the table that drives each test here. The tests receive plain indices and look the
// row up, so the strings must suit several uses: name starts the expected messages and becomes
// part of the test names, and mentions must occur in the usage text.
struct Program {
    const char* name;
    const char* path;
    const char* mentions; // something only this program's usage says
    const char* keys;     // piped keys of a whole run
};

// A row added here joins every suite below, because their ranges come from std::size. The keys
// must carry a run to its normal end, since EndOfOptions expects status 0 from them.
const Program programs[] = {
    {"cosecdemo", COSECDEMO_PATH, "cosecant of pi/2", "x\r"},
    {"mathdemo", MATHDEMO_PATH, "fifteen math functions", "ab"},
    {"recode", RECODE_PATH, "writes decode.txt", "\x1b[B\r\r"},
    {"codetable", CODETABLE_PATH, "writes codes.txt", "ab"},
    {"keytable", KEYTABLE_PATH, "appends to klavishi.txt", "F1\r\x1bOP\r\x1b"},
};

// The kind decides both stream and status: usage and version go to standard output with status 0,
// error goes to standard error with status 64, and the other stream stays empty.
enum class Answer { usage, version, error };

struct ArgumentCase {
    const char* label;
    std::vector<std::string> args;
    Answer answer;
    // Stands between the program's name and the closing hint, hence the leading colon and the
    // trailing "; ". With "-h", recode must print "recode: unknown argument '-h'; try 'recode
    // --help'".
    std::string error_part; // for an error: what its line says about the argument
};

// Labels end up in test names, so they must be unique and hold only letters, digits and
// underscores. A lone "--" is not listed because it starts a normal run, which EndOfOptions
// checks.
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
    {"end_of_options_then_more", {"--", "x"}, Answer::error, ": extra argument 'x' after --; "},
    {"end_of_options_late",
     {"--help", "--"},
     Answer::error,
     ": extra argument '--' after --help; "},
    {"long_dash", {"---"}, Answer::error, ": unknown argument '---'; "},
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

// The parameter is a pair: an index into programs, then one into argument_cases. Each test gets
// its own empty folder as working directory, so anything left in it came from the run.
class Arguments : public testing::TestWithParam<std::tuple<int, int>> {
  protected:
    const Program& program = programs[std::get<0>(GetParam())];
    const ArgumentCase& argument = argument_cases[std::get<1>(GetParam())];
    std::string dir;

    // The assignment inside the assertion stores the folder's name and checks it in one step; an
    // empty name is a failure, and the test body is then skipped.
    void SetUp() override { ASSERT_NE(dir = scratch_dir_make("arguments_e2e_"), ""); }
    void TearDown() override { scratch_dir_remove(dir); }
    int expected_status() const { return argument.answer == Answer::error ? 64 : 0; }
    std::string name() const { return program.name; }
    void expect_folder_untouched() const {
        // The streamed part is evaluated only when the check fails, so the iterator is
        // dereferenced only if the folder has an entry to name.
        EXPECT_TRUE(fs::is_empty(dir)) << fs::directory_iterator(dir)->path();
    }
};

TEST_P(Arguments, AnswerOnTheRightStreamAndTouchNothing) {
    ProgramRun run = run_with_args(program.path, argument.args, dir);
    EXPECT_EQ(run.status, expected_status());
    // Both streams are checked before the switch, whatever the answer. For the escape_sequence
    // case this means the ESC byte must come back spelled out as \x1B.
    EXPECT_EQ(run.out.find('\x1b'), std::string::npos) << run.out;
    EXPECT_EQ(run.err.find('\x1b'), std::string::npos) << run.err;
    switch (argument.answer) {
    case Answer::usage: {
        EXPECT_EQ(run.err, "");
        std::vector<std::string> lines = split_lines(run.out);
        // Has to be fatal: lines[0] and run.out.back() below need output that is not empty.
        ASSERT_GT(lines.size(), 10u) << run.out;
        EXPECT_EQ(lines[0], "Usage: " + name() + " [--help | --version]");
        EXPECT_EQ(run.out.back(), '\n');
        for (const char* part :
             {program.mentions, "Exit status:", "  255 ", "  64 ", "--version", "  --  "})
            EXPECT_NE(run.out.find(part), std::string::npos) << part << "\n" << run.out;
        for (const std::string& line : lines)
            EXPECT_LE(line.size(), 80u) << line;
        break;
    }
    case Answer::version:
        EXPECT_EQ(run.err, "");
        // SUITE_VERSION must be a string literal, as it is joined to its neighbours at compile
        // time.
        EXPECT_EQ(run.out, name() + " (textmode suite) " SUITE_VERSION "\n");
        break;
    case Answer::error:
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, name() + argument.error_part + "try '" + name() + " --help'\n");
        break;
    }
    expect_folder_untouched();
}

// The cases answered on standard output.
class AnsweredArguments : public Arguments {};

// /dev/full accepts the open and fails each write with ENOSPC, which gives the message its last
// part. The status must then be 101 instead of the 0 of a delivered answer.
TEST_P(AnsweredArguments, AnAnswerThatCannotBeWrittenIsAWriteError) {
    // Guards the choice made by answered_cases: an error writes nothing to standard output and so
    // could not fail there.
    ASSERT_NE(argument.answer, Answer::error);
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

// Here errors are looked for in the same log as the other answers, since the terminal receives
// both streams. The modes are compared after the exit, with those saved before the run.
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
    // Only the beginning of the log is compared, so the way the terminal renders line ends does
    // not matter.
    std::string first_line = argument.answer == Answer::usage     ? "Usage: " + name()
                             : argument.answer == Answer::version ? name() + " (textmode suite)"
                                                                  : name() + ": ";
    EXPECT_EQ(h.log.compare(0, first_line.size(), first_line), 0) << h.log;
    harness_close(h);
    expect_folder_untouched();
}

// The pair (2, 3) gives "recode_a_file_name".
std::string case_name(const testing::TestParamInfo<std::tuple<int, int>>& info) {
    return std::string(programs[std::get<0>(info.param)].name) + "_" +
           argument_cases[std::get<1>(info.param)].label;
}

// Returns indices, not cases, because the fixture looks its case up by index. With the present
// table the result is {0, 1}, help and version.
std::vector<int> answered_cases() {
    std::vector<int> cases;
    for (int i = 0; i < int(std::size(argument_cases)); ++i)
        if (argument_cases[i].answer != Answer::error) cases.push_back(i);
    return cases;
}

// Combine forms every pair: 5 programs times 11 cases, and each pair runs both Arguments tests.
INSTANTIATE_TEST_SUITE_P(EveryProgram, Arguments,
                         testing::Combine(testing::Range(0, int(std::size(programs))),
                                          testing::Range(0, int(std::size(argument_cases)))),
                         case_name);
// Tests belong to the suite they name, so the derived fixture does not repeat those of Arguments;
// only the write-error test runs here.
INSTANTIATE_TEST_SUITE_P(EveryProgram, AnsweredArguments,
                         testing::Combine(testing::Range(0, int(std::size(programs))),
                                          testing::ValuesIn(answered_cases())),
                         case_name);

// A lone "--" ends the options: the run is the run without arguments, on every stream and in
// every file.
class EndOfOptions : public testing::TestWithParam<int> {};

// Run 0 has no arguments and run 1 has "--". Each starts in a fresh folder with the same text.txt,
// so files left by the first cannot influence the second.
TEST_P(EndOfOptions, RunsAsWithoutArguments) {
    const Program& program = programs[GetParam()];
    ProgramRun runs[2];
    std::string files[2];
    for (int with_dashes = 0; with_dashes < 2; ++with_dashes) {
        std::string dir = scratch_dir_make("arguments_e2e_");
        ASSERT_NE(dir, "");
        write_file(dir + "/text.txt", "Ab\r\n");
        RunOptions options;
        if (with_dashes) options.args = {"--"};
        options.dir = dir;
        options.keys = program.keys;
        options.capture_stderr = true;
        runs[with_dashes] = run_program(program.path, options);
        // Names and contents are joined in a fixed order, so a file that exists after only one of
        // the runs shows up as a difference too.
        for (const char* name : {"text.txt", "decode.txt", "codes.txt", "klavishi.txt"})
            if (fs::exists(dir + "/" + name))
                files[with_dashes] += name + read_file(dir + "/" + name);
        scratch_dir_remove(dir);
    }
    // The plain run must itself succeed and print something; otherwise two runs failing alike
    // would pass the comparisons below.
    EXPECT_EQ(runs[0].status, 0);
    EXPECT_NE(runs[0].out, "");
    EXPECT_EQ(runs[1].status, runs[0].status);
    EXPECT_EQ(runs[1].out, runs[0].out);
    EXPECT_EQ(runs[1].err, runs[0].err);
    EXPECT_EQ(files[1], files[0]);
}

INSTANTIATE_TEST_SUITE_P(EveryProgram, EndOfOptions, testing::Range(0, int(std::size(programs))),
                         [](const testing::TestParamInfo<int>& info) {
                             return std::string(programs[info.param].name);
                         });

} // namespace
