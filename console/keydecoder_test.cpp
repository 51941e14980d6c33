/*
 * Feeds byte strings to the key decoder and compares the keys that come out, written as text, with
 * the expected text. A Feeder holds one decoder, a clock that moves only when a test moves it, and
 * the keys so far. The helpers decode, decode_split and check_paused each build their own Feeder
 * and differ in when time passes and in what settles the bytes still pending at the end. Tables of
 * cases go through check_cases, which uses the first two, so one expected text must hold for
 * several timings. The random tests use seeded bytes and check limits and dropped sequences
 * instead.
 */
#include "keydecoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "cp866_unicode.h"
#include "glyphs.h"

namespace {

// Keys written as text: "c13" for a character code, "s72" for a scan code, space separated.
std::string key_text(Key k) {
    // A nonzero character code wins and the scan code is then left out, so the tests can't see a
    // scan code that comes along with a character. Code 0 with scan 72 gives "s72".
    return k.code != 0 ? "c" + std::to_string(k.code) : "s" + std::to_string(k.scan);
}

// The keys pile up over the whole life of a Feeder, so a comparison after a second feed has to
// repeat the earlier keys too.
struct Feeder {
    KeyDecoder d;
    // The decoder is handed its time from here as an argument. No real clock is read, so the
    // timing tests give the same result on a slow machine.
    int64_t now = 1000;
    std::string keys;

    Feeder(uint8_t erase, bool piped, bool linux_console = false) {
        key_decoder_init(d, erase, piped, linux_console);
    }

    // ASSERT macros return from the function they stand in, so this must return void. A failure
    // skips the append but does not stop the loop in feed.
    void take(const Key* out, int n) {
        ASSERT_GE(n, 0);
        ASSERT_LE(n, key_decoder_max_out);
        for (int i = 0; i < n; ++i) {
            if (!keys.empty()) keys += ' ';
            keys += key_text(out[i]);
        }
    }
    // The bytes are read as unsigned char, so 0xd1 reaches the decoder as 209 and not as a
    // negative value. They all carry the same time: nothing here moves the clock.
    void feed(const std::string& bytes) {
        Key out[key_decoder_max_out];
        for (unsigned char b : bytes)
            take(out, key_decoder_feed(d, b, now, out));
    }
    // Lets the decoder settle what has waited long enough by the present value of now. Without a
    // wait before it, no time has passed for the decoder to notice.
    void tick() {
        Key out[key_decoder_max_out];
        take(out, key_decoder_tick(d, now, out));
    }
    // The end of input needs no time: pending bytes are settled at once, so a lone 0xd1 gives c209
    // without any wait.
    void finish() {
        Key out[key_decoder_max_out];
        take(out, key_decoder_finish(d, out));
    }
    void wait(int64_t ms) { now += ms; }
};

// All bytes in one read, then the end of input.
std::string decode(const std::string& bytes, uint8_t erase = 127, bool piped = false,
                   bool linux_console = false) {
    // The clock stands still here, so whatever is pending after the last byte is settled by finish
    // and not by the wait.
    Feeder f(erase, piped, linux_console);
    f.feed(bytes);
    f.finish();
    return f.keys;
}

// One byte per read, step_ms apart, ticking between the reads; then the wait runs out.
std::string decode_split(const std::string& bytes, int64_t step_ms, uint8_t erase = 127,
                         bool linux_console = false) {
    Feeder f(erase, false, linux_console);
    for (char b : bytes) {
        // The tick falls one millisecond before the byte: with step_ms 29 it comes 28 ms after the
        // previous byte. It must find nothing to settle, so step_ms has to stay below
        // key_escape_wait_ms or sequences would be cut apart.
        f.wait(step_ms - 1);
        f.tick();
        f.wait(1);
        f.feed(std::string(1, b));
    }
    // The wait counts from the last byte, so a full one settles what is still pending, and
    // afterwards the decoder must report -1, nothing to wait for.
    f.wait(key_escape_wait_ms);
    f.tick();
    // This has to be an EXPECT: an ASSERT does not compile in a function that returns a value.
    EXPECT_EQ(key_decoder_wait_ms(f.d, f.now), -1) << "still pending after the wait";
    return f.keys;
}

// Builds expected text in the same form as key_text. A character converts to its number, so c('0')
// is "c48" and not "c0".
std::string c(int code) {
    return "c" + std::to_string(code);
}
std::string s(int scan) {
    return "s" + std::to_string(scan);
}

// Joining ESC to the text with + also keeps the escape apart from what follows. In a literal such
// as "\x1bA" the A is a hex digit and would become part of the number.
const std::string ESC = "\x1b";
const std::string CSI = "\x1b[";
const std::string SS3 = "\x1bO";

// An empty keys text means that the bytes must give no key at all.
struct Case {
    std::string bytes;
    std::string keys;
};

// Every case decodes the same in one read, split byte by byte, and split with ticks.
void check_cases(const std::vector<Case>& cases, uint8_t erase = 127, bool linux_console = false) {
    for (const Case& k : cases) {
        // Puts the bytes of the case into each failure message; without it a failure would name
        // only the shared expectation below.
        SCOPED_TRACE(::testing::PrintToString(k.bytes));
        // Piped is false for the tables, so they describe terminal input, where LF is a character
        // of its own and not Enter.
        EXPECT_EQ(decode(k.bytes, erase, false, linux_console), k.keys);
        EXPECT_EQ(decode_split(k.bytes, 5, erase, linux_console), k.keys);
        EXPECT_EQ(decode_split(k.bytes, 29, erase, linux_console), k.keys);
    }
}

// The bytes before `at` in one read, then nothing for the wait, then the rest; then the end.
struct PausedCase {
    std::string bytes;
    // Counts bytes, with ESC as the first: for CSI + "A", 1 pauses after ESC and 2 pauses after
    // the bracket.
    size_t at;
    std::string keys;
};

void check_paused(const std::vector<PausedCase>& cases, bool linux_console = false) {
    for (const PausedCase& k : cases) {
        SCOPED_TRACE(::testing::PrintToString(k.bytes.substr(0, k.at)) + " | " +
                     ::testing::PrintToString(k.bytes.substr(k.at)));
        Feeder f(127, false, linux_console);
        f.feed(k.bytes.substr(0, k.at));
        // Exactly key_escape_wait_ms is enough; the wait has run out when that time is reached,
        // not one millisecond later.
        f.wait(key_escape_wait_ms);
        f.tick();
        f.feed(k.bytes.substr(k.at));
        // The second part gets no wait of its own, so finish settles anything it leaves pending.
        f.finish();
        EXPECT_EQ(f.keys, k.keys);
    }
}

// The keys with Shift, Ctrl and Alt forms: how they are sent and what they give.
struct NavKey {
    const char* name;
    std::string plain;     // the unmodified sequence
    // The modifier number m is 1 plus Shift 1, Alt 2, Ctrl 4 and Meta 8. Ctrl+Up is therefore 1 +
    // 4 = 5, sent as CSI 1;5A, and gives scan 141.
    std::string mod_start; // the sequence with m: mod_start + m + mod_final
    std::string mod_final;
    // Cursor and editing keys have no separate Shift code and repeat the plain one, while function
    // keys have four different codes: F1 is 59, 84, 94 and 104.
    int plain_scan, shift_scan, ctrl_scan, alt_scan;
};

// Built at start-up from CSI and SS3, so it must stay below them: globals of one file are
// initialized in the order in which they are written.
const std::vector<NavKey> nav_keys = {
    {"Up", CSI + "A", CSI + "1;", "A", 72, 72, 141, 152},
    {"Down", CSI + "B", CSI + "1;", "B", 80, 80, 145, 160},
    {"Right", CSI + "C", CSI + "1;", "C", 77, 77, 116, 157},
    {"Left", CSI + "D", CSI + "1;", "D", 75, 75, 115, 155},
    {"Home", CSI + "H", CSI + "1;", "H", 71, 71, 119, 151},
    {"End", CSI + "F", CSI + "1;", "F", 79, 79, 117, 159},
    {"Home~1", CSI + "1~", CSI + "1;", "~", 71, 71, 119, 151},
    {"Home~7", CSI + "7~", CSI + "7;", "~", 71, 71, 119, 151},
    {"End~4", CSI + "4~", CSI + "4;", "~", 79, 79, 117, 159},
    {"End~8", CSI + "8~", CSI + "8;", "~", 79, 79, 117, 159},
    {"PgUp", CSI + "5~", CSI + "5;", "~", 73, 73, 132, 153},
    {"PgDn", CSI + "6~", CSI + "6;", "~", 81, 81, 118, 161},
    {"Ins", CSI + "2~", CSI + "2;", "~", 82, 82, 146, 162},
    {"Del", CSI + "3~", CSI + "3;", "~", 83, 83, 147, 163},
    {"F1", SS3 + "P", CSI + "1;", "P", 59, 84, 94, 104},
    {"F2", SS3 + "Q", CSI + "1;", "Q", 60, 85, 95, 105},
    {"F3", SS3 + "R", CSI + "1;", "R", 61, 86, 96, 106},
    {"F4", SS3 + "S", CSI + "1;", "S", 62, 87, 97, 107},
    {"F1~", CSI + "11~", CSI + "11;", "~", 59, 84, 94, 104},
    {"F2~", CSI + "12~", CSI + "12;", "~", 60, 85, 95, 105},
    {"F3~", CSI + "13~", CSI + "13;", "~", 61, 86, 96, 106},
    {"F4~", CSI + "14~", CSI + "14;", "~", 62, 87, 97, 107},
    {"F5", CSI + "15~", CSI + "15;", "~", 63, 88, 98, 108},
    {"F6", CSI + "17~", CSI + "17;", "~", 64, 89, 99, 109},
    {"F7", CSI + "18~", CSI + "18;", "~", 65, 90, 100, 110},
    {"F8", CSI + "19~", CSI + "19;", "~", 66, 91, 101, 111},
    {"F9", CSI + "20~", CSI + "20;", "~", 67, 92, 102, 112},
    {"F10", CSI + "21~", CSI + "21;", "~", 68, 93, 103, 113},
    {"F11", CSI + "23~", CSI + "23;", "~", 133, 135, 137, 139},
    {"F12", CSI + "24~", CSI + "24;", "~", 134, 136, 138, 140},
};

// Shows the order of strength for keys with all forms: Alt beats Ctrl and Ctrl beats Shift. Number
// 7 is 1 + 2 + 4, Alt with Ctrl, and gives the Alt code. An ESC before the sequence counts as Alt
// too, and so wins over a 5 inside it.
TEST(KeyDecoderTable, NavigationAndFunctionKeysWithEveryModifier) {
    for (const NavKey& k : nav_keys) {
        SCOPED_TRACE(k.name);
        std::string m = k.mod_start;
        std::string f = k.mod_final;
        check_cases({
            {k.plain, s(k.plain_scan)},
            {m + "1" + f, s(k.plain_scan)},
            {m + "2" + f, s(k.shift_scan)},
            {m + "3" + f, s(k.alt_scan)},
            {m + "5" + f, s(k.ctrl_scan)},
            {m + "9" + f, s(k.alt_scan)},  // Meta counts as Alt
            {m + "6" + f, s(k.ctrl_scan)}, // Ctrl+Shift: Ctrl is the stronger
            {m + "4" + f, s(k.alt_scan)},  // Alt+Shift
            {m + "7" + f, s(k.alt_scan)},  // Alt+Ctrl
            {m + "8" + f, s(k.alt_scan)},  // all three
            {ESC + k.plain, s(k.alt_scan)},
            {ESC + m + "5" + f, s(k.alt_scan)},
        });
    }
}

// After SS3 a single number is the modifier, so SS3 5A is Ctrl+Up, 141. Numbers 25 to 34 after CSI
// already mean a shifted function key: CSI 25~ is Shift+F3, 86, and with Ctrl added, CSI 25;5~,
// the stronger Ctrl gives 96. CSI 1;2R has to be read as a key, Shift+F3.
TEST(KeyDecoderTable, OtherFormsOfTheNavigationKeys) {
    check_cases({
        {SS3 + "A", s(72)},     {SS3 + "B", s(80)},        {SS3 + "C", s(77)},
        {SS3 + "D", s(75)},     {SS3 + "H", s(71)},        {SS3 + "F", s(79)},
        {CSI + "[A", s(59)},    {CSI + "[B", s(60)},       {CSI + "[C", s(61)},
        {CSI + "[D", s(62)},    {CSI + "[E", s(63)},       {ESC + CSI + "[A", s(104)},
        {CSI + "25~", s(86)},   {CSI + "26~", s(87)},      {CSI + "28~", s(88)},
        {CSI + "1P", s(59)},    {CSI + "1;2P", s(84)},     {CSI + "29~", s(89)},
        {CSI + "31~", s(90)},   {CSI + "32~", s(91)},      {CSI + "33~", s(92)},
        {CSI + "34~", s(93)},   {CSI + "25;5~", s(96)},    {SS3 + "5A", s(141)},
        {SS3 + "1;5A", s(141)}, {SS3 + "2P", s(84)},       {SS3 + "3P", s(104)},
        {SS3 + "5H", s(119)},   {ESC + SS3 + "P", s(104)}, {CSI + ";5A", s(141)},
        {CSI + "1;2R", s(86)},
    });
}

// This key has just two codes, 76 plain and 143 with Ctrl, so the usual strength of Alt does not
// hold. With number 7 a navigation key would give its Alt code, but here Alt is passed over and
// Ctrl's 143 comes out.
TEST(KeyDecoderTable, KeypadFive) {
    check_cases({
        {CSI + "E", s(76)},
        {SS3 + "E", s(76)},
        {CSI + "G", s(76)},
        {SS3 + "u", s(76)},
        {CSI + "1;2E", s(76)},
        {CSI + "1;5E", s(143)},
        {CSI + "1;3E", s(76)},  // no Alt form and no other modifier: the plain key
        {CSI + "1;7E", s(143)}, // Alt+Ctrl: Alt has no form, so Ctrl's
        {ESC + CSI + "E", s(76)},
    });
}

// Here the final byte carries the modifier: ^ is Ctrl, $ is Shift and @ is both, where Ctrl wins.
// CSI 23$ gives 135 and CSI 23^ gives 137, both F11. For the arrows a lower-case letter means
// Shift after CSI but Ctrl after SS3. A leading ESC still turns each of these into Alt.
TEST(KeyDecoderTable, RxvtForms) {
    check_cases({
        {CSI + "a", s(72)},        {CSI + "b", s(80)},         {CSI + "c", s(77)},
        {CSI + "d", s(75)},        {SS3 + "a", s(141)},        {SS3 + "b", s(145)},
        {SS3 + "c", s(116)},       {SS3 + "d", s(115)},        {CSI + "7^", s(119)},
        {CSI + "8^", s(117)},      {CSI + "5^", s(132)},       {CSI + "6^", s(118)},
        {CSI + "2^", s(146)},      {CSI + "3^", s(147)},       {CSI + "2$", s(82)},
        {CSI + "3$", s(83)},       {CSI + "11^", s(94)},       {CSI + "21^", s(103)},
        {CSI + "23$", s(135)},     {CSI + "24$", s(136)},      {CSI + "23^", s(137)},
        {CSI + "24^", s(138)},     {CSI + "7@", s(119)},       {CSI + "11@", s(94)},
        {CSI + "25^", s(96)},      {ESC + CSI + "7^", s(151)}, {ESC + CSI + "a", s(152)},
        {ESC + SS3 + "a", s(152)},
    });
}

// Z already stands for Shift+Tab, scan 15, and a stronger modifier replaces that: CSI 1;5Z is
// Ctrl, 148, and a leading ESC gives Alt, 165. In CSI 27;5;9~ the 27 is a marker, 5 the modifier
// and 9 the code of Tab.
TEST(KeyDecoderTable, TabForms) {
    check_cases({
        {"\t", c(9)},
        {CSI + "Z", s(15)},
        {CSI + "9;5u", s(148)},
        {CSI + "27;5;9~", s(148)},
        {CSI + "9;2u", s(15)},
        {CSI + "9;6u", s(148)},
        {CSI + "1;5Z", s(148)},
        {ESC + "\t", s(165)},
        {ESC + CSI + "Z", s(165)},
        {CSI + "9;3u", s(165)},
    });
}

// The letters p to y stand for the digits 0 to 9. The u is left out of this table because the five
// in the middle gives scan 76 instead, as the KeypadFive cases expect.
TEST(KeyDecoderTable, ApplicationKeypadGivesCharacters) {
    check_cases({
        {SS3 + "p", c('0')},
        {SS3 + "q", c('1')},
        {SS3 + "r", c('2')},
        {SS3 + "s", c('3')},
        {SS3 + "t", c('4')},
        {SS3 + "v", c('6')},
        {SS3 + "w", c('7')},
        {SS3 + "x", c('8')},
        {SS3 + "y", c('9')},
        {SS3 + "M", c(13)},
        {SS3 + "k", c('+')},
        {SS3 + "m", c('-')},
        {SS3 + "j", c('*')},
        {SS3 + "o", c('/')},
    });
}

TEST(KeyDecoderTable, AltLettersInBothCases) {
    // Indexed by letter from a to z, but the codes follow the rows of the keyboard: q to p are 16
    // to 25, a to l are 30 to 38 and z to m are 44 to 50. An edit must keep the alphabetical
    // places.
    const int scans[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                           49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};
    std::vector<Case> cases;
    for (int i = 0; i < 26; ++i) {
        cases.push_back({ESC + std::string(1, static_cast<char>('a' + i)), s(scans[i])});
        // ESC O, ESC P and ESC X could start sequences: alone they are still Alt+letter.
        cases.push_back({ESC + std::string(1, static_cast<char>('A' + i)), s(scans[i])});
    }
    check_cases(cases);
}

// A character without an Alt code comes out as if ESC had not been there, and that holds for a
// two-byte character as well. In CSI 91;3u the 91 is the code of [ and 3 means Alt, so it gives
// the same 26 as the bytes ESC [ alone.
TEST(KeyDecoderTable, AltDigitsAndPunctuation) {
    check_cases({
        {ESC + "1", s(120)}, {ESC + "2", s(121)}, {ESC + "3", s(122)},
        {ESC + "4", s(123)}, {ESC + "5", s(124)}, {ESC + "6", s(125)},
        {ESC + "7", s(126)}, {ESC + "8", s(127)}, {ESC + "9", s(128)},
        {ESC + "0", s(129)}, {ESC + "-", s(130)}, {ESC + "=", s(131)},
        {ESC + "]", s(27)},  {ESC + ";", s(39)},  {ESC + "'", s(40)},
        {ESC + "`", s(41)},  {ESC + "\\", s(43)}, {ESC + ",", s(51)},
        {ESC + ".", s(52)},  {ESC + "/", s(53)},  {CSI + "91;3u", s(26)},
        {ESC + "!", c('!')}, // no Alt form: the character alone
        {ESC + " ", c(' ')}, {ESC + "^", c('^')}, {ESC + "\xd1\x8f", c(239)}, // Alt+я
    });
}

// Two ESCs are Alt+Esc, scan 1, unless the second one opens a sequence: then the first is the Alt
// of that sequence and ESC ESC [A is Alt+Up. With x after them the pair is settled first and x
// stays a plain character. Both 8 and 127 give Alt+Backspace, and control characters such as 1
// lose the Alt.
TEST(KeyDecoderTable, AltWithEscEnterTabAndBackspace) {
    check_cases({
        {ESC + ESC, s(1)},
        {ESC + "\x7f", s(14)},
        {ESC + "\x08", s(14)},
        {ESC + "\r", s(28)},
        {ESC + "\t", s(165)},
        {ESC + ESC + "[A", s(152)},
        {ESC + ESC + "x", s(1) + " " + c('x')},
        {ESC + ESC + ESC, s(1) + " " + c(27)},
        {ESC + "\x01", c(1)},
        {ESC + "\x03", c(3)},
    });
}

// Two forms carry a character number and a modifier: number;modifier u, and 27;modifier;number ~.
// In CSI 97;5u, 97 is a and 5 is Ctrl, which gives 97 - 96 = 1. With Alt and Ctrl on a letter, as
// in 65;7, Ctrl's character comes out. After a colon stands the event type: press 1 and repeat 2
// give the key, release 3 gives nothing. The numbers are Unicode, so 1103 becomes 239, the
// letter's place in code page 866.
TEST(KeyDecoderTable, KittyAndModifyOtherKeysNamingTableKeys) {
    check_cases({
        {CSI + "97;5u", c(1)},
        {CSI + "97;3u", s(30)},
        {CSI + "97;2u", c('A')},
        {CSI + "65;7u", c(1)},
        {CSI + "49;3u", s(120)},
        {CSI + "1103u", c(239)},
        {CSI + "13;3u", s(28)},
        {CSI + "13u", c(13)},
        {CSI + "27u", c(27)},
        {CSI + "27;3u", s(1)},
        {CSI + "127;5u", c(127)},
        {CSI + "127;3u", s(14)},
        {CSI + "91;5u", c(27)},
        {CSI + "97;5:1u", c(1)},
        {CSI + "97;5:2u", c(1)},
        {CSI + "27;5;97~", c(1)},
        {CSI + "27;3;49~", s(120)},
        {CSI + "27;2;65~", c('A')},
        {CSI + "27;5;13~", c(13)},
        {CSI + "27;1;1103~", c(239)},
        // What xterm and mlterm send with modifyOtherKeys 1 for keys whose Ctrl or Alt form
        // has no byte of its own.
        {CSI + "8;5u", c(127)},
        {CSI + "8;3u", s(14)},
        {CSI + "27;5;127~", c(127)},
        {CSI + "27;3;127~", s(14)},
        {CSI + "27;3;13~", s(28)},
        {CSI + "27;3;9~", s(165)},
        {CSI + "27;2;9~", s(15)},
        {CSI + "27;3;27~", s(1)},
        {ESC + CSI + "27;5;9~", s(165)},
        // Not keys of the table: dropped.
        {CSI + "8364u", ""},
        {CSI + "57399u", ""},
        {CSI + "97;5:3u", ""},
        {CSI + "u", ""},
        {CSI + "27;5~", ""},
        {CSI + "27;5;8364~", ""},
        {CSI + "27;5;57399~", ""},
        {CSI + "27;5;9;1~", ""},
        {CSI + "99999999999u", ""},
    });
    // With the wait inside them they are no keys: what came before it is dropped or Alt+[.
    check_paused({
        {CSI + "27;5;9~", 6, c(';') + " " + c('9') + " " + c('~')},
        {CSI + "9;5u", 2, s(26) + " " + c('9') + " " + c(';') + " " + c('5') + " " + c('u')},
        {CSI + "8;3u", 5, c('u')},
    });
}

TEST(KeyDecoderTable, CharacterKeys) {
    std::vector<Case> cases;
    for (int b = 1; b < 127; ++b) {
        // These two don't give their own value: 8 is exchanged with 127 when the erase character
        // is 127, and ESC waits for more bytes. The loop stops before 127 for the same reason as
        // 8.
        if (b == 8 || b == 27) continue;
        cases.push_back({std::string(1, static_cast<char>(b)), c(b)});
    }
    // The count constructor is needed, since a string made from the literal "\0" alone would be
    // empty and test nothing.
    cases.push_back({std::string(1, '\0'), ""});
    check_cases(cases);
}

TEST(KeyDecoderTable, EraseCharacterEitherWay) {
    // The byte equal to the erase character becomes 8, Backspace, and the other of the pair
    // becomes 127. With erase 127 the bytes 127, 8 give c8, c127; with erase 8 they pass
    // unchanged. After ESC both are Alt+Backspace. In the last case the length 3 keeps the zero
    // byte in the string, and it gives no key even when the erase character is 0.
    EXPECT_EQ(decode("\x7f\x08", 127), c(8) + " " + c(127));
    EXPECT_EQ(decode("\x7f\x08", 8), c(127) + " " + c(8));
    EXPECT_EQ(decode(ESC + "\x7f" + ESC + "\x08", 8), s(14) + " " + s(14));
    // An erase character other than 8 or 127 is taken as 127.
    EXPECT_EQ(decode(std::string("\x7f\x08\0", 3), 0), c(8) + " " + c(127));
}

TEST(KeyDecoderEnter, TerminalAndPipedLineEnds) {
    // On a terminal CR and LF are different keys. In piped input either one is Enter, and an LF
    // straight after a CR is swallowed: CR CR LF is two Enters, because only the second CR has the
    // LF next to it, and an x in between breaks the pair. The LF after ESC CR is swallowed too.
    EXPECT_EQ(decode("\r\n\r", 127, false), c(13) + " " + c(10) + " " + c(13));
    EXPECT_EQ(decode("a\r\nb", 127, true), c('a') + " " + c(13) + " " + c('b'));
    EXPECT_EQ(decode("\n\n", 127, true), c(13) + " " + c(13));
    EXPECT_EQ(decode("\r\r\n", 127, true), c(13) + " " + c(13));
    EXPECT_EQ(decode("\r\n\n", 127, true), c(13) + " " + c(13));
    EXPECT_EQ(decode("\rx\n", 127, true), c(13) + " " + c('x') + " " + c(13));
    EXPECT_EQ(decode(ESC + "\r\n", 127, true), s(28));
    EXPECT_EQ(decode(ESC + "\n", 127, true), s(28));
    EXPECT_EQ(decode(ESC + "\n", 127, false), c(10));
    // CR and LF in separate reads still count once.
    Feeder f(127, true);
    // The decoder must remember the CR after its key has come out; neither half a second nor a
    // tick makes the LF a second Enter.
    f.feed("\r");
    f.wait(500);
    f.tick();
    f.feed("\n");
    EXPECT_EQ(f.keys, c(13));
}

// Bytes are joined into a code point and then looked up in the code page. For d1 8f that is 0x11 *
// 64 + 0x0f = 0x44f, which is byte 239. A valid character without a place in the table gives
// nothing, unlike an invalid one, whose bytes come out singly.
TEST(KeyDecoderUtf8, CharactersOfCodePage866) {
    check_cases({
        {"\xd1\x8f", c(239)},     // я
        {"\xd0\x81", c(240)},     // Ё
        {"\xd0\x90", c(128)},     // А
        {"\xd0\xbf", c(175)},     // п
        {"\xd1\x80", c(224)},     // р
        {"\xe2\x96\x91", c(176)}, // light shade
        {"\xe2\x94\x80", c(196)}, // box horizontal
        {"\xe2\x84\x96", c(252)}, // numero sign
        {"\xc2\xb0", c(248)},     // degree
        {"\xc2\xa0", c(255)},     // no-break space
        {"\xe2\x96\xa0", c(254)}, // black square
        {"\xe2\x82\xac", ""},     // euro sign: not in the code page, dropped
        {"\xf0\x9f\x98\x80", ""}, // emoji: dropped
        {"\xe2\x98\xba", ""},     // the picture glyph of byte 1 is not an input character
        {"\xd1\x8fz", c(239) + " " + c('z')},
    });
}

// When a character breaks, the bytes held so far come out one by one with their own values, and
// the byte that broke it is decoded afresh: f0 9f 98 d1 8f gives 240, 159, 152 and then 239.
// Correctly shaped but forbidden forms count as broken too, such as f4 90 80 80, which would be
// 0x110000, just above the last code point.
TEST(KeyDecoderUtf8, InvalidBytesGiveTheirOwnValues) {
    check_cases({
        {"\xff", c(255)},
        {"\x80", c(128)},
        {"\xa0\xe0", c(160) + " " + c(224)},
        {"\xc0\xaf", c(192) + " " + c(175)},                    // overlong
        {"\xed\xa0\x80", c(237) + " " + c(160) + " " + c(128)}, // surrogate
        {"\xf4\x90\x80\x80", c(244) + " " + c(144) + " " + c(128) + " " + c(128)},
        {"\xd1z", c(209) + " " + c('z')}, // broken by ASCII
        {"\xd1", c(209)},                 // cut off by the end
        {"\xf0\x9f\x98", c(240) + " " + c(159) + " " + c(152)},
        {"\xf0\x9f\x98\xd1\x8f", c(240) + " " + c(159) + " " + c(152) + " " + c(239)},
        {"\xe2\x94" + ESC + "[A", c(226) + " " + c(148) + " " + s(72)},
    });
}

TEST(KeyDecoderUtf8, CharacterSplitAcrossReadsAndTimedOut) {
    // The first half must be kept from one read to the next while the wait has not run out.
    Feeder f(127, false);
    f.feed("\xd1");
    f.wait(20);
    f.feed("\x8f");
    EXPECT_EQ(f.keys, c(239));

    // Once the wait has given out the first byte, it is forgotten: the second half then stands
    // alone and gives 143, not the joined character.
    Feeder g(127, false);
    g.feed("\xd1");
    g.wait(key_escape_wait_ms);
    g.tick();
    EXPECT_EQ(g.keys, c(209));
    g.feed("\x8f");
    EXPECT_EQ(g.keys, c(209) + " " + c(143));
}

TEST(KeyDecoderUtf8, ReverseTableAgreesWithTheForwardTable) {
    // Going there and back for each upper byte also proves that no two of them share a code point,
    // because the reverse lookup can return only one of the two.
    for (int b = 128; b < 256; ++b)
        EXPECT_EQ(cp866_from_unicode(glyph_code_points[b]), b) << b;
    EXPECT_EQ(cp866_from_unicode('A'), 'A');
    // Code point 0 must report "not found" and not byte 0, and the picture glyph of byte 1,
    // 0x263A, has no way back either.
    EXPECT_EQ(cp866_from_unicode(0), -1);
    EXPECT_EQ(cp866_from_unicode(0x263A), -1);
    EXPECT_EQ(cp866_from_unicode(0x20AC), -1);
}

TEST(KeyDecoderTiming, LoneEscapeIsDecidedByElapsedTime) {
    Feeder f(127, false);
    f.feed(ESC);
    // The result is the time left: the full wait right after the byte, 1 just before the end, 0
    // when the wait is over but no tick has come, and -1 when nothing is pending. A caller has to
    // keep 0 and -1 apart.
    EXPECT_EQ(key_decoder_wait_ms(f.d, f.now), key_escape_wait_ms);
    f.wait(key_escape_wait_ms - 1);
    f.tick();
    EXPECT_EQ(f.keys, "");
    EXPECT_EQ(key_decoder_wait_ms(f.d, f.now), 1);
    f.wait(1);
    EXPECT_EQ(key_decoder_wait_ms(f.d, f.now), 0);
    f.tick();
    EXPECT_EQ(f.keys, c(27));
    EXPECT_EQ(key_decoder_wait_ms(f.d, f.now), -1);
}

TEST(KeyDecoderTiming, ByteAfterTheWaitFollowsAnEsc) {
    // No tick in between: the late byte itself shows the wait has passed.
    Feeder f(127, false);
    f.feed(ESC);
    f.wait(key_escape_wait_ms);
    f.feed("x");
    EXPECT_EQ(f.keys, c(27) + " " + c('x'));

    Feeder g(127, false);
    g.feed(ESC);
    // One millisecond less than the wait, and the same two bytes are Alt+x, scan 45, instead of
    // two keys.
    g.wait(key_escape_wait_ms - 1);
    g.feed("x");
    EXPECT_EQ(g.keys, s(45));

    Feeder h(127, false);
    h.feed(ESC);
    h.wait(key_escape_wait_ms);
    // ESC is already settled when the bracket arrives, so [ and A are ordinary characters and no
    // sequence starts.
    h.feed("[A");
    EXPECT_EQ(h.keys, c(27) + " " + c('[') + " " + c('A'));
}

TEST(KeyDecoderTiming, WaitCountsFromTheLastByte) {
    // A slow sequence stays joined while each byte comes within the wait.
    Feeder f(127, false);
    // The six bytes take more than four full waits in all. They stay joined because each byte
    // starts the wait again.
    for (char b : CSI + "1;5A") {
        f.feed(std::string(1, b));
        f.wait(key_escape_wait_ms - 1);
        f.tick();
    }
    EXPECT_EQ(f.keys, s(141));
}

TEST(KeyDecoderTiming, SequenceStoppedShortIsDropped) {
    // Each of these goes at least one byte past its opening, and that is why it vanishes. The
    // opening alone, such as CSI, is Alt+[ instead, and CSI M alone is a key as well.
    for (const std::string& start : {CSI + "1;5", CSI + "[", CSI + "M!", SS3 + "1;", CSI + "2",
                                     CSI + "27;5;", ESC + "]0;ti", ESC + "P1"}) {
        SCOPED_TRACE(::testing::PrintToString(start));
        Feeder f(127, false);
        f.feed(start);
        f.wait(key_escape_wait_ms);
        f.tick();
        EXPECT_EQ(key_decoder_wait_ms(f.d, f.now), -1);
        // A must not be taken as the end of the dropped sequence: CSI 1;5 with A in time would
        // have been Ctrl+Up.
        f.feed("A");
        EXPECT_EQ(f.keys, c('A'));
        EXPECT_EQ(decode(start), "");
    }
}

TEST(KeyDecoderTiming, EscThenOpeningByteAloneIsAlt) {
    // An opening with nothing usable after it falls back to Alt with that character, or to the
    // bare character where there is no Alt code, as for _. A byte that can't continue it has the
    // same effect as the wait: after SS3 a CR gives Alt+O and then Enter.
    check_cases({
        {SS3, s(24)},
        {ESC + "P", s(25)},
        {ESC + "X", s(45)},
        {ESC + "]", s(27)},
        {ESC + "_", c('_')},
        {ESC + ESC + "O", s(24)},
        {SS3 + "\r", s(24) + " " + c(13)},
        {CSI, s(26)}, // Alt+[ as nearly every terminal sends it
        {ESC + CSI, s(26)},
    });
    // The same bytes with the wait after the opening byte; with the next byte in time they
    // start a sequence instead.
    check_paused({
        {CSI + "A", 2, s(26) + " " + c('A')},
        {SS3 + "P", 2, s(24) + " " + c('P')},
        {ESC + CSI + "A", 3, s(26) + " " + c('A')},
        {CSI + "A", 1, c(27) + " " + c('[') + " " + c('A')},
    });
}

TEST(KeyDecoderTable, StEditingKeys) {
    // Some of these sequences contain a modifier already: L is Ctrl+Ins, 146, and a leading ESC
    // turns it into the Alt form, 162. The match is exact, so K alone and 2K are keys while 3K and
    // 2;1K are not.
    check_cases({
        {CSI + "P", s(83)},        // Del
        {CSI + "4h", s(82)},       // Ins
        {CSI + "L", s(146)},       // Ctrl+Ins
        {CSI + "M", s(147)},       // Ctrl+Del, decided by the wait or the end of input
        {CSI + "2K", s(83)},       // Shift+Del
        {CSI + "2J", s(71)},       // Shift+Home
        {CSI + "K", s(79)},        // Shift+End
        {CSI + "J", s(117)},       // Ctrl+End
        {ESC + CSI + "P", s(163)}, // Alt+Del
        {ESC + CSI + "M", s(163)}, // Alt+Ctrl+Del: Alt is the stronger
        {ESC + CSI + "L", s(162)}, // Alt+Ctrl+Ins
        {ESC + CSI + "J", s(159)}, // Alt+Ctrl+End
        {CSI + "Px", s(83) + " " + c('x')},
        // Near forms are still sequences that name no key.
        {CSI + "3K", ""},
        {CSI + "1J", ""},
        {CSI + "4l", ""},
        {CSI + "2L", ""},
        {CSI + "?4h", ""},
        {CSI + "4:1h", ""},
        {CSI + "2;1K", ""},
    });
    check_paused({
        // A mouse report comes whole; CSI M with a pause after it was Ctrl+Del.
        {CSI + "M !!", 3, s(147) + " " + c(' ') + " " + c('!') + " " + c('!')},
        {CSI + "M", 2, s(26) + " " + c('M')},
        {CSI + "4h", 3, c('h')},
        {CSI + "2K", 3, c('K')},
        {CSI + "P", 1, c(27) + " " + c('[') + " " + c('P')},
    });
    // With more bytes in time, CSI M is a mouse report and takes the next three as they are. In
    // the second case these are ESC, [ and P, so no Del comes out.
    check_cases({{CSI + "M !!x", c('x')}, {CSI + "M" + CSI + "P", ""}});
}

TEST(KeyDecoderTable, LinuxConsoleShiftFunctionKeys) {
    const bool linux_console = true;
    // With the flag on, 25, 26, 28, 29 and 31 to 34 are Shift with F1 to F8, so CSI 25~ gives 84
    // where other terminals give 86. The numbers have gaps, and 27 must name no key.
    check_cases({{CSI + "25~", s(84)},
                 {CSI + "26~", s(85)},
                 {CSI + "28~", s(86)},
                 {CSI + "29~", s(87)},
                 {CSI + "31~", s(88)},
                 {CSI + "32~", s(89)},
                 {CSI + "33~", s(90)},
                 {CSI + "34~", s(91)},
                 {ESC + CSI + "25~", s(104)},
                 {CSI + "[A", s(59)},
                 {CSI + "[E", s(63)},
                 {CSI + "17~", s(64)},
                 {CSI + "21~", s(68)},
                 {CSI + "27~", ""},
                 {CSI + "35~", ""}},
                127, linux_console);
    // The flag changes only what the number means: a pause still drops a begun sequence, and after
    // the bare CSI it still gives Alt+[.
    check_paused({{CSI + "25~", 4, c('~')},
                  {CSI + "25~", 2, s(26) + " " + c('2') + " " + c('5') + " " + c('~')}},
                 linux_console);
}

TEST(KeyDecoderDropped, UnknownCompleteSequencesAreDroppedWhole) {
    // The x after a sequence shows where the decoder thinks it ended. Ending too soon would let
    // more characters out, and ending too late would swallow the x. M takes three further bytes
    // only when nothing stands between CSI and M; with numbers in front it is itself the end.
    check_cases({
        {CSI + "99~x", c('x')},
        {CSI + "16~x", c('x')},
        {CSI + "2A", ""}, // cursor up 2 is not a key
        {CSI + "?1;2cx", c('x')},
        {CSI + ">0;95;0c", ""},
        {CSI + "1;2 q", ""},
        {CSI + "5nx", c('x')},
        {CSI + "Ix" + CSI + "O", c('x')},                       // focus in and out
        {CSI + "200~hi" + CSI + "201~", c('h') + " " + c('i')}, // paste markers
        {CSI + "M !!x", c('x')},                                // mouse, X10 form
        {CSI + "M\xff\x1b\x80x", c('x')},                       // mouse bytes are raw
        {CSI + "<0;10;20Mx" + CSI + "<0;10;20m", c('x')},       // SGR mouse
        {CSI + "32;10;20Mx", c('x')},                           // urxvt mouse
        {SS3 + "zx", c('x')},
        {SS3 + "nx", c('x')},
        {CSI + "[Zx", c('x')},
        {ESC + "]0;title\x07x", c('x')},
        {ESC + "]11;rgb:0000/0000/0000" + ESC + "\\x", c('x')},
        {ESC + "P1$r0m" + ESC + "\\x", c('x')},
        {ESC + "_Gi=1;OK" + ESC + "\\x", c('x')},
        {ESC + "^private\x07x", c('x')},
        {ESC + "Xsos" + ESC + "x" + ESC + "\\y", c('y')}, // ESC x inside stays inside
        {ESC + "]\x07x", c('x')},
    });
}

// The byte that ends the sequence is not lost, even when it opens something new: in CSI 12
// followed by CSI A the second ESC drops the first sequence, and then Up comes out.
TEST(KeyDecoderDropped, MalformedBytesEndASequence) {
    // A byte outside 32-126 ends a CSI or SS3: the sequence is dropped, the byte is decoded.
    check_cases({
        {CSI + "1;5\rx", c(13) + " " + c('x')},
        {CSI + "12" + CSI + "A", s(72)},
        {CSI + "1\x7f", c(8)},
        {CSI + "\xd1\x8f", c(239)},
        {SS3 + "1\tx", c(9) + " " + c('x')},
        {CSI + "[\r", c(13)},
    });
}

TEST(KeyDecoderDropped, OverLongSequencesAreDroppedWhole) {
    std::string digits(1000, '1');
    std::string params;
    for (int i = 0; i < 300; ++i)
        params += "12;";
    // The lengths just at and just above the capacity matter most here, where the decoder stops
    // storing but must still find the end. In an over-long sequence $ does not end it, unlike in
    // CSI 2$, so the x after it is the final byte and is dropped too.
    check_cases({
        {CSI + digits + "Ax", c('x')},
        {CSI + params + "~x", c('x')},
        {CSI + std::string(key_decoder_pending_capacity, '1') + "~x", c('x')},
        {CSI + std::string(key_decoder_pending_capacity + 1, '1') + "$x", ""},
        {ESC + "]" + std::string(10000, 'q') + "\x07x", c('x')},
        {CSI + params, ""},
    });
    // Fed at once with no end of input, nothing of it comes out either.
    Feeder f(127, false);
    f.feed(CSI + params + params);
    EXPECT_EQ(f.keys, "");
    // A is the final byte that the long sequence was still waiting for, so it is swallowed, and b
    // is the first key again.
    f.feed("A");
    EXPECT_EQ(f.keys, "");
    f.feed("b");
    EXPECT_EQ(f.keys, c('b'));
}

// A small deterministic generator for the randomized tests.
struct Lcg {
    // The seed goes in here and fixes the whole series. The multiplication wraps modulo 2 to the
    // 64th, which is well defined for unsigned numbers.
    uint64_t state;
    uint32_t next() {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        // Uses the upper 31 bits, because the low bits of such a generator repeat after short
        // periods.
        return static_cast<uint32_t>(state >> 33);
    }
    // Gives 0 to n - 1, so n must not be 0.
    uint32_t below(uint32_t n) { return next() % n; }
};

TEST(KeyDecoderRandom, GarbageNeverBreaksTheDecoder) {
    // Bytes that open, continue or end sequences and characters. Half of the bytes fed are picked
    // from here, since evenly spread bytes would seldom get deep into a sequence.
    const uint8_t favourites[] = {27,  '[', 'O', ';',  ':',  '1',  '5',  '~',  'A', 'u', '$', 'M',
                                  ']', 'P', 7,   '\\', 0xd1, 0x8f, 0xe2, 0xf0, 13,  10,  '<', '?'};
    // Terminal keys, piped keys, and the Linux console's keys.
    for (int mode = 0; mode < 3; ++mode) {
        Lcg rng{12345u + static_cast<uint64_t>(mode)};
        KeyDecoder d;
        key_decoder_init(d, 127, mode == 1, mode == 2);
        Key out[key_decoder_max_out];
        int64_t now = 0;
        for (int i = 0; i < 200000; ++i) {
            // Of 100 steps about 3 are ticks, 1 is an end of input and 96 feed a byte.
            uint32_t r = rng.below(100);
            int n;
            if (r < 3) {
                now += rng.below(60);
                n = key_decoder_tick(d, now, out);
            } else if (r < 4) {
                n = key_decoder_finish(d, out);
                // After the end of input nothing may stay pending, whatever state the garbage had
                // led to. The decoder is then used on without a new init.
                ASSERT_EQ(key_decoder_wait_ms(d, now), -1);
            } else {
                if (rng.below(4) == 0) now += rng.below(40);
                uint8_t b = rng.below(2) ? favourites[rng.below(sizeof favourites)]
                                         : static_cast<uint8_t>(rng.below(256));
                n = key_decoder_feed(d, b, now, out);
            }
            ASSERT_GE(n, 0);
            ASSERT_LE(n, key_decoder_max_out);
            for (int k = 0; k < n; ++k)
                ASSERT_TRUE(out[k].code != 0 || out[k].scan != 0);
            // Checked after each step: the time left is -1 or lies between 0 and the full wait, so
            // a caller can use it as a timeout.
            int64_t wait = key_decoder_wait_ms(d, now);
            ASSERT_GE(wait, -1);
            ASSERT_LE(wait, key_escape_wait_ms);
            ASSERT_LE(d.pending_len, key_decoder_pending_capacity);
        }
    }
}

// A sequence that names no key, of a random kind and length.
std::string random_unknown_sequence(Lcg& rng) {
    // Final bytes that can name a key are left out: A to H, P to S, Z, a to d and u. M is missing
    // because it would take three more bytes with it.
    const char* finals = "IJKLNTUVWXYefghijklnpqrstvwxyz{|}`";
    const uint32_t n_finals = static_cast<uint32_t>(std::strlen(finals));
    const char* intros = "PX]^_";
    std::string seq;
    auto params = [&](int max_len) {
        std::string p;
        // The length is 0 to max_len - 1, so params(12) gives at most 11 characters and can be
        // empty.
        int len = static_cast<int>(rng.below(static_cast<uint32_t>(max_len)));
        for (int i = 0; i < len; ++i)
            p += "0123456789;:"[rng.below(12)];
        return p;
    };
    // st's editing keys use some of these finals: those exact forms are keys.
    auto not_st_form = [](std::string p, char final) {
        bool st = (final == 'J' || final == 'K') ? p.empty() || p == "2"
                  : final == 'L'                 ? p.empty()
                  : final == 'h'                 ? p == "4"
                                                 : false;
        // A 9 at the end turns a key form into one that names no key: CSI J becomes CSI 9J and CSI
        // 4h becomes CSI 49h.
        return CSI + (st ? p + "9" : p) + final;
    };
    switch (rng.below(7)) {
    case 0: return not_st_form(params(12), finals[rng.below(n_finals)]);
    // With one of these signs in front no final byte names a key, so the whole range from @ to ~,
    // 64 to 126, may be drawn.
    case 1: return CSI + "?<>="[rng.below(4)] + params(12) + static_cast<char>('@' + rng.below(63));
    case 2: return not_st_form(params(400), finals[rng.below(n_finals)]);
    case 3: {
        seq = CSI + "M";
        // The three mouse bytes may have any value, even ESC, because the decoder must not
        // interpret them.
        for (int i = 0; i < 3; ++i)
            seq += static_cast<char>(rng.below(256));
        return seq;
    }
    case 4: {
        seq = ESC + intros[rng.below(5)];
        int len = static_cast<int>(rng.below(300));
        for (int i = 0; i < len; ++i) {
            // Gives 32 to 255. Control bytes are kept out, as a 7 among them would end the string
            // early and let its rest out as keys.
            char b = static_cast<char>(32 + rng.below(224));
            seq += b;
        }
        return seq + (rng.below(2) ? std::string("\x07") : ESC + "\\");
    }
    case 5: return CSI + (rng.below(2) ? "200~" : "201~");
    default: return CSI + (rng.below(2) ? "I" : "O");
    }
}

TEST(KeyDecoderRandom, UnknownSequencesNeverBecomeKeys) {
    Lcg rng{777};
    for (int round = 0; round < 200; ++round) {
        std::string stream;
        std::string letters;
        for (int i = 0; i < 40; ++i) {
            // Letters and unknown sequences are mixed evenly. Only the letters are noted as
            // expected, so each sequence must end exactly before the next letter.
            if (rng.below(2)) {
                char letter = static_cast<char>('a' + rng.below(26));
                stream += letter;
                if (!letters.empty()) letters += ' ';
                letters += c(letter);
            } else {
                stream += random_unknown_sequence(rng);
            }
        }
        // Random reads, close together in time.
        Feeder f(127, false);
        size_t at = 0;
        while (at < stream.size()) {
            // Reads of 1 to 20 bytes cut sequences at random places; substr shortens the last one
            // at the end of the stream.
            size_t len = 1 + rng.below(20);
            f.feed(stream.substr(at, len));
            at += len;
            // At most 9 ms pass between reads, well within the wait, so the tick must not settle a
            // sequence that is cut in the middle.
            f.wait(rng.below(10));
            f.tick();
        }
        f.finish();
        ASSERT_EQ(f.keys, letters) << ::testing::PrintToString(stream);
    }
}

} // namespace
