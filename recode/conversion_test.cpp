#include "conversion.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// The expected results come from the system's iconv, which knows the published code pages, so
// the tests do not repeat the letter positions that the conversions are built from.

namespace {

constexpr uint32_t no_char = 0xFFFFFFFF;

const char* const page_names[3] = {"CP866", "CP1251", "KOI8-R"};

struct Direction {
    Conversion conversion;
    const char* name;
    int from; // index into page_names
    int to;
};

const Direction directions[conversion_count] = {
    {Conversion::dos_to_win, "dos_to_win", 0, 1}, {Conversion::dos_to_koi, "dos_to_koi", 0, 2},
    {Conversion::win_to_dos, "win_to_dos", 1, 0}, {Conversion::win_to_koi, "win_to_koi", 1, 2},
    {Conversion::koi_to_dos, "koi_to_dos", 2, 0}, {Conversion::koi_to_win, "koi_to_win", 2, 1},
};

bool is_russian_letter(uint32_t c) {
    return (c >= 0x410 && c <= 0x44F) || c == 0x401 || c == 0x451;
}

// The Unicode character of every byte of one code page, no_char where the page has none.
struct PageChars {
    uint32_t unicode[256];
};

// Converts `in` with iconv from `from` to `to`; false if the page is unknown or a byte has no
// character there.
bool iconv_convert(const char* to, const char* from, const std::string& in, std::string* out,
                   std::string* error) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        *error = std::string("iconv cannot convert ") + from + " to " + to + ": " +
                 std::strerror(errno) + " (gconv module missing?)";
        return false;
    }
    std::vector<char> in_copy(in.begin(), in.end());
    std::vector<char> buffer(in.size() * 4 + 16);
    char* in_ptr = in_copy.data();
    size_t in_left = in_copy.size();
    char* out_ptr = buffer.data();
    size_t out_left = buffer.size();
    const size_t result = iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left);
    iconv_close(cd);
    if (result == static_cast<size_t>(-1)) {
        *error = std::string("iconv failed on ") + from + " to " + to;
        return false;
    }
    out->assign(buffer.data(), out_ptr);
    return true;
}

// Decodes every byte of the page one at a time.
bool page_load(const char* page, PageChars* chars, std::string* error) {
    iconv_t probe = iconv_open("UTF-32LE", page);
    if (probe == reinterpret_cast<iconv_t>(-1)) {
        *error = std::string("iconv does not know ") + page + ": " + std::strerror(errno) +
                 " (gconv module missing?)";
        return false;
    }
    iconv_close(probe);
    for (int b = 0; b < 256; ++b) {
        std::string decoded;
        std::string ignored;
        chars->unicode[b] = no_char;
        if (!iconv_convert("UTF-32LE", page, std::string(1, static_cast<char>(b)), &decoded,
                           &ignored) ||
            decoded.size() != 4) {
            continue;
        }
        uint32_t c = 0;
        for (int i = 3; i >= 0; --i)
            c = (c << 8) | static_cast<uint8_t>(decoded[i]);
        chars->unicode[b] = c;
    }
    return true;
}

// The byte of the page that holds c; -1 if none, -2 if more than one.
int page_byte_of(const PageChars& chars, uint32_t c) {
    int found = -1;
    for (int b = 0; b < 256; ++b) {
        if (chars.unicode[b] == c) found = found == -1 ? b : -2;
    }
    return found;
}

class PublishedPages : public ::testing::Test {
  protected:
    void SetUp() override {
        for (int p = 0; p < 3; ++p) {
            std::string error;
            ASSERT_TRUE(page_load(page_names[p], &pages[p], &error)) << error;
        }
    }

    // What a conversion must give for b: the same letter in the target page, or b itself.
    int expected(const Direction& d, int b) const {
        const uint32_t c = pages[d.from].unicode[b];
        if (!is_russian_letter(c)) return b;
        return page_byte_of(pages[d.to], c);
    }

    PageChars pages[3];
};

TEST_F(PublishedPages, EveryPageHoldsEachRussianLetterOnce) {
    for (int p = 0; p < 3; ++p) {
        int letters = 0;
        for (int b = 0; b < 256; ++b)
            letters += is_russian_letter(pages[p].unicode[b]) ? 1 : 0;
        EXPECT_EQ(letters, 66) << page_names[p];
        for (uint32_t c = 0x400; c <= 0x451; ++c) {
            if (is_russian_letter(c)) {
                EXPECT_GE(page_byte_of(pages[p], c), 128)
                    << page_names[p] << " U+" << std::hex << c;
            }
        }
    }
}

TEST_F(PublishedPages, EveryConversionMatchesOverAllBytes) {
    for (const Direction& d : directions) {
        int changed = 0;
        for (int b = 0; b < 256; ++b) {
            const int got = recode_byte(d.conversion, static_cast<uint8_t>(b));
            EXPECT_EQ(got, expected(d, b)) << d.name << " byte " << b;
            if (got != b) ++changed;
        }
        EXPECT_EQ(changed, 66) << d.name;
    }
}

TEST_F(PublishedPages, RecodeLineMatchesOverAllBytes) {
    for (const Direction& d : directions) {
        // Two lines cover all 256 values within the 255-byte limit.
        for (int start : {0, 128}) {
            uint8_t in[128];
            uint8_t out[128];
            for (int i = 0; i < 128; ++i)
                in[i] = static_cast<uint8_t>(start + i);
            recode_line(d.conversion, in, 128, out);
            for (int i = 0; i < 128; ++i) {
                EXPECT_EQ(out[i], expected(d, start + i)) << d.name << " byte " << start + i;
            }
        }
    }
}

// A text of letters, blanks and ASCII punctuation only converts exactly as a full character-set
// conversion does, so iconv gives the expected bytes of every page.
TEST_F(PublishedPages, RussianTextConvertsBetweenAllPages) {
    const std::string texts[] = {
        "Съешь же ещё этих мягких французских булок, да выпей чаю.",
        "СЪЕШЬ ЖЕ ЕЩЁ ЭТИХ МЯГКИХ ФРАНЦУЗСКИХ БУЛОК, ДА ВЫПЕЙ ЧАЮ!",
    };
    for (const std::string& text : texts) {
        std::string encoded[3];
        for (int p = 0; p < 3; ++p) {
            std::string error;
            ASSERT_TRUE(iconv_convert(page_names[p], "UTF-8", text, &encoded[p], &error)) << error;
        }
        for (const Direction& d : directions) {
            const std::string& in = encoded[d.from];
            std::vector<uint8_t> out(in.size());
            recode_line(d.conversion, reinterpret_cast<const uint8_t*>(in.data()),
                        static_cast<int>(in.size()), out.data());
            EXPECT_EQ(std::string(out.begin(), out.end()), encoded[d.to]) << d.name << ": " << text;
        }
    }
}

struct ByteCase {
    Conversion conversion;
    int in;
    int out;
};

TEST(RecodeByte, EdgeCases) {
    const ByteCase cases[] = {
        // 866 letters at the ends of their runs; box drawing and signs stay.
        {Conversion::dos_to_win, 128, 192},
        {Conversion::dos_to_win, 175, 239},
        {Conversion::dos_to_win, 224, 240},
        {Conversion::dos_to_win, 239, 255},
        {Conversion::dos_to_win, 240, 168},
        {Conversion::dos_to_win, 241, 184},
        {Conversion::dos_to_win, 176, 176},
        {Conversion::dos_to_win, 223, 223},
        {Conversion::dos_to_win, 252, 252},
        {Conversion::dos_to_win, 255, 255},
        {Conversion::win_to_dos, 168, 240},
        {Conversion::win_to_dos, 184, 241},
        {Conversion::win_to_dos, 192, 128},
        {Conversion::win_to_dos, 255, 239},
        {Conversion::win_to_dos, 152, 152},
        {Conversion::win_to_dos, 185, 185},
        {Conversion::dos_to_koi, 128, 225},
        {Conversion::dos_to_koi, 160, 193},
        {Conversion::dos_to_koi, 240, 179},
        {Conversion::dos_to_koi, 241, 163},
        // A box-drawing line in 866 stays, although 196 is a letter in KOI8-R.
        {Conversion::dos_to_koi, 196, 196},
        {Conversion::koi_to_dos, 192, 238},
        {Conversion::koi_to_dos, 255, 154},
        // A box-drawing line in KOI8-R stays, although 128 is a letter in 866.
        {Conversion::koi_to_dos, 128, 128},
        {Conversion::win_to_koi, 168, 179},
        {Conversion::win_to_koi, 184, 163},
        {Conversion::win_to_koi, 185, 185},
        {Conversion::koi_to_win, 163, 184},
        {Conversion::koi_to_win, 179, 168},
        {Conversion::koi_to_win, 154, 154},
    };
    for (const ByteCase& c : cases) {
        EXPECT_EQ(recode_byte(c.conversion, static_cast<uint8_t>(c.in)), c.out)
            << "conversion " << static_cast<int>(c.conversion) << " byte " << c.in;
    }
}

TEST(RecodeByte, AsciiAndControlBytesStayInEveryConversion) {
    for (const Direction& d : directions) {
        for (int b = 0; b < 128; ++b) {
            EXPECT_EQ(recode_byte(d.conversion, static_cast<uint8_t>(b)), b) << d.name;
        }
    }
}

TEST(RecodeByte, DosToWinAndBackLosesOnlyWinLetterPositions) {
    for (int b = 0; b < 256; ++b) {
        int expected = b;
        if (b == 184) expected = 241;
        if (b >= 192 && b <= 223) expected = b - 64;
        if (b >= 242) expected = b - 16;
        const uint8_t there = recode_byte(Conversion::dos_to_win, static_cast<uint8_t>(b));
        EXPECT_EQ(recode_byte(Conversion::win_to_dos, there), expected) << "byte " << b;
    }
}

TEST(RecodeByte, WinToKoiAndBackLosesOnlyKoiYo) {
    for (int b = 0; b < 256; ++b) {
        int expected = b;
        if (b == 163) expected = 184;
        if (b == 179) expected = 168;
        const uint8_t there = recode_byte(Conversion::win_to_koi, static_cast<uint8_t>(b));
        EXPECT_EQ(recode_byte(Conversion::koi_to_win, there), expected) << "byte " << b;
    }
}

TEST(RecodeByte, UnknownConversionLeavesBytesUnchanged) {
    for (int value : {6, 255}) {
        for (int b = 0; b < 256; ++b) {
            EXPECT_EQ(recode_byte(static_cast<Conversion>(value), static_cast<uint8_t>(b)), b);
        }
    }
}

TEST(RecodeLine, EmptyLineWritesNothing) {
    uint8_t in[1] = {128};
    uint8_t out[1] = {0x55};
    recode_line(Conversion::dos_to_win, in, 0, out);
    EXPECT_EQ(out[0], 0x55);
}

// 255 bytes cycling through all values; the sentinel after them must stay untouched.
TEST(RecodeLine, LongestLineSeparateAndInPlace) {
    for (const Direction& d : directions) {
        uint8_t in[256];
        uint8_t out[256];
        uint8_t same[256];
        for (int i = 0; i < 255; ++i)
            in[i] = same[i] = static_cast<uint8_t>((i * 7 + 3) % 256);
        out[255] = same[255] = 0xA5;
        recode_line(d.conversion, in, 255, out);
        recode_line(d.conversion, same, 255, same);
        for (int i = 0; i < 255; ++i) {
            const uint8_t want = recode_byte(d.conversion, in[i]);
            EXPECT_EQ(out[i], want) << d.name << " at " << i;
            EXPECT_EQ(same[i], want) << d.name << " in place at " << i;
        }
        EXPECT_EQ(out[255], 0xA5) << d.name;
        EXPECT_EQ(same[255], 0xA5) << d.name;
    }
}

// Runs of any length, starting anywhere, are converted a wide vector at a time where the
// processor can: every byte must come out as recode_byte makes it, and nothing beyond the run
// may change.
TEST(RecodeLine, RunsOfEveryLengthAndPlaceAsByteByByte) {
    uint8_t in[400];
    uint8_t out[400];
    for (int i = 0; i < 400; ++i)
        in[i] = static_cast<uint8_t>(i * 151 + 7);
    for (const Direction& d : directions) {
        for (int from = 0; from < 33; ++from) {
            for (int len = 0; from + len < 360; len += 1 + len / 16) {
                for (int i = 0; i < 400; ++i)
                    out[i] = 0xA5;
                recode_line(d.conversion, in + from, len, out + from);
                for (int i = 0; i < 400; ++i) {
                    uint8_t want =
                        i >= from && i < from + len ? recode_byte(d.conversion, in[i]) : 0xA5;
                    ASSERT_EQ(out[i], want)
                        << d.name << " run " << from << "+" << len << " at " << i;
                }
            }
        }
    }
}

} // namespace
