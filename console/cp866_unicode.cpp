/*
 * ASCII maps to itself; zero and everything from 128 up are looked up in the glyph table.
 */
#include "cp866_unicode.h"

#include "glyphs.h"

int cp866_from_unicode(uint32_t code_point) {
    if (code_point >= 1 && code_point < 0x80) return static_cast<int>(code_point);
    return glyph_upper_byte(code_point);
}
