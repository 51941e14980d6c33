#pragma once

#include <cstdint>

// Conversions of Russian text between code page 866 (DOS), Windows-1251 (WIN) and KOI8-R
// (KOI). Only the 66 letters of the Russian alphabet change; every other byte passes unchanged.

// The six directions; the value is the index of the item on the recoder's menu.
enum class Conversion : uint8_t {
    dos_to_win = 0,
    dos_to_koi = 1,
    win_to_dos = 2,
    win_to_koi = 3,
    koi_to_dos = 4,
    koi_to_win = 5,
};

constexpr int conversion_count = 6;

// The code of the same letter in the target page if b is a Russian letter of the source page,
// else b. A value outside the six directions leaves every byte unchanged.
uint8_t recode_byte(Conversion conversion, uint8_t b);

// out[i] = recode_byte(conversion, in[i]) for i in 0..len-1: a line, or any run of bytes. in
// and out may be the same buffer.
void recode_line(Conversion conversion, const uint8_t* in, int len, uint8_t* out);
