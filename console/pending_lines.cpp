#include "pending_lines.h"

#include <cstring>

namespace {

constexpr uint8_t byte_bell = 7;
constexpr uint8_t byte_backspace = 8;
constexpr uint8_t byte_lf = 10;
constexpr uint8_t byte_cr = 13;

uint32_t bells_in(const uint8_t* bytes, int len) {
    uint32_t bells = 0;
    for (int i = 0; i < len; ++i)
        bells += bytes[i] == byte_bell;
    return bells;
}

// How many rows down a line leaves the cursor when it starts at column: the cursor's way
// through its bytes as screen_write takes it, then CR LF.
int rows_of(const uint8_t* bytes, int len, int column) {
    int rows = 0;
    for (int i = 0; i < len; ++i) {
        switch (bytes[i]) {
        case byte_bell: break;
        case byte_backspace:
            if (column > 1) --column;
            break;
        case byte_lf: ++rows; break;
        case byte_cr: column = 1; break;
        default:
            if (++column > screen_width) {
                column = 1;
                ++rows;
            }
        }
    }
    return rows + 1;
}

// A line leaves the kept ones: what it leaves behind is counted.
void drop(PendingLines& p, const uint8_t* bytes, int len, bool no_bells) {
    if (!no_bells) p.dropped_bells += bells_in(bytes, len);
    if (!p.scrolled) {
        int column = p.dropped == 0 ? p.start_column : 1;
        p.dropped_rows += rows_of(bytes, len, column);
        p.scrolled = p.start_row + p.dropped_rows > screen_height;
    }
    ++p.dropped;
}

} // namespace

void pending_lines_init(PendingLines& pending) {
    pending.oldest = 0;
    pending.kept = 0;
    pending.dropped = 0;
    pending.dropped_rows = 0;
    pending.scrolled = false;
    pending.dropped_bells = 0;
    pending.start_column = 1;
    pending.start_row = 1;
}

void pending_lines_add(PendingLines& p, const Screen& screen, const TextLines& lines, int from,
                       int count) {
    if (count <= 0) return;
    if (p.kept == 0 && p.dropped == 0) {
        p.start_column = screen.column;
        p.start_row = screen.row;
    }
    // Lines that newer lines of this same block push out are never copied.
    int first_kept = from + (count > pending_lines_keep ? count - pending_lines_keep : 0);
    int to_drop = p.kept + (from + count - first_kept) - pending_lines_keep;
    for (; to_drop > 0; --to_drop) {
        drop(p, p.text[p.oldest], p.length[p.oldest], false);
        p.oldest = (p.oldest + 1) % pending_lines_keep;
        --p.kept;
    }
    // Those of the dropped lines that lie in the block are looked at for bells all at once:
    // mostly none is there, and then each of them has none.
    int in_block = from > lines.first_in_block ? from : lines.first_in_block;
    bool block_without_bells = false;
    if (in_block < first_kept) {
        const uint8_t* start = lines.start[in_block];
        const uint8_t* end = lines.start[first_kept - 1] + lines.length[first_kept - 1];
        block_without_bells =
            std::memchr(start, byte_bell, static_cast<size_t>(end - start)) == nullptr;
    }
    for (int i = from; i < first_kept; ++i)
        drop(p, lines.start[i], lines.length[i], i >= in_block && block_without_bells);
    for (int i = first_kept; i < from + count; ++i) {
        int slot = (p.oldest + p.kept) % pending_lines_keep;
        std::memcpy(p.text[slot], lines.start[i], static_cast<size_t>(lines.length[i]));
        p.length[slot] = lines.length[i];
        ++p.kept;
    }
}

void pending_lines_draw(PendingLines& p, Screen& screen) {
    if (p.dropped > 0) {
        // The dropped lines are out of sight once the kept ones are drawn: they leave only the
        // cursor at column 1, below them, on the row the screen had there, or on a new blank
        // row at the bottom when they made it scroll.
        screen.column = 1;
        if (p.scrolled) {
            screen.top = (screen.top + 1) % screen_height;
            Cell* row = screen_row(screen, screen_height);
            for (int c = 0; c < screen_width; ++c)
                row[c] = Cell{' ', screen.attr};
            screen.row = screen_height;
        } else {
            screen.row = p.start_row + p.dropped_rows;
        }
        screen.bells += p.dropped_bells;
    }
    static const uint8_t line_end[] = {byte_cr, byte_lf};
    for (int k = 0; k < p.kept; ++k) {
        int slot = (p.oldest + k) % pending_lines_keep;
        screen_clear_eol(screen);
        screen_write(screen, p.text[slot], p.length[slot]);
        screen_write(screen, line_end, 2);
    }
    pending_lines_init(p);
}
