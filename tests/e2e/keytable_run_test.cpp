// keytable run with piped keys and piped output: keys are decoded from the bytes as a terminal
// would send them, and the final screen is written to standard output as UTF-8 text.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "program_run.h"
#include "spawn.h"

namespace {

// Runs the program in dir with keys as its whole standard input.
ProgramRun run_piped(const std::string& dir, const std::string& keys) {
    return run_program(KEYTABLE_PATH, dir, keys);
}

struct KeyCase {
    std::string name_typed; // the name as typed: UTF-8 for Cyrillic letters
    std::string key;        // the bytes the key sends
    std::string file_line;  // the entry line in the file, code page 866 bytes
    std::string screen_row; // the row behind the prompt, as the screen shows it
};

// Names of up to 13 characters put the colon in column 16 and end the line with a bar in
// column 22; the file's tail depends on the code, the screen's is always " |".
const std::vector<KeyCase> key_cases = {
    {"Enter", "\r", "| Enter        : 13  |", "| Enter        : 13 |"},
    {"F1", "\x1bOP", "| F1           : 59  |", "| F1           : 59 |"},
    {"BS", "\x7f", "| BS           : 8   |", "| BS           : 8 |"},
    {"Up", "\x1b[A", "| Up           : 72  |", "| Up           : 72 |"},
    {"Down", "\x1b[B", "| Down         : 80  |", "| Down         : 80 |"},
    {"Left", "\x1b[D", "| Left         : 75  |", "| Left         : 75 |"},
    {"Bukva \xd1\x8f", "\xd1\x8f", "| Bukva \xef      : 239 |", "| Bukva я      : 239 |"},
    {"Tab", "\t", "| Tab          : 9   |", "| Tab          : 9 |"},
    {"Alt+X", "\x1bx", "| Alt+X        : 45  |", "| Alt+X        : 45 |"},
    {"Ctrl+A", "\x01", "| Ctrl+A       : 1   |", "| Ctrl+A       : 1 |"},
    {"", "a", "|              : 97  |", "|              : 97 |"},
    {"Thirteen char", "\x1b[1;5A", "| Thirteen char: 141 |", "| Thirteen char: 141 |"},
    {"Twenty characters ok", "\xd0\xb0", "| Twenty characters ok: 160 |",
     "| Twenty characters ok: 160 |"},
    {"Semicolon", ";", "| Semicolon    : 59  |", "| Semicolon    : 59 |"},
};

const std::string heading = "ESLI SOSTAVLENIE TABLITSY ZAKONCHENO - NAZHMITE \"ESC\"";
const std::string prompt = "ZADAYTE NAZVANIE KLAVISHI: ";
const std::regex error_line(R"(Runtime error (\d{3}) at [0-9A-F]{4}:[0-9A-F]{4}\.\n$)");

// The keys for the given entries, then a name and Esc, which ends the run.
std::string keys_for(const std::vector<KeyCase>& cases, const std::string& last_name) {
    std::string keys;
    for (const KeyCase& k : cases)
        keys += k.name_typed + "\r" + k.key;
    return keys + last_name + "\r\x1b";
}

std::string file_for(const std::vector<KeyCase>& cases) {
    std::string file;
    for (const KeyCase& k : cases)
        file += k.file_line + "\r\n\r\n";
    return file;
}

// The final screen text: the last 25 rows, trailing blanks and empty rows left out.
std::string screen_for(const std::vector<KeyCase>& cases, const std::string& last_name) {
    std::vector<std::string> rows = {heading};
    for (const KeyCase& k : cases) {
        rows.push_back(prompt + k.name_typed);
        rows.push_back("NAZHMITE KLAVISHU " + k.name_typed + ": " + k.screen_row);
    }
    rows.push_back(prompt + last_name);
    rows.push_back("NAZHMITE KLAVISHU " + last_name + ":");
    size_t first = rows.size() > 25 ? rows.size() - 25 : 0;
    std::string text;
    for (size_t i = first; i < rows.size(); ++i)
        text += rows[i].substr(0, rows[i].find_last_not_of(' ') + 1) + "\n";
    return text;
}

class KeytablePiped : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/keytable_run_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        keys_file = dir + "/klavishi.txt";
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string dir;
    std::string keys_file;
};

TEST_F(KeytablePiped, RecordsEveryKeyOfTheTable) {
    ProgramRun run = run_piped(dir, keys_for(key_cases, "Esc"));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(read_file(keys_file), file_for(key_cases));
    EXPECT_EQ(run.out, screen_for(key_cases, "Esc"));
}

TEST_F(KeytablePiped, EntriesOfEarlierRunsStayInFront) {
    std::string before = "whatever was here\r\nno line end at the end";
    write_file(keys_file, before);
    std::vector<KeyCase> first(key_cases.begin(), key_cases.begin() + 3);
    std::vector<KeyCase> second(key_cases.begin() + 3, key_cases.end());
    EXPECT_EQ(run_piped(dir, keys_for(first, "x")).status, 0);
    EXPECT_EQ(run_piped(dir, keys_for(second, "y")).status, 0);
    EXPECT_EQ(read_file(keys_file), before + file_for(first) + file_for(second));
}

TEST_F(KeytablePiped, EscAtTheFirstKeyWaitWritesNoEntry) {
    ProgramRun fresh = run_piped(dir, "Esc\r\x1b");
    EXPECT_EQ(fresh.status, 0);
    EXPECT_EQ(fresh.out, heading + "\n" + prompt + "Esc\nNAZHMITE KLAVISHU Esc:\n");
    ASSERT_TRUE(std::filesystem::is_regular_file(keys_file));
    EXPECT_EQ(std::filesystem::file_size(keys_file), 0u);

    std::string before = file_for({key_cases[0], key_cases[1]});
    write_file(keys_file, before);
    EXPECT_EQ(run_piped(dir, "\r\x1b").status, 0);
    EXPECT_EQ(read_file(keys_file), before);
}

// Opening for appending cuts the file at the first byte 26 among its last 128 bytes.
TEST_F(KeytablePiped, AppendingCutsAnEndOfFileMark) {
    std::string kept = file_for({key_cases[0]});
    write_file(keys_file, kept + "\x1a" + "junk\x1a");
    EXPECT_EQ(run_piped(dir, keys_for({key_cases[1]}, "")).status, 0);
    EXPECT_EQ(read_file(keys_file), kept + file_for({key_cases[1]}));
}

TEST_F(KeytablePiped, EndOfInputActsAsCtrlBreak) {
    ProgramRun run = run_piped(dir, "Enter\r\rNext\r");
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.out, heading + "\n" + prompt +
                           "Enter\nNAZHMITE KLAVISHU Enter: " + key_cases[0].screen_row + "\n" +
                           prompt + "Next\nNAZHMITE KLAVISHU Next: ^C\n");
    // The stop writes out the entries the file's buffer held.
    EXPECT_EQ(read_file(keys_file), file_for({key_cases[0]}));
}

// A file that exists but cannot be opened for appending is never created anew: the run
// stops with the failure before the heading is shown, and the file stays as it was.
TEST_F(KeytablePiped, DirectoryInTheWayStopsWithItsFailure) {
    ASSERT_EQ(mkdir(keys_file.c_str(), 0755), 0);
    write_file(keys_file + "/inside", "kept");
    ProgramRun run = run_piped(dir, keys_for({key_cases[0]}, ""));
    EXPECT_EQ(run.status, 5);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(run.out, m, error_line)) << run.out;
    EXPECT_EQ(m[1], "005");
    EXPECT_EQ(read_file(keys_file + "/inside"), "kept");
}

TEST_F(KeytablePiped, BusyFileStopsWithItsFailureAndStaysIntact) {
    // A running program's file cannot be opened for writing (ETXTBSY), not even by root.
    std::filesystem::copy_file("/bin/sleep", keys_file);
    ASSERT_EQ(chmod(keys_file.c_str(), 0755), 0);
    std::string before = read_file(keys_file);
    // The start returns once the program runs.
    Spawned sleeper;
    ASSERT_TRUE(spawn_program(SpawnOptions(), {keys_file, "30"}, sleeper));
    if (sleeper.exec_error != 0) {
        waitpid(sleeper.pid, nullptr, 0);
        FAIL() << "exec failed: " << std::strerror(sleeper.exec_error);
    }
    int probe = open(keys_file.c_str(), O_WRONLY | O_APPEND);
    bool busy = probe < 0 && errno == ETXTBSY;
    if (probe >= 0) close(probe);
    if (busy) {
        ProgramRun run = run_piped(dir, keys_for({key_cases[0]}, ""));
        EXPECT_EQ(run.status, 5);
        std::smatch m;
        EXPECT_TRUE(std::regex_match(run.out, m, error_line)) << run.out;
    }
    kill(sleeper.pid, SIGKILL);
    waitpid(sleeper.pid, nullptr, 0);
    if (!busy) GTEST_SKIP() << "this kernel lets a running program's file be opened for writing";
    EXPECT_EQ(read_file(keys_file), before);
}

} // namespace
