#include "cp866_unicode.h"

#include "glyphs.h"

int cp866_from_unicode(uint32_t code_point) {
    if (code_point >= 1 && code_point < 0x80) return static_cast<int>(code_point);
    // The Cyrillic letters А-п and р-я lie in two runs; the rest is looked up.
    if (code_point >= 0x410 && code_point <= 0x43F)
        return 0x80 + static_cast<int>(code_point - 0x410);
    if (code_point >= 0x440 && code_point <= 0x44F)
        return 0xE0 + static_cast<int>(code_point - 0x440);
    for (int b = 0x80; b < 0x100; ++b)
        if (glyph_code_points[b] == code_point) return b;
    return -1;
}
