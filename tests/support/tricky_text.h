#pragma once

// Test support: texts built to break shortcuts that take lines a block at a time, and a plain
// model of the rules by which text_read_line takes lines from them.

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
        size_t stop = pos;
        while (stop < text.size() && text[stop] != 13 && text[stop] != 26)
            ++stop;
        lines.push_back(text.substr(pos, std::min(stop - pos, capacity)));
        pos = stop;
        if (pos < text.size() && text[pos] == 13) {
            ++pos;
            if (pos < text.size() && text[pos] == 10) ++pos;
        }
    }
    return lines;
}
