#include "view.h"

#include <cstring>

#include "glyphs.h"

namespace {

// PC palette order to ANSI colour order.
constexpr uint8_t ansi_of_pc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

constexpr uint32_t vga_rgb[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                  0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                  0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

void put(ViewFrame& f, const char* text) {
    int n = static_cast<int>(std::strlen(text));
    if (f.len + n > view_frame_capacity) return;
    std::memcpy(f.bytes + f.len, text, n);
    f.len += n;
}

void put_byte(ViewFrame& f, uint8_t b) {
    if (f.len < view_frame_capacity) f.bytes[f.len++] = b;
}

void put_number(ViewFrame& f, int n) {
    char digits[12];
    int len = 0;
    do {
        digits[len++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n > 0);
    while (len > 0)
        put_byte(f, static_cast<uint8_t>(digits[--len]));
}

void put_rgb(ViewFrame& f, int selector, int colour) {
    uint32_t rgb = vga_rgb[colour];
    put_number(f, selector);
    put(f, ";2;");
    put_number(f, static_cast<int>(rgb >> 16));
    put_byte(f, ';');
    put_number(f, static_cast<int>((rgb >> 8) & 0xFF));
    put_byte(f, ';');
    put_number(f, static_cast<int>(rgb & 0xFF));
}

void put_fg(ViewFrame& f, const View& v, int fg) {
    if (v.truecolor) {
        put_rgb(f, 38, fg);
    } else {
        put_number(f, (fg < 8 ? 30 : 90) + ansi_of_pc[fg & 7]);
    }
}

void put_bg(ViewFrame& f, const View& v, int bg) {
    if (v.truecolor) {
        put_rgb(f, 48, bg);
    } else {
        put_number(f, 40 + ansi_of_pc[bg]);
    }
}

// Sets the terminal's colours to attr, sending only what differs from those in force.
void set_colours(ViewFrame& f, View& v, uint8_t attr) {
    if (v.sgr_attr == attr) return;
    put(f, "\x1b[");
    bool known = v.sgr_attr >= 0;
    uint8_t old = static_cast<uint8_t>(known ? v.sgr_attr : 0);
    bool any = false;
    auto sep = [&] {
        if (any) put_byte(f, ';');
        any = true;
    };
    if (!known) {
        put_byte(f, '0');
        any = true;
    }
    if (!known || attr_fg(old) != attr_fg(attr)) {
        sep();
        put_fg(f, v, attr_fg(attr));
    }
    if (!known || attr_bg(old) != attr_bg(attr)) {
        sep();
        put_bg(f, v, attr_bg(attr));
    }
    if (known ? attr_blink(old) != attr_blink(attr) : attr_blink(attr)) {
        sep();
        put(f, attr_blink(attr) ? "5" : "25");
    }
    put_byte(f, 'm');
    v.sgr_attr = attr;
}

void move_cursor(ViewFrame& f, View& v, int column, int row) {
    if (v.cursor_row == row && v.cursor_column == column) return;
    if (v.cursor_row == row && v.cursor_column != 0) {
        put(f, "\x1b[");
        put_number(f, column);
        put_byte(f, 'G');
    } else if (column == 1 && row == 1) {
        put(f, "\x1b[H");
    } else {
        put(f, "\x1b[");
        put_number(f, row);
        put_byte(f, ';');
        put_number(f, column);
        put_byte(f, 'H');
    }
    v.cursor_column = column;
    v.cursor_row = row;
}

// The space and the no-break space: glyphs that show nothing of their foreground.
bool shows_no_foreground(uint8_t ch) {
    return glyph_code_points[ch] == 0x20 || glyph_code_points[ch] == 0xA0;
}

// True when the terminal's cell, showing `shown`, already looks like `cell`.
bool looks_the_same(const Cell& shown, const Cell& cell) {
    if (shown.ch != cell.ch) return false;
    if (shown.attr == cell.attr) return true;
    return shows_no_foreground(cell.ch) && attr_bg(shown.attr) == attr_bg(cell.attr) &&
           attr_blink(shown.attr) == attr_blink(cell.attr);
}

// Draws one cell at the terminal's cursor.
void draw_cell(ViewFrame& f, View& v, const Cell& cell, int column) {
    set_colours(f, v, cell.attr);
    GlyphUtf8 g = glyph_utf8(cell.ch);
    for (int i = 0; i < g.len; ++i)
        put_byte(f, g.bytes[i]);
    // Without auto-wrap the cursor stays in the last column; after a glyph that a terminal
    // may draw two cells wide its place is not known.
    if (glyph_is_narrow(cell.ch) && column < v.term_columns) {
        v.cursor_column = column + 1;
    } else {
        v.cursor_column = 0;
    }
}

// Cells a row of changes may skip by drawing them again rather than moving the cursor. Such a
// cell may differ from what the terminal showed by an unseen foreground: what is drawn is
// recorded.
constexpr int max_redraw_gap = 3;

bool can_redraw_gap(const View& v, const Cell* cells, int from, int to) {
    for (int c = from; c < to; ++c) {
        if (!glyph_is_narrow(cells[c].ch) || cells[c].attr != v.sgr_attr) return false;
    }
    return true;
}

// The terminal's rows and columns that show the screen.
int visible_rows(const View& v) {
    return v.term_rows < screen_height ? v.term_rows : screen_height;
}
int visible_columns(const View& v) {
    return v.term_columns < screen_width ? v.term_columns : screen_width;
}

// The first screen row (or column) of a window `size` long that holds the cursor: 1 while the
// cursor is among the first `size`, else the window ends at the cursor.
int window_start(int cursor, int size) {
    return cursor <= size ? 1 : cursor - size + 1;
}

// Moves the window to the screen's cursor; a window that moved is drawn again whole.
void follow_cursor(View& v, const Screen& screen) {
    int top = window_start(screen.row, visible_rows(v));
    int left = window_start(screen.column, visible_columns(v));
    if (top == v.window_top && left == v.window_left) return;
    v.window_top = top;
    v.window_left = left;
    v.painted = false;
}

void render_cells(View& v, const Screen& screen, ViewFrame& f) {
    int rows = visible_rows(v);
    int columns = visible_columns(v);
    for (int r = 1; r <= rows; ++r) {
        // Indexed by terminal column from here on.
        const Cell* cells = screen_row(screen, v.window_top + r - 1) + (v.window_left - 1);
        Cell* shown = v.shown[r - 1];
        for (int c = 1; c <= columns; ++c) {
            if (v.painted && looks_the_same(shown[c - 1], cells[c - 1])) continue;
            if (v.cursor_row == r && v.cursor_column != 0 && v.cursor_column < c &&
                c - v.cursor_column <= max_redraw_gap &&
                can_redraw_gap(v, cells, v.cursor_column - 1, c - 1)) {
                for (int g = v.cursor_column; g < c; ++g) {
                    draw_cell(f, v, cells[g - 1], g);
                    shown[g - 1] = cells[g - 1];
                }
            }
            move_cursor(f, v, c, r);
            draw_cell(f, v, cells[c - 1], c);
            shown[c - 1] = cells[c - 1];
        }
    }
}

// The terminal's cursor at the screen's, in the window.
void put_cursor(ViewFrame& f, View& v, const Screen& screen) {
    move_cursor(f, v, screen.column - v.window_left + 1, screen.row - v.window_top + 1);
}

// Alt as an ESC prefix and modifyOtherKeys level 1. The terminal's own Alt mode is saved once
// per release: a setup again without one between (after a resize, or a continuation that the
// view did not see) must not save our mode over it.
void put_key_modes(ViewFrame& f, View& v) {
    if (!v.key_modes) return;
    if (!v.key_modes_saved) put(f, "\x1b[?1036s");
    put(f, "\x1b[?1036h\x1b[>4;1m");
    v.key_modes_saved = true;
}

} // namespace

void view_init(View& view, bool truecolor, int term_columns, int term_rows) {
    std::memset(&view, 0, sizeof view);
    view.truecolor = truecolor;
    view.term_columns = term_columns > 0 ? term_columns : screen_width;
    view.term_rows = term_rows > 0 ? term_rows : screen_height;
    view.sgr_attr = -1;
    view.last_bell_ms = -view_bell_interval_ms;
    view.window_top = 1;
    view.window_left = 1;
    view.key_modes = true;
}

void view_resize(View& view, int term_columns, int term_rows) {
    view.term_columns = term_columns > 0 ? term_columns : screen_width;
    view.term_rows = term_rows > 0 ? term_rows : screen_height;
    view.painted = false;
    view.cursor_column = 0;
    view.cursor_row = 0;
}

void view_render(View& view, const Screen& screen, int64_t now_ms, ViewFrame& frame) {
    int start = frame.len;
    if (view.cancel_first) {
        put_byte(frame, 0x18);
        view.cancel_first = false;
    }
    put(frame, "\x1b[?2026h");
    int body = frame.len;
    if (!view.started) {
        // Auto-wrap off, so that writing the last cell does not scroll; then a clean terminal.
        put(frame, "\x1b[?7l\x1b[0m\x1b[H\x1b[2J");
        put_key_modes(frame, view);
        view.started = true;
        view.painted = false;
        view.sgr_attr = -1;
        view.cursor_column = 1;
        view.cursor_row = 1;
    }
    follow_cursor(view, screen);
    render_cells(view, screen, frame);
    view.painted = true;
    if (screen.bells != view.bells_seen) {
        view.bells_seen = screen.bells;
        if (now_ms - view.last_bell_ms >= view_bell_interval_ms) {
            put_byte(frame, 7);
            view.last_bell_ms = now_ms;
        }
    }
    put_cursor(frame, view, screen);
    if (frame.len == body) {
        frame.len = start; // nothing changed: send nothing
        return;
    }
    put(frame, "\x1b[?2026l");
}

void view_finish(View& view, const Screen& screen, int64_t now_ms, ViewFrame& frame) {
    view_render(view, screen, now_ms, frame);
    bool fresh_row = screen.column != 1;
    view_release(view, frame);
    if (fresh_row) put(frame, "\r\n");
}

void view_forget(View& view) {
    view.cancel_first = true;
    view.painted = false;
    view.sgr_attr = -1;
    view.cursor_column = 0;
    view.cursor_row = 0;
}

void view_release(View& view, ViewFrame& frame) {
    put(frame, "\x1b[?2026l\x1b[0m\x1b[?25h\x1b[?7h");
    if (view.key_modes) put(frame, "\x1b[?1036r\x1b[>4m");
    view.key_modes_saved = false;
    view.started = false;
    view.painted = false;
    view.sgr_attr = -1;
}

int screen_dump_text(const Screen& screen, uint8_t* out, int capacity) {
    int last_row = 0;
    int row_len[screen_height];
    for (int r = 1; r <= screen_height; ++r) {
        const Cell* cells = screen_row(screen, r);
        int len = screen_width;
        while (len > 0 && (cells[len - 1].ch == ' ' || cells[len - 1].ch == 0))
            --len;
        row_len[r - 1] = len;
        if (len > 0) last_row = r;
    }
    int n = 0;
    for (int r = 1; r <= last_row; ++r) {
        const Cell* cells = screen_row(screen, r);
        for (int c = 0; c < row_len[r - 1]; ++c) {
            GlyphUtf8 g = glyph_utf8(cells[c].ch);
            if (n + g.len > capacity) return n;
            std::memcpy(out + n, g.bytes, g.len);
            n += g.len;
        }
        if (n + 1 > capacity) return n;
        out[n++] = '\n';
    }
    return n;
}
