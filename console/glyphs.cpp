/*
 * Looks up a byte's code point and encodes it as UTF-8, its size choosing the length.
 */
#include "glyphs.h"

GlyphUtf8 glyph_utf8(uint8_t byte) {
    uint16_t cp = glyph_code_points[byte];
    GlyphUtf8 g{};
    if (cp < 0x80) {
        g.bytes[0] = static_cast<uint8_t>(cp);
        g.len = 1;
    } else if (cp < 0x800) {
        // For example, 0x416 becomes 0xD0 0x96.
        g.bytes[0] = static_cast<uint8_t>(0xC0 | (cp >> 6));
        g.bytes[1] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
        g.len = 2;
    } else {
        // Three bytes suffice, as a uint16_t ends at 0xFFFF.
        g.bytes[0] = static_cast<uint8_t>(0xE0 | (cp >> 12));
        g.bytes[1] = static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F));
        g.bytes[2] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
        g.len = 3;
    }
    return g;
}
