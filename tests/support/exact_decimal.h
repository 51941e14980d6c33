#pragma once

// Test-only reference for format_fixed: the exact decimal value of an 80-bit long double,
// worked out from its bits with digit-string arithmetic, and the text format_fixed must give
// for it. Slow and simple on purpose; it shares no code with the library.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// value = (negative ? -1 : 1) * 0.digits * 10^point; digits has no leading or trailing zeros
// and is empty for zero.
struct ExactDecimal {
    bool negative;
    std::string digits;
    int point;
};

struct LongDoubleBits {
    bool negative;
    unsigned biased_exponent;
    uint64_t significand;
};

inline LongDoubleBits long_double_bits(long double x) {
    unsigned char bytes[10];
    std::memcpy(bytes, &x, sizeof bytes);
    LongDoubleBits bits;
    std::memcpy(&bits.significand, bytes, 8);
    unsigned top = bytes[8] | (static_cast<unsigned>(bytes[9]) << 8);
    bits.negative = (top & 0x8000u) != 0;
    bits.biased_exponent = top & 0x7fffu;
    return bits;
}

// little_endian holds one decimal digit per element, least significant first.
inline void digits_multiply(std::vector<int>& little_endian, int64_t factor) {
    int64_t carry = 0;
    for (int& digit : little_endian) {
        int64_t product = digit * factor + carry;
        digit = static_cast<int>(product % 10);
        carry = product / 10;
    }
    for (; carry != 0; carry /= 10)
        little_endian.push_back(static_cast<int>(carry % 10));
}

// Finite values only.
inline ExactDecimal exact_decimal(long double x) {
    LongDoubleBits bits = long_double_bits(x);
    ExactDecimal exact{bits.negative, "", 0};
    if (bits.significand == 0) return exact;

    // x = significand * 2^power; subnormals use the smallest normal exponent.
    int power =
        (bits.biased_exponent == 0 ? 1 : static_cast<int>(bits.biased_exponent)) - 16383 - 63;
    std::vector<int> n;
    for (uint64_t s = bits.significand; s != 0; s /= 10)
        n.push_back(static_cast<int>(s % 10));
    int scale = 0;
    if (power > 0) {
        int left = power;
        for (; left >= 24; left -= 24)
            digits_multiply(n, int64_t{1} << 24);
        for (; left > 0; --left)
            digits_multiply(n, 2);
    } else {
        // s / 2^k = s * 5^k / 10^k
        int left = -power;
        for (; left >= 10; left -= 10)
            digits_multiply(n, 9765625);
        for (; left > 0; --left)
            digits_multiply(n, 5);
        scale = power;
    }
    std::string text;
    for (auto digit = n.rbegin(); digit != n.rend(); ++digit)
        text += static_cast<char>('0' + *digit);
    exact.point = static_cast<int>(text.size()) + scale;
    text.erase(text.find_last_not_of('0') + 1);
    exact.digits = text;
    return exact;
}

// Adds one to a decimal digit string; returns true when it grew by a digit ("99" -> "100").
inline bool digit_string_increment(std::string& digits) {
    for (size_t i = digits.size(); i-- > 0;) {
        if (digits[i] != '9') {
            ++digits[i];
            return false;
        }
        digits[i] = '0';
    }
    digits.insert(digits.begin(), '1');
    return true;
}

// The value rounded to 18 significant digits, ties to even. The result keeps exactly 18
// digits (zeros appended) unless the value is zero.
inline ExactDecimal round_to_18_digits(const ExactDecimal& exact) {
    ExactDecimal rounded = exact;
    if (exact.digits.empty()) return rounded;
    std::string kept = exact.digits.substr(0, 18);
    kept.resize(18, '0');
    if (exact.digits.size() > 18) {
        char next = exact.digits[18];
        bool rest = exact.digits.find_first_not_of('0', 19) != std::string::npos;
        bool odd = (kept[17] - '0') % 2 == 1;
        if (next > '5' || (next == '5' && (rest || odd))) {
            if (digit_string_increment(kept)) {
                kept.pop_back();
                ++rounded.point;
            }
        }
    }
    rounded.digits = kept;
    return rounded;
}

inline std::string reference_padded(const std::string& body, int width) {
    if (width > 255) width = 255;
    if (width > static_cast<int>(body.size())) {
        return std::string(static_cast<size_t>(width) - body.size(), ' ') + body;
    }
    return body;
}

// The text format_fixed must give for a value whose 18-digit rounding is `value`.
inline std::string reference_fixed_from_18_digits(const ExactDecimal& value, int width,
                                                  int decimals) {
    if (decimals > 18) decimals = 18;
    if (decimals < 0) decimals = 0;
    std::string sign = value.negative ? "-" : "";

    if (!value.digits.empty() && value.point > 36) {
        std::string exponent = std::to_string(value.point - 1);
        exponent.insert(0, 4 - exponent.size(), '0');
        std::string body = (value.negative ? "-" : " ") + value.digits.substr(0, 1) + "." +
                           value.digits.substr(1) + "E+" + exponent;
        return reference_padded(body, width);
    }

    // Whole and fractional digits of the 18-digit value, zeros where it has no digits.
    std::string whole = "0";
    std::string fraction;
    const std::string& d = value.digits;
    int size = static_cast<int>(d.size());
    if (!d.empty() && value.point > 0) {
        whole = value.point >= size ? d + std::string(value.point - size, '0')
                                    : d.substr(0, value.point);
        if (value.point < size) fraction = d.substr(value.point);
    } else if (!d.empty()) {
        fraction = std::string(-value.point, '0') + d;
    }
    if (static_cast<int>(fraction.size()) < decimals + 1) fraction.resize(decimals + 1, '0');

    std::string shown = whole + fraction.substr(0, decimals);
    if (fraction[decimals] >= '5') digit_string_increment(shown);
    size_t whole_size = shown.size() - decimals;
    std::string body = sign + shown.substr(0, whole_size);
    if (decimals > 0) body += "." + shown.substr(whole_size);
    return reference_padded(body, width);
}

// The text format_fixed(x, width, decimals) must give for a finite x.
inline std::string reference_fixed(long double x, int width, int decimals) {
    return reference_fixed_from_18_digits(round_to_18_digits(exact_decimal(x)), width, decimals);
}
