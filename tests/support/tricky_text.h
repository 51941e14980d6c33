#pragma once

// Test support: texts built to break shortcuts that take lines a block at a time, texts
// generated at random from the pieces where the line rules turn, and a plain model of the rules
// by which text_read_line takes lines from them.

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

struct TrickyTextOptions {
    size_t size = 700000;         // about this many bytes
    size_t boundary_step = 65536; // lines end at, and cross, every multiple of this in all ways
    bool final_line_end = true;   // else the last line has none
    size_t byte_26_at = 0;        // a 26 put there (when not 0), where reading then ends
};

// Lines of 0 to 120 bytes and, often, of the lengths where rows and capacities turn (79, 80,
// 81, 160, 254, 255, 256, 257, 700); bytes of Russian letters (code page 866), ASCII and the
// control bytes 0, 7, 8, 9, 10 and 27, but never 13 or 26 inside a line; ended by CR LF or a
// lone CR. At the boundaries in turn the text has a CR as the last byte before one with its LF
// after it, a CR there with the next line right after it, a CR LF just before it, or a line
// across it.
inline std::string tricky_text(uint32_t seed, const TrickyTextOptions& options) {
    std::mt19937 random(seed);
    static const char special_lengths[] = {0, 1, 79, 80, 81};
    static const int long_lengths[] = {160, 254, 255, 256, 257, 700};
    static const uint8_t controls[] = {0, 7, 8, 9, 10, 27};
    auto byte = [&]() -> char {
        unsigned kind = random() % 20;
        if (kind < 11) {
            unsigned letter = random() % 66;
            return static_cast<char>(letter < 48 ? 128 + letter : 224 + (letter - 48));
        }
        if (kind < 18) return static_cast<char>(32 + random() % 95);
        return static_cast<char>(controls[random() % sizeof controls]);
    };
    auto line_of = [&](size_t len) {
        std::string line;
        for (size_t i = 0; i < len; ++i)
            line += byte();
        return line;
    };
    std::string text;
    size_t boundary = options.boundary_step;
    unsigned trap = 0;
    while (text.size() < options.size) {
        if (text.size() + 300 > boundary) {
            // A long line may have crossed it already.
            size_t room = boundary > text.size() ? boundary - text.size() : 0;
            if (room >= 2) {
                // Five kinds in turn, so that every fourth boundary (a larger block's) meets
                // them all too.
                switch (trap++ % 5) {
                case 0:
                case 4: text += line_of(room - 1) + "\r\n"; break;
                case 1: text += line_of(room - 1) + "\r" + line_of(random() % 20) + "\r\n"; break;
                case 2: text += line_of(room - 2) + "\r\n"; break;
                default: text += line_of(room + 10 + random() % 40) + "\r\n"; break;
                }
            }
            boundary += options.boundary_step;
            continue;
        }
        size_t len;
        unsigned pick = random() % 10;
        if (pick == 0)
            len = static_cast<size_t>(special_lengths[random() % sizeof special_lengths]);
        else if (pick == 1)
            len = static_cast<size_t>(long_lengths[random() % (sizeof long_lengths / sizeof(int))]);
        else
            len = random() % 121;
        text += line_of(len);
        text += random() % 7 == 0 ? "\r" : "\r\n";
    }
    if (!options.final_line_end) {
        while (!text.empty() && (text.back() == '\r' || text.back() == '\n'))
            text.pop_back();
        text += line_of(5);
    }
    if (options.byte_26_at > 0 && options.byte_26_at < text.size()) text[options.byte_26_at] = 26;
    return text;
}

// The lines a reading loop takes from text, line by line: the bytes before the next 13 or 26,
// at most capacity of them; past the line's 13 and one 10 right after it; up to the end of the
// text or a 26.
inline std::vector<std::string> model_lines(const std::string& text, size_t capacity) {
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < text.size() && text[pos] != 26) {
        size_t end = pos;
        while (end < text.size() && text[end] != 13 && text[end] != 26)
            ++end;
        lines.push_back(text.substr(pos, std::min(end - pos, capacity)));
        pos = end;
        if (pos < text.size() && text[pos] == 13) {
            ++pos;
            if (pos < text.size() && text[pos] == 10) ++pos;
        }
    }
    return lines;
}

// Every form a line's end takes in the files met in practice; the line rules read CR and CR LF
// as one line end, CR CR LF as two, and a lone LF as a byte of the line.
inline const char* const line_end_forms[] = {"\r", "\r\n", "\n", "\r\r\n", "\n\r"};
constexpr int line_end_form_count = 5;

// Where a generated text has its byte 26.
enum class Byte26At {
    nowhere,
    first,          // the first byte of the text
    after_line_end, // right after one of the line end forms
    after_cut_line, // right after the line end of a line longer than 255 bytes
    inside_cut,     // among the bytes that cutting a line drops
    mid_line,
    at_mark, // at a mark, as a mark's piece (see below)
    last,    // the last byte of the text
};
constexpr int byte_26_kinds = 8;

struct GeneratedTextOptions {
    size_t size = 3000; // about this many bytes, before the 26 and what follows it
    // Positions of the text where one of the pieces starts: a line end form, a byte 26 when
    // byte_26 is at_mark, or a line of one of the lengths where capacities turn. They are
    // where the reader's buffer fills, its bit masks or a FIFO's chunks end, give or take a
    // few bytes.
    std::vector<size_t> marks;
    Byte26At byte_26 = Byte26At::nowhere;
    // Lines of at most 255 bytes ended by CR LF alone, a mark's piece too: decode.txt then holds
    // every byte of the text at the same place, so that a mark is also a place of the output.
    bool crlf_only = false;
};

// A byte of a line: NUL, 7, 8, 9, 10, letters of code page 866, ASCII, or any other byte but
// 13 and 26.
inline char generated_byte(std::mt19937& random) {
    static const char controls[] = {0, 7, 8, 9, 10};
    unsigned kind = random() % 16;
    if (kind < 2) return controls[random() % sizeof controls];
    if (kind < 8) return static_cast<char>(128 + random() % 48);
    if (kind < 13) return static_cast<char>(32 + random() % 95);
    for (;;) {
        char b = static_cast<char>(random() % 256);
        if (b != 13 && b != 26) return b;
    }
}

// 0 to 1000 bytes, most of them short, and often one of the lengths where a screen row or a
// line capacity turns.
inline size_t generated_line_length(std::mt19937& random) {
    static const size_t turns[] = {0, 1, 79, 80, 81, 254, 255, 256};
    unsigned kind = random() % 10;
    if (kind < 3) return turns[random() % 8];
    if (kind < 4) return random() % 1001;
    return random() % 100;
}

// A text of lines of generated lengths and bytes, each ended by a line end form at random, with
// a piece at each mark, and a 26 where the options put it, after which come a few more bytes
// that no reader may take.
inline std::string generated_text(uint32_t seed, const GeneratedTextOptions& options) {
    std::mt19937 random(seed);
    auto bytes_of = [&](size_t len) {
        std::string bytes;
        for (size_t i = 0; i < len; ++i)
            bytes += generated_byte(random);
        return bytes;
    };
    auto line_end = [&]() {
        return std::string(options.crlf_only ? "\r\n"
                                             : line_end_forms[random() % line_end_form_count]);
    };
    auto line_length = [&]() {
        size_t len = generated_line_length(random);
        return options.crlf_only ? len % 256 : len;
    };
    std::string text;
    if (options.byte_26 == Byte26At::first) text += '\x1a';
    // The 26 of the other kinds comes at the first chance once the text is this long.
    const size_t byte_26_after = options.size / 2 + random() % (options.size / 2 + 1);
    bool placed = options.byte_26 == Byte26At::nowhere || options.byte_26 == Byte26At::first ||
                  options.byte_26 == Byte26At::last;
    size_t mark = 0;
    while (text.size() < options.size || mark < options.marks.size()) {
        if (mark < options.marks.size() && text.size() + 1100 >= options.marks[mark]) {
            // Filler up to the mark (a line's bytes, or the tail of the last one), then the
            // piece.
            size_t at = options.marks[mark++];
            if (at < text.size()) continue;
            // Lines that are not cut, as long as the filler would be.
            while (options.crlf_only && at - text.size() > 255)
                text += bytes_of(100) + "\r\n";
            text += bytes_of(at - text.size());
            unsigned piece = options.crlf_only ? 1 : random() % (line_end_form_count + 2);
            if (options.byte_26 == Byte26At::at_mark && !placed) {
                text += '\x1a';
                placed = true;
            } else if (piece < line_end_form_count) {
                text += line_end_forms[piece];
            } else {
                text += line_end() + bytes_of(line_length()) + line_end();
            }
            continue;
        }
        size_t len = line_length();
        bool due = !placed && text.size() >= byte_26_after;
        if (due && options.byte_26 == Byte26At::after_cut_line && len < 256) len = 256 + len;
        std::string line = bytes_of(len);
        if (due && options.byte_26 == Byte26At::mid_line && len > 0) line[random() % len] = '\x1a';
        if (due && options.byte_26 == Byte26At::inside_cut) {
            if (line.size() < 257) line += bytes_of(257 - line.size());
            line[255 + random() % (line.size() - 255)] = '\x1a';
        }
        text += line + line_end();
        if (due && (options.byte_26 == Byte26At::after_line_end ||
                    options.byte_26 == Byte26At::after_cut_line))
            text += '\x1a';
        if (due && options.byte_26 != Byte26At::at_mark) placed = true;
    }
    if (options.byte_26 == Byte26At::last) text += '\x1a';
    if (options.byte_26 != Byte26At::nowhere) text += bytes_of(random() % 40) + "\r\n";
    return text;
}

// What the line rules cut from text read with capacity: lines longer than it, the bytes
// beyond it, and whether such a line held a 10.
struct ModelCuts {
    int64_t lines = 0;
    int64_t bytes = 0;
    bool lf = false;
};

inline ModelCuts model_cuts(const std::string& text, size_t capacity) {
    ModelCuts cuts;
    size_t pos = 0;
    while (pos < text.size() && text[pos] != 26) {
        size_t end = pos;
        while (end < text.size() && text[end] != 13 && text[end] != 26)
            ++end;
        if (end - pos > capacity) {
            ++cuts.lines;
            cuts.bytes += static_cast<int64_t>(end - pos - capacity);
            if (text.find('\n', pos) < end) cuts.lf = true;
        }
        pos = end;
        if (pos < text.size() && text[pos] == 13) {
            ++pos;
            if (pos < text.size() && text[pos] == 10) ++pos;
        }
    }
    return cuts;
}

// Writes text into the FIFO name in chunks of the given sizes (the rest in one), each only
// once the one before it has been read, so that every read of the other end ends with a chunk.
// Gives up when the reader closes its end (SIGPIPE must be ignored).
inline void feed_fifo(const std::string& name, const std::string& text,
                      const std::vector<size_t>& chunks) {
    int fd = open(name.c_str(), O_WRONLY);
    if (fd < 0) return;
    size_t at = 0;
    size_t k = 0;
    while (at < text.size()) {
        size_t size = k < chunks.size() ? chunks[k++] : text.size() - at;
        if (size > text.size() - at) size = text.size() - at;
        for (size_t done = 0; done < size;) {
            ssize_t n = write(fd, text.data() + at + done, size - done);
            if (n <= 0) {
                close(fd);
                return;
            }
            done += static_cast<size_t>(n);
        }
        at += size;
        // Until the reader has taken it all, or has closed its end.
        for (int waiting = 0; waiting < 20000; ++waiting) {
            int queued = 0;
            if (ioctl(fd, FIONREAD, &queued) != 0 || queued == 0) break;
            struct pollfd end = {fd, POLLOUT, 0};
            if (poll(&end, 1, 0) == 1 && (end.revents & POLLERR) != 0) break;
            usleep(50);
        }
    }
    close(fd);
}
