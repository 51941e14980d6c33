#pragma once

#include <cstdint>

// A block of lines taken from a text file, or given to the console, at once: each a run of bytes
// without its line end. Lines read from a file stay in that file's buffer, and are the reader's
// to read and change until the next read of the file.

constexpr int text_lines_capacity = 4096;

struct TextLines {
    uint8_t* start[text_lines_capacity];
    int length[text_lines_capacity];
    int count;
    // The lines from first_in_block on lie in order in the run [block, block + block_size), with
    // nothing between them but their line ends and the bytes a line had beyond its capacity:
    // a reader that changes every byte of it alike changes those lines at once.
    int first_in_block;
    uint8_t* block;
    int block_size;
};
