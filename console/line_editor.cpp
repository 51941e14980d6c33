/*
 * Applies keys to one line of text and collects the bytes that show each change on the console.
 * line_editor_key empties the echo, then appends, erases, recalls or ends the line.
 * line_editor_init must come before the first key, and line_editor_begin after Enter, which leaves
 * the finished text in place.
 */
#include "line_editor.h"

namespace {

void echo_byte(LineEcho& echo, uint8_t b) {
    if (echo.len < line_echo_capacity) echo.bytes[echo.len++] = b;
}

// Takes the last character off the line and off the screen.
void erase_last(LineEditor& editor, LineEcho& echo) {
    if (editor.len == 0) return;
    --editor.len;
    // Code 8 only moves the cursor back, so a space has to overwrite the character and a second 8
    // returns to its place.
    echo_byte(echo, 8);
    echo_byte(echo, ' ');
    echo_byte(echo, 8);
}

void append(LineEditor& editor, LineEcho& echo, uint8_t c) {
    if (editor.len >= line_editor_capacity) return;
    editor.text[editor.len++] = c;
    echo_byte(echo, c);
}

// Brings back the previous line's character at the current length.
bool recall_one(LineEditor& editor, LineEcho& echo) {
    // Recall goes by position: with 2 characters typed, the third of the previous line comes next,
    // whatever the first two are.
    if (editor.len >= editor.previous_len || editor.len >= line_editor_capacity) return false;
    append(editor, echo, editor.previous[editor.len]);
    return true;
}

} // namespace

void line_editor_init(LineEditor& editor) {
    editor.len = 0;
    editor.previous_len = 0;
}

void line_editor_begin(LineEditor& editor) {
    editor.len = 0;
}

bool line_editor_key(LineEditor& editor, Key key, LineEcho& echo) {
    echo.len = 0;
    if (key.code == 0) return false; // a key without a character code
    switch (key.code) {
    case 13:
        echo_byte(echo, 13);
        echo_byte(echo, 10);
        for (int i = 0; i < editor.len; ++i)
            editor.previous[i] = editor.text[i];
        editor.previous_len = editor.len;
        return true;
    case 8:
    case 19: erase_last(editor, echo); return false;
    case 27:
    case 1:
        while (editor.len > 0)
            erase_last(editor, echo);
        return false;
    case 4: recall_one(editor, echo); return false;
    case 6:
        while (recall_one(editor, echo)) {
        }
        return false;
    default: break;
    }
    if (key.code < 32 || key.code == 127) return false; // other control codes
    append(editor, echo, key.code);
    return false;
}
