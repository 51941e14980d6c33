#pragma once

#include <cstdint>

// The Unicode character the screen font shows for each byte.
extern const uint16_t glyph_code_points[256];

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
