// Runs the built recode program with piped keys and no screen in a scratch folder, and checks
// its exit status, the final screen it writes to stdout, and the files it leaves.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "program_run.h"

namespace fs = std::filesystem;

namespace {

struct RunResult {
    int status = -1;                 // exit code, or 128 + signal
    std::vector<std::string> screen; // stdout split into lines
    bool decode_exists = false;
    std::string decode; // decode.txt as bytes, when it is a regular file
};

// Runs recode in dir with keys as its stdin and a pipe as its stdout.
RunResult run_recode(const fs::path& dir, const std::string& keys) {
    RunResult result;
    ProgramRun run = run_program(RECODE_PATH, dir.string(), keys);
    result.status = run.status;
    result.screen = split_lines(run.out);
    fs::path decode = dir / "decode.txt";
    result.decode_exists = fs::exists(fs::symlink_status(decode));
    if (fs::is_regular_file(fs::symlink_status(decode))) result.decode = read_file(decode.string());
    return result;
}

// Text converted by the system's iconv: the published code pages, not our tables.
std::string iconv_convert(const std::string& text, const char* from, const char* to) {
    std::string out;
    EXPECT_TRUE(::iconv_convert(text, from, to, out)) << from << " -> " << to;
    return out;
}

const std::string report_dos_to_win =
    "text uspeshno decodirovan iz DOS v Windows-1251 i zapisan v fayl:";
const std::string report_dos_to_koi = "text uspeshno decodirovan iz DOS v KOI-8 i zapisan v fayl:";
const std::string report_win_to_dos =
    "text uspeshno decodirovan iz Windows-1251 v DOS i zapisan v fayl:";
const std::string report_win_to_koi =
    "text uspeshno decodirovan iz Windows-1251 v KOI-8 i zapisan v fayl:";
const std::string report_koi_to_dos = "text uspeshno decodirovan iz KOI-8 v DOS i zapisan v fayl:";
const std::string report_koi_to_win =
    "text uspeshno decodirovan iz KOI-8 v Windows-1251 i zapisan v fayl:";

// The code named by the last screen line if it is the run-time error line, else -1.
int error_line_code(const RunResult& r) {
    return r.screen.empty() ? -1 : ::error_line_code(r.screen.back());
}

class RecodeRun : public testing::Test {
  protected:
    fs::path dir;

    void SetUp() override {
        char pattern[] = "/tmp/recode_run_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    void put_text(const std::string& bytes) { write_file(dir / "text.txt", bytes); }
};

// The menu's last screen, as text, with nothing highlighted in a way text could show.
std::vector<std::string> menu_rows(bool second_item) {
    std::vector<std::string> rows(21);
    rows[3] = std::string(39, ' ') + "MENU:";
    const char* items[6] = {" 1.DOS --> WIN", " 2.DOS --> KOI", " 3.WIN --> DOS",
                            " 4.WIN --> KOI", " 5.KOI --> DOS", " 6.KOI --> WIN"};
    for (int k = 0; k < 6; ++k)
        rows[5 + 2 * k] = std::string(34, ' ') + items[k];
    rows[19] = std::string("\u2191 : PREDYDUSHAYA    ") +
               (second_item ? "ENTER : VYBRATX" : "ENTER : VYBRAT");
    rows[20] = "\u2193 : SLEDUSHAYA        ESC : VYHOD";
    return rows;
}

TEST_F(RecodeRun, DownEnterConvertsDosToKoiAndReplacesDecodeTxt) {
    // All 66 letters, both cases, with the line ends the file has.
    const std::string utf8 = "Съешь же ещё этих мягких французских булок, да выпей чаю.\r\n"
                             "СЪЕШЬ ЖЕ ЕЩЁ ЭТИХ МЯГКИХ ФРАНЦУЗСКИХ БУЛОК, ДА ВЫПЕЙ ЧАЮ.\r\n"
                             "\r\n"
                             "Ёлка 1-2-3 (ok)\r\n";
    const std::string dos = iconv_convert(utf8, "UTF-8", "CP866");
    const std::string koi = iconv_convert(utf8, "UTF-8", "KOI8-R");
    put_text(dos);
    write_file(dir / "decode.txt", std::string(5000, 'x'));

    RunResult r = run_recode(dir, "\033[B\r\r");

    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.decode, koi);
    EXPECT_EQ(read_file(dir / "text.txt"), dos) << "text.txt must not change";
    // The echo shows the KOI8-R bytes through the screen font (code page 866 glyphs).
    std::vector<std::string> expected = {report_dos_to_koi, "DECODE.txt"};
    for (const std::string& line : split_lines(koi)) {
        std::string bytes = line.substr(0, line.size() - 1); // without the CR
        expected.push_back(iconv_convert(bytes, "CP866", "UTF-8"));
    }
    EXPECT_EQ(r.screen, expected);
}

// How text.txt is cut into lines, seen in decode.txt and in the echo (dos_to_win, Enter twice).
struct LineCase {
    const char* name;
    std::string text;
    std::string decode;
    std::vector<std::string> echo; // screen rows after the two report lines
};

std::vector<LineCase> line_cases() {
    // 300 bytes: 254 ASCII, then 0x80 (the 255th, converted to 0xC0) and 0x81 (dropped onwards).
    std::string long_line = std::string(254, 'a') + "\x80\x81" + std::string(44, 'b');
    std::string cut = std::string(254, 'a') + "\xC0";
    // 0xC0 is drawn as the glyph of code page 866 byte 0xC0.
    std::vector<std::string> long_echo = {std::string(80, 'a'), std::string(80, 'a'),
                                          std::string(80, 'a'), std::string(14, 'a') + "\u2514",
                                          "next"};
    return {
        {"Cut255", long_line + "\r\nnext\r\n", cut + "\r\nnext\r\n", long_echo},
        {"LoneCr", "ab\rcd\r", "ab\r\ncd\r\n", {"ab", "cd"}},
        {"CrLf", "ab\r\ncd\r\n", "ab\r\ncd\r\n", {"ab", "cd"}},
        {"CrCrIsEmptyLine", "ab\r\rcd", "ab\r\n\r\ncd\r\n", {"ab", "", "cd"}},
        // One LF after CR belongs to the line end; a second one starts the next line.
        {"CrLfLf", "ab\r\n\ncd\r\n", "ab\r\n\ncd\r\n", {"ab", "", "cd"}},
        // A lone LF stays in the line; on the screen it goes one row down, same column.
        {"LoneLfKept", "ab\ncd\nef\r\n", "ab\ncd\nef\r\n", {"ab", "  cd", "    ef"}},
        {"Ctrl26MidLine",
         "ab\x1A"
         "cd\r\nef\r\n",
         "ab\r\n",
         {"ab"}},
        {"Ctrl26First",
         "\x1A"
         "ab\r\n",
         "",
         {}},
        {"EmptyFile", "", "", {}},
        {"LastLineWithoutEnd", "ab\r\ncd", "ab\r\ncd\r\n", {"ab", "cd"}},
        {"EmptyLines", "\r\n\r\nab\r\n\r\n", "\r\n\r\nab\r\n\r\n", {"", "", "ab"}},
        // Letters convert, other bytes (box drawing 0xC4, controls) pass unchanged.
        {"LettersOnly",
         "\x80\xAF\xE0\xF0\xF1\xC4\x01\r\n",
         "\xC0\xEF\xF0\xA8\xB8\xC4\x01\r\n",
         {"\u2514\u044F\u0401\u0438\u2555\u2500\u263A"}},
    };
}

TEST_F(RecodeRun, LineRules) {
    for (const LineCase& c : line_cases()) {
        SCOPED_TRACE(c.name);
        put_text(c.text);
        fs::remove(dir / "decode.txt");
        RunResult r = run_recode(dir, "\r\r");
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(r.decode_exists);
        EXPECT_EQ(r.decode, c.decode);
        std::vector<std::string> expected = {report_dos_to_win, "DECODE.txt"};
        expected.insert(expected.end(), c.echo.begin(), c.echo.end());
        // Trailing empty rows are left out of the screen text.
        while (expected.size() > 2 && expected.back().empty())
            expected.pop_back();
        EXPECT_EQ(r.screen, expected);
    }
}

TEST_F(RecodeRun, ConversionWaitsForOneKeyAfterClosingFiles) {
    put_text("ab\r\n");
    // Only Enter: the run ends, then the end of the keys at the final wait acts as Ctrl-Break.
    RunResult r = run_recode(dir, "\r");
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.decode, "ab\r\n");
    ASSERT_FALSE(r.screen.empty());
    EXPECT_EQ(r.screen.back(), "^C");
}

TEST_F(RecodeRun, EscLeavesFilesAlone) {
    put_text("ab\r\n");
    RunResult r = run_recode(dir, "PP\033");
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(r.decode_exists);
    EXPECT_EQ(read_file(dir / "text.txt"), "ab\r\n");
    EXPECT_EQ(r.screen, menu_rows(false));

    RunResult second = run_recode(dir, "P\033");
    EXPECT_EQ(second.status, 0);
    EXPECT_FALSE(second.decode_exists);
    EXPECT_EQ(second.screen, menu_rows(true));

    // Alt+] is a key without a character code whose scan code is 27: it acts as Esc.
    RunResult alt = run_recode(dir, "P\033]");
    EXPECT_EQ(alt.status, 0);
    EXPECT_FALSE(alt.decode_exists);
    EXPECT_EQ(alt.screen, menu_rows(true));
}

TEST_F(RecodeRun, MenuKeysChooseTheConversion) {
    struct KeyCase {
        const char* keys;
        const std::string& report;
    };
    const KeyCase cases[] = {
        {"\r\r", report_dos_to_win},
        {"\033[A\r\r", report_dos_to_win}, // Up on the first item
        {"\033[B\r\r", report_dos_to_koi},
        {"\033OB\033OB\r\r", report_win_to_dos},
        {"P\r\r", report_dos_to_koi},
        {"PPPH\r\r", report_win_to_dos},
        {"PPP\r\r", report_win_to_koi},
        {"PPPP\r\r", report_koi_to_dos},
        {"PPPPPPP\033[B\r\r", report_koi_to_win}, // Down on the last item
        {"PPPPPPPH\r\r", report_koi_to_dos},
        {"\033[B\033[B\033[A\r\r", report_dos_to_koi},
        {"php x\033[C\r\r", report_dos_to_win}, // other keys change nothing
        {"P\n\n", report_dos_to_koi},           // piped LF counts as Enter
    };
    put_text("ab\r\n");
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.keys)));
        RunResult r = run_recode(dir, c.keys);
        EXPECT_EQ(r.status, 0);
        ASSERT_FALSE(r.screen.empty());
        EXPECT_EQ(r.screen[0], c.report);
    }
}

TEST_F(RecodeRun, MissingTextTxtStopsWithCode2AfterTheReport) {
    write_file(dir / "decode.txt", "keep me\r\n");
    RunResult r = run_recode(dir, "\r\r");
    EXPECT_EQ(r.status, 2);
    ASSERT_EQ(r.screen.size(), 3u);
    EXPECT_EQ(r.screen[0], report_dos_to_win);
    EXPECT_EQ(r.screen[1], "DECODE.txt");
    EXPECT_EQ(error_line_code(r), 2) << r.screen.back();
    EXPECT_EQ(r.decode, "keep me\r\n") << "decode.txt must not be emptied";

    fs::remove(dir / "decode.txt");
    RunResult again = run_recode(dir, "\r\r");
    EXPECT_EQ(again.status, 2);
    EXPECT_FALSE(again.decode_exists) << "decode.txt must not be created";
}

TEST_F(RecodeRun, DecodeTxtThatCannotBeCreatedStopsWithCode5) {
    put_text("ab\r\n");
    fs::create_directory(dir / "decode.txt");
    RunResult r = run_recode(dir, "\r\r");
    EXPECT_EQ(r.status, 5);
    ASSERT_EQ(r.screen.size(), 3u);
    EXPECT_EQ(r.screen[0], report_dos_to_win);
    EXPECT_EQ(r.screen[1], "DECODE.txt");
    EXPECT_EQ(error_line_code(r), 5) << r.screen.back();
    EXPECT_EQ(read_file(dir / "text.txt"), "ab\r\n");
    EXPECT_TRUE(fs::is_directory(dir / "decode.txt"));
}

TEST_F(RecodeRun, FullDiskStopsWithCode101) {
    // A small text fails when decode.txt is closed, after the whole echo.
    put_text("ab\r\n");
    fs::create_symlink("/dev/full", dir / "decode.txt");
    RunResult r = run_recode(dir, "\r\r");
    EXPECT_EQ(r.status, 101);
    ASSERT_EQ(r.screen.size(), 4u);
    EXPECT_EQ(r.screen[0], report_dos_to_win);
    EXPECT_EQ(r.screen[1], "DECODE.txt");
    EXPECT_EQ(r.screen[2], "ab");
    EXPECT_EQ(error_line_code(r), 101) << r.screen.back();

    // A large one fails in the loop, once the file's buffer fills: numbered lines show that
    // the echo stopped early.
    std::string large;
    const int line_count = 2000;
    for (int i = 0; i < line_count; ++i) {
        char number[8];
        std::snprintf(number, sizeof number, "%05d", i);
        large += number + std::string(145, '\x80') + "\r\n";
    }
    put_text(large);
    RunResult big = run_recode(dir, "\r\r");
    EXPECT_EQ(big.status, 101);
    EXPECT_EQ(error_line_code(big), 101) << (big.screen.empty() ? "" : big.screen.back());
    int last_echoed = -1;
    for (const std::string& row : big.screen)
        if (row.size() > 5 && std::isdigit(static_cast<unsigned char>(row[0])))
            last_echoed = std::stoi(row.substr(0, 5));
    EXPECT_GE(last_echoed, 0);
    EXPECT_LT(last_echoed, line_count - 1);
    EXPECT_EQ(read_file(dir / "text.txt"), large);
}

} // namespace
