// recode takes the lines of text.txt a block at a time and draws only the lines that can still be
// seen. On texts built to break such shortcuts, and on texts generated at random from the pieces
// where the line rules turn, it must make exactly what the plain line-by-line run makes
// (tests/programs/recode_by_line): the same decode.txt, which is also what a plain model of the
// line rules gives, the same final screen, which is also the screen model fed line by line, the
// same line on standard error, and the same stop when the disk fills or Ctrl-C comes.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "conversion.h"
#include "program_run.h"
#include "screen.h"
#include "textfile.h"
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

// The lines converted by item's conversion, each with CR LF: decode.txt as the line rules make
// it of any bytes.
std::string recoded_lines(const std::vector<std::string>& lines, int item) {
    std::string out;
    for (std::string line : lines) {
        auto* bytes = reinterpret_cast<uint8_t*>(line.data());
        recode_line(static_cast<Conversion>(item), bytes, static_cast<int>(line.size()), bytes);
        out += line + "\r\n";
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
    options.capture_stderr = true;
    RecodeRun r{run_program(program, options), ""};
    r.decode = read_file(s.dir + "/decode.txt");
    return r;
}

// The menu keys that run the conversion of item (0-5) in recode, and in recode_by_line.
std::string recode_keys(int item) {
    std::string keys;
    for (int k = 0; k < item; ++k)
        keys += "\x1b[B";
    return keys + "\r";
}
std::string by_line_keys(int item) {
    return std::string(1, static_cast<char>('1' + item));
}

// How two runs differ in what a user sees and keeps, "" when they do not.
std::string differences(const RecodeRun& blocks, const RecodeRun& by_line) {
    std::string out;
    if (blocks.run.status != by_line.run.status)
        out += "status " + std::to_string(blocks.run.status) + " against " +
               std::to_string(by_line.run.status) + "; ";
    if (blocks.decode != by_line.decode)
        out += "decode.txt " + std::to_string(blocks.decode.size()) + " bytes against " +
               std::to_string(by_line.decode.size()) + "; ";
    if (blocks.run.out != by_line.run.out) out += "the final screens; ";
    if (blocks.run.err != by_line.run.err)
        out += "standard error \"" + blocks.run.err + "\" against \"" + by_line.run.err + "\"; ";
    return out;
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

// A 26 ends the file wherever it stands: after a CR LF, after a line cut at 255 bytes, after a
// line that crosses a fill of the buffer.
TEST(RecodeBlocks, A26EndsTheFileWhereverItStands) {
    const std::string sample = read_file(SAMPLES_DIR "/text.txt");
    const std::string sample_win = read_file(SAMPLES_DIR "/text-cp1251.txt");
    ASSERT_EQ(sample_win.size(), 766u);
    struct Case {
        const char* what;
        std::string text;
        std::string decode;
    };
    const Case cases[] = {
        {"CR, then 26", "\r\x1a", "\r\n"},
        {"abc CR LF, then 26", "abc\r\n\x1a", "abc\r\n"},
        {"the sample text with a 26 appended", sample + "\x1a", sample_win},
        {"300,000 a, then 26", std::string(300000, 'a') + "\x1a", std::string(255, 'a') + "\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecodeRun blocks = run_in(RECODE_PATH, c.text, "\r\r");
        RecodeRun by_line = run_in(RECODE_BY_LINE_PATH, c.text, "1\r");
        EXPECT_EQ(blocks.run.status, 0);
        EXPECT_TRUE(blocks.decode == c.decode) << blocks.decode.size() << " bytes";
        EXPECT_EQ(differences(blocks, by_line), "");
    }
}

// When lines were cut, both runs end with one line on standard error that says how many and
// how many bytes were dropped, and, when a cut line held a lone LF, which bytes end a line here;
// decode.txt and the screen are those of the model, as without it. A Ctrl-Break at the final
// key read (the piped keys end there) says it too.
TEST(RecodeBlocks, CutLinesAreReportedOnStandardError) {
    std::string lf_lines;
    for (int i = 0; i < 60; ++i)
        lf_lines += "stroka " + std::to_string(i) + "\n";
    struct Case {
        const char* what;
        std::string text;
        const char* keys_after; // after the menu's keys
        int status;
        std::string err;
    };
    const Case cases[] = {
        {"no line cut", std::string(255, 'a') + "\r\nb\r\n", "\r", 0, ""},
        {"one line of 300 bytes", std::string(300, 'a') + "\r\nb\r\n", "\r", 0,
         "recode: text.txt: 1 line longer than 255 bytes was cut, 45 bytes dropped\n"},
        {"two cut lines", std::string(256, 'a') + "\r" + std::string(300, 'b') + "\r\n", "\r", 0,
         "recode: text.txt: 2 lines longer than 255 bytes were cut, 46 bytes dropped\n"},
        {"one byte dropped", std::string(256, 'a'), "\r", 0,
         "recode: text.txt: 1 line longer than 255 bytes was cut, 1 byte dropped\n"},
        {"lines ended by LF alone", lf_lines, "\r", 0,
         "recode: text.txt: 1 line longer than 255 bytes was cut, " +
             std::to_string(lf_lines.size() - 255) +
             " bytes dropped; CR or CR LF ends a line here, a lone LF does not\n"},
        {"Ctrl-Break at the final key read", std::string(300, 'a'), "", 255,
         "recode: text.txt: 1 line longer than 255 bytes was cut, 45 bytes dropped\n"},
    };
    const Direction& d = directions[0];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecodeRun blocks = run_in(RECODE_PATH, c.text, recode_keys(0) + c.keys_after);
        RecodeRun by_line = run_in(RECODE_BY_LINE_PATH, c.text, by_line_keys(0) + c.keys_after);
        EXPECT_EQ(blocks.run.status, c.status);
        EXPECT_EQ(blocks.run.err, c.err);
        const std::string decode = model_decode(model_lines(c.text, 255), d);
        EXPECT_TRUE(blocks.decode == decode) << "decode.txt is not the model's";
        EXPECT_EQ(blocks.run.out, model_screen(decode, d, c.status == 255 ? "^C\r\n" : nullptr));
        EXPECT_EQ(differences(blocks, by_line), "");
    }
}

// Texts generated from fixed seeds out of every line end form, a 26 in every kind of place,
// lines of 0 to 1000 bytes and pieces a few bytes either side of the fills of the buffer.
std::vector<std::string> generated_texts() {
    std::mt19937 random(1915);
    std::vector<std::string> texts;
    for (uint32_t seed = 1; seed <= 300; ++seed) {
        GeneratedTextOptions options;
        options.size = random() % 6000;
        options.byte_26 = static_cast<Byte26At>(seed % byte_26_kinds);
        texts.push_back(generated_text(seed, options));
    }
    for (int offset = -3; offset <= 3; ++offset) {
        GeneratedTextOptions options;
        options.size = 262144 + 3000;
        options.marks = {static_cast<size_t>(262144 + offset)};
        options.byte_26 = static_cast<Byte26At>((offset + 3) % byte_26_kinds);
        texts.push_back(generated_text(static_cast<uint32_t>(100 + offset), options));
    }
    return texts;
}

// In each of the six directions (one instance each, so that they run side by side), recode
// leaves on every generated text what recode_by_line leaves, and ends alike at Ctrl-Break when
// the piped keys end at the final key read.
class GeneratedTexts : public testing::TestWithParam<int> {};

TEST_P(GeneratedTexts, GiveWhatTheLineByLineRunGives) {
    const int item = GetParam();
    const std::vector<std::string> texts = generated_texts();
    int runs = 0;
    for (size_t t = 0; t < texts.size(); ++t) {
        SCOPED_TRACE("text " + std::to_string(t) + ", item " + std::to_string(item));
        // The final key, or the end of the keys there: Ctrl-Break at the final key read.
        const char* after = (t + static_cast<size_t>(item)) % 4 == 0 ? "" : "\r";
        const std::string& text = texts[t];
        RecodeRun blocks = run_in(RECODE_PATH, text, recode_keys(item) + after);
        RecodeRun by_line = run_in(RECODE_BY_LINE_PATH, text, by_line_keys(item) + after);
        ASSERT_EQ(differences(blocks, by_line), "");
        ASSERT_EQ(blocks.run.status, after[0] == 0 ? 255 : 0);
        ASSERT_TRUE(blocks.decode == recoded_lines(model_lines(text, 255), item))
            << "decode.txt is not the model's";
        ++runs;
    }
    std::printf("%zu generated texts, %d pairs of runs\n", texts.size(), runs);
}

INSTANTIATE_TEST_SUITE_P(RecodeBlocks, GeneratedTexts, testing::Range(0, conversion_count));

// text.txt a FIFO fed in chunks of random sizes whose ends fall on the pieces of the text: a 26
// or a line end where a chunk ends is read as from a file. The keys come through a FIFO too,
// the final one only once the menu's are read: for every other text it is Ctrl-C (byte 3), which
// the final key read takes.
TEST(RecodeBlocks, AFifoFedInChunksGivesWhatTheLineByLineRunGives) {
    signal(SIGPIPE, SIG_IGN);
    std::mt19937 random(1926);
    for (uint32_t seed = 1; seed <= 24; ++seed) {
        GeneratedTextOptions options;
        options.size = 300 + random() % 5000;
        options.byte_26 = static_cast<Byte26At>(seed % byte_26_kinds);
        std::vector<size_t> chunks;
        for (size_t at = 0; at < options.size;) {
            size_t size = 1 + random() % 900;
            at += size;
            chunks.push_back(size);
            options.marks.push_back(at);
        }
        const std::string text = generated_text(seed, options);
        SCOPED_TRACE("text " + std::to_string(seed) + " of " + std::to_string(text.size()) +
                     " bytes");
        const bool ctrl_c = seed % 2 == 0;
        RecodeRun runs[2];
        const char* programs[2] = {RECODE_PATH, RECODE_BY_LINE_PATH};
        for (int p = 0; p < 2; ++p) {
            Scratch s;
            const std::string fifo = s.dir + "/text.txt";
            const std::string keys_fifo = s.dir + "/keys";
            ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
            ASSERT_EQ(mkfifo(keys_fifo.c_str(), 0600), 0);
            const std::string menu_keys = p == 0 ? recode_keys(1) : by_line_keys(1);
            std::thread feeder(feed_fifo, fifo, text, chunks);
            std::thread keys_feeder(feed_fifo, keys_fifo, menu_keys + (ctrl_c ? "\x03" : "\r"),
                                    std::vector<size_t>{menu_keys.size()});
            RunOptions run_options;
            run_options.dir = s.dir;
            run_options.input = RunInput::path;
            run_options.input_path = keys_fifo;
            run_options.capture_stderr = true;
            runs[p].run = run_program(programs[p], run_options);
            // A run that stopped before opening a FIFO leaves its feeder waiting for it.
            for (const std::string& name : {fifo, keys_fifo}) {
                int unblock = open(name.c_str(), O_RDONLY | O_NONBLOCK);
                if (unblock >= 0) close(unblock);
            }
            feeder.join();
            keys_feeder.join();
            runs[p].decode = read_file(s.dir + "/decode.txt");
        }
        EXPECT_EQ(runs[0].run.status, ctrl_c ? 255 : 0);
        EXPECT_EQ(differences(runs[0], runs[1]), "");
        EXPECT_TRUE(runs[0].decode == recoded_lines(model_lines(text, 255), 1))
            << "decode.txt is not the model's";
    }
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
// with the same decode.txt, screen and error line (its place aside) as the line-by-line run. The
// generated texts have a line end a few bytes either side of the end of the writing buffer,
// where the first write-out, which the limit makes fail, comes at one line or the next.
TEST(RecodeBlocks, AFullDiskStopsAtTheSameLine) {
    struct Case {
        std::string text;
        rlim_t limit;
    };
    std::vector<Case> cases;
    TrickyTextOptions tricky;
    tricky.size = 1500000;
    for (rlim_t limit : {rlim_t{70000}, rlim_t{262144}, rlim_t{300001}, rlim_t{1048576}})
        cases.push_back({tricky_text(7, tricky), limit});
    for (int offset = -3; offset <= 3; ++offset) {
        GeneratedTextOptions options;
        options.size = 300000;
        options.crlf_only = true;
        options.marks = {static_cast<size_t>(text_buffer_size + offset)};
        cases.push_back({generated_text(static_cast<uint32_t>(200 + offset), options), 65536});
    }
    const Direction& d = directions[0];
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.text.size()) + " bytes, limit " + std::to_string(c.limit));
        RecodeRun blocks = run_in(RECODE_PATH, c.text, d.recode_keys, c.limit);
        RecodeRun by_line = run_in(RECODE_BY_LINE_PATH, c.text, d.by_line_keys, c.limit);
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

// Ctrl-C (SIGINT) at the entry of system calls all through a run, of recode and of
// recode_by_line alike: the screen then shows the lines that decode.txt holds, and "^C" after
// them, so that both stop at the same place of the line they are at.
TEST(RecodeBlocks, CtrlBreakShowsTheLinesThatDecodeTxtHolds) {
    if (!tracing_available())
        GTEST_SKIP() << "needs ptrace, which this system (qemu-user) does not provide";
    TrickyTextOptions options;
    options.size = 1200000;
    const std::string text = tricky_text(9, options);
    const Direction& d = directions[0];
    Scratch s;
    write_file(s.dir + "/text.txt", text);
    for (const char* program : {RECODE_PATH, RECODE_BY_LINE_PATH}) {
        SCOPED_TRACE(program);
        RunOptions options_run;
        options_run.dir = s.dir;
        options_run.keys = program == std::string(RECODE_PATH) ? d.recode_keys : d.by_line_keys;
        options_run.count_syscalls = true;
        ProgramRun complete = run_program(program, options_run);
        ASSERT_EQ(complete.status, 0);
        options_run.count_syscalls = false;
        options_run.signal = SIGINT;
        int inside = 0;
        for (long k = complete.syscalls / 3; k < complete.syscalls; ++k) {
            SCOPED_TRACE("SIGINT at system call " + std::to_string(k));
            fs::remove(s.dir + "/decode.txt");
            options_run.signal_at_syscall = k;
            ProgramRun run = run_program(program, options_run);
            // Only the stops that came once decode.txt was open: not those in the loader, the
            // menu or the end.
            if (run.status != 255 || !fs::exists(s.dir + "/decode.txt")) continue;
            std::string decode = read_file(s.dir + "/decode.txt");
            if (!decode.empty()) ++inside;
            EXPECT_EQ(run.out, model_screen(decode, d, "^C\r\n"));
        }
        EXPECT_GE(inside, 5) << "too few instants inside the conversion";
    }
}

} // namespace
