#pragma once

#include <cstdint>

#include "glyphs_table.h"

// The byte 0x80-0xFF whose glyph is code_point (the code page 866 byte of a Russian letter, a
// box-drawing piece or a sign), or -1 when there is none.
constexpr int glyph_upper_byte(uint32_t code_point) {
    for (int b = 0x80; b < 0x100; ++b)
        if (glyph_code_points[b] == code_point) return b;
    return -1;
}

// The UTF-8 form of a byte's glyph: 1 to 3 bytes.
struct GlyphUtf8 {
    uint8_t bytes[3];
    uint8_t len;
};

GlyphUtf8 glyph_utf8(uint8_t byte);

// True when the glyph is plain ASCII, so that every terminal advances the cursor by exactly one
// cell after it. Other glyphs may be drawn two cells wide where ambiguous characters are wide.
inline bool glyph_is_narrow(uint8_t byte) {
    return glyph_code_points[byte] < 0x80;
}
