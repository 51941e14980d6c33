/*
 * Feeds key codes to a line editor one at a time and checks two results after them: the text the
 * editor holds and the bytes it asks to have echoed. A small driver gathers the echo across keys,
 * so a test compares the whole output since the last clearing. The driver initialises the editor
 * once; after each Enter the next line has to be begun before more keys are typed. The line ended
 * last stays available for recall until the editor is initialised again.
 */
#include "line_editor.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// An editor with the echo of every key gathered.
struct Typist {
    LineEditor editor;
    std::string echo;
    // Result of the latest key; type() refuses to go on while it is true, so whoever begins a new
    // line must reset it.
    bool ended = false;

    Typist() { line_editor_init(editor); }

    void key(Key k) {
        LineEcho e;
        // A key that leaves the echo untouched thus counts as echoing nothing.
        e.len = 0;
        ended = line_editor_key(editor, k, e);
        // A failed check returns from key() only, before the append could use a bad length; the
        // calling test runs on.
        ASSERT_GE(e.len, 0);
        ASSERT_LE(e.len, line_echo_capacity);
        echo.append(reinterpret_cast<const char*>(e.bytes), static_cast<size_t>(e.len));
    }
    void type(const std::string& chars) {
        for (unsigned char ch : chars) {
            ASSERT_FALSE(ended) << "a key after Enter";
            key(Key{ch, 0});
        }
    }
    // Ends the line with Enter and starts the next one.
    void enter_line(const std::string& chars) {
        type(chars);
        key(Key{13, 0});
        ASSERT_TRUE(ended);
        line_editor_begin(editor);
        ended = false;
        echo.clear();
    }
    std::string text() const {
        return std::string(reinterpret_cast<const char*>(editor.text),
                           static_cast<size_t>(editor.len));
    }
};

// Step back, overwrite with a space, step back again: the cursor ends where the erased character
// stood.
const std::string erase1 = "\b \b";

std::string erased(int n) {
    std::string s;
    for (int i = 0; i < n; ++i)
        s += erase1;
    return s;
}

TEST(LineEditor, TypedCharactersAreEchoedAndEnterEndsTheLine) {
    Typist t;
    t.type("Abc 1~");
    // Codes from 128 up are stored as single bytes, with no regard to any multi-byte encoding.
    t.key(Key{239, 0});
    t.key(Key{128, 0});
    t.key(Key{255, 0});
    EXPECT_FALSE(t.ended);
    t.key(Key{13, 0});
    EXPECT_TRUE(t.ended);
    EXPECT_EQ(t.text(), "Abc 1~\xef\x80\xff");
    EXPECT_EQ(t.echo, "Abc 1~\xef\x80\xff\r\n");
}

TEST(LineEditor, BackspaceAndCtrlSEraseTheLastCharacter) {
    for (uint8_t erase_key : {8, 19}) {
        Typist t;
        t.type("abc");
        t.key(Key{erase_key, 0});
        EXPECT_EQ(t.text(), "ab");
        EXPECT_EQ(t.echo, "abc" + erase1);
        t.key(Key{erase_key, 0});
        t.key(Key{erase_key, 0});
        t.key(Key{erase_key, 0}); // nothing left: no echo
        EXPECT_EQ(t.text(), "");
        EXPECT_EQ(t.echo, "abc" + erased(3));
        t.type("x");
        EXPECT_EQ(t.text(), "x");
    }
}

TEST(LineEditor, EscAndCtrlAEraseEverything) {
    for (uint8_t erase_key : {27, 1}) {
        Typist t;
        t.type("hello");
        t.key(Key{erase_key, 0});
        EXPECT_EQ(t.text(), "");
        EXPECT_EQ(t.echo, "hello" + erased(5));
        t.key(Key{erase_key, 0});
        EXPECT_EQ(t.echo, "hello" + erased(5));
        t.type("ok");
        EXPECT_EQ(t.text(), "ok");
    }
}

TEST(LineEditor, OtherControlCodesAndKeysWithoutCodeAreIgnored) {
    Typist t;
    t.type("ab");
    // Starts at 2 because 1 erases the line; the codes skipped below have tests of their own.
    for (int code = 2; code < 32; ++code) {
        if (code == 4 || code == 6 || code == 8 || code == 13 || code == 19 || code == 27) continue;
        t.key(Key{static_cast<uint8_t>(code), 0});
        EXPECT_FALSE(t.ended) << code;
    }
    t.key(Key{127, 0});
    // With code 0 the scan value must not be taken for a code: 1 and 14 here leave "ab" alone,
    // though code 1 would erase it.
    for (uint8_t scan : {72, 80, 59, 28, 1, 14, 15})
        t.key(Key{0, scan});
    EXPECT_EQ(t.text(), "ab");
    EXPECT_EQ(t.echo, "ab");
}

TEST(LineEditor, HoldsAtMost126Characters) {
    Typist t;
    std::string many(130, 'q');
    // The last 4 of the 130 keys find the line full and are neither stored nor echoed.
    t.type(many);
    EXPECT_EQ(t.editor.len, line_editor_capacity);
    EXPECT_EQ(t.echo, std::string(126, 'q'));
    t.key(Key{8, 0});
    // One place is free after the erase, so z fits and y is refused.
    t.type("zy");
    EXPECT_EQ(t.text(), std::string(125, 'q') + "z");
    t.key(Key{27, 0});
    EXPECT_EQ(t.editor.len, 0);
    // The final key alone echoes 126 erasures of 3 bytes, 378 in all, which key() checks against
    // line_echo_capacity.
    EXPECT_EQ(t.echo, std::string(126, 'q') + erase1 + "z" + erased(126));
}

TEST(LineEditor, RecallBringsBackThePreviousLine) {
    Typist t;
    t.enter_line("hello");
    t.type("he");
    // Code 4 recalls one character, the one at the current length: index 2 of "hello" is 'l'. Code
    // 6 then recalls the rest, "lo", and only what is added gets echoed.
    t.key(Key{4, 0});
    EXPECT_EQ(t.text(), "hel");
    EXPECT_EQ(t.echo, "hel");
    t.key(Key{6, 0});
    EXPECT_EQ(t.text(), "hello");
    EXPECT_EQ(t.echo, "hello");
    t.key(Key{4, 0}); // at the previous line's length: nothing more
    t.key(Key{6, 0});
    EXPECT_EQ(t.echo, "hello");
    t.key(Key{13, 0});
    EXPECT_EQ(t.text(), "hello");
}

TEST(LineEditor, RecallTakesThePreviousLineFromTheCurrentLength) {
    Typist t;
    t.enter_line("abcdefgh");
    t.type("XY");
    // Two characters are typed, so the recall starts at index 2 and the differing "XY" stays.
    t.key(Key{6, 0});
    EXPECT_EQ(t.text(), "XYcdefgh");
    EXPECT_EQ(t.echo, "XYcdefgh");
    // Erasing the current line leaves the previous one intact, so recall starts again from its
    // first character.
    t.key(Key{1, 0});
    t.key(Key{4, 0});
    t.key(Key{4, 0});
    EXPECT_EQ(t.text(), "ab");
}

TEST(LineEditor, PreviousLineIsTheLastOneEnded) {
    Typist t;
    t.enter_line("a long first line");
    t.enter_line("hi"); // shorter: it replaces the longer line
    t.type("hey");
    // At length 3 nothing of "hi" is left to recall; had the tail of the longer line survived, its
    // index 3 would add an 'o'.
    t.key(Key{4, 0});
    t.key(Key{6, 0});
    EXPECT_EQ(t.text(), "hey");
    EXPECT_EQ(t.echo, "hey");
    t.key(Key{27, 0});
    t.key(Key{6, 0});
    EXPECT_EQ(t.text(), "hi");

    t.key(Key{13, 0});
    line_editor_begin(t.editor);
    t.ended = false;
    t.key(Key{13, 0}); // an empty line becomes the previous line as well
    line_editor_begin(t.editor);
    t.ended = false;
    t.echo.clear();
    t.key(Key{6, 0});
    EXPECT_EQ(t.text(), "");
    EXPECT_EQ(t.echo, "");
}

TEST(LineEditor, RecallOfAFullLineAndInitForgets) {
    Typist t;
    std::string full(line_editor_capacity, 'w');
    // Distinct first and last bytes show a recall that is shifted or one short; 125 is the last
    // index of a 126-character line.
    full[0] = 'A';
    full[125] = 'Z';
    t.enter_line(full);
    t.key(Key{6, 0});
    EXPECT_EQ(t.text(), full);
    EXPECT_EQ(t.echo, full);
    t.type("more");
    EXPECT_EQ(t.text(), full);

    line_editor_init(t.editor);
    t.echo.clear();
    t.key(Key{6, 0});
    t.key(Key{4, 0});
    EXPECT_EQ(t.editor.len, 0);
    EXPECT_EQ(t.echo, "");
}

} // namespace
