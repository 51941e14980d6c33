#include "view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "glyphs.h"

namespace {

// A terminal of at most 80 x 25 cells without auto-wrap: what the frames drew.
struct Term {
    int columns = 80;
    int rows = 25;
    int column = 1;
    int row = 1;
    int attr = -1; // the colours in force; -1 after a reset
    uint32_t code_points[screen_height][screen_width] = {};
    int attrs[screen_height][screen_width] = {}; // -1: not drawn since the last clear
};

// What a frame does, read back by a small parser of the sequences the view sends.
struct FrameScan {
    bool ok = true;
    std::string error;
    int glyphs = 0;
    int max_row = 0;
    int max_column = 0;
    bool clears = false;
    int bells = 0;
};

// The 16 ANSI colours, as the view sends them without true colour, to PC colours.
constexpr int pc_of_ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

void term_sgr(Term& t, const std::string& params) {
    int fg = t.attr < 0 ? -1 : attr_fg(static_cast<uint8_t>(t.attr));
    int bg = t.attr < 0 ? -1 : attr_bg(static_cast<uint8_t>(t.attr));
    bool blink = t.attr >= 0 && attr_blink(static_cast<uint8_t>(t.attr));
    size_t at = 0;
    while (at <= params.size()) {
        size_t end = params.find(';', at);
        if (end == std::string::npos) end = params.size();
        int v = end > at ? std::stoi(params.substr(at, end - at)) : 0;
        if (v == 0) {
            fg = bg = -1;
            blink = false;
        } else if (v >= 30 && v <= 37) {
            fg = pc_of_ansi[v - 30];
        } else if (v >= 90 && v <= 97) {
            fg = 8 + pc_of_ansi[v - 90];
        } else if (v >= 40 && v <= 47) {
            bg = pc_of_ansi[v - 40];
        } else if (v == 5 || v == 25) {
            blink = v == 5;
        }
        at = end + 1;
    }
    t.attr = fg < 0 || bg < 0 ? -1 : attr_make(fg, bg, blink);
}

// Checks that the frame consists only of CSI sequences, the glyphs of the font as UTF-8,
// BEL, and CR LF; records the largest cursor position addressed. With a terminal, also draws
// the frame on it, failing on a cursor moved off it.
FrameScan scan_frame(const ViewFrame& f, Term* term = nullptr) {
    FrameScan scan;
    auto fail = [&](const std::string& why) {
        if (scan.ok) scan.error = why;
        scan.ok = false;
    };
    Term unused;
    Term& t = term ? *term : unused;
    int i = 0;
    while (i < f.len) {
        uint8_t b = f.bytes[i];
        if (b == 0x1b) {
            if (i + 1 >= f.len || f.bytes[i + 1] != '[') {
                fail("ESC not followed by [");
                return scan;
            }
            int j = i + 2;
            std::string params;
            while (j < f.len && f.bytes[j] >= 0x20 && f.bytes[j] <= 0x3f)
                params += static_cast<char>(f.bytes[j++]);
            if (j >= f.len) {
                fail("unterminated CSI");
                return scan;
            }
            char final = static_cast<char>(f.bytes[j]);
            if (final == 'H') {
                int row = params.empty() ? 1 : std::stoi(params);
                int column = params.empty() ? 1 : std::stoi(params.substr(params.find(';') + 1));
                scan.max_row = std::max(scan.max_row, row);
                scan.max_column = std::max(scan.max_column, column);
                t.row = row;
                t.column = column;
            } else if (final == 'G') {
                t.column = std::stoi(params);
                scan.max_column = std::max(scan.max_column, t.column);
            } else if (final == 'J') {
                scan.clears = true;
                for (auto& row : t.attrs)
                    for (int& a : row)
                        a = -1;
            } else if (final == 'm' && params.compare(0, 1, ">") == 0) {
                // modifyOtherKeys: no colours
            } else if (final == 'm') {
                term_sgr(t, params);
            } else if (final != 'h' && final != 'l' &&
                       !(params.compare(0, 1, "?") == 0 && (final == 's' || final == 'r'))) {
                fail(std::string("unexpected final ") + final);
            }
            if (term && (t.row > t.rows || t.column > t.columns))
                fail("cursor moved off the terminal to row " + std::to_string(t.row) + ", column " +
                     std::to_string(t.column));
            i = j + 1;
            continue;
        }
        if (b == 7) {
            ++scan.bells;
            ++i;
            continue;
        }
        if (b == '\r' && i + 1 < f.len && f.bytes[i + 1] == '\n') {
            t.column = 1;
            if (t.row < t.rows) ++t.row;
            i += 2;
            continue;
        }
        // A glyph: UTF-8 of one of the font's code points.
        uint32_t cp = 0;
        int n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : 0;
        if (n == 0 || i + n > f.len) {
            fail("bad UTF-8 lead byte " + std::to_string(b));
            return scan;
        }
        cp = n == 1 ? b : n == 2 ? (b & 0x1f) : (b & 0x0f);
        for (int k = 1; k < n; ++k)
            cp = (cp << 6) | (f.bytes[i + k] & 0x3f);
        bool known = false;
        for (int g = 0; g < 256; ++g)
            known = known || glyph_code_points[g] == cp;
        if (!known || cp < 0x20 || (cp >= 0x7f && cp < 0xa0))
            fail("not a glyph: " + std::to_string(cp));
        ++scan.glyphs;
        if (term) {
            if (t.attr < 0) fail("glyph drawn in the terminal's default colours");
            t.code_points[t.row - 1][t.column - 1] = cp;
            t.attrs[t.row - 1][t.column - 1] = t.attr;
            if (t.column < t.columns) ++t.column;
        }
        i += n;
    }
    return scan;
}

struct ViewTest : ::testing::Test {
    Screen s;
    View v;
    ViewFrame f;
    Term t;          // the terminal the frames are drawn on
    FrameScan drawn; // what the last frame did to it
    void SetUp() override {
        screen_init(s, attr_make(7, 0, false));
        view_init(v, false, 80, 25);
        f.len = 0;
    }
    void render(int64_t now = 0) {
        f.len = 0;
        view_render(v, s, now, f);
        drawn = scan_frame(f, &t);
    }
    void resize(int columns, int rows) {
        view_resize(v, columns, rows);
        t.columns = std::min(columns, screen_width);
        t.rows = std::min(rows, screen_height);
        t.column = std::min(t.column, t.columns);
        t.row = std::min(t.row, t.rows);
    }
    std::string text() const { return std::string(reinterpret_cast<const char*>(f.bytes), f.len); }

    // The differences between the terminal and the window of the screen whose top-left cell is
    // (left, top), as a person sees them (a blank's foreground is not seen); then between the
    // terminal and what the view records as shown, exactly; then the cursor's place.
    std::string window_diff(int left, int top) const {
        if (!drawn.ok) return drawn.error;
        for (int r = 1; r <= t.rows; ++r)
            for (int c = 1; c <= t.columns; ++c) {
                std::string at =
                    " at terminal cell (" + std::to_string(c) + ", " + std::to_string(r) + ")";
                int attr = t.attrs[r - 1][c - 1];
                uint32_t cp = t.code_points[r - 1][c - 1];
                if (attr < 0) return "nothing drawn" + at;
                const Cell& want = screen_row(s, top + r - 1)[left + c - 2];
                if (cp != glyph_code_points[want.ch]) return "another glyph" + at;
                uint8_t seen = cp == 0x20 || cp == 0xA0 ? 0xF0 : 0xFF; // blink, bg and fg bits
                if ((attr & seen) != (want.attr & seen)) return "other colours" + at;
                const Cell& shown = v.shown[r - 1][c - 1];
                if (cp != glyph_code_points[shown.ch] || attr != shown.attr)
                    return "the view records another cell as shown" + at;
            }
        if (t.column != s.column - left + 1 || t.row != s.row - top + 1)
            return "cursor at (" + std::to_string(t.column) + ", " + std::to_string(t.row) + ")";
        return "";
    }
};

TEST_F(ViewTest, FirstFrameSetsUpTheTerminalAndPaintsEveryCell) {
    render();
    std::string t = text();
    EXPECT_NE(t.find("\x1b[?7l"), std::string::npos) << "auto-wrap off";
    EXPECT_NE(t.find("\x1b[2J"), std::string::npos) << "terminal cleared";
    EXPECT_EQ(t.find("\x1b[?1049h"), std::string::npos) << "never the alternate screen";
    FrameScan scan = scan_frame(f);
    EXPECT_TRUE(scan.ok) << scan.error;
    EXPECT_EQ(scan.glyphs, 80 * 25);
}

TEST_F(ViewTest, UnchangedScreenSendsNothingAndSmallChangeSendsLittle) {
    render();
    render();
    EXPECT_EQ(f.len, 0);
    uint8_t x = 'x';
    screen_goto(s, 40, 12);
    screen_write(s, &x, 1);
    render();
    FrameScan scan = scan_frame(f);
    EXPECT_TRUE(scan.ok) << scan.error;
    EXPECT_EQ(scan.glyphs, 1);
    EXPECT_FALSE(scan.clears);
    EXPECT_LT(f.len, 48) << text();
}

TEST_F(ViewTest, NoByteOfTheModelReachesTheTerminalAsItIs) {
    // Every byte value, the escape and C1 controls included, in changing colours.
    for (int b = 0; b < 256; ++b) {
        Cell& c = screen_row(s, 1 + b / 80)[b % 80];
        c.ch = static_cast<uint8_t>(b);
        c.attr = static_cast<uint8_t>(b * 37);
    }
    render();
    FrameScan scan = scan_frame(f);
    EXPECT_TRUE(scan.ok) << scan.error;
    EXPECT_EQ(scan.glyphs, 80 * 25);
    view_init(v, true, 80, 25);
    render();
    scan = scan_frame(f);
    EXPECT_TRUE(scan.ok) << scan.error;
}

TEST_F(ViewTest, ColoursAreExplicitAndMappedToAnsiOrder) {
    screen_set_color(s, 1);      // blue is ANSI 4
    screen_set_background(s, 4); // red is ANSI 1
    screen_clear(s);
    render();
    EXPECT_NE(text().find("\x1b[0;34;41m"), std::string::npos) << text();
    screen_set_color(s, 16 + 14); // yellow with blink: bright ANSI 3
    uint8_t x = 'x';
    screen_write(s, &x, 1);
    render();
    EXPECT_NE(text().find("93;5m"), std::string::npos) << text();
}

TEST_F(ViewTest, TruecolorUsesTheVgaPalette) {
    view_init(v, true, 80, 25);
    screen_set_color(s, 6);
    screen_set_background(s, 1);
    screen_clear(s);
    render();
    EXPECT_NE(text().find("38;2;170;85;0;48;2;0;0;170m"), std::string::npos) << text();
}

TEST_F(ViewTest, SmallTerminalGetsWhatFitsAndGrowingRepaintsWhole) {
    view_resize(v, 40, 10);
    render();
    FrameScan scan = scan_frame(f);
    EXPECT_TRUE(scan.ok) << scan.error;
    EXPECT_EQ(scan.glyphs, 40 * 10);
    EXPECT_LE(scan.max_column, 40);
    EXPECT_LE(scan.max_row, 10);
    view_resize(v, 100, 30);
    render();
    scan = scan_frame(f);
    EXPECT_EQ(scan.glyphs, 80 * 25);
    EXPECT_LE(scan.max_column, 80);
    EXPECT_LE(scan.max_row, 25);
}

TEST_F(ViewTest, SmallTerminalShowsAWindowThatFollowsTheCursor) {
    struct Step {
        int columns, rows; // a resize of the terminal first; 0: none
        int column, row;   // the screen's cursor
        int left, top;     // the screen cell expected in the terminal's top-left corner
        bool repaint;      // every cell drawn again; otherwise nothing sent but the cursor
    };
    struct Case {
        const char* name;
        int columns, rows;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"80 x 24: rows 2-25 while the cursor is on row 25",
         80,
         24,
         {{0, 0, 1, 1, 1, 1, true},
          {0, 0, 1, 24, 1, 1, false},
          {0, 0, 1, 25, 1, 2, true},
          {0, 0, 80, 25, 1, 2, false},
          {0, 0, 7, 24, 1, 1, true},
          {0, 0, 1, 25, 1, 2, true},
          {80, 25, 1, 25, 1, 1, true},
          {80, 24, 1, 25, 1, 2, true}}},
        {"80 x 10",
         80,
         10,
         {{0, 0, 1, 10, 1, 1, true},
          {0, 0, 1, 11, 1, 2, true},
          {0, 0, 1, 25, 1, 16, true},
          {0, 0, 30, 17, 1, 8, true},
          {0, 0, 30, 10, 1, 1, true}}},
        {"40 x 25: the columns likewise",
         40,
         25,
         {{0, 0, 40, 1, 1, 1, true},
          {0, 0, 41, 1, 2, 1, true},
          {0, 0, 80, 9, 41, 1, true},
          {0, 0, 41, 25, 2, 1, true},
          {0, 0, 3, 25, 1, 1, true}}},
        {"40 x 10, then larger than the screen",
         40,
         10,
         {{0, 0, 80, 25, 41, 16, true},
          {0, 0, 1, 1, 1, 1, true},
          {0, 0, 45, 1, 6, 1, true},
          {100, 30, 45, 1, 1, 1, true},
          {0, 0, 80, 25, 1, 1, false}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        SetUp();
        t = Term();
        // Blanks, and on every fourth row and eighth column cells that tell their row and
        // column apart, in colours that change along both. A window that moves by a few cells
        // still finds many cells the same: a repaint draws them all the same.
        for (int r = 1; r <= screen_height; ++r)
            for (int c = 1; c <= screen_width; ++c)
                screen_row(s, r)[c - 1] = r % 4 == 0 || c % 8 == 0
                                              ? Cell{static_cast<uint8_t>(33 + (r * 31 + c) % 94),
                                                     attr_make((r + c) % 16, r % 8, false)}
                                              : Cell{' ', attr_make(7, 1, false)};
        resize(k.columns, k.rows);
        for (size_t i = 0; i < k.steps.size(); ++i) {
            const Step& step = k.steps[i];
            SCOPED_TRACE("step " + std::to_string(i + 1) + ": cursor (" +
                         std::to_string(step.column) + ", " + std::to_string(step.row) + ")");
            if (step.columns > 0) resize(step.columns, step.rows);
            screen_goto(s, step.column, step.row);
            render();
            ASSERT_EQ(window_diff(step.left, step.top), "") << text();
            EXPECT_EQ(drawn.glyphs, step.repaint ? t.columns * t.rows : 0);
        }
    }
}

TEST_F(ViewTest, ChangesNobodyCanSeeAreNotSent) {
    const uint8_t grey_on_blue = attr_make(7, 1, false);
    const uint8_t black_on_blue = attr_make(0, 1, false);
    struct Case {
        const char* name;
        Cell before;
        Cell after;
        bool sent;
    };
    const Case cases[] = {
        {"a blank's foreground", {' ', grey_on_blue}, {' ', black_on_blue}, false},
        {"byte 0's foreground", {0, grey_on_blue}, {0, attr_make(14, 1, false)}, false},
        {"byte 255's foreground", {0xFF, grey_on_blue}, {0xFF, attr_make(4, 1, false)}, false},
        {"a blank's background", {' ', grey_on_blue}, {' ', attr_make(7, 2, false)}, true},
        {"a blank's blink", {' ', grey_on_blue}, {' ', attr_make(7, 1, true)}, true},
        {"foreground and background", {0xFF, grey_on_blue}, {0xFF, attr_make(0, 0, false)}, true},
        {"the glyph", {' ', grey_on_blue}, {'x', grey_on_blue}, true},
        {"a letter's foreground", {'x', grey_on_blue}, {'x', black_on_blue}, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        SetUp();
        t = Term();
        screen_goto(s, 1, 25);
        Cell& cell = screen_row(s, 12)[39];
        cell = k.before;
        render();
        cell = k.after;
        render();
        EXPECT_EQ(f.len > 0, k.sent) << text();
        EXPECT_EQ(drawn.glyphs, k.sent ? 1 : 0);
        EXPECT_EQ(window_diff(1, 1), "");
    }
}

TEST_F(ViewTest, ShownKeepsAnUnsentForegroundAndWhatTheGapShortcutDrew) {
    screen_set_background(s, 1);
    screen_clear(s);
    const uint8_t row[] = {'a', ' ', ' ', 'd'};
    screen_write(s, row, sizeof row);
    render();
    // Everything turns black on blue: "b" and "e" are drawn, the two blanks between them
    // again rather than a cursor move, the blanks elsewhere not at all.
    screen_set_color(s, 0);
    screen_clear(s);
    const uint8_t changed[] = {'b', ' ', ' ', 'e'};
    screen_write(s, changed, sizeof changed);
    render();
    EXPECT_EQ(window_diff(1, 1), "");
    EXPECT_EQ(drawn.glyphs, 4) << text();
    EXPECT_EQ(v.shown[0][1].attr, attr_make(0, 1, false));
    EXPECT_EQ(v.shown[0][4].attr, attr_make(7, 1, false));
    // A letter where a blank kept its old foreground is drawn in the new colours.
    uint8_t x = 'x';
    screen_goto(s, 10, 1);
    screen_write(s, &x, 1);
    render();
    EXPECT_EQ(window_diff(1, 1), "");
    EXPECT_EQ(drawn.glyphs, 1);
}

TEST_F(ViewTest, BellsAreRateLimited) {
    render();
    uint8_t bell = 7;
    screen_write(s, &bell, 1);
    render(1000);
    EXPECT_EQ(scan_frame(f).bells, 1);
    screen_write(s, &bell, 1);
    screen_write(s, &bell, 1);
    render(1010);
    EXPECT_EQ(scan_frame(f).bells, 0);
    screen_write(s, &bell, 1);
    render(1000 + view_bell_interval_ms);
    EXPECT_EQ(scan_frame(f).bells, 1);
}

TEST_F(ViewTest, FinishGivesTheTerminalBackAndStartsAFreshRow) {
    render();
    screen_goto(s, 5, 3);
    f.len = 0;
    view_finish(v, s, 0, f);
    std::string t = text();
    EXPECT_NE(t.find("\x1b[3;5H"), std::string::npos) << t;
    EXPECT_NE(t.find("\x1b[0m"), std::string::npos);
    EXPECT_NE(t.find("\x1b[?25h"), std::string::npos);
    EXPECT_NE(t.find("\x1b[?7h"), std::string::npos);
    EXPECT_EQ(t.substr(t.size() - 2), "\r\n");
    // In column 1 no line end is added.
    screen_goto(s, 1, 4);
    f.len = 0;
    view_finish(v, s, 0, f);
    t = text();
    EXPECT_NE(t.substr(t.size() - 2), "\r\n");
}

// How often each of xterm's key mode sequences occurs in text.
std::string key_modes_in(const std::string& text) {
    const char* names[] = {"?1036s", "?1036h", "?1036r", ">4;1m", ">4m"};
    std::string found;
    for (const char* name : names) {
        size_t n = 0;
        for (size_t at = text.find(std::string("\x1b[") + name); at != std::string::npos;
             at = text.find(std::string("\x1b[") + name, at + 1))
            ++n;
        if (n > 0) found += std::string(found.empty() ? "" : " ") + name + "*" + std::to_string(n);
    }
    return found;
}

TEST_F(ViewTest, KeyModesAreAskedForAtTheFirstFrameAndGivenBackAtEveryEnd) {
    // What a suspension sends is built before the first frame, from a release.
    view_release(v, f);
    EXPECT_EQ(key_modes_in(text()), "?1036r*1 >4m*1");
    render();
    std::string first = text();
    EXPECT_EQ(key_modes_in(first), "?1036s*1 ?1036h*1 >4;1m*1");
    EXPECT_LT(first.find("\x1b[?1036s"), first.find("\x1b[?1036h")) << "saved before it is set";
    EXPECT_TRUE(drawn.ok) << drawn.error;
    uint8_t x = 'x';
    screen_write(s, &x, 1);
    render();
    EXPECT_EQ(key_modes_in(text()), "") << "asked once, not at every frame";

    // A resize, or a continuation the view did not see, sets the terminal up again: the modes
    // are asked again, but the terminal's own Alt mode is not saved over.
    resize(80, 25);
    v.started = false;
    render();
    EXPECT_EQ(key_modes_in(text()), "?1036h*1 >4;1m*1");

    // Every end gives them back: the last frame of an end, or a release alone.
    f.len = 0;
    view_finish(v, s, 0, f);
    EXPECT_EQ(key_modes_in(text()), "?1036r*1 >4m*1");
    // After a release, the next frame saves the terminal's mode again, as at the start.
    render();
    EXPECT_EQ(key_modes_in(text()), "?1036s*1 ?1036h*1 >4;1m*1");
    f.len = 0;
    view_release(v, f);
    EXPECT_EQ(key_modes_in(text()), "?1036r*1 >4m*1");
}

TEST_F(ViewTest, LinuxConsoleGetsNoKeyModes) {
    v.key_modes = false;
    f.len = 0;
    view_release(v, f);
    std::string all = text();
    render();
    all += text();
    resize(80, 25);
    v.started = false;
    render();
    all += text();
    f.len = 0;
    view_finish(v, s, 0, f);
    all += text();
    EXPECT_NE(all.find("\x1b[?7h"), std::string::npos) << "the terminal is still given back";
    EXPECT_EQ(key_modes_in(all), "");
    EXPECT_EQ(all.find("1036"), std::string::npos);
}

TEST(ScreenDump, TrailingBlanksAndEmptyRowsAreLeftOut) {
    Screen s;
    screen_init(s, attr_make(7, 0, false));
    const uint8_t text[] = {'a', ' ', 0x8f, ' ', ' ', 13, 10, 13, 10, 'b', 0xff};
    screen_write(s, text, sizeof text);
    uint8_t out[4096];
    int n = screen_dump_text(s, out, sizeof out);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), n), "a \xd0\x9f\n\nb\xc2\xa0\n");
}

} // namespace
