// Fuzzes text_read_line and text_read_lines over arbitrary file contents, against each other and
// against the line rules.
//
// Input: byte 0 gives how many capacity bytes follow (1-8) in its low three bits and, in its
// high five, how many times the rest is repeated to make the file (see repeat below, so that
// lines cross the fills of the read buffer); then the capacities, used in turn (a capacity byte
// above 250 stands for a capacity larger than any file here); the rest is the file's text.
//
// The file is written to a scratch folder and read until text_at_eof three times. First a line
// at a time and then a block of lines at a time, both with the first capacity (taken modulo
// 257, the block read's largest): the two must give the same lines and count the same lines cut
// and bytes dropped. Then with the capacities in turn: a line at a time, or, with an odd
// capacity of at most 250, a block of lines at a time, the two mixed. Every line must hold no
// 13 or 26, be at most its capacity long and equal what the line rules give for the original
// bytes (the bytes before the next 13 or 26, cut to the capacity); every loop must end within
// one read per byte of the file, with at_eof true exactly where the rules say.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "textfile.h"

namespace {

[[noreturn]] void fail(const char* what, long a, long b) {
    std::fprintf(stderr, "text file reading invariant broken: %s (%ld, %ld)\n", what, a, b);
    std::abort();
}

const char file_name[] = "fuzz.txt";
char folder[] = "/tmp/textfile_fuzz.XXXXXX";
TextFile file;
TextLines lines;

void remove_folder() {
    unlink(file_name);
    rmdir(folder);
}

void write_file(const std::string& text) {
    int fd = open(file_name, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) fail("cannot create the scratch file", 0, 0);
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n <= 0) fail("cannot write the scratch file", static_cast<long>(done), 0);
        done += static_cast<size_t>(n);
    }
    close(fd);
}

// The next line by the rules, starting at pos, which it moves past the line and its end.
std::string reference_line(const std::string& text, size_t& pos, int capacity) {
    size_t end = pos;
    while (end < text.size() && text[end] != 13 && text[end] != 26)
        ++end;
    std::string line = text.substr(pos, end - pos);
    if (line.size() > static_cast<size_t>(capacity)) line.resize(static_cast<size_t>(capacity));
    pos = end;
    if (pos < text.size() && text[pos] == 13) {
        ++pos;
        if (pos < text.size() && text[pos] == 10) ++pos;
    }
    return line;
}

bool reference_at_eof(const std::string& text, size_t pos) {
    return pos >= text.size() || text[pos] == 26;
}

// The lines of the file until text_at_eof, a line or a block at a time, all with capacity; and
// what the reading counted as cut.
struct ReadAll {
    std::vector<std::string> lines;
    int64_t lines_cut;
    int64_t bytes_cut;
    bool lf_in_cut_line;
};

ReadAll read_all(const std::string& text, bool blocks, int capacity) {
    ReadAll got{};
    std::vector<uint8_t> out(static_cast<size_t>(capacity) + 1);
    text_bind(file, file_name);
    text_open_read(file);
    while (!text_at_eof(file)) {
        if (got.lines.size() > text.size() + 1) fail("reading does not end", 0, blocks);
        if (!blocks) {
            int n = text_read_line(file, out.data(), capacity);
            got.lines.emplace_back(reinterpret_cast<const char*>(out.data()),
                                   static_cast<size_t>(n));
            continue;
        }
        text_read_lines(file, capacity, lines);
        if (lines.count < 1) fail("a block without a line", 0, 0);
        for (int i = 0; i < lines.count; ++i)
            got.lines.emplace_back(reinterpret_cast<const char*>(lines.start[i]),
                                   static_cast<size_t>(lines.length[i]));
    }
    got.lines_cut = file.read.lines_cut;
    got.bytes_cut = file.read.bytes_cut;
    got.lf_in_cut_line = file.read.lf_in_cut_line;
    text_close(file);
    return got;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (mkdtemp(folder) == nullptr || chdir(folder) != 0) fail("no scratch folder", 0, 0);
    std::atexit(remove_folder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    int capacity_count = (data[0] & 7) + 1;
    // Up to 24 copies, or for the top eight values 150 to 1200, so that even short pieces can
    // make files past the fills of the buffer while most runs stay quick.
    int repeat_bits = data[0] >> 3;
    int repeat = repeat_bits < 24 ? repeat_bits + 1 : (repeat_bits - 23) * 150;
    if (size < static_cast<size_t>(1 + capacity_count)) return 0;
    const uint8_t* capacities = data + 1;
    std::string piece(reinterpret_cast<const char*>(data + 1 + capacity_count),
                      size - 1 - static_cast<size_t>(capacity_count));
    // Repeated copies only help when they reach past the read buffer, and two fills of it are
    // enough (a larger file makes each run slow).
    if (repeat > 1 && piece.size() * static_cast<size_t>(repeat) < text_buffer_size) repeat = 1;
    size_t most = 2 * static_cast<size_t>(text_buffer_size) + 4096;
    if (!piece.empty() && piece.size() * static_cast<size_t>(repeat) > most)
        repeat = static_cast<int>(most / piece.size()) + 1;
    std::string text;
    for (int i = 0; i < repeat; ++i)
        text += piece;
    write_file(text);

    // The same lines and the same cuts by lines and by blocks, and those of the rules.
    const int capacity = capacities[0] % (text_line_capacity + 1);
    ReadAll by_lines = read_all(text, false, capacity);
    ReadAll by_blocks = read_all(text, true, capacity);
    if (by_lines.lines.size() != by_blocks.lines.size())
        fail("by lines and by blocks, the number of lines differs",
             static_cast<long>(by_lines.lines.size()), static_cast<long>(by_blocks.lines.size()));
    size_t at = 0;
    for (size_t i = 0; i < by_lines.lines.size(); ++i) {
        if (by_lines.lines[i] != by_blocks.lines[i])
            fail("by lines and by blocks, a line differs", static_cast<long>(i), capacity);
        if (by_lines.lines[i] != reference_line(text, at, capacity))
            fail("a line differs from the file's line", static_cast<long>(i), capacity);
    }
    if (!reference_at_eof(text, at)) fail("reading ended before the file's end", 0, 0);
    if (by_lines.lines_cut != by_blocks.lines_cut || by_lines.bytes_cut != by_blocks.bytes_cut ||
        by_lines.lf_in_cut_line != by_blocks.lf_in_cut_line)
        fail("by lines and by blocks, the cuts differ", static_cast<long>(by_lines.lines_cut),
             static_cast<long>(by_blocks.lines_cut));

    std::vector<uint8_t> large(text.size() + 7);
    text_bind(file, file_name);
    text_open_read(file);
    size_t pos = 0;
    size_t reads = 0;
    while (!text_at_eof(file)) {
        if (reference_at_eof(text, pos)) fail("at_eof false where the file has ended", pos, 0);
        if (++reads > text.size() + 1) fail("reading does not end", pos, static_cast<long>(reads));
        uint8_t c = capacities[reads % capacity_count];
        if (c <= 250 && c % 2 == 1) {
            text_read_lines(file, c, lines);
            if (lines.count < 1) fail("a block without a line", static_cast<long>(pos), 0);
            for (int i = 0; i < lines.count; ++i) {
                std::string got(reinterpret_cast<const char*>(lines.start[i]),
                                static_cast<size_t>(lines.length[i]));
                if (got != reference_line(text, pos, c))
                    fail("a block's line differs from the file's line", static_cast<long>(pos), i);
            }
            continue;
        }
        int capacity = c > 250 ? static_cast<int>(text.size()) + 7 : c;
        // Exactly capacity bytes, so that a write past them is caught; the capacity larger
        // than the file reuses one buffer, which a long file would otherwise allocate anew
        // for every line.
        std::vector<uint8_t> small(c > 250 ? 0 : static_cast<size_t>(capacity));
        uint8_t* out = c > 250 ? large.data() : small.data();
        int got = text_read_line(file, out, capacity);
        if (got < 0 || got > capacity) fail("line length out of range", got, capacity);
        for (int i = 0; i < got; ++i) {
            if (out[i] == 13 || out[i] == 26) fail("line holds 13 or 26", i, out[i]);
        }
        std::string expected = reference_line(text, pos, capacity);
        if (std::string(out, out + got) != expected)
            fail("line differs from the file's line", static_cast<long>(pos), got);
    }
    if (!reference_at_eof(text, pos))
        fail("at_eof true before the file's end", static_cast<long>(pos), 0);
    text_close(file);
    if (take_io_failure() != 0) fail("an input/output failure", 0, 0);
    return 0;
}
