#pragma once

#include <cstdint>

// The code page 866 byte for a Unicode character: ASCII 1-127 is itself, the characters of
// bytes 128-255 (the glyph table's upper half) give their byte; -1 for any other. Used to read
// typed UTF-8 text.
int cp866_from_unicode(uint32_t code_point);
