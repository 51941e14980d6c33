// Fuzzes the screen model and its terminal view with arbitrary operations.
//
// Input: byte 0 is the starting colour attribute, byte 1 picks the colour mode, the
// terminal's size (80 x 25 or another from bytes 2 and 3) and whether it is the Linux console
// (no key modes); then operations, one byte each followed by their arguments:
//   0 write n bytes   1 goto column, row (signed bytes)   2 set colour   3 set background
//   4 clear           5 clear to end of row                6 render, t ms later
//   7 resize the terminal to columns, rows, perhaps setting it up again
//   8 release the terminal
//
// After every operation the model is compared with a reference model kept here (cells,
// cursor, colours, bells; cursor in 1-80 / 1-25, top 0-24). After every render the frame is
// run through a small terminal emulator that accepts only CSI sequences, BEL, CR LF and the
// UTF-8 of glyph table characters. The emulated terminal must then show what a person would
// see of the model: a terminal smaller than the screen the window that holds the cursor, every
// cell of it drawn again when the window moved, and a blank (or 0, or 255) cell perhaps in
// an old foreground but with its background and blink; it must show exactly what the view
// records as shown, and the cursor at the screen's cursor in the window. xterm's key modes
// must be on after every render (the terminal's own Alt mode saved once, never over ours) and
// off after every release. A second render with
// nothing changed must send nothing, and bells follow the interval rule. view_finish ends
// every run.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "glyphs.h"
#include "screen.h"
#include "view.h"

namespace {

[[noreturn]] void fail(const char* what, long a, long b) {
    std::fprintf(stderr, "screen/view invariant broken: %s (%ld, %ld)\n", what, a, b);
    std::abort();
}

// The reference model: row 0 is screen row 1, scrolling moves the cells.
struct RefScreen {
    Cell cells[screen_height][screen_width];
    int column;
    int row;
    uint8_t attr;
    uint32_t bells;
};

void ref_blank_row(RefScreen& s, int r) {
    for (Cell& c : s.cells[r])
        c = Cell{' ', s.attr};
}

void ref_clear(RefScreen& s) {
    for (int r = 0; r < screen_height; ++r)
        ref_blank_row(s, r);
    s.column = 1;
    s.row = 1;
}

void ref_line_feed(RefScreen& s) {
    if (s.row < screen_height) {
        ++s.row;
        return;
    }
    std::memmove(s.cells[0], s.cells[1], sizeof s.cells[0] * (screen_height - 1));
    ref_blank_row(s, screen_height - 1);
}

void ref_write(RefScreen& s, const uint8_t* bytes, int size) {
    for (int i = 0; i < size; ++i) {
        uint8_t b = bytes[i];
        if (b == 7) {
            ++s.bells;
        } else if (b == 8) {
            if (s.column > 1) --s.column;
        } else if (b == 10) {
            ref_line_feed(s);
        } else if (b == 13) {
            s.column = 1;
        } else {
            s.cells[s.row - 1][s.column - 1] = Cell{b, s.attr};
            if (++s.column > screen_width) {
                s.column = 1;
                ref_line_feed(s);
            }
        }
    }
}

void check_model(const Screen& screen, const RefScreen& ref) {
    if (screen.column < 1 || screen.column > screen_width) fail("cursor column", screen.column, 0);
    if (screen.row < 1 || screen.row > screen_height) fail("cursor row", screen.row, 0);
    if (screen.top < 0 || screen.top >= screen_height) fail("top", screen.top, 0);
    if (screen.column != ref.column || screen.row != ref.row)
        fail("cursor differs from the reference", screen.column * 100 + screen.row,
             ref.column * 100 + ref.row);
    if (screen.attr != ref.attr) fail("colours differ from the reference", screen.attr, ref.attr);
    if (screen.bells != ref.bells) fail("bells differ from the reference", screen.bells, ref.bells);
    for (int r = 1; r <= screen_height; ++r) {
        const Cell* cells = screen_row(screen, r);
        for (int c = 0; c < screen_width; ++c) {
            const Cell& want = ref.cells[r - 1][c];
            if (cells[c].ch != want.ch || cells[c].attr != want.attr)
                fail("cell differs from the reference", r * 100 + c + 1,
                     cells[c].ch * 256 + cells[c].attr);
        }
    }
}

// The terminal emulator. Every glyph takes one cell; auto-wrap must be off while drawing.
constexpr int emu_max_columns = 160;
constexpr int emu_max_rows = 60;

struct EmuCell {
    uint32_t code_point;
    int attr; // -1: not drawn since the terminal was cleared or resized
};

struct Emu {
    EmuCell cells[emu_max_rows][emu_max_columns];
    int columns;
    int rows;
    int column;
    int row;
    int fg; // PC colour; -1 for the terminal's default
    int bg;
    bool blink;
    bool auto_wrap;
    // xterm's key modes: its own Alt mode saved, Alt as ESC set, modifyOtherKeys on.
    bool alt_saved;
    bool alt_escape;
    bool other_keys;
};

bool glyph_known[0x10000];
constexpr uint8_t pc_of_ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
constexpr uint32_t vga_rgb[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                  0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                  0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

void emu_unset(Emu& e) {
    for (auto& row : e.cells)
        for (EmuCell& c : row)
            c = EmuCell{' ', -1};
}

void emu_init(Emu& e, int columns, int rows) {
    emu_unset(e);
    e.columns = columns;
    e.rows = rows;
    e.column = 1;
    e.row = 1;
    e.fg = -1;
    e.bg = -1;
    e.blink = false;
    e.auto_wrap = true;
    e.alt_saved = false;
    e.alt_escape = false;
    e.other_keys = false;
}

void emu_resize(Emu& e, int columns, int rows) {
    // What the terminal keeps is not trusted: the view must paint every cell again.
    emu_unset(e);
    e.columns = columns;
    e.rows = rows;
    if (e.column > columns) e.column = columns;
    if (e.row > rows) e.row = rows;
}

int rgb_colour(uint32_t rgb) {
    for (int i = 0; i < 16; ++i)
        if (vga_rgb[i] == rgb) return i;
    fail("true colour outside the palette", static_cast<long>(rgb), 0);
}

void emu_sgr(Emu& e, const int* p, int n) {
    if (n == 0) {
        e.fg = e.bg = -1;
        e.blink = false;
        return;
    }
    for (int i = 0; i < n; ++i) {
        int v = p[i];
        if (v == 0) {
            e.fg = e.bg = -1;
            e.blink = false;
        } else if (v >= 30 && v <= 37) {
            e.fg = pc_of_ansi[v - 30];
        } else if (v >= 90 && v <= 97) {
            e.fg = 8 + pc_of_ansi[v - 90];
        } else if (v >= 40 && v <= 47) {
            e.bg = pc_of_ansi[v - 40];
        } else if (v == 5) {
            e.blink = true;
        } else if (v == 25) {
            e.blink = false;
        } else if ((v == 38 || v == 48) && i + 4 < n && p[i + 1] == 2) {
            if (p[i + 2] > 255 || p[i + 3] > 255 || p[i + 4] > 255) fail("rgb above 255", v, 0);
            int colour =
                rgb_colour(static_cast<uint32_t>(p[i + 2] << 16 | p[i + 3] << 8 | p[i + 4]));
            if (v == 38) {
                e.fg = colour;
            } else {
                if (colour > 7) fail("bright background", colour, 0);
                e.bg = colour;
            }
            i += 4;
        } else {
            fail("unexpected SGR parameter", v, i);
        }
    }
}

// CSI ? 1036 s / h / r: Alt as ESC saved, set and restored. Saving while our mode is set
// would lose the terminal's own.
void emu_alt_mode(Emu& e, uint8_t final) {
    switch (final) {
    case 's':
        if (e.alt_escape) fail("the Alt mode saved over our own", 0, 0);
        e.alt_saved = true;
        return;
    case 'h':
        if (!e.alt_saved) fail("the Alt mode set before it was saved", 0, 0);
        e.alt_escape = true;
        return;
    case 'r': e.alt_escape = false; return;
    default: fail("unexpected Alt mode sequence", final, 0);
    }
}

// CSI > 4 ; 1 m and CSI > 4 m: modifyOtherKeys 1 and off.
void emu_other_keys(Emu& e, const int* p, int n, uint8_t final) {
    if (final != 'm' || n < 1 || p[0] != 4 || n > 2 || (n == 2 && p[1] != 1))
        fail("unexpected CSI > sequence", final, n);
    e.other_keys = n == 2;
}

void emu_csi(Emu& e, bool private_mode, const int* p, int n, uint8_t final) {
    if (private_mode) {
        if (n == 1 && p[0] == 1036) {
            emu_alt_mode(e, final);
            return;
        }
        if (n != 1 || (final != 'h' && final != 'l')) fail("unexpected private sequence", final, n);
        if (p[0] == 7)
            e.auto_wrap = final == 'h';
        else if (p[0] != 2026 && p[0] != 25)
            fail("unexpected private mode", p[0], final);
        return;
    }
    switch (final) {
    case 'm': emu_sgr(e, p, n); return;
    case 'H': {
        int row = n > 0 && p[0] > 0 ? p[0] : 1;
        int column = n > 1 && p[1] > 0 ? p[1] : 1;
        if (n > 2) fail("cursor position with extra parameters", n, 0);
        if (row > e.rows || column > e.columns) fail("cursor moved off the terminal", row, column);
        e.row = row;
        e.column = column;
        return;
    }
    case 'G': {
        int column = n > 0 && p[0] > 0 ? p[0] : 1;
        if (n > 1) fail("column move with extra parameters", n, 0);
        if (column > e.columns) fail("cursor moved off the terminal", e.row, column);
        e.column = column;
        return;
    }
    case 'J':
        if (n != 1 || p[0] != 2) fail("unexpected erase", n, n > 0 ? p[0] : -1);
        emu_unset(e);
        return;
    default: fail("unexpected CSI final byte", final, n);
    }
}

void emu_draw(Emu& e, uint32_t code_point) {
    if (code_point >= 0x10000 || !glyph_known[code_point])
        fail("character outside the glyph table", static_cast<long>(code_point), 0);
    if (e.auto_wrap) fail("drawing with auto-wrap on", e.column, e.row);
    if (e.fg < 0 || e.bg < 0) fail("drawing in the terminal's default colours", e.column, e.row);
    if (e.row <= emu_max_rows && e.column <= emu_max_columns)
        e.cells[e.row - 1][e.column - 1] = EmuCell{code_point, attr_make(e.fg, e.bg, e.blink)};
    if (e.column < e.columns) ++e.column;
}

// Runs a frame through the emulator; returns the number of bells in it.
int emu_run(Emu& e, const uint8_t* b, int len) {
    int bells = 0;
    int i = 0;
    while (i < len) {
        uint8_t c = b[i];
        if (c == 27) {
            if (i + 1 >= len || b[i + 1] != '[') fail("ESC not starting a CSI", i, len);
            i += 2;
            bool private_mode = i < len && b[i] == '?';
            bool greater = i < len && b[i] == '>';
            if (private_mode || greater) ++i;
            int params[32];
            int n = 0;
            bool any = false;
            int value = 0;
            while (i < len && ((b[i] >= '0' && b[i] <= '9') || b[i] == ';')) {
                if (b[i] == ';') {
                    if (n == 32) fail("too many parameters", i, 0);
                    params[n++] = value;
                    value = 0;
                    any = false;
                } else {
                    value = value * 10 + (b[i] - '0');
                    if (value > 100000) fail("parameter too large", i, value);
                    any = true;
                }
                ++i;
            }
            if (any || n > 0) {
                if (n == 32) fail("too many parameters", i, 0);
                params[n++] = value;
            }
            if (i >= len) fail("frame ends inside a sequence", i, len);
            if (b[i] < 0x40 || b[i] > 0x7e) fail("bad byte in a CSI sequence", i, b[i]);
            if (greater)
                emu_other_keys(e, params, n, b[i]);
            else
                emu_csi(e, private_mode, params, n, b[i]);
            ++i;
        } else if (c == 7) {
            ++bells;
            ++i;
        } else if (c == 13) {
            if (i + 1 >= len || b[i + 1] != 10) fail("CR not followed by LF", i, len);
            e.column = 1;
            if (e.row < e.rows) ++e.row;
            i += 2;
        } else if (c < 0x20 || c == 0x7f) {
            fail("raw control byte in the frame", i, c);
        } else if (c < 0x80) {
            emu_draw(e, c);
            ++i;
        } else {
            int extra = c >= 0xf0 ? 3 : c >= 0xe0 ? 2 : c >= 0xc0 ? 1 : -1;
            if (extra < 0 || c >= 0xf8) fail("byte that starts no UTF-8 character", i, c);
            if (i + extra >= len) fail("UTF-8 character cut off", i, len);
            uint32_t cp = c & (0x3f >> extra);
            for (int k = 1; k <= extra; ++k) {
                if ((b[i + k] & 0xc0) != 0x80) fail("bad UTF-8 continuation", i + k, b[i + k]);
                cp = cp << 6 | (b[i + k] & 0x3f);
            }
            static const uint32_t least[4] = {0, 0x80, 0x800, 0x10000};
            if (cp < least[extra]) fail("over-long UTF-8", i, static_cast<long>(cp));
            emu_draw(e, cp);
            i += extra + 1;
        }
    }
    return bells;
}

// The first row (or column) of the screen that the terminal shows: 1 while the cursor is
// among the first `terminal_size`, else the window ends at the cursor.
int window_first(int cursor, int terminal_size, int screen_size) {
    int size = terminal_size < screen_size ? terminal_size : screen_size;
    return cursor <= size ? 1 : cursor - size + 1;
}

struct Window {
    int top;
    int left;
};

Window window_of(const Emu& e, const Screen& screen) {
    return Window{window_first(screen.row, e.rows, screen_height),
                  window_first(screen.column, e.columns, screen_width)};
}

void check_shown(const Emu& e, const Screen& screen, const View& view) {
    int rows = e.rows < screen_height ? e.rows : screen_height;
    int columns = e.columns < screen_width ? e.columns : screen_width;
    Window w = window_of(e, screen);
    for (int r = 1; r <= rows; ++r) {
        const Cell* cells = screen_row(screen, w.top + r - 1) + (w.left - 1);
        for (int c = 1; c <= columns; ++c) {
            const EmuCell& shown = e.cells[r - 1][c - 1];
            if (shown.attr < 0) fail("cell never drawn", r, c);
            if (shown.code_point != glyph_code_points[cells[c - 1].ch])
                fail("terminal shows another character", r * 100 + c,
                     static_cast<long>(shown.code_point));
            // A blank shows its background and blink, not its foreground.
            bool blank = shown.code_point == 0x20 || shown.code_point == 0xA0;
            int seen = blank ? 0xF0 : 0xFF;
            if ((shown.attr & seen) != (cells[c - 1].attr & seen))
                fail("terminal shows other colours", r * 100 + c, shown.attr);
            const Cell& recorded = view.shown[r - 1][c - 1];
            if (shown.code_point != glyph_code_points[recorded.ch] || shown.attr != recorded.attr)
                fail("the view records another cell as shown", r * 100 + c,
                     recorded.ch * 256 + recorded.attr);
        }
    }
}

void check_cursor(const Emu& e, const Screen& screen) {
    Window w = window_of(e, screen);
    int column = screen.column - w.left + 1;
    int row = screen.row - w.top + 1;
    if (e.column != column || e.row != row)
        fail("terminal cursor is not the screen's", e.column * 1000 + e.row, column * 1000 + row);
}

Screen screen;
RefScreen ref;
View view;
ViewFrame frame;
Emu emu;

// The bell rule: a bell for new bells unless one was sent less than the interval before.
struct BellModel {
    uint32_t seen;
    int64_t last_ms;
};

// The window of the last render; a window that moves must be drawn again whole.
Window last_window;

void render(BellModel& bells, int64_t now) {
    Window w = window_of(emu, screen);
    if (w.top != last_window.top || w.left != last_window.left) emu_unset(emu);
    last_window = w;
    frame.len = 0;
    view_render(view, screen, now, frame);
    if (frame.len >= view_frame_capacity) fail("frame filled its buffer", frame.len, 0);
    int rung = emu_run(emu, frame.bytes, frame.len);
    int expected = 0;
    if (screen.bells != bells.seen) {
        bells.seen = screen.bells;
        if (now - bells.last_ms >= view_bell_interval_ms) {
            expected = 1;
            bells.last_ms = now;
        }
    }
    if (rung != expected) fail("bells sent", rung, expected);
    if (emu.alt_escape != view.key_modes || emu.other_keys != view.key_modes)
        fail("key modes after a render", emu.alt_escape, emu.other_keys);
    check_shown(emu, screen, view);
    check_cursor(emu, screen);
    frame.len = 0;
    view_render(view, screen, now, frame);
    if (frame.len != 0) fail("a render with nothing changed sent bytes", frame.len, 0);
}

// Terminal sizes around the screen's, where the window starts to move.
constexpr int common_sizes[][2] = {{80, 24}, {80, 10}, {79, 25}, {40, 25},
                                   {40, 10}, {81, 26}, {1, 1},   {80, 25}};

// An even a picks a common size, an odd one a size up to 128 x 60.
void pick_size(uint8_t a, uint8_t b, int& columns, int& rows) {
    if (a % 2 == 0) {
        const int* size = common_sizes[b % (sizeof common_sizes / sizeof common_sizes[0])];
        columns = size[0];
        rows = size[1];
        return;
    }
    columns = 1 + (a / 2) % emu_max_columns;
    rows = 1 + b % emu_max_rows;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    for (int b = 0; b < 256; ++b) {
        uint16_t cp = glyph_code_points[b];
        if (cp < 0x20 || cp == 0x7f || (cp >= 0x80 && cp < 0xa0))
            fail("the glyph table holds a control character", b, cp);
        glyph_known[cp] = true;
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    uint8_t start_attr = data[0];
    bool truecolor = (data[1] & 1) != 0;
    int columns = screen_width;
    int rows = screen_height;
    if (data[1] & 2) pick_size(data[2], data[3], columns, rows);

    screen_init(screen, start_attr);
    std::memset(&ref, 0, sizeof ref);
    ref.attr = start_attr;
    ref_clear(ref);
    check_model(screen, ref);
    view_init(view, truecolor, columns, rows);
    view.key_modes = (data[1] & 4) == 0; // else the Linux console, which gets none
    emu_init(emu, columns, rows);
    last_window = window_of(emu, screen);
    BellModel bells{0, -view_bell_interval_ms};
    int64_t now = 0;

    size_t i = 4;
    auto next = [&]() -> uint8_t { return i < size ? data[i++] : 0; };
    while (i < size) {
        switch (next() % 9) {
        case 0: {
            int n = next() % 100;
            if (static_cast<size_t>(n) > size - i) n = static_cast<int>(size - i);
            screen_write(screen, data + i, n);
            ref_write(ref, data + i, n);
            i += static_cast<size_t>(n);
            break;
        }
        case 1: {
            int column = static_cast<int8_t>(next());
            int row = static_cast<int8_t>(next());
            screen_goto(screen, column, row);
            if (column >= 1 && column <= screen_width && row >= 1 && row <= screen_height) {
                ref.column = column;
                ref.row = row;
            }
            break;
        }
        case 2: {
            int c = next();
            screen_set_color(screen, c);
            ref.attr = attr_make(c % 16, attr_bg(ref.attr), c >= 16);
            break;
        }
        case 3: {
            int c = next();
            screen_set_background(screen, c);
            ref.attr = attr_make(attr_fg(ref.attr), c % 8, attr_blink(ref.attr));
            break;
        }
        case 4:
            screen_clear(screen);
            ref_clear(ref);
            break;
        case 5:
            for (int c = ref.column; c <= screen_width; ++c)
                ref.cells[ref.row - 1][c - 1] = Cell{' ', ref.attr};
            screen_clear_eol(screen);
            break;
        case 6:
            now += next() * 4;
            render(bells, now);
            break;
        case 7: {
            uint8_t a = next();
            uint8_t b = next();
            pick_size(a, b, columns, rows);
            view_resize(view, columns, rows);
            emu_resize(emu, columns, rows);
            // As the console does after a resize or a continuation: set the terminal up again.
            if (b & 1) view.started = false;
            break;
        }
        case 8:
            frame.len = 0;
            view_release(view, frame);
            emu_run(emu, frame.bytes, frame.len);
            if (!emu.auto_wrap) fail("release left auto-wrap off", 0, 0);
            if (emu.alt_escape || emu.other_keys) fail("release left key modes on", 0, 0);
            break;
        }
        check_model(screen, ref);
    }
    render(bells, now);
    frame.len = 0;
    view_finish(view, screen, now, frame);
    emu_run(emu, frame.bytes, frame.len);
    if (!emu.auto_wrap) fail("finish left auto-wrap off", 0, 0);
    if (emu.alt_escape || emu.other_keys) fail("finish left key modes on", 0, 0);
    if (!view.key_modes && emu.alt_saved) fail("key modes sent to the Linux console", 0, 0);
    return 0;
}
