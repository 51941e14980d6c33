// Fuzzes format_fixed with every bit pattern of the 80-bit extended real.
//
// Input: ten bytes of the value (significand little-endian, then sign and exponent), one
// byte of decimals (signed, so below 0 and above 18 are tried) and two of width (signed).
// Unless bits 4-6 of the last byte are all set, the exponent is taken near 1 (2^-128 to 2^127, byte
// 8 as a signed offset): the reference is slow for huge exponents, and this range holds the
// rounding and 1.0E36 cases that matter most. Bit 7 of the last byte allows any width.
// Finite values are compared with the exact decimal reference; an exponent of all ones is an
// infinity when only the explicit integer bit is set and a NaN otherwise. No call may raise a
// floating-point exception.

#include <cfenv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "exact_decimal.h"
#include "format.h"

namespace {

[[noreturn]] void fail(const char* what, const uint8_t* value, int width, int decimals,
                       const std::string& got, const std::string& expected) {
    std::fprintf(stderr, "format_fixed: %s\n  bytes:", what);
    for (int i = 0; i < 10; ++i)
        std::fprintf(stderr, " %02x", value[i]);
    std::fprintf(stderr, "\n  width %d decimals %d\n  got      \"%s\"\n  expected \"%s\"\n", width,
                 decimals, got.c_str(), expected.c_str());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 13) return 0;
    uint8_t value[10];
    std::memcpy(value, data, 10);
    if ((data[12] & 0x70) != 0x70) {
        unsigned exponent = static_cast<unsigned>(16383 + static_cast<int8_t>(data[8]));
        value[8] = static_cast<uint8_t>(exponent);
        value[9] = static_cast<uint8_t>((data[9] & 0x80) | (exponent >> 8));
    }
    int decimals = static_cast<int8_t>(data[10]);
    int width = static_cast<int16_t>(data[11] | (data[12] << 8));
    // Mostly widths that matter (0-40); the full range now and then.
    if ((data[12] & 0x80) == 0) width = data[11] % 41;

    ExtReal x;
    std::memset(&x, 0, sizeof x);
    std::memcpy(&x, value, 10);

    std::feclearexcept(FE_ALL_EXCEPT);
    NumberText text = format_fixed(x, width, decimals);
    int raised = std::fetestexcept(FE_ALL_EXCEPT);

    if (text.len < 0 || text.len > static_cast<int>(sizeof text.text)) {
        fail("length out of range", value, width, decimals, "", "");
    }
    std::string got(text.text, static_cast<size_t>(text.len));
    if (raised != 0) fail("a floating-point exception was raised", value, width, decimals, got, "");

    uint64_t significand;
    std::memcpy(&significand, value, 8);
    unsigned top = value[8] | (static_cast<unsigned>(value[9]) << 8);
    bool negative = (top & 0x8000u) != 0;
    std::string expected;
    if ((top & 0x7fffu) == 0x7fffu) {
        bool infinite = significand == (uint64_t{1} << 63);
        expected =
            reference_padded(infinite ? (negative ? "-INF" : "INF") : "NAN", width < 0 ? 0 : width);
    } else {
        expected = reference_fixed(x, width, decimals);
    }
    if (got != expected)
        fail("differs from the exact reference", value, width, decimals, got, expected);
    return 0;
}
