// recode takes the lines of text.txt a block at a time and draws only the lines that can still be
// seen. On texts built to break such shortcuts it must make exactly what the plain line-by-line
// run makes (tests/programs/recode_by_line): the same decode.txt, which is also what a plain model
// of the line rules gives, the same final screen, which is also the screen model fed line by
// line, and the same error stop when the disk fills.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "program_run.h"
#include "screen.h"
#include "tricky_text.h"
#include "view.h"

namespace fs = std::filesystem;

namespace {

struct Scratch {
    std::string dir = scratch_dir_make("recode_blocks_");
    ~Scratch() { scratch_dir_remove(dir); }
};

struct Direction {
    const char* name;
    const char* recode_keys; // the menu's keys that pick it, then the key that ends the run
    const char* by_line_keys;
    const char* from; // iconv's names of the code pages
    const char* to;
    const char* report; // the first report line
};

const Direction directions[] = {
    {"DOS to WIN", "\r\r", "1\r", "CP866", "CP1251",
     "text uspeshno decodirovan iz DOS v Windows-1251 i zapisan v fayl:"},
    {"DOS to KOI", "\x1b[B\r\r", "2\r", "CP866", "KOI8-R",
     "text uspeshno decodirovan iz DOS v KOI-8 i zapisan v fayl:"},
};

// The text's lines, converted by iconv (they hold Russian letters, ASCII and control bytes,
// which no conversion changes), each with CR LF.
std::string model_decode(const std::vector<std::string>& lines, const Direction& d) {
    std::string out;
    for (const std::string& line : lines) {
        std::string converted;
        EXPECT_TRUE(iconv_convert(line, d.from, d.to, converted));
        out += converted + "\r\n";
    }
    return out;
}

// The final screen of the run as text: the screen model fed the report lines and then, line
// by line, a cleared row and the converted line.
std::string model_screen(const std::string& decode, const Direction& d, const char* last) {
    Screen screen;
    screen_init(screen, attr_make(0, 7, false));
    auto write = [&](const std::string& bytes) {
        screen_write(screen, reinterpret_cast<const uint8_t*>(bytes.data()),
                     static_cast<int>(bytes.size()));
    };
    write(std::string(d.report) + "\r\nDECODE.txt\r\n");
    for (size_t pos = 0; pos < decode.size();) {
        size_t end = decode.find("\r\n", pos);
        screen_clear_eol(screen);
        write(decode.substr(pos, end + 2 - pos));
        pos = end + 2;
    }
    if (last != nullptr) write(last);
    static uint8_t text[screen_height * (screen_width * 3 + 1)];
    int n = screen_dump_text(screen, text, sizeof text);
    return std::string(reinterpret_cast<char*>(text), static_cast<size_t>(n));
}

struct RecodeRun {
    ProgramRun run;
    std::string decode;
};

RecodeRun run_in(const char* program, const std::string& text, const std::string& keys,
                 rlim_t file_size_limit = 0) {
    Scratch s;
    write_file(s.dir + "/text.txt", text);
    RunOptions options;
    options.dir = s.dir;
    options.keys = keys;
    options.file_size_limit = file_size_limit;
    RecodeRun r{run_program(program, options), ""};
    r.decode = read_file(s.dir + "/decode.txt");
    return r;
}

struct TextCase {
    const char* what;
    uint32_t seed;
    TrickyTextOptions options;
};

std::vector<TextCase> text_cases() {
    TrickyTextOptions plain;
    plain.size = 1400000; // five fills of the buffer and more
    TrickyTextOptions no_end = plain;
    no_end.final_line_end = false;
    TrickyTextOptions stop_26 = plain;
    stop_26.byte_26_at = 400003;
    TrickyTextOptions stop_26_at_boundary = plain;
    stop_26_at_boundary.byte_26_at = 5 * 65536;
    TrickyTextOptions small = plain;
    small.size = 3000;
    return {{"boundaries", 1, plain},
            {"boundaries, no final line end", 2, no_end},
            {"a 26 inside", 3, stop_26},
            {"a 26 at a boundary", 4, stop_26_at_boundary},
            {"less than a screen", 5, small}};
}

TEST(RecodeBlocks, SameFileAndScreenAsLineByLineAndAsTheModels) {
    for (const TextCase& t : text_cases()) {
        const std::string text = tricky_text(t.seed, t.options);
        const std::vector<std::string> lines = model_lines(text, 255);
        for (const Direction& d : directions) {
            SCOPED_TRACE(std::string(t.what) + ", " + d.name);
            RecodeRun blocks = run_in(RECODE_PATH, text, d.recode_keys);
            RecodeRun by_line = run_in(RECODE_BY_LINE_PATH, text, d.by_line_keys);
            EXPECT_EQ(blocks.run.status, 0);
            EXPECT_EQ(by_line.run.status, 0);
            EXPECT_TRUE(blocks.decode == by_line.decode) << "decode.txt differs";
            EXPECT_EQ(blocks.run.out, by_line.run.out) << "the final screens differ";
            const std::string expected = model_decode(lines, d);
            EXPECT_TRUE(blocks.decode == expected) << "decode.txt is not the model's";
            EXPECT_EQ(blocks.run.out, model_screen(expected, d, nullptr));
        }
    }
}

// A file-size limit makes the disk full at a place of the limit's choice: the run stops there
// with the same decode.txt, screen and error line (its place aside) as the line-by-line run.
TEST(RecodeBlocks, AFullDiskStopsAtTheSameLine) {
    TrickyTextOptions options;
    options.size = 1500000;
    const std::string text = tricky_text(7, options);
    const Direction& d = directions[0];
    for (rlim_t limit : {rlim_t{70000}, rlim_t{262144}, rlim_t{300001}, rlim_t{1048576}}) {
        SCOPED_TRACE("limit " + std::to_string(limit));
        RecodeRun blocks = run_in(RECODE_PATH, text, d.recode_keys, limit);
        RecodeRun by_line = run_in(RECODE_BY_LINE_PATH, text, d.by_line_keys, limit);
        EXPECT_EQ(blocks.run.status, 101);
        EXPECT_EQ(by_line.run.status, 101);
        EXPECT_TRUE(blocks.decode == by_line.decode) << "decode.txt differs";
        std::vector<std::string> screen = split_lines(blocks.run.out);
        std::vector<std::string> plain_screen = split_lines(by_line.run.out);
        ASSERT_FALSE(screen.empty());
        ASSERT_FALSE(plain_screen.empty());
        EXPECT_EQ(error_line_code(screen.back()), 101);
        EXPECT_EQ(error_line_code(plain_screen.back()), 101);
        screen.pop_back();
        plain_screen.pop_back();
        EXPECT_EQ(screen, plain_screen) << "the screens at the stop differ";
    }
}

// Ctrl-C (SIGINT) at the entry of system calls all through a run: the screen then shows the
// lines that decode.txt holds, and "^C" after them.
TEST(RecodeBlocks, CtrlBreakShowsTheLinesThatDecodeTxtHolds) {
    if (!tracing_available())
        GTEST_SKIP() << "needs ptrace, which this system (qemu-user) does not provide";
    TrickyTextOptions options;
    options.size = 1200000;
    const std::string text = tricky_text(9, options);
    const Direction& d = directions[0];
    Scratch s;
    write_file(s.dir + "/text.txt", text);
    RunOptions options_run;
    options_run.dir = s.dir;
    options_run.keys = d.recode_keys;
    options_run.count_syscalls = true;
    ProgramRun complete = run_program(RECODE_PATH, options_run);
    ASSERT_EQ(complete.status, 0);
    options_run.count_syscalls = false;
    options_run.signal = SIGINT;
    int inside = 0;
    for (long k = complete.syscalls / 3; k < complete.syscalls; ++k) {
        SCOPED_TRACE("SIGINT at system call " + std::to_string(k));
        fs::remove(s.dir + "/decode.txt");
        options_run.signal_at_syscall = k;
        ProgramRun run = run_program(RECODE_PATH, options_run);
        // Only the stops that came once decode.txt was open: not those in the loader, the menu
        // or the end.
        if (run.status != 255 || !fs::exists(s.dir + "/decode.txt")) continue;
        std::string decode = read_file(s.dir + "/decode.txt");
        if (!decode.empty()) ++inside;
        EXPECT_EQ(run.out, model_screen(decode, d, "^C\r\n"));
    }
    EXPECT_GE(inside, 5) << "too few instants inside the conversion";
}

} // namespace
