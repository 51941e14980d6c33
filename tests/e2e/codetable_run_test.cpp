// codetable run with piped keys and piped output: the console keeps the screen in memory and
// writes the final screen to standard output as UTF-8 text when the program ends.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "program_run.h"

namespace {

// Runs the program in dir with keys as its whole standard input.
ProgramRun run_piped(const std::string& dir, const std::string& keys) {
    return run_program(CODETABLE_PATH, dir, keys);
}

// codes.txt as written out by hand from the table's description.
const std::string& expected_codes_file() {
    static const std::string file = read_file(CODES_EXPECTED_PATH);
    return file;
}

std::vector<std::string> split_crlf(const std::string& s) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (;;) {
        size_t end = s.find("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(s.substr(start));
            return lines;
        }
        lines.push_back(s.substr(start, end - start));
        start = end + 2;
    }
}

// The second screenful as the final screen text: codes 231 to 255 in their glyphs, trailing
// blanks left out (code 255 is drawn as a no-break space, which is not a blank).
const std::string second_screen = "231.ч | 232.ш | 233.щ | 234.ъ | 235.ы | 236.ь | 237.э | "
                                  "238.ю | 239.я | 240.Ё |\n"
                                  "241.ё | 242.Є | 243.є | 244.Ї | 245.ї | 246.Ў | 247.ў | "
                                  "248.° | 249.∙ | 250.· |\n"
                                  "251.√ | 252.№ | 253.¤ | 254.■ | 255.\u00a0 |\n";

const std::regex error_line(R"(Runtime error (\d{3}) at [0-9A-F]{4}:[0-9A-F]{4}\.\n$)");

class CodetablePiped : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/codetable_run_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        codes = dir + "/codes.txt";
        ASSERT_EQ(expected_codes_file().size(), 2089u);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string dir;
    std::string codes;
};

TEST_F(CodetablePiped, WritesTheWholeTableAndEndsOnTheSecondScreenful) {
    ProgramRun run = run_piped(dir, "ab");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, second_screen);

    std::string file = read_file(codes);
    EXPECT_EQ(file.size(), 2089u);
    EXPECT_EQ(file, expected_codes_file());

    // The layout as the table's description gives it, independent of the rules above.
    std::vector<std::string> lines = split_crlf(file);
    ASSERT_EQ(lines.size(), 26u);
    EXPECT_EQ(lines[0].size(), 79u);
    EXPECT_EQ(lines[0].substr(lines[0].size() - 7), "10.^EN|");
    for (int k = 2; k <= 25; ++k) {
        EXPECT_EQ(lines[k - 1].size(), 80u) << "line " << k;
        EXPECT_EQ(lines[k - 1].back(), ' ') << "line " << k;
    }
    EXPECT_EQ(lines[25], "251.\xfb | 252.\xfc | 253.\xfd | 254.\xfe | 255.\xff | ");
    EXPECT_EQ(lines[4], "41.)  | 42.*  | 43.+  | 44.,  | 45.-  | 46..  | 47./  | 48.0  | "
                        "49.1  | 50.2  | ");
    EXPECT_EQ(lines[11], "111.o | 112.p | 113.q | 114.r | 115.s | 116.t | 117.u | 118.v | "
                         "119.w | 120.x | ");
    EXPECT_EQ(lines[1].substr(0, 24), "11.\x0b  | 12.\x0c  | 13.ENR| ");
    EXPECT_EQ(lines[2].substr(72), "30.\x1e  | ");
    EXPECT_EQ(lines[3].substr(8, 8), "32.SPC| ");
    // Bytes 7, 8 and 9 never appear, 10 and 13 only as the 25 line ends; 26 is a raw byte.
    EXPECT_EQ(file.find_first_of(std::string("\x07\x08\x09")), std::string::npos);
    EXPECT_NE(lines[2].find("26.\x1a  | "), std::string::npos);
    size_t cr = 0, lf = 0;
    for (char c : file) {
        cr += c == '\r';
        lf += c == '\n';
    }
    EXPECT_EQ(cr, 25u);
    EXPECT_EQ(lf, 25u);
}

TEST_F(CodetablePiped, ExistingFileIsReplaced) {
    write_file(codes, std::string(5000, 'Z') + "\r\nold table\r\n");
    ProgramRun run = run_piped(dir, "\r\r");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(read_file(codes), expected_codes_file());
}

// An arrow gives 0 and then its scan code: the pause takes the 0 and the final wait the scan
// code, so the program ends with nothing left to read. A single-code key at the pause leaves
// the final wait to meet the end of input, which acts as Ctrl-Break.
TEST_F(CodetablePiped, TwoCodeKeyAtThePauseAlsoEndsTheFinalWait) {
    ProgramRun arrow = run_piped(dir, "\x1b[A");
    EXPECT_EQ(arrow.status, 0);
    EXPECT_EQ(arrow.out, second_screen);
    EXPECT_EQ(read_file(codes), expected_codes_file());

    ProgramRun single = run_piped(dir, "x");
    EXPECT_EQ(single.status, 255);
    // Ctrl-Break writes "^C" at the cursor, behind the cell of 255.
    EXPECT_EQ(single.out, second_screen.substr(0, second_screen.size() - 1) + " ^C\n");
    // The file was closed before the final wait.
    EXPECT_EQ(read_file(codes), expected_codes_file());
}

TEST_F(CodetablePiped, FileThatCannotBeCreatedStopsBeforeTheTable) {
    ASSERT_EQ(mkdir(codes.c_str(), 0755), 0);
    ProgramRun run = run_piped(dir, "ab");
    EXPECT_EQ(run.status, 5);
    // The screen is light grey and empty: the error line is all there is.
    std::smatch m;
    ASSERT_TRUE(std::regex_match(run.out, m, error_line)) << run.out;
    EXPECT_EQ(m[1], "005");
    EXPECT_TRUE(std::filesystem::is_directory(codes));
    EXPECT_TRUE(std::filesystem::is_empty(codes));
}

TEST_F(CodetablePiped, FullDiskStopsAtTheClose) {
    ASSERT_EQ(symlink("/dev/full", codes.c_str()), 0);
    ProgramRun run = run_piped(dir, "ab");
    EXPECT_EQ(run.status, 101);
    // The whole table fits the file's buffer, so the failure comes when the close writes it
    // out, after the second screenful and before the final key wait.
    ASSERT_EQ(run.out.compare(0, second_screen.size(), second_screen), 0) << run.out;
    std::smatch m;
    std::string rest = run.out.substr(second_screen.size());
    ASSERT_TRUE(std::regex_match(rest, m, error_line)) << run.out;
    EXPECT_EQ(m[1], "101");
}

} // namespace
