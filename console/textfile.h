#pragma once

#include <cstdint>

#include "iocheck.h"
#include "items.h"
#include "lines.h"
#include "stop.h"

// A text file bound to a name in the current directory. Lines end with the bytes 13, 10.
// Every operation records its failure code (see iocheck.h), does nothing while a failure is
// pending, and is followed by the input/output check.

enum class TextMode : uint8_t { closed, reading, writing };

// Reading fills this much of the buffer at a time, and writing writes out whole blocks of this
// size where the lines allow: large blocks on the boundaries of the file system's pages are
// what it takes fastest.
constexpr int text_block_size = 256 * 1024;
// A block, and room for the line that crosses its end.
constexpr int text_buffer_size = text_block_size + 4096;
constexpr int text_name_capacity = 256;
// The longest line text_read_lines takes.
constexpr int text_line_capacity = 256;

// Files open at once; one more open fails with code 4.
constexpr int text_open_limit = 32;

// What a file open for reading keeps.
struct TextReading {
    int next;             // the next byte of buffer to take
    int filled;           // bytes of buffer that hold the file's bytes
    bool at_physical_end; // the file has no bytes beyond buffer[filled]
    // Lines longer than the capacity they were read with, and the bytes cut from them; whether
    // one of them held a 10 (the lines of a file ended by a lone 10 read as one long line).
    // Counted from the opening on, by both the line read and the block read.
    int64_t lines_cut;
    int64_t bytes_cut;
    bool lf_in_cut_line;
    // text_read_lines: a line that had to be read across a fill of the buffer.
    uint8_t crossing_line[text_line_capacity];
};

// What a file open for writing keeps.
struct TextWriting {
    int64_t offset; // where buffer[0] goes in the file
    int written;    // bytes of buffer written out already
    int taken;      // bytes of buffer taken so far
    // Bytes of buffer through the last line end. A full buffer is written out only through it,
    // and so is the buffer at Ctrl-Break or a signal, so that the file always ends at a line end.
    int line_end;
    volatile bool writing_out; // a write-out is under way: a crash does not repeat it
};

struct TextFile {
    char name[text_name_capacity];
    bool name_too_long; // the bound name did not fit: opening fails with code 3
    TextMode mode;
    int fd;
    uint64_t device; // the open file's identity, to tell when another name reaches it
    uint64_t inode;
    TextReading read;  // while mode is reading
    TextWriting write; // while mode is writing
    uint8_t buffer[text_buffer_size];
};

// Names the file; touches no disk, except that a file still open is closed first, as by
// text_close.
void text_bind(TextFile& file, const char* name);
// Opens an existing file read-only.
void text_open_read(TextFile& file);
// Creates the file, or empties it; mode 0666 less the umask. A file that another open text
// file, or standard input, output or error, already reaches by any name is left as it is and
// the opening fails with code 5.
void text_open_write(TextFile& file);
// Opens an existing file (missing: 2) at its end, cutting it at the first byte 26 among
// its last 128 bytes. The same file as one open already fails with code 5, as above.
void text_open_append(TextFile& file);
// Takes the bytes before the next 13 or 26, at most capacity of them, into out; then skips
// the rest of the line through its 13 and one 10 right after it. A lone 10 is an ordinary
// byte; 26 is never consumed. Returns the number of bytes stored (0 after a failure).
int text_read_line(TextFile& file, uint8_t* out, int capacity);
// The lines that text_read_line would take one by one, as many at once as the buffer holds
// whole (at most text_lines_capacity), into lines, each of at most capacity bytes (capacity at
// most text_line_capacity): at least one, unless the file is at its end (text_at_eof). A byte
// 26 ends the block wherever it stands, and no line is taken from it. Nothing is copied but a
// line that crosses a fill of the buffer; the bytes are the caller's until the next read of
// the file.
void text_read_lines(TextFile& file, int capacity, TextLines& lines);
// True at the physical end of the file or before a byte 26; also true after a failure, so
// that a reading loop ends.
bool text_at_eof(TextFile& file);
// Writes out the buffer and closes; nothing is added.
void text_close(TextFile& file);

// Writes lines from index from on, each followed by the line end, as that many text_write_line
// statements would. Line from is always written (and the buffer written out for it when it
// has no room to spare); each later one only while it leaves the buffer room to spare, so that
// the line that makes a write-out is the first of the next call, as it would be its own
// statement. Returns how many lines it wrote; they are the caller's to show before the next
// call. A failure is checked at once, a requested end (Ctrl-Break, a signal) not: as after every
// write statement to a text file, the next statement of another kind runs it.
int text_write_lines(TextFile& file, const TextLines& lines, int from);

// The line that a program which read file with line capacity says at its end when lines were
// cut: "<program>: <name>: N lines longer than C bytes were cut, M bytes dropped", and, when a
// cut line held a 10, that CR or CR LF ends a line here. Written into out without a line end;
// returns its length, 0 when no line was cut. Async-signal-safe.
int text_cut_note(const TextFile& file, const char* program, int capacity, char* out,
                  int out_capacity);

// Writes the bytes of text (any values) into the buffer, which is written out when full.
// Checks nothing by itself: the write statement that calls it checks when it ends.
void text_put(TextFile& file, const uint8_t* data, int size);

// Writes out what every open file's buffer holds, ignoring failures, for an end of the program
// of this kind: everything for the error stop; through the last line end for Ctrl-Break and
// signals; for a crash, the same, but not for a file whose write-out the crash interrupted.
// Never blocks on a pipe. Uses only async-signal-safe calls.
void text_write_out_for_stop(StopKind kind);

// A write statement to a text file: items added with << in order. When it ends a failure is
// checked; a requested end is left to the next statement of another kind (a console statement,
// a key read, another file operation), so that the echo of what was written comes first.
//   text_write_line(key_file) << entry_label << ": " << format_int(key_code, 0);
struct TextWrite {
    TextFile* file;
    bool line;
    const void* place;
    TextWrite(TextFile* f, bool l, const void* p) : file(f), line(l), place(p) {}
    TextWrite(const TextWrite&) = delete;
    TextWrite& operator=(const TextWrite&) = delete;
    ~TextWrite();
};

template <typename Item> TextWrite& operator<<(TextWrite& w, const Item& item) {
    ByteSpan span = item_bytes(item);
    text_put(*w.file, span.data, span.size);
    return w;
}
template <typename Item> TextWrite& operator<<(TextWrite&& w, const Item& item) {
    return w << item;
}

TextWrite text_write(TextFile& file);
TextWrite text_write_line(TextFile& file);

// Maps the errno of a failed open of name to a failure code: as io_code_from_errno, except
// that ENOENT gives 3 when a folder of the path is missing, and an errno without a code of its
// own gives 5.
int io_code_from_open_errno(int error, const char* name, bool writing);
