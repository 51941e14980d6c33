#pragma once

#include <cstdint>

// Code page 866 bytes 128-255 as Unicode, and back. Used to read typed UTF-8 text.

// The Unicode character of byte 128 + i.
extern const uint16_t cp866_high_code_points[128];

// The code page 866 byte for a Unicode character: ASCII 1-127 is itself, the characters of
// bytes 128-255 give their byte; -1 for any other.
int cp866_from_unicode(uint32_t code_point);
