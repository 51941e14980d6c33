#pragma once

#include <cstdint>
#include <cstring>

// The items a write statement takes, to the screen or to a text file.

// A character given by its code, written as that one byte.
struct CharCode {
    uint8_t code;
};

// A run of bytes that may hold any value, 0 included.
struct ByteSpan {
    const uint8_t* data;
    int size;
};

// A formatted number (see format.h).
struct NumberText {
    char text[256];
    int len;
};

inline ByteSpan item_bytes(const char* text) {
    return ByteSpan{reinterpret_cast<const uint8_t*>(text), static_cast<int>(std::strlen(text))};
}
inline ByteSpan item_bytes(const CharCode& c) {
    return ByteSpan{&c.code, 1};
}
inline ByteSpan item_bytes(const ByteSpan& span) {
    return span;
}
inline ByteSpan item_bytes(const NumberText& number) {
    return ByteSpan{reinterpret_cast<const uint8_t*>(number.text), number.len};
}
