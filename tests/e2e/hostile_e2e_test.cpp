// recode in a pseudo-terminal read by libvterm, fed hostile input: a text.txt full of terminal
// escape sequences and control bytes, which must reach the terminal only as glyphs of the
// screen font, and a Ctrl-C in the middle of a long conversion, which must leave a
// decode.txt that is a converted prefix of the input ending at a line end.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "expected_screen.h"
#include "harness.h"
#include "program_run.h"

namespace fs = std::filesystem;

namespace {

constexpr int black = 0;
constexpr int light_grey = 7;

const std::string report_dos_to_win =
    "text uspeshno decodirovan iz DOS v Windows-1251 i zapisan v fayl:";

// DOS -> WIN: the 66 letters of code page 866 move to their Windows-1251 places.
std::string dos_to_win(const std::string& text) {
    uint8_t table[256];
    for (int b = 0; b < 256; ++b)
        table[b] = static_cast<uint8_t>(b);
    for (int b = 128; b <= 175; ++b)
        table[b] = static_cast<uint8_t>(b + 64);
    for (int b = 224; b <= 239; ++b)
        table[b] = static_cast<uint8_t>(b + 16);
    table[240] = 168;
    table[241] = 184;
    std::string out(text.size(), '\0');
    const uint8_t* in = reinterpret_cast<const uint8_t*>(text.data());
    char* to = out.data();
    for (size_t i = 0, n = text.size(); i < n; ++i)
        to[i] = static_cast<char>(table[in[i]]);
    return out;
}

// The glyph of byte b in the screen font: ASCII, code page 866 above 127, and the PC font's
// pictures for the few control bytes the hostile text draws.
std::string glyph(uint8_t b) {
    if (b == 0x1B) return "\u2190";
    if (b == 0x01) return "\u263A";
    if (b == 0x7F) return "\u2302";
    if (b < 0x80) return std::string(1, static_cast<char>(b));
    std::string out;
    EXPECT_TRUE(iconv_convert(std::string(1, static_cast<char>(b)), "CP866", "UTF-8", out));
    return out;
}

// The run screen of a DOS -> WIN conversion whose echo does not scroll: the report lines on
// rows 1 and 2, then each converted line as the screen draws it. 7 rings (nothing drawn), 8
// steps back a column, 10 goes a row down in the same column, every other byte is a glyph;
// the 80th glyph of a row wraps; each line ends with a new row. All black on light grey.
ExpectedScreen run_screen(const std::vector<std::string>& converted_lines) {
    ExpectedScreen s;
    expected_fill(s, black, light_grey);
    expected_put(s, 1, 1, report_dos_to_win, black, light_grey);
    expected_put(s, 1, 2, "DECODE.txt", black, light_grey);
    int row = 3;
    for (const std::string& line : converted_lines) {
        int col = 1;
        for (char ch : line) {
            uint8_t b = static_cast<uint8_t>(ch);
            if (b == 7) continue;
            if (b == 8) {
                if (col > 1) --col;
                continue;
            }
            if (b == 10) {
                ++row;
                continue;
            }
            s.text[row - 1][col - 1] = glyph(b);
            if (++col > 80) {
                col = 1;
                ++row;
            }
        }
        ++row;
    }
    s.cursor_row = row;
    return s;
}

// The first thing the program sent that is neither UTF-8 text nor one of the view's own
// sequences, described, or "" when there is none. The view sends only CSI sequences ending in
// m, H, G or J, the private modes 2026 (synchronised output), 7 (auto-wrap) and 25 (cursor),
// xterm's key modes (Alt as ESC saved, set and restored; modifyOtherKeys 1 and off), and BEL,
// CR and LF; text is UTF-8 without C1 code points.
std::string foreign_output(const std::string& log) {
    const std::string finals = "mHGJ";
    const std::vector<std::string> private_modes = {"?2026", "?7", "?25"};
    const std::vector<std::string> key_modes = {"\x1b[?1036s", "\x1b[?1036h", "\x1b[?1036r",
                                                "\x1b[>4;1m", "\x1b[>4m"};
    size_t i = 0;
    auto at = [&](size_t k) { return "at byte " + std::to_string(k) + ": "; };
    while (i < log.size()) {
        uint8_t b = static_cast<uint8_t>(log[i]);
        size_t key_mode = 0;
        for (const std::string& m : key_modes)
            if (log.compare(i, m.size(), m) == 0) key_mode = m.size();
        if (key_mode > 0) {
            i += key_mode;
        } else if (b == 0x1B) {
            if (i + 1 >= log.size() || log[i + 1] != '[')
                return at(i) + "ESC not followed by [: " + testing::PrintToString(log.substr(i, 8));
            size_t j = i + 2;
            while (j < log.size() &&
                   (std::isdigit(static_cast<uint8_t>(log[j])) || log[j] == ';' || log[j] == '?'))
                ++j;
            if (j >= log.size()) return at(i) + "unfinished sequence";
            std::string params = log.substr(i + 2, j - i - 2);
            char final_byte = log[j];
            bool mode = final_byte == 'h' || final_byte == 'l';
            bool known_mode = false;
            for (const std::string& m : private_modes)
                known_mode = known_mode || params == m;
            if (mode ? !known_mode
                     : finals.find(final_byte) == std::string::npos ||
                           params.find('?') != std::string::npos)
                return at(i) + "sequence " + testing::PrintToString(log.substr(i, j + 1 - i));
            i = j + 1;
        } else if (b < 0x20 || b == 0x7F) {
            if (b != 7 && b != 10 && b != 13) return at(i) + "control byte " + std::to_string(b);
            ++i;
        } else if (b < 0x80) {
            ++i;
        } else {
            int len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 ? 2 : 0;
            if (len == 0 || i + len > log.size()) return at(i) + "not UTF-8";
            uint32_t cp = b & (0x7F >> len);
            for (int k = 1; k < len; ++k) {
                uint8_t c = static_cast<uint8_t>(log[i + k]);
                if ((c & 0xC0) != 0x80) return at(i) + "not UTF-8";
                cp = (cp << 6) | (c & 0x3F);
            }
            if (cp >= 0x80 && cp <= 0x9F) return at(i) + "C1 code point " + std::to_string(cp);
            i += len;
        }
    }
    return "";
}

class HostileInput : public testing::Test {
  protected:
    fs::path dir;
    Harness h;

    void SetUp() override {
        char pattern[] = "/tmp/hostile_e2e_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        harness_close(h);
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    // Starts recode and waits for its menu.
    void start() {
        HarnessOptions opts;
        opts.argv = {RECODE_PATH};
        opts.cwd = dir.string();
        ASSERT_TRUE(harness_start(h, opts));
        ASSERT_TRUE(harness_wait_row_contains(h, 21, "ESC : VYHOD")) << harness_screen_text(h);
    }
};

TEST_F(HostileInput, EscapeSequencesInTextAreDrawnAsGlyphs) {
    std::string jumps;
    for (int i = 0; i < 15; ++i)
        jumps += "\x1b[1;1H"; // 90 bytes: the line wraps
    // Code page 866 lines; one of them holds a lone CR, which ends a line in the middle.
    const std::vector<std::string> lines = {
        "\x1b]0;pwned\x07title",              // window title, ended by BEL
        "\x1b]2;pwned\x1b\\st",               // window title, ended by ST
        "\x1b[2J\x1b[H\x1b[31;44mred\x1b[0m", // clear, home, colours
        "\x1b[10;10HX\x1b[?1049h\x1b[?25l\x1b[?7h\x1b"
        "c\x1b#8", // cursor move, alternate screen, hidden cursor, reset, screen test fill
        "\x1bP1;2|secret\x1b\\dcs", // DCS string
        "\x9b"
        "2J\x9d"
        "0;c1\x07\x90q\x9c", // the C1 bytes of CSI, OSC, DCS and ST
        "\x01\x7f\x8f\xe0\xef\xf0\xf1 ab\x08"
        "c de\nfg\x07h\ri", // letters, then BS, LF, BEL and CR amid the text
        jumps,
    };
    std::string text;
    for (const std::string& line : lines)
        text += line + "\r\n";
    write_file((dir / "text.txt").string(), text);
    // The lines as recode reads them: the lone CR ends one.
    std::vector<std::string> converted;
    std::string decode;
    for (const std::string& line : lines) {
        std::string rest = dos_to_win(line);
        for (size_t cr; (cr = rest.find('\r')) != std::string::npos; rest.erase(0, cr + 1))
            converted.push_back(rest.substr(0, cr));
        converted.push_back(rest);
    }
    for (const std::string& line : converted)
        decode += line + "\r\n";

    start();
    ASSERT_TRUE(harness_type(h, "\r"));
    ExpectedScreen expected = run_screen(converted);
    ASSERT_EQ(expected_wait(h, expected), "");
    // A few cells spelled out: ESC is the arrow glyph, the C1 byte 0x9B is a letter that
    // converts to 0xDB, a full block; "ab", BS, "c" leaves "ac".
    EXPECT_EQ(harness_cell_text(h, 1, 3), "\u2190");
    EXPECT_EQ(harness_cell_text(h, 2, 3), "]");
    EXPECT_EQ(harness_cell_text(h, 1, 8), "\u2588");
    EXPECT_EQ(harness_row_text(h, 9).substr(0, 3), "\u263A"); // 0x01
    EXPECT_NE(harness_row_text(h, 9).find(" ac de"), std::string::npos) << harness_row_text(h, 9);

    ASSERT_TRUE(harness_type(h, " "));
    EXPECT_EQ(harness_wait_exit(h), 0);
    EXPECT_EQ(expected_diff(h, expected), "") << "the screen keeps the echo after the end";
    EXPECT_EQ(read_file((dir / "decode.txt").string()), decode);
    EXPECT_EQ(read_file((dir / "text.txt").string()), text);
    EXPECT_EQ(h.log.find("\x1b]"), std::string::npos) << "a title or other OSC string was sent";
    EXPECT_EQ(foreign_output(h.log), "");
    EXPECT_EQ(harness_given_back_faults(h), "");
}

// size bytes of code page 866 text: CR LF lines of 0 to 120 random letters and blanks.
std::string random_text(size_t size) {
    std::string alphabet = " abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    for (int b = 0x80; b <= 0xAF; ++b)
        alphabet += static_cast<char>(b);
    for (int b = 0xE0; b <= 0xF1; ++b)
        alphabet += static_cast<char>(b);
    const size_t n = alphabet.size();
    const char* letters = alphabet.data();
    std::string text(size + 128, '\0');
    char* out = text.data();
    char* end = out + size;
    uint64_t state = 0x9E3779B97F4A7C15ull;
    while (out < end) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        uint64_t bits = state;
        int length = static_cast<int>(bits % 121);
        bits /= 121;
        for (int k = 0; k < length; ++k) {
            if ((k & 7) == 0) {
                state ^= state << 13;
                state ^= state >> 7;
                state ^= state << 17;
                bits = state;
            }
            *out++ = letters[bits % n];
            bits >>= 8;
        }
        *out++ = '\r';
        *out++ = '\n';
    }
    text.resize(static_cast<size_t>(out - text.data()));
    return text;
}

// A whole file read at once; an empty string when it cannot be read.
std::string read_large_file(const std::string& path) {
    std::string bytes;
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return bytes;
    struct stat st;
    if (fstat(fd, &st) == 0) {
        bytes.resize(static_cast<size_t>(st.st_size));
        size_t done = 0;
        for (ssize_t n; done < bytes.size(); done += static_cast<size_t>(n))
            if ((n = read(fd, bytes.data() + done, bytes.size() - done)) <= 0) break;
        bytes.resize(done);
    }
    close(fd);
    return bytes;
}

// text.txt is a FIFO that the test feeds: a first part of the text, then nothing until the
// Ctrl-C has been typed. However fast the conversion goes, the Ctrl-C comes in the middle of
// the run, while recode waits for more of text.txt or converts what came last.
TEST_F(HostileInput, CtrlCInTheMiddleOfALargeRunLeavesAConvertedPrefix) {
    const std::string text = random_text(16u << 20);
    const size_t fed_size = 8u << 20;
    const std::string fifo = (dir / "text.txt").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    // Opened for reading and writing, so that the open does not wait for recode and a write
    // never meets a closed pipe; written without blocking, so that the feeder can always stop.
    int fd = open(fifo.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    std::atomic<bool> stop_feeding{false};
    std::atomic<size_t> fed{0};
    std::thread feeder([&] {
        size_t done = 0;
        while (done < fed_size && !stop_feeding) {
            ssize_t n = write(fd, text.data() + done, std::min<size_t>(fed_size - done, 65536));
            if (n > 0) {
                done += static_cast<size_t>(n);
                fed = done;
            } else {
                pollfd p{fd, POLLOUT, 0};
                poll(&p, 1, 10);
            }
        }
    });
    // The feeder ends with the test, also when an assertion ends the test first.
    struct FeederEnd {
        std::atomic<bool>& stop;
        std::thread& thread;
        int fd;
        ~FeederEnd() {
            stop = true;
            thread.join();
            close(fd);
        }
    } feeder_end{stop_feeding, feeder, fd};
    start();
    ASSERT_TRUE(harness_type(h, "\r"));
    // The first part is all taken once the pipe has been emptied after the last write.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int waiting = 0;
    while ((fed < fed_size || (ioctl(fd, FIONREAD, &waiting) == 0 && waiting > 0)) &&
           std::chrono::steady_clock::now() < deadline)
        harness_pump(h, 10);
    ASSERT_EQ(fed, fed_size);
    harness_pump(h, 100);
    // recode has taken the first part and waits for more: the Ctrl-C comes in the middle.
    ASSERT_TRUE(harness_type(h, "\x03"));
    EXPECT_EQ(harness_wait_exit(h, 20000), 255);
    // The last frame shows the echo scrolled up to the last row, then "^C".
    EXPECT_FALSE(harness_row_text(h, 24).empty()) << harness_screen_text(h);
    EXPECT_EQ(harness_screen_text(h).find("ESC : VYHOD"), std::string::npos)
        << harness_screen_text(h);
    EXPECT_NE(harness_screen_text(h).find("^C"), std::string::npos) << harness_screen_text(h);
    EXPECT_EQ(harness_given_back_faults(h), "");

    const std::string decode = read_large_file((dir / "decode.txt").string());
    ASSERT_GT(decode.size(), 0u);
    EXPECT_LE(decode.size(), fed_size);
    ASSERT_GE(decode.size(), 2u);
    EXPECT_EQ(decode.substr(decode.size() - 2), "\r\n");
    // Compared by memcmp: a failure must not print megabytes.
    const std::string expected = dos_to_win(text.substr(0, decode.size()));
    EXPECT_TRUE(std::memcmp(decode.data(), expected.data(), decode.size()) == 0)
        << "decode.txt is not the converted start of text.txt";
    RecordProperty("decode_bytes", std::to_string(decode.size()));
}

} // namespace
