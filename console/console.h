#pragma once

#include <cstdint>

#include "format.h"
#include "iocheck.h"
#include "items.h"
#include "lines.h"

// The console: an 80 x 25 text screen in 16 colours, the keyboard, and the end of a program.
// Every operation is followed by the input/output check (iocheck.h) and notices Ctrl-Break.

constexpr int console_columns = 80;
constexpr int console_rows = 25;

// Takes the terminal: must be called once, first thing in main. The current colours start
// as light grey on black; the screen starts blank with the cursor at (1, 1).
void console_start();
// Puts the floating-point environment in force: rounding to nearest at full 64-bit precision;
// an invalid operation stops the program with 207, a division by zero with 200, an overflow
// with 205 ("Runtime error NNN at XXXX:XXXX.").
void console_start_float();

// c 0-15 sets the foreground, blink off; c >= 16 sets foreground c mod 16 with blink.
void console_set_color(int c);
// Background := c mod 8. Foreground and blink are kept.
void console_set_background(int c);
// All cells blank in the current colours; cursor to (1, 1).
void console_clear();
// From the cursor to the end of its row blank in the current colours; the cursor stays.
void console_clear_eol();
// Moves the cursor to (column, row), both from 1; a position off the screen is ignored.
void console_goto(int column, int row);

// Adds bytes to the output of the write statement being gathered. The bytes reach the screen
// when the statement ends, or earlier whenever 128 bytes wait.
void console_gather(const uint8_t* data, int size);

// A write statement to the screen: items (texts, CharCode, ByteSpan, formatted numbers) are
// gathered in order with <<, and drawn in the colours current when the statement ends:
//   console_write_line("arccos 0   : ") << format_fixed(arccosine(zero), 0, 4);
// gathers the label before the function runs.
struct ConsoleWrite {
    bool line;
    const void* place;
    ConsoleWrite(bool l, const void* p) : line(l), place(p) {}
    ConsoleWrite(const ConsoleWrite&) = delete;
    ConsoleWrite& operator=(const ConsoleWrite&) = delete;
    ~ConsoleWrite();
};

template <typename Item> ConsoleWrite& operator<<(ConsoleWrite& w, const Item& item) {
    ByteSpan span = item_bytes(item);
    console_gather(span.data, span.size);
    return w;
}
template <typename Item> ConsoleWrite& operator<<(ConsoleWrite&& w, const Item& item) {
    return w << item;
}

ConsoleWrite console_write();
ConsoleWrite console_write_line();
// Never inlined, so that the place an error stop names is the caller's statement.
template <typename Item> [[gnu::noinline]] ConsoleWrite console_write(const Item& first) {
    ByteSpan span = item_bytes(first);
    console_gather(span.data, span.size);
    return ConsoleWrite(false, IO_CALLER);
}
template <typename Item> [[gnu::noinline]] ConsoleWrite console_write_line(const Item& first) {
    ByteSpan span = item_bytes(first);
    console_gather(span.data, span.size);
    return ConsoleWrite(true, IO_CALLER);
}

// Writes count lines from index from on as that many pairs of statements would:
// console_clear_eol(), then console_write_line of the line. The model is drawn at once, but
// only the lines still in sight when the call returns (screen_lines.h).
void console_write_lines(const TextLines& lines, int from, int count);

// Waits for a key, no echo: its character code, or 0 for a key without one, whose scan code
// the next call then returns at once.
int console_read_key();

// Reads a typed line with echo (at most 126 characters, more are ignored) and keeps the first
// capacity characters of it in out. Returns how many were kept. Enter moves the cursor to
// column 1 of the next row.
int console_read_line(uint8_t* out, int capacity);
// Reads a line and drops it.
void console_read_line();

// Shows the output still gathered and ends the program with status; the screen stays and
// open files are not written out. When the final screen cannot be written to a standard output
// that is no terminal, a line on standard error says so and a status of 0 becomes 101.
[[noreturn]] void program_stop(int status);
