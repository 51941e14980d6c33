#include "view.h"

#include <gtest/gtest.h>

#include <string>

#include "glyphs.h"

namespace {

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

// Checks that the frame consists only of CSI sequences, the glyphs of the font as UTF-8,
// BEL, and CR LF; records the largest cursor position addressed.
FrameScan scan_frame(const ViewFrame& f) {
    FrameScan scan;
    auto fail = [&](const std::string& why) {
        if (scan.ok) scan.error = why;
        scan.ok = false;
    };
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
            if (final == 'H' && !params.empty()) {
                int row = std::stoi(params);
                int column = std::stoi(params.substr(params.find(';') + 1));
                scan.max_row = std::max(scan.max_row, row);
                scan.max_column = std::max(scan.max_column, column);
            } else if (final == 'G') {
                scan.max_column = std::max(scan.max_column, std::stoi(params));
            } else if (final == 'J') {
                scan.clears = true;
            } else if (final != 'm' && final != 'h' && final != 'l' && final != 'H') {
                fail(std::string("unexpected final ") + final);
            }
            i = j + 1;
            continue;
        }
        if (b == 7) {
            ++scan.bells;
            ++i;
            continue;
        }
        if (b == '\r' && i + 1 < f.len && f.bytes[i + 1] == '\n') {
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
        i += n;
    }
    return scan;
}

struct ViewTest : ::testing::Test {
    Screen s;
    View v;
    ViewFrame f;
    void SetUp() override {
        screen_init(s, attr_make(7, 0, false));
        view_init(v, false, 80, 25);
        f.len = 0;
    }
    void render(int64_t now = 0) {
        f.len = 0;
        view_render(v, s, now, f);
    }
    std::string text() const { return std::string(reinterpret_cast<const char*>(f.bytes), f.len); }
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
