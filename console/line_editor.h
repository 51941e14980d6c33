#pragma once

#include <cstdint>

#include "keydecoder.h"

// The editing rules of a typed line, pure: keys in, the bytes to echo and the line out.

constexpr int line_editor_capacity = 126;
// The most echo bytes one key can produce (Ctrl-F brings back a whole line).
constexpr int line_echo_capacity = 3 * line_editor_capacity + 2;

struct LineEditor {
    uint8_t text[line_editor_capacity];
    int len;
    uint8_t previous[line_editor_capacity]; // the last line ended with Enter
    int previous_len;
};

struct LineEcho {
    uint8_t bytes[line_echo_capacity];
    int len;
};

// Empties the editor and forgets the previous line.
void line_editor_init(LineEditor& editor);
// Starts a new line; the previous line is kept for recall.
void line_editor_begin(LineEditor& editor);
// Applies one key. echo receives the bytes to write to the console for it. Returns true
// when the key was Enter: the line is then in text/len and has become the previous line.
bool line_editor_key(LineEditor& editor, Key key, LineEcho& echo);
