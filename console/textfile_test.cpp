/*
 * Drives the text file operations on real files and checks the bytes, lines and failure codes that
 * come out. Most tests go through one fixture, which gives them two TextFile objects, an empty
 * folder and suspended checks, so that a failure stays pending until take_io_failure takes and
 * clears it. The contents of files are set up and read back with standard streams, independently
 * of the code under test. Line reading is compared with fixed tables and with a separate model of
 * the line rules, both a line at a time and a block at a time. What ends the program, replaces
 * standard output or lowers the descriptor limit runs in a child process, and the parent looks at
 * its exit status and output.
 */
#include "textfile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "program_run.h"
#include "tricky_text.h"

namespace {

// Gives the bytes on disk at this moment, so what still waits in a TextFile's buffer is absent
// from them. A file that cannot be opened gives an empty string, the same as an empty file; where
// the difference matters the tests ask std::filesystem::exists.
std::string read_file(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The stream is closed when the function returns, so the bytes are in the file before the next
// operation opens it. Binary mode keeps 13, 10 and 26 as given.
void write_file(const std::string& name, const std::string& bytes) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// The span points into text and copies nothing, so the string must live until the write statement
// ends. It also carries zero bytes, since the length comes from size().
ByteSpan span_of(const std::string& text) {
    return ByteSpan{reinterpret_cast<const uint8_t*>(text.data()), static_cast<int>(text.size())};
}

// Each test runs in a fresh scratch folder with the checks suspended, so that failures stay
// pending for take_io_failure.
struct TextFileTest : ::testing::Test {
    // The files are relative names inside scratch; home is where TearDown returns to.
    std::string scratch;
    std::string home;
    // A TextFile holds a buffer of 266240 bytes, so it lives on the heap. make_unique also zeroes
    // it, and zero is TextMode::closed: the first text_bind therefore finds no open file to close.
    std::unique_ptr<TextFile> file = std::make_unique<TextFile>();
    std::unique_ptr<TextFile> other = std::make_unique<TextFile>();

    void SetUp() override {
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        home = cwd;
        // mkdtemp replaces the X's in place, so this has to be a writable array and not a pointer
        // to a literal.
        char pattern[] = "/tmp/textfile_test_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        scratch = pattern;
        ASSERT_EQ(chdir(scratch.c_str()), 0);
        io_checks_suspend();
        // Drops a failure that may be pending from before; with one pending, the first operation
        // of the test would do nothing.
        take_io_failure();
    }
    void TearDown() override {
        // The order matters. While a failure is pending text_close does nothing, so a leftover one
        // is taken first; the closes may fail in turn, as for a file on /dev/full, and that
        // failure is taken before the checks are resumed, since a check would end the program.
        take_io_failure();
        for (TextFile* f : {file.get(), other.get()})
            if (f->mode != TextMode::closed) text_close(*f);
        take_io_failure();
        io_checks_resume();
        EXPECT_EQ(chdir(home.c_str()), 0);
        std::filesystem::remove_all(scratch);
    }

    // The lines of name as read with the given capacity, until text_at_eof.
    std::vector<std::string> read_lines(const std::string& name, int capacity) {
        std::vector<std::string> lines;
        text_bind(*file, name.c_str());
        text_open_read(*file);
        EXPECT_EQ(take_io_failure(), 0);
        // One byte more than capacity, so that data() is a real address for capacity 0 too.
        std::vector<uint8_t> out(static_cast<size_t>(capacity) + 1);
        // The count of lines bounds the loop in case the end is never reported. After a failed
        // open the loop ends at once, since text_at_eof is true after a failure.
        while (!text_at_eof(*file) && lines.size() < 100000) {
            int n = text_read_line(*file, out.data(), capacity);
            lines.emplace_back(reinterpret_cast<const char*>(out.data()), static_cast<size_t>(n));
        }
        EXPECT_EQ(take_io_failure(), 0);
        text_close(*file);
        return lines;
    }

    // The lines of name as text_read_lines takes them with the given capacity, until
    // text_at_eof; each block written to out.txt with text_write_lines as it comes.
    std::vector<std::string> read_lines_in_blocks(const std::string& name, int capacity) {
        std::vector<std::string> taken;
        static TextLines lines;
        text_bind(*file, name.c_str());
        text_open_read(*file);
        text_bind(*other, "out.txt");
        text_open_write(*other);
        while (!text_at_eof(*file) && taken.size() < 100000) {
            text_read_lines(*file, capacity, lines);
            EXPECT_GT(lines.count, 0);
            // The block's pointers lead into the file's buffer and are good until the next read,
            // so the lines are copied to strings and written out before the loop comes round to
            // text_read_lines again.
            for (int i = 0; i < lines.count; ++i)
                taken.emplace_back(reinterpret_cast<const char*>(lines.start[i]),
                                   static_cast<size_t>(lines.length[i]));
            // One call may stop before the end of the block, at the line that would leave the
            // buffer no room, so the index moves on by what was written until the block is done.
            for (int done = 0; done < lines.count;)
                done += text_write_lines(*other, lines, done);
        }
        text_close(*other);
        text_close(*file);
        EXPECT_EQ(take_io_failure(), 0);
        return taken;
    }

    // Appends text to name and returns the file's bytes afterwards.
    std::string append_to(const std::string& name, const std::string& text) {
        text_bind(*file, name.c_str());
        text_open_append(*file);
        // The TextWrite is a temporary: its destructor runs the check at the end of this
        // statement. The bytes reach the file at text_close, which is why the file is read back
        // after it.
        text_write(*file) << span_of(text);
        text_close(*file);
        EXPECT_EQ(take_io_failure(), 0);
        return read_file(name);
    }
};

using Lines = std::vector<std::string>;

// A file's whole content, the capacity it is read with and the lines expected; what is shown when
// they differ.
struct LineCase {
    const char* what;
    std::string content;
    int capacity;
    Lines lines;
};

TEST_F(TextFileTest, LineRules) {
    // In "ab\r\r\ncd" the first 13 ends "ab" and is followed by no 10; the second ends an empty
    // line and takes the 10 with it; "cd" is left. The literals are split after \x1a because a hex
    // escape takes in all hex digits that follow, and a, b, c, d, e and f are such digits. The
    // text with a zero byte gives its length, 5, because a string made from a plain literal would
    // end at the zero.
    const LineCase cases[] = {
        {"CR LF ends a line", "ab\r\ncd\r\n", 255, {"ab", "cd"}},
        {"a lone CR ends a line", "ab\rcd\r", 255, {"ab", "cd"}},
        {"a lone LF is an ordinary byte", "a\nb\r\n", 255, {"a\nb"}},
        {"only one LF after the CR is skipped", "ab\r\n\ncd\r\n", 255, {"ab", "\ncd"}},
        {"CR CR LF gives an empty line", "ab\r\r\ncd", 255, {"ab", "", "cd"}},
        {"last line without line end", "ab\r\ncd", 255, {"ab", "cd"}},
        {"empty lines", "\r\n\r\n", 255, {"", ""}},
        {"empty file", "", 255, {}},
        {"file starting with 26",
         "\x1a"
         "ab\r\n",
         255,
         {}},
        {"26 mid-line ends the line and the file",
         "ab\x1a"
         "cd\r\nef\r\n",
         255,
         {"ab"}},
        {"26 right after a line end",
         "ab\r\n\x1a"
         "cd",
         255,
         {"ab"}},
        {"26 right after a CR", "ab\r\x1a\n", 255, {"ab"}},
        {"line cut at capacity, rest skipped", "abcdef\r\nxy\r\n", 3, {"abc", "xy"}},
        {"capacity 0 skips every line", "abc\r\nd", 0, {"", ""}},
        {"bytes 0 and 255 are kept",
         std::string("a\0\xff\r\n", 5),
         255,
         {std::string("a\0\xff", 3)}},
    };
    for (const LineCase& c : cases) {
        write_file("in.txt", c.content);
        EXPECT_EQ(read_lines("in.txt", c.capacity), c.lines) << c.what;
    }
}

TEST_F(TextFileTest, ByteTwentySixIsNeverConsumed) {
    write_file("in.txt", "ab\x1a"
                         "cd\r\n");
    text_bind(*file, "in.txt");
    text_open_read(*file);
    uint8_t out[16];
    EXPECT_EQ(text_read_line(*file, out, 16), 2);
    static TextLines lines;
    // Three rounds show that neither kind of read moves past the 26: after each one the next
    // text_at_eof still finds it and no line comes.
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(text_at_eof(*file));
        EXPECT_EQ(text_read_line(*file, out, 16), 0);
        text_read_lines(*file, 16, lines);
        EXPECT_EQ(lines.count, 0) << "a block read takes a line from the 26";
    }
    EXPECT_EQ(take_io_failure(), 0);
}

TEST_F(TextFileTest, LinesLongerThanTheBuffer) {
    // 3 * 266240 + 17 = 798737 bytes, so the line spans several fills. With capacity 255 the
    // skipping has to go on over those fills and stop right before "next"; with room for all of
    // it, the copying has to go on in the same way.
    const std::string longer(3 * text_buffer_size + 17, 'x');
    write_file("in.txt", longer + "\r\nnext\r\n");
    Lines cut = read_lines("in.txt", 255);
    EXPECT_EQ(cut, (Lines{std::string(255, 'x'), "next"}));
    Lines whole = read_lines("in.txt", static_cast<int>(longer.size()) + 10);
    EXPECT_EQ(whole, (Lines{longer, "next"}));
}

TEST_F(TextFileTest, LineEndsAndTerminatorsAcrossABufferBoundary) {
    // The first fill ends with the CR; what follows it comes with the next fill.
    const std::string first(text_block_size - 1, 'a');
    const LineCase cases[] = {
        {"LF after the boundary is skipped",
         first + "\r\ntail\r\n",
         text_block_size,
         {first, "tail"}},
        {"other byte after the boundary is kept", first + "\rz\r\n", text_block_size, {first, "z"}},
        {"26 after the boundary ends the file", first + "\r\x1a", text_block_size, {first}},
        {"26 first in the second fill", first + "b\x1a", text_block_size, {first + "b"}},
        {"CR first in the second fill",
         first + "b\r\ntail",
         text_block_size,
         {first + "b", "tail"}},
    };
    for (const LineCase& c : cases) {
        write_file("in.txt", c.content);
        EXPECT_EQ(read_lines("in.txt", c.capacity), c.lines) << c.what;
    }
}

// Lines taken a block at a time are those that the line-by-line rules give, on texts whose
// lines end in every way at and across the fills of the buffer; and written a block at a time
// they make the file that writing them one by one makes.
TEST_F(TextFileTest, LinesInBlocksAreTheLinesOneByOne) {
    struct Case {
        const char* what;
        TrickyTextOptions options;
    };
    TrickyTextOptions plain;
    // 4 * 262144 + 1000 = 1049576 bytes: four whole fills and a short fifth one. The boundary step
    // is a quarter of a fill, 65536 bytes.
    plain.size = 4 * static_cast<size_t>(text_block_size) + 1000;
    plain.boundary_step = static_cast<size_t>(text_block_size) / 4;
    TrickyTextOptions no_end = plain;
    no_end.final_line_end = false;
    TrickyTextOptions stop_26 = plain;
    // Byte 524288 is the first one of the third fill.
    stop_26.byte_26_at = 2 * static_cast<size_t>(text_block_size);
    const Case cases[] = {{"boundaries", plain}, {"no final line end", no_end}, {"a 26", stop_26}};
    uint32_t seed = 0;
    for (const Case& c : cases) {
        const std::string text = tricky_text(++seed, c.options);
        write_file("in.txt", text);
        for (int capacity : {0, 1, 80, 255, text_line_capacity}) {
            SCOPED_TRACE(std::string(c.what) + ", capacity " + std::to_string(capacity));
            const Lines expected = read_lines("in.txt", capacity);
            // The model confirms the number of lines here; the block read is then held against the
            // line-by-line read, line for line.
            ASSERT_EQ(expected.size(), model_lines(text, static_cast<size_t>(capacity)).size());
            const Lines taken = read_lines_in_blocks("in.txt", capacity);
            // EXPECT_TRUE on the comparison, since EXPECT_EQ would print both sides, about a
            // megabyte each, when they differ.
            EXPECT_TRUE(taken == expected) << "the lines differ";
            std::string written;
            // Lines are written as they were read: a cut line goes out without its dropped bytes,
            // and a last line that had no line end in the text gets one.
            for (const std::string& line : expected)
                written += line + "\r\n";
            EXPECT_TRUE(read_file("out.txt") == written) << "the written file differs";
        }
    }
}

// What reading a file until text_at_eof gave: its lines and what was cut from them.
struct ReadOutcome {
    Lines lines;
    int64_t lines_cut = 0;
    int64_t bytes_cut = 0;
    bool lf_in_cut_line = false;
};

// Returns an empty string when everything agrees, so the caller compares with "". Of the lines
// only the first that differs is named, which keeps the message short for texts with thousands of
// them.
std::string differences(const ReadOutcome& got, const Lines& lines, const ModelCuts& cuts) {
    std::string out;
    if (got.lines.size() != lines.size())
        out +=
            std::to_string(got.lines.size()) + " lines, not " + std::to_string(lines.size()) + "; ";
    for (size_t i = 0; i < got.lines.size() && i < lines.size(); ++i) {
        if (got.lines[i] != lines[i]) {
            out += "line " + std::to_string(i) + " differs; ";
            break;
        }
    }
    if (got.lines_cut != cuts.lines || got.bytes_cut != cuts.bytes)
        out += "cut " + std::to_string(got.lines_cut) + " lines and " +
               std::to_string(got.bytes_cut) + " bytes, not " + std::to_string(cuts.lines) +
               " and " + std::to_string(cuts.bytes) + "; ";
    if (got.lf_in_cut_line != cuts.lf) out += "the LF of a cut line; ";
    return out;
}

// Reads the open file to its end, a line at a time or a block at a time; a block read also
// writes its lines to out, which is open for writing.
ReadOutcome read_all(TextFile& in, bool blocks, int capacity, TextFile* out) {
    ReadOutcome got;
    static TextLines lines;
    std::vector<uint8_t> line(static_cast<size_t>(capacity) + 1);
    while (!text_at_eof(in) && got.lines.size() < 200000) {
        if (!blocks) {
            int n = text_read_line(in, line.data(), capacity);
            got.lines.emplace_back(reinterpret_cast<const char*>(line.data()),
                                   static_cast<size_t>(n));
            continue;
        }
        text_read_lines(in, capacity, lines);
        // A block without lines before the end breaks the rule of text_read_lines. The loop has to
        // stop here, because got.lines would not grow and its bound would never be reached; the
        // odd line added makes the comparison fail.
        if (lines.count == 0) {
            got.lines.emplace_back("(a block without lines)");
            break;
        }
        for (int i = 0; i < lines.count; ++i)
            got.lines.emplace_back(reinterpret_cast<const char*>(lines.start[i]),
                                   static_cast<size_t>(lines.length[i]));
        // Runs only when there is a file to write to. A return of 0 means that nothing was
        // written, so repeating the call would go on forever; the caller finds the failure with
        // take_io_failure.
        for (int done = 0; out != nullptr && done < lines.count;) {
            int n = text_write_lines(*out, lines, done);
            if (n == 0) break;
            done += n;
        }
    }
    // The counts belong to a file open for reading, so they are copied here, before the caller
    // closes it.
    got.lines_cut = in.read.lines_cut;
    got.bytes_cut = in.read.bytes_cut;
    got.lf_in_cut_line = in.read.lf_in_cut_line;
    return got;
}

// A generated text and how it is read.
struct GeneratedCase {
    std::string text;
    int capacity;
    std::vector<size_t> chunks; // through a FIFO in these chunks, when there are any
};

// Texts generated from fixed seeds out of the pieces where the line rules turn: every line end
// form, a 26 in every kind of place, lines of 0 to 1000 bytes, and marks a few bytes either side
// of the ends of the bit masks, of the buffer's fills and of a FIFO's chunks.
std::vector<GeneratedCase> generated_cases() {
    std::vector<GeneratedCase> cases;
    // A fixed seed, so the sizes, marks and chunks drawn here are not different at each run.
    std::mt19937 random(1526);
    // Three of the seven entries are 255, so 3 in 7 of the short texts are read with that
    // capacity.
    const int capacities[] = {255, 255, 255, 0, 1, 80, text_line_capacity};
    // Consecutive seeds go through all the kinds in turn, since the kind is the seed's remainder.
    auto kind_of = [](uint32_t seed) { return static_cast<Byte26At>(seed % byte_26_kinds); };
    uint32_t seed = 0;
    // Short texts, with marks at the ends of the 64-byte masks.
    for (int n = 0; n < 3000; ++n) {
        GeneratedTextOptions options;
        options.size = random() % 4000;
        options.byte_26 = kind_of(++seed);
        // A mark is a multiple of 64 from 64 to 3200, moved by -3 to +3, so it lies between 61 and
        // 3203 and the unsigned subtraction cannot wrap. A text can be shorter than its marks.
        for (int m = 0; m < 3; ++m)
            options.marks.push_back(64 * (1 + random() % 50) + random() % 7 - 3);
        std::sort(options.marks.begin(), options.marks.end());
        cases.push_back({generated_text(seed, options), capacities[n % 7], {}});
    }
    // Texts across fills of the buffer: a piece at every offset from -3 to +3 around the first
    // and the second fill's end, with every kind of 26.
    for (int offset = -3; offset <= 3; ++offset) {
        for (int kind = 0; kind < byte_26_kinds; ++kind) {
            GeneratedTextOptions options;
            options.size = 2 * static_cast<size_t>(text_block_size) + 600;
            options.byte_26 = static_cast<Byte26At>(kind);
            // With offset -3 the marks are 262141 and 524285, with +3 they are 262147 and 524291.
            // The text is 524888 bytes long, so it goes on past both. They are added in rising
            // order and need no sort.
            for (long fill = 1; fill <= 2; ++fill)
                options.marks.push_back(static_cast<size_t>(fill * text_block_size + offset));
            cases.push_back({generated_text(++seed, options), 255, {}});
        }
    }
    // As many lines as a block holds, give or take three, then a 26 after each line end form.
    for (int offset = -3; offset <= 3; ++offset) {
        for (int form = 0; form < line_end_form_count; ++form) {
            std::string text;
            // The lines hold 0, 1 and 2 bytes in turn. Up to offset 0 one block has places for all
            // of them and the 26 comes next; with offset 3 at least three lines are left for a
            // later block, which must then end at the 26.
            for (int n = 0; n < text_lines_capacity + offset; ++n)
                text += std::string(n % 3, 'x') + line_end_forms[form];
            cases.push_back({text + "\x1a" + "ab\r\n", 255, {}});
        }
    }
    // Through a FIFO, in chunks of random sizes whose ends fall on the pieces: the marks are the
    // chunks' ends.
    for (int n = 0; n < 300; ++n) {
        GeneratedTextOptions options;
        options.size = 500 + random() % 6000;
        options.byte_26 = kind_of(++seed);
        std::vector<size_t> chunks;
        size_t at = 0;
        // The chunk sizes add up to at least options.size, and the last one may go past it.
        while (at < options.size) {
            size_t size = 1 + random() % 1200;
            at += size;
            chunks.push_back(size);
            size_t mark = at + random() % 7; // a chunk's end, give or take three
            // The mark is drawn 3 too high and then lowered, with a floor at 0 because the numbers
            // are unsigned: a first chunk of 1 byte with a draw of 0 would otherwise give 1 - 3.
            options.marks.push_back(mark > 3 ? mark - 3 : 0);
        }
        // Short chunks can put marks out of order: chunk ends at 100 and 101 can give the marks
        // 103 and 98.
        std::sort(options.marks.begin(), options.marks.end());
        cases.push_back({generated_text(seed, options), 255, chunks});
    }
    return cases;
}

// Every generated text is read alike a line at a time and a block at a time, as the model of
// the line rules reads it: the same lines, the same lines cut and bytes dropped; and the lines
// written a block at a time make the file that the lines make.
TEST_F(TextFileTest, GeneratedTextsReadAlikeByLinesAndByBlocks) {
    const std::vector<GeneratedCase> cases = generated_cases();
    ASSERT_EQ(mkfifo("in.fifo", 0600), 0);
    // A reader that stops at a 26 closes its end while the feeder may still write.
    signal(SIGPIPE, SIG_IGN);
    int texts = 0;
    for (const GeneratedCase& c : cases) {
        SCOPED_TRACE("text " + std::to_string(texts) + " of " + std::to_string(c.text.size()) +
                     " bytes, capacity " + std::to_string(c.capacity));
        const Lines expected = model_lines(c.text, static_cast<size_t>(c.capacity));
        const ModelCuts cuts = model_cuts(c.text, static_cast<size_t>(c.capacity));
        std::string name = c.chunks.empty() ? "in.txt" : "in.fifo";
        if (c.chunks.empty()) write_file(name, c.text);
        for (bool blocks : {false, true}) {
            std::thread feeder;
            // The feeder needs its own thread and has to be started before the open: opening a
            // FIFO normally waits for the other side, and a FIFO holds too little for a long text
            // to be put in first. std::thread keeps its own copies of the arguments.
            if (!c.chunks.empty()) feeder = std::thread(feed_fifo, name, c.text, c.chunks);
            text_bind(*file, name.c_str());
            text_open_read(*file);
            text_bind(*other, "out.txt");
            text_open_write(*other);
            ReadOutcome got = read_all(*file, blocks, c.capacity, blocks ? other.get() : nullptr);
            // Closing the reading end comes before the join, because a feeder blocked on a full
            // FIFO is released by it. The join comes before the assertions: a failed ASSERT
            // returns from the function, and destroying a thread that has not been joined ends the
            // program.
            text_close(*file);
            text_close(*other);
            if (feeder.joinable()) feeder.join();
            ASSERT_EQ(take_io_failure(), 0);
            ASSERT_EQ(differences(got, expected, cuts), "") << (blocks ? "by blocks" : "by lines");
            if (blocks) {
                std::string written;
                for (const std::string& line : expected)
                    written += line + "\r\n";
                ASSERT_TRUE(read_file("out.txt") == written) << "the written file differs";
            }
        }
        ++texts;
    }
    std::printf("%d generated texts, each read by lines and by blocks\n", texts);
}

// The buffer goes out to the file at the same line whether the lines are written one by one or
// a block at a time: the line that fills it exactly is written by a statement of its own. The
// lines take 1024 bytes each with their line ends, so that one fills the buffer exactly.
// A 26 at the start of a line ends the text there: no empty line before it, neither inside a
// fill of the buffer nor at the start of the next one, after a line that crossed it.
TEST_F(TextFileTest, LinesInBlocksEndAtA26StartingALine) {
    // With full, the 13 is byte 262143, the last of the first fill, and the 26 opens the second.
    // With crossing, 262134 bytes and a line end take up 262136, so 8 of the 20 z's are in the
    // first fill and 12 in the second, and the 26 starts the line after them. The long lines are
    // cut to 255 bytes in the model as well.
    const std::string full(static_cast<size_t>(text_block_size) - 1, 'x');
    const std::string crossing(static_cast<size_t>(text_block_size) - 10, 'y');
    const std::string texts[] = {
        "\x1a",
        "ab\r\n\x1a",
        "ab\r\ncd\r\x1a",
        full + "\r\x1a" + "after\r\n",
        crossing + "\r\n" + std::string(20, 'z') + "\r\n\x1a" + "after\r\n",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE("a text of " + std::to_string(text.size()) + " bytes");
        write_file("in.txt", text);
        const Lines expected = model_lines(text, 255);
        EXPECT_TRUE(read_lines("in.txt", 255) == expected);
        EXPECT_TRUE(read_lines_in_blocks("in.txt", 255) == expected);
    }
}

TEST_F(TextFileTest, ABlockOfLinesGoesOutWhereTheLinesOneByOneWould) {
    static_assert(text_buffer_size % 1024 == 0);
    std::string line(1022, 'l');
    static TextLines lines;
    // A line takes 1022 + 2 = 1024 bytes and 266240 / 1024 = 260 of them fill the buffer, so 787
    // lines fill it three times and leave 7 over. All entries point at the same string.
    lines.count = 3 * text_buffer_size / 1024 + 7;
    for (int i = 0; i < lines.count; ++i) {
        lines.start[i] = reinterpret_cast<uint8_t*>(line.data());
        lines.length[i] = static_cast<int>(line.size());
    }
    text_bind(*file, "one_by_one.txt");
    text_open_write(*file);
    text_bind(*other, "blocks.txt");
    text_open_write(*other);
    int calls = 0;
    for (int done = 0; done < lines.count; ++calls) {
        // From an empty buffer the first call can take 259 lines, 265216 bytes; the 260th would
        // leave no room and starts the next call. The same n lines then go to the other file as
        // single statements, and equal file sizes after each round show that both buffers were
        // written out at the same line.
        int n = text_write_lines(*other, lines, done);
        ASSERT_GT(n, 0);
        for (int i = 0; i < n; ++i)
            text_write_line(*file) << ByteSpan{lines.start[done + i], lines.length[done + i]};
        done += n;
        ASSERT_EQ(std::filesystem::file_size("blocks.txt"),
                  std::filesystem::file_size("one_by_one.txt"))
            << "after " << done << " lines";
    }
    // The lines fill the buffer three times, and a call stops before each filling line, so more
    // than three calls are needed.
    EXPECT_GT(calls, 3) << "the buffer filled only so often";
    EXPECT_EQ(take_io_failure(), 0);
}

TEST_F(TextFileTest, WrittenLinesReadBackAcrossManyBuffers) {
    Lines lines;
    std::string expected;
    for (int i = 0; i < 20000; ++i) {
        std::string line(static_cast<size_t>(i * 7919 % 300), static_cast<char>('A' + i % 26));
        if (i % 5 == 0) line += '\n'; // lone LF inside the line
        lines.push_back(line);
        expected += line + "\r\n";
    }
    text_bind(*file, "out.txt");
    text_open_write(*file);
    for (const std::string& line : lines)
        text_write_line(*file) << span_of(line);
    text_close(*file);
    ASSERT_EQ(take_io_failure(), 0);
    ASSERT_EQ(read_file("out.txt"), expected);
    // The longest line is 299 bytes and perhaps a 10, below the capacity of 400, so none is cut.
    EXPECT_EQ(read_lines("out.txt", 400), lines);
}

TEST_F(TextFileTest, WriteStatementsAddOnlyTheirLineEnds) {
    text_bind(*file, "out.txt");
    text_open_write(*file);
    // Bytes 0 and 26 are written like others. In total: 4 bytes here, 3 for "c" and its line end,
    // 2 for the empty line and 2 put directly, which makes the 11 expected below.
    text_write(*file) << "ab" << CharCode{0} << CharCode{26};
    text_write_line(*file) << "c";
    text_write_line(*file);
    const uint8_t raw[] = {255, 13};
    text_put(*file, raw, 2);
    text_close(*file);
    EXPECT_EQ(take_io_failure(), 0);
    EXPECT_EQ(read_file("out.txt"), std::string("ab\0\x1a"
                                                "c\r\n\r\n\xff\r",
                                                11));
}

TEST_F(TextFileTest, BufferIsWrittenOutWhenFullAndAtTheStop) {
    text_bind(*file, "out.txt");
    text_open_write(*file);
    // Exactly as long as the buffer and without a line end in it, so there is no earlier line end
    // to stop at and all of it goes out.
    const std::string full(text_buffer_size, 'f');
    text_write(*file) << span_of(full);
    EXPECT_EQ(read_file("out.txt"), full) << "a full buffer goes to the file at once";
    text_write(*file) << "tail";
    EXPECT_EQ(read_file("out.txt").size(), full.size()) << "a partial buffer waits";
    // The stop leaves the file open but records what it wrote, so the close below has nothing left
    // to write.
    text_write_out_for_stop(StopKind::error);
    EXPECT_EQ(read_file("out.txt"), full + "tail");
    text_close(*file);
    EXPECT_EQ(read_file("out.txt"), full + "tail") << "the stop's bytes are not written twice";
    EXPECT_EQ(take_io_failure(), 0);
}

TEST_F(TextFileTest, FilesEndAtALineEndUnlessAnErrorStopWritesEverything) {
    text_bind(*file, "out.txt");
    text_open_write(*file);
    const std::string line(1000, 'l');
    std::string lines;
    // A line takes 1002 bytes, so 265 lines fit: 265530 of the 266240 bytes, with 710 left. The
    // line that follows has 720 bytes and overruns the buffer by 10.
    while (lines.size() + line.size() + 2 <= static_cast<size_t>(text_buffer_size)) {
        text_write_line(*file) << span_of(line);
        lines += line + "\r\n";
    }
    // A line that crosses the end of the buffer: none of it goes out before its line end.
    const std::string crossing(static_cast<size_t>(text_buffer_size) - lines.size() + 10, 'p');
    text_write(*file) << span_of(crossing);
    // A full buffer goes out up to a block boundary of the file, never past its last line end.
    std::string out = read_file("out.txt");
    // The size must be a multiple of 65536 and less than 65536 short of the 265530 bytes of whole
    // lines. That leaves 262144, so the last 3386 bytes of whole lines stay in the buffer along
    // with the unfinished line.
    EXPECT_EQ(out.size() % 65536, 0u);
    EXPECT_GT(out.size() + 65536, lines.size());
    EXPECT_EQ(out, lines.substr(0, out.size()));
    text_write_out_for_stop(StopKind::signal);
    EXPECT_EQ(read_file("out.txt"), lines) << "a signal's stop writes through the last line end";
    text_write_line(*file) << "end";
    text_write(*file) << "unfinished";
    text_write_out_for_stop(StopKind::ctrl_break);
    // The long line was ended by the "end" statement, so it now counts as whole; "unfinished" has
    // no line end and stays behind until the error stop.
    lines += crossing + "end\r\n";
    EXPECT_EQ(read_file("out.txt"), lines) << "Ctrl-Break writes out through the last line end";
    text_write(*file) << "partial";
    text_write_out_for_stop(StopKind::error);
    EXPECT_EQ(read_file("out.txt"), lines + "unfinishedpartial")
        << "the error stop writes out everything";
    EXPECT_EQ(take_io_failure(), 0);
}

struct SameFileCase {
    const char* what;
    const char* name;
    void (*open)(TextFile&);
};

TEST_F(TextFileTest, AFileOpenAlreadyIsNeverOpenedForWritingByAnotherName) {
    const std::string original = "original\r\nsecond\r\n";
    write_file("text.txt", original);
    ASSERT_EQ(symlink("text.txt", "symlink.txt"), 0);
    ASSERT_EQ(link("text.txt", "hardlink.txt"), 0);
    ASSERT_EQ(mkdir("sub", 0777), 0);
    text_bind(*file, "text.txt");
    text_open_read(*file);
    ASSERT_EQ(take_io_failure(), 0);
    // The names differ but lead to the same device and inode. An open that emptied the file before
    // comparing them would be caught by the comparison with original in the loop.
    const SameFileCase cases[] = {
        {"a symbolic link", "symlink.txt", text_open_write},
        {"a hard link", "hardlink.txt", text_open_write},
        {"another path", "sub/../text.txt", text_open_write},
        {"the same name", "text.txt", text_open_write},
        {"appending through a link", "hardlink.txt", text_open_append},
    };
    for (const SameFileCase& c : cases) {
        text_bind(*other, c.name);
        c.open(*other);
        EXPECT_EQ(take_io_failure(), io_access_denied) << c.what;
        EXPECT_EQ(other->mode, TextMode::closed) << c.what;
        EXPECT_EQ(read_file("text.txt"), original) << c.what;
    }
    uint8_t out[16];
    EXPECT_EQ(text_read_line(*file, out, 16), 8) << "the open file reads on undisturbed";
    text_bind(*other, "decode.txt");
    text_open_write(*other);
    EXPECT_EQ(take_io_failure(), 0) << "another file opens as usual";

    // Standard output is open too: a program whose output goes to the file leaves it alone.
    ProgramRun run = run_in_child("", [] {
        // Static storage starts zeroed, so mode is closed when text_bind looks at it; a plain
        // local would hold arbitrary bytes and take up stack for the whole buffer.
        static TextFile same;
        int fd = open("stdout.txt", O_WRONLY | O_CREAT | O_APPEND, 0666);
        dup2(fd, STDOUT_FILENO);
        text_bind(same, "stdout.txt");
        text_open_write(same);
        child_note(std::to_string(take_io_failure()));
        // _exit leaves at once, without the exit handlers and stream flushes that the child has
        // from its parent.
        _exit(0);
    });
    EXPECT_EQ(run.err, "5\n");
}

TEST_F(TextFileTest, OpenWriteCreatesOrEmptiesWithModeLessUmask) {
    write_file("old.txt", "old content");
    text_bind(*file, "old.txt");
    text_open_write(*file);
    text_close(*file);
    EXPECT_EQ(read_file("old.txt"), "");

    // The masks are octal: 022 gives mode 0644 and 0 gives 0666. A mode applies only when a file
    // is created, so each mask gets a new name (18 in decimal for the first, new18.txt). The old
    // mask is put back before the assertions, which could leave the function.
    for (mode_t mask : {022, 0}) {
        mode_t saved = umask(mask);
        std::string name = "new" + std::to_string(mask) + ".txt";
        text_bind(*file, name.c_str());
        text_open_write(*file);
        text_close(*file);
        umask(saved);
        struct stat st;
        ASSERT_EQ(stat(name.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask);
    }
    EXPECT_EQ(take_io_failure(), 0);
}

TEST_F(TextFileTest, ReopeningAndRebindingCloseTheOpenFileFirst) {
    write_file("in.txt", "a\r\nb\r\n");
    text_bind(*file, "in.txt");
    text_open_read(*file);
    uint8_t out[8];
    text_read_line(*file, out, 8);
    // No close before this: opening again closes the file and starts over, so the line "a" comes a
    // second time and not "b".
    text_open_read(*file);
    ASSERT_EQ(text_read_line(*file, out, 8), 1);
    EXPECT_EQ(out[0], 'a') << "a reopened file starts from its beginning";

    text_bind(*other, "out.txt");
    text_open_write(*other);
    text_write(*other) << "kept";
    // "kept" is still in the buffer here. Binding another name closes out.txt, which writes it
    // out.
    text_bind(*other, "second.txt");
    EXPECT_EQ(other->mode, TextMode::closed);
    EXPECT_EQ(read_file("out.txt"), "kept");
    EXPECT_EQ(take_io_failure(), 0);
}

struct AppendCase {
    const char* what;
    std::string content;
    std::string expected;
};

TEST_F(TextFileTest, AppendCutsAtTheFirst26OfTheLast128Bytes) {
    const std::string a100(100, 'a');
    const std::string b127(127, 'b');
    // The edge in numbers: 100 + 1 + 127 bytes make 228, the last 128 start at byte 100, and the
    // 26 there is cut with all that follows. One more byte makes 229, the window starts at 101,
    // and the same 26 is kept. In the last case the file has 131 bytes and the window starts at 3,
    // so the 26 at byte 1 stays and the one at 129 is cut.
    const AppendCase cases[] = {
        {"no 26", "ab\r\n", "ab\r\nZ"},
        {"empty file", "", "Z"},
        {"26 at the end", "ab\r\n\x1a", "ab\r\nZ"},
        {"first of two 26s",
         a100 + "\x1a"
                "bb\x1a"
                "cc",
         a100 + "Z"},
        {"26 first of the last 128 bytes", a100 + "\x1a" + b127, a100 + "Z"},
        {"26 just before the last 128 bytes is kept", a100 + "\x1a" + b127 + "c",
         a100 + "\x1a" + b127 + "cZ"},
        {"earlier 26 kept, later one cut",
         "x\x1a" + b127 +
             "\x1a"
             "y",
         "x\x1a" + b127 + "Z"},
    };
    for (const AppendCase& c : cases) {
        write_file("log.txt", c.content);
        EXPECT_EQ(append_to("log.txt", "Z"), c.expected) << c.what;
    }
}

TEST_F(TextFileTest, AppendOpensForWritingOnly) {
    write_file("log.txt", "ab\r\n");
    text_bind(*file, "log.txt");
    text_open_append(*file);
    uint8_t out[8];
    // The failed read leaves the mode as it was: once the failure is taken, the file can be
    // written and closed as usual.
    text_read_line(*file, out, 8);
    EXPECT_EQ(take_io_failure(), io_file_not_open_for_input);
    text_write_line(*file) << "cd";
    text_close(*file);
    EXPECT_EQ(take_io_failure(), 0);
    EXPECT_EQ(read_file("log.txt"), "ab\r\ncd\r\n");
}

struct OpenCase {
    const char* what;
    const char* name;
    void (*open)(TextFile&);
    int code;
};

TEST_F(TextFileTest, OpenFailures) {
    write_file("plain.txt", "x");
    ASSERT_EQ(mkdir("folder", 0777), 0);
    // 266 bytes for a field of 256. The string is declared outside the table because the table
    // keeps only its pointer.
    const std::string too_long(text_name_capacity + 10, 'n');
    const OpenCase cases[] = {
        {"read, missing file", "missing.txt", text_open_read, io_file_not_found},
        {"append, missing file", "missing.txt", text_open_append, io_file_not_found},
        {"read, missing folder", "nowhere/x.txt", text_open_read, io_path_not_found},
        {"write, missing folder", "nowhere/x.txt", text_open_write, io_path_not_found},
        {"append, missing folder", "nowhere/x.txt", text_open_append, io_path_not_found},
        {"write, file as folder", "plain.txt/x.txt", text_open_write, io_path_not_found},
        {"read, folder in the way", "folder", text_open_read, io_access_denied},
        {"write, folder in the way", "folder", text_open_write, io_access_denied},
        {"append, folder in the way", "folder", text_open_append, io_access_denied},
        {"write, name too long", too_long.c_str(), text_open_write, io_path_not_found},
    };
    for (const OpenCase& c : cases) {
        text_bind(*file, c.name);
        c.open(*file);
        EXPECT_EQ(take_io_failure(), c.code) << c.what;
        EXPECT_EQ(file->mode, TextMode::closed) << c.what;
    }
    // Appending never creates the file, and the attempt to use plain.txt as a folder has not
    // touched it.
    EXPECT_FALSE(std::filesystem::exists("missing.txt"));
    EXPECT_EQ(read_file("plain.txt"), "x");
}

TEST_F(TextFileTest, ModeFailures) {
    write_file("in.txt", "a\r\n");
    uint8_t out[8];
    text_bind(*file, "in.txt");
    // Bound but not open, so read, end test, write and close all give the same code. Each failure
    // is taken before the next operation, which would otherwise do nothing and leave the old code
    // in place.
    text_read_line(*file, out, 8);
    EXPECT_EQ(take_io_failure(), io_file_not_open) << "read, never opened";
    EXPECT_TRUE(text_at_eof(*file));
    EXPECT_EQ(take_io_failure(), io_file_not_open) << "eof, never opened";
    text_write(*file) << "x";
    EXPECT_EQ(take_io_failure(), io_file_not_open) << "write, never opened";
    text_close(*file);
    EXPECT_EQ(take_io_failure(), io_file_not_open) << "close, never opened";

    text_open_read(*file);
    // A file that is open, but the wrong way round, gives a code of its own; the file keeps its
    // mode, so the close after it succeeds.
    text_write_line(*file) << "x";
    EXPECT_EQ(take_io_failure(), io_file_not_open_for_output) << "write on a reading file";
    text_close(*file);
    text_close(*file);
    EXPECT_EQ(take_io_failure(), io_file_not_open) << "second close";

    text_bind(*file, "out.txt");
    text_open_write(*file);
    text_read_line(*file, out, 8);
    EXPECT_EQ(take_io_failure(), io_file_not_open_for_input) << "read on a writing file";
    text_at_eof(*file);
    EXPECT_EQ(take_io_failure(), io_file_not_open_for_input) << "eof on a writing file";
    EXPECT_EQ(read_file("in.txt"), "a\r\n");
}

TEST_F(TextFileTest, WriteFailureOnAFullDevice) {
    // Linux lets this device be opened for writing and fails each write with "no space left", so
    // failures appear exactly where bytes leave the buffer.
    text_bind(*file, "/dev/full");
    text_open_write(*file);
    ASSERT_EQ(take_io_failure(), 0);
    text_write_line(*file) << "short";
    EXPECT_EQ(take_io_failure(), 0) << "the bytes wait in the buffer";
    // The close reports the failed write-out and closes all the same, which lets the next open use
    // the bound name again.
    text_close(*file);
    EXPECT_EQ(take_io_failure(), io_disk_write_error) << "at close";
    EXPECT_EQ(file->mode, TextMode::closed);

    text_open_write(*file);
    // One byte more than the buffer, so the write-out happens inside this statement. The file is
    // still open afterwards and TearDown closes it.
    const std::string full(text_buffer_size + 1, 'f');
    text_write(*file) << span_of(full);
    EXPECT_EQ(take_io_failure(), io_disk_write_error) << "when the buffer fills";
    text_write_out_for_stop(StopKind::error); // the failed bytes are not tried again, nor reported
    EXPECT_EQ(take_io_failure(), 0);
}

TEST_F(TextFileTest, NothingHappensWhileAFailureIsPending) {
    text_bind(*other, "other.txt");
    text_bind(*file, "missing.txt");
    text_open_read(*file);
    // missing.txt has left a failure pending, so this open must not even create the file.
    text_open_write(*other);
    EXPECT_FALSE(std::filesystem::exists("other.txt"));
    EXPECT_EQ(take_io_failure(), io_file_not_found) << "the first failure stays";
    EXPECT_EQ(take_io_failure(), 0) << "taking clears it";

    text_open_write(*other);
    ASSERT_EQ(take_io_failure(), 0);
    text_write_line(*other) << "one";
    // file is not open, so this close sets the pending failure that holds up the next two
    // statements. "one" is in the buffer by then and reaches the file at the later close, while
    // "two" is never taken.
    text_close(*file); // 103
    text_write_line(*other) << "two";
    text_close(*other);
    EXPECT_EQ(other->mode, TextMode::writing) << "the close did nothing";
    EXPECT_EQ(take_io_failure(), io_file_not_open);
    text_close(*other);
    EXPECT_EQ(take_io_failure(), 0);
    EXPECT_EQ(read_file("other.txt"), "one\r\n");
}

TEST_F(TextFileTest, OpenFilesAreCountedAndReleased) {
    // 96 rounds, three times the limit of 32: a place that was not given back would make an open
    // fail in round 33.
    for (int i = 0; i < 3 * text_open_limit; ++i) {
        text_bind(*file, "a.txt");
        text_open_write(*file);
        text_close(*file);
    }
    ASSERT_EQ(take_io_failure(), 0) << "closing gives the place back";

    std::vector<std::unique_ptr<TextFile>> files;
    for (int i = 0; i <= text_open_limit; ++i) {
        files.push_back(std::make_unique<TextFile>());
        std::string name = "f" + std::to_string(i);
        text_bind(*files.back(), name.c_str());
        text_open_write(*files.back());
        // Opens 0 to 31 must succeed. The failure of number 32 is left pending for the check after
        // the loop.
        if (i < text_open_limit) {
            ASSERT_EQ(take_io_failure(), 0) << i;
        }
    }
    EXPECT_EQ(take_io_failure(), io_too_many_open_files);
    // A TextFile has no destructor of its own, so an open one has to be closed before the vector
    // frees it, or its descriptor and its place would stay taken. The failure was taken just
    // above, or these closes would do nothing.
    for (auto& f : files)
        if (f->mode != TextMode::closed) text_close(*f);
    EXPECT_EQ(take_io_failure(), 0);
}

TEST_F(TextFileTest, NoFreeDescriptorGivesCode4) {
    ProgramRun run = run_in_child("", [] {
        static TextFile f;
        // dup returns the lowest free descriptor. As new descriptors must be below the soft limit,
        // setting the limit to that number leaves none: with 0 to 2 in use, lowest is 3 and so is
        // the limit. It is done in a child because the limit holds for the whole process.
        int lowest = dup(0);
        close(lowest);
        rlimit limit{};
        getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = static_cast<rlim_t>(lowest);
        setrlimit(RLIMIT_NOFILE, &limit);
        text_bind(f, "new.txt");
        text_open_write(f);
        // The code is the exit status itself, and that is what the parent compares.
        _exit(take_io_failure());
    });
    EXPECT_EQ(run.status, io_too_many_open_files) << run.err;
    EXPECT_FALSE(std::filesystem::exists("new.txt"));
}

// Without suspension the check after the operation ends the program with the failure's code,
// after writing out what the open files hold.
TEST_F(TextFileTest, UncheckedFailureStopsAtTheStatement) {
    ProgramRun run = run_in_child("", [] {
        static TextFile kept;
        static TextFile missing;
        // Undoes the suspension of SetUp in the child alone, so that the failing open ends it
        // there and "went on" is never noted. The exact comparison of run.err would show the note.
        io_checks_resume();
        text_bind(kept, "kept.txt");
        text_open_write(kept);
        text_write_line(kept) << "held in the buffer";
        text_bind(missing, "missing.txt");
        text_open_read(missing);
        child_note("went on");
        _exit(0);
    });
    EXPECT_EQ(run.status, io_file_not_found);
    EXPECT_EQ(run.err, std::string(program_invocation_short_name) +
                           ": missing.txt: No such file or directory\n");
    EXPECT_NE(run.out.find("Runtime error 002 at "), std::string::npos) << run.out;
    EXPECT_EQ(read_file("kept.txt"), "held in the buffer\r\n");

    run = run_in_child("", [] {
        static TextFile full;
        io_checks_resume();
        text_bind(full, "/dev/full");
        text_open_write(full);
        const std::string big(text_buffer_size, 'x');
        // The first item fills the buffer and its write-out fails. Adding items checks nothing, so
        // the statement goes on to "more", and the program ends when the TextWrite is destroyed at
        // the semicolon.
        text_write(full) << span_of(big) << "more";
        child_note("went on");
        _exit(0);
    });
    EXPECT_EQ(run.status, io_disk_write_error);
    EXPECT_EQ(run.err, std::string(program_invocation_short_name) +
                           ": /dev/full: No space left on device\n");
}

// The line after the error line names the file and the reason, also for the failures that
// have no errno of their own.
TEST_F(TextFileTest, AnErrorStopNamesTheFileAndTheReason) {
    struct Case {
        void (*statements)();
        int code;
        const char* cause;
    };
    // Static, because lambdas without captures, the kind that convert to the plain function
    // pointers of the table, can use such variables directly. The parent never opens them, and
    // each case has its own child, so both files start out closed in each.
    static TextFile a;
    static TextFile b;
    static uint8_t line[8];
    static const Case cases[] = {
        {[] {
             text_bind(a, "never.txt");
             text_read_line(a, line, 8);
         },
         io_file_not_open, "never.txt: file not open"},
        {[] {
             text_bind(a, "out.txt");
             text_open_write(a);
             text_at_eof(a);
         },
         io_file_not_open_for_input, "out.txt: file not open for reading"},
        {[] {
             write_file("in.txt", "x\r\n");
             text_bind(a, "in.txt");
             text_open_read(a);
             text_write_line(a) << "y";
         },
         io_file_not_open_for_output, "in.txt: file not open for writing"},
        {[] {
             write_file("in.txt", "x\r\n");
             text_bind(a, "in.txt");
             text_open_read(a);
             text_bind(b, "./in.txt");
             text_open_write(b);
         },
         io_access_denied, "./in.txt: the same file as one the program has open"},
        {[] {
             text_bind(a, "no/such.txt");
             text_open_read(a);
         },
         io_path_not_found, "no/such.txt: No such file or directory"},
    };
    for (const Case& c : cases) {
        ProgramRun run = run_in_child("", [&c] {
            io_checks_resume();
            c.statements();
            _exit(0);
        });
        EXPECT_EQ(run.status, c.code) << c.cause;
        // The last byte, the line end of the error line, is dropped before the code is read from
        // it.
        EXPECT_EQ(error_line_code(run.out.substr(0, run.out.size() - 1)), c.code) << run.out;
        EXPECT_EQ(run.err, std::string(program_invocation_short_name) + ": " + c.cause + "\n");
    }
    // Two cases try to write to in.txt, one through a file open for reading and one by opening a
    // second name; neither may change or empty it.
    EXPECT_EQ(read_file("in.txt"), "x\r\n");
}

} // namespace
