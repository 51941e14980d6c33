// Fuzzes the line editor with arbitrary keys, two input bytes each: the character code and
// the scan code. Code 255 is rare in random input, so a key byte of 0xFE with bit 0 of the
// scan byte set is taken as Enter to end lines often.
//
// Checked after every key: the length is 0-126; the text equals a model kept here from the
// editing rules (Backspace and Ctrl-S erase one character, Esc and Ctrl-A all, Ctrl-D brings
// back one character of the previous line and Ctrl-F all the rest, other control codes and
// keys without a code do nothing, at most 126 characters); the echo, applied to a model of a
// screen row, shows exactly the text followed by blanks; Enter is reported exactly for code 13
// and its echo is CR LF.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "line_editor.h"

namespace {

[[noreturn]] void fail(const char* what, int a, int b) {
    std::fprintf(stderr, "line editor invariant broken: %s (%d, %d)\n", what, a, b);
    std::abort();
}

// The editing rules applied to a plain string.
struct Model {
    std::string text;
    std::string previous;
};

bool model_key(Model& m, Key key) {
    constexpr size_t limit = line_editor_capacity;
    if (key.code == 0) return false;
    switch (key.code) {
    case 13: m.previous = m.text; return true;
    case 8:
    case 19:
        if (!m.text.empty()) m.text.pop_back();
        return false;
    case 27:
    case 1: m.text.clear(); return false;
    case 4:
        if (m.text.size() < m.previous.size() && m.text.size() < limit)
            m.text += m.previous[m.text.size()];
        return false;
    case 6:
        while (m.text.size() < m.previous.size() && m.text.size() < limit)
            m.text += m.previous[m.text.size()];
        return false;
    default: break;
    }
    if (key.code < 32 || key.code == 127) return false;
    if (m.text.size() < limit) m.text += static_cast<char>(key.code);
    return false;
}

// A screen row that echo bytes are drawn on: 8 moves one cell left, not past the first; every
// other byte is drawn at the cursor, which moves right. The row is wide enough for any line.
struct Row {
    std::string cells;
    size_t cursor = 0;
};

void row_apply(Row& row, const LineEcho& echo) {
    for (int i = 0; i < echo.len; ++i) {
        uint8_t b = echo.bytes[i];
        if (b == 8) {
            if (row.cursor > 0) --row.cursor;
        } else if (b == 13 || b == 10 || b == 7) {
            fail("line end or bell in the echo of an editing key", b, i);
        } else {
            if (row.cursor >= row.cells.size()) row.cells.resize(row.cursor + 1, ' ');
            row.cells[row.cursor++] = static_cast<char>(b);
        }
    }
}

void check_row(const Row& row, const std::string& text) {
    if (row.cursor != text.size())
        fail("echo left the cursor off the line end", row.cursor, text.size());
    if (row.cells.compare(0, text.size(), text) != 0)
        fail("echo shows another text", text.size(), 0);
    for (size_t i = text.size(); i < row.cells.size(); ++i) {
        if (row.cells[i] != ' ') fail("echo left a character behind the line end", i, row.cells[i]);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static LineEditor editor;
    static LineEcho echo;
    line_editor_init(editor);
    line_editor_begin(editor);
    Model model;
    Row row;
    for (size_t i = 0; i + 1 < size; i += 2) {
        Key key{data[i], data[i + 1]};
        if (key.code == 0xfe && (key.scan & 1)) key.code = 13;
        bool model_enter = model_key(model, key);
        echo.len = -1;
        bool enter = line_editor_key(editor, key, echo);
        if (enter != model_enter) fail("Enter reported wrongly", key.code, enter);
        if (echo.len < 0 || echo.len > line_echo_capacity) fail("echo length", echo.len, 0);
        if (editor.len < 0 || editor.len > line_editor_capacity) fail("length", editor.len, 0);
        const std::string& expected = enter ? model.previous : model.text;
        if (std::string(reinterpret_cast<const char*>(editor.text), editor.len) != expected)
            fail("text differs from the model", editor.len, static_cast<int>(expected.size()));
        if (enter) {
            if (echo.len != 2 || echo.bytes[0] != 13 || echo.bytes[1] != 10)
                fail("Enter must echo CR LF", echo.len, 0);
            check_row(row, model.previous);
            line_editor_begin(editor);
            model.text.clear();
            row = Row();
        } else {
            row_apply(row, echo);
            check_row(row, model.text);
        }
    }
    return 0;
}
