// The lines on standard error that tell the user what happened: a terminal too small for the
// whole screen, said once after the end, and the cause of a floating-point stop and of a file
// refused because it is standard output.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "harness.h"
#include "program_run.h"

namespace fs = std::filesystem;

namespace {

class TerminalSize : public testing::Test {
  protected:
    std::string dir;
    Harness h;

    void SetUp() override { ASSERT_NE(dir = scratch_dir_make("messages_e2e_"), ""); }
    void TearDown() override {
        harness_close(h);
        scratch_dir_remove(dir);
    }
    // Starts program on a terminal of columns x rows and waits until it has drawn its screen.
    bool start(const char* program, int columns, int rows) {
        HarnessOptions opts;
        opts.argv = {program};
        opts.cwd = dir;
        opts.cols = columns;
        opts.rows = rows;
        return harness_start(h, opts) && harness_wait_quiet(h, 100);
    }
    static std::string size_note(const std::string& program, const std::string& hidden,
                                 const std::string& size) {
        return program + ": " + hidden + " of the screen were out of sight at " + size +
               "; 80x25 shows all of it\r\n";
    }
    // True when the log ends with tail.
    bool log_ends_with(const std::string& tail) const {
        return h.log.size() >= tail.size() &&
               h.log.compare(h.log.size() - tail.size(), tail.size(), tail) == 0;
    }
};

struct SizeCase {
    int columns;
    int rows;
    const char* hidden; // what the note says was out of sight; null: no note
    const char* size;
};

TEST_F(TerminalSize, ASmallTerminalIsToldOnceAfterTheEnd) {
    const SizeCase cases[] = {
        {80, 24, "rows", "80x24"},
        {79, 25, "columns", "79x25"},
        {60, 20, "rows and columns", "60x20"},
        {80, 25, nullptr, ""},
        {100, 30, nullptr, ""},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.columns) + "x" + std::to_string(c.rows));
        ASSERT_TRUE(start(COSECDEMO_PATH, c.columns, c.rows));
        ASSERT_TRUE(harness_type(h, "\r"));
        EXPECT_EQ(harness_wait_exit(h), 0);
        EXPECT_EQ(harness_row_text(h, 1), "1.00");
        if (c.hidden != nullptr) {
            std::string note = size_note("cosecdemo", c.hidden, c.size);
            EXPECT_TRUE(log_ends_with(note)) << h.log;
            EXPECT_EQ(h.log.find(note), h.log.size() - note.size()) << "said more than once";
        } else {
            EXPECT_EQ(h.log.find("out of sight"), std::string::npos) << h.log;
        }
        harness_close(h);
    }
}

// A terminal that was small for a while and grew again still hid part of the screen then.
TEST_F(TerminalSize, TheSmallestSizeDuringTheRunIsNamed) {
    ASSERT_TRUE(start(COSECDEMO_PATH, 100, 30));
    harness_resize(h, 80, 24);
    ASSERT_TRUE(harness_wait_quiet(h, 100));
    harness_resize(h, 100, 30);
    ASSERT_TRUE(harness_wait_quiet(h, 100));
    ASSERT_TRUE(harness_type(h, "\r"));
    EXPECT_EQ(harness_wait_exit(h), 0);
    EXPECT_TRUE(log_ends_with(size_note("cosecdemo", "rows", "80x24"))) << h.log;
}

// After an error stop the note comes last: the error line, its cause, then the note.
TEST_F(TerminalSize, TheNoteFollowsTheErrorLineAndItsCause) {
    fs::create_directory(dir + "/klavishi.txt");
    ASSERT_TRUE(start(KEYTABLE_PATH, 80, 24));
    EXPECT_EQ(harness_wait_exit(h), 5);
    std::string tail =
        "keytable: klavishi.txt: Is a directory\r\n" + size_note("keytable", "rows", "80x24");
    ASSERT_TRUE(log_ends_with(tail)) << h.log;
    std::string before = h.log.substr(0, h.log.size() - tail.size());
    size_t line_start = before.rfind("Runtime error ");
    ASSERT_NE(line_start, std::string::npos) << h.log;
    std::string error_line = before.substr(line_start, before.find('\r', line_start) - line_start);
    EXPECT_EQ(error_line_code(error_line), 5) << testing::PrintToString(before.substr(line_start));
    EXPECT_TRUE(fs::is_directory(dir + "/klavishi.txt"));
}

// Piped runs: the cause of a stop that has no file, and of a file that is standard output.
TEST(StopCauses, WithoutAFileAndForTheOutputItself) {
    std::string dir = scratch_dir_make("messages_e2e_");
    ASSERT_NE(dir, "");
    RunOptions options;
    options.dir = dir;
    options.capture_stderr = true;
    ProgramRun run = run_program(LIBRARY_FAULT_PATH, options);
    EXPECT_EQ(run.status, 205);
    std::vector<std::string> lines = split_lines(run.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(error_line_code(lines.back()), 205) << run.out;
    EXPECT_EQ(run.err, "library_fault: floating-point overflow\n");

    // recode > decode.txt: decode.txt is refused before it is emptied, and the screen and the
    // error line go to it as to any standard output.
    write_file(dir + "/text.txt", "ab\r\n");
    write_file(dir + "/decode.txt", "old\r\n");
    options.keys = "\r\r";
    options.output = RunOutput::path;
    options.output_path = dir + "/decode.txt";
    run = run_program(RECODE_PATH, options);
    EXPECT_EQ(run.status, 5);
    EXPECT_EQ(run.err, "recode: decode.txt: the same file as one the program has open\n");
    std::string decode = read_file(dir + "/decode.txt");
    lines = split_lines(decode);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(error_line_code(lines.back()), 5) << decode;
    EXPECT_EQ(read_file(dir + "/text.txt"), "ab\r\n");
    scratch_dir_remove(dir);
}

} // namespace
