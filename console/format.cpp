#include "format.h"

#include <cstring>

// format_fixed reads the bits of the value and converts them exactly with a small decimal
// big number held on the stack, so no floating-point instruction ever touches the argument.

namespace {

const int max_width = 255;
const int significant_digits = 18;
const int max_decimals = 18;
// From 1.0E36 on, numbers are written with an exponent: 37 or more whole digits.
const int max_fixed_whole_digits = 36;

const uint32_t limb_base = 1000000000;
const int limb_digits = 9;
// The largest finite value is below 2^16384, which has 4933 decimal digits: 549 limbs.
const int max_limbs = 560;

const uint32_t powers_of_ten[limb_digits] = {1,      10,      100,      1000,     10000,
                                             100000, 1000000, 10000000, 100000000};

// Below 2^-70 (about 8.5E-22) every value shows as zero at any number of decimals up to 18:
// its 18-digit value stays below 1.0E-21, so the first dropped place, 10^-19, holds a 0.
// A significand below 2^64 scaled by 2^exponent is below that bound for these exponents.
const int zero_exponent_limit = -134;

enum ValueKind { value_finite, value_infinite, value_nan };

// value = significand * 2^exponent, with the sign apart.
struct ExtRealParts {
    ValueKind kind;
    bool negative;
    uint64_t significand;
    int exponent;
};

// An unsigned integer in base 10^9, least significant limb first.
struct BigDecimal {
    uint32_t limb[max_limbs];
    int count;
};

// The 18 significant digits of a value: 0.d1d2...d18 * 10^point, d1 not 0 unless all are.
struct SignificantDigits {
    char digit[significant_digits];
    int point;
};

struct TextBody {
    char text[64];
    int len;
};

ExtRealParts extreal_split(ExtReal x) {
    unsigned char bytes[10];
    std::memcpy(bytes, &x, sizeof bytes);
    ExtRealParts parts;
    std::memcpy(&parts.significand, bytes, 8);
    unsigned sign_exponent = bytes[8] | (static_cast<unsigned>(bytes[9]) << 8);
    unsigned biased = sign_exponent & 0x7fffu;
    parts.negative = (sign_exponent & 0x8000u) != 0;
    parts.kind = value_finite;
    if (biased == 0x7fffu) {
        // The explicit integer bit must be set and the fraction zero for an infinity;
        // every other pattern here is some kind of NaN.
        bool infinite = parts.significand == (uint64_t{1} << 63);
        parts.kind = infinite ? value_infinite : value_nan;
        parts.exponent = 0;
    } else if (biased == 0) {
        parts.exponent = 1 - 16383 - 63; // zero and subnormals
    } else {
        parts.exponent = static_cast<int>(biased) - 16383 - 63;
    }
    return parts;
}

void big_set(BigDecimal& big, uint64_t value) {
    big.count = 0;
    do {
        big.limb[big.count++] = static_cast<uint32_t>(value % limb_base);
        value /= limb_base;
    } while (value != 0);
}

void big_multiply(BigDecimal& big, uint32_t factor) {
    uint64_t carry = 0;
    for (int i = 0; i < big.count; ++i) {
        uint64_t product = static_cast<uint64_t>(big.limb[i]) * factor + carry;
        big.limb[i] = static_cast<uint32_t>(product % limb_base);
        carry = product / limb_base;
    }
    while (carry != 0) {
        big.limb[big.count++] = static_cast<uint32_t>(carry % limb_base);
        carry /= limb_base;
    }
}

int big_digit_count(const BigDecimal& big) {
    int top_digits = 1;
    while (top_digits < limb_digits && big.limb[big.count - 1] >= powers_of_ten[top_digits]) {
        ++top_digits;
    }
    return top_digits + limb_digits * (big.count - 1);
}

// The digit `place` places above the units digit.
int big_digit_at_place(const BigDecimal& big, int place) {
    return static_cast<int>(big.limb[place / limb_digits] / powers_of_ten[place % limb_digits] %
                            10);
}

// True when any of the lowest `places` digits is not 0.
bool big_low_digits_nonzero(const BigDecimal& big, int places) {
    int full_limbs = places / limb_digits;
    for (int i = 0; i < full_limbs; ++i) {
        if (big.limb[i] != 0) return true;
    }
    int rest = places % limb_digits;
    return rest != 0 && big.limb[full_limbs] % powers_of_ten[rest] != 0;
}

// Adds one unit in the last place; a carry out of the first digit gives 100...0, one more
// whole digit.
void significant_increment(SignificantDigits& sig) {
    for (int i = significant_digits - 1; i >= 0; --i) {
        if (sig.digit[i] != '9') {
            ++sig.digit[i];
            return;
        }
        sig.digit[i] = '0';
    }
    sig.digit[0] = '1';
    ++sig.point;
}

// The nonzero value significand * 2^exponent rounded to 18 significant digits, ties to even.
SignificantDigits significant_from_parts(uint64_t significand, int exponent) {
    // value = big * 10^scale, big an integer.
    BigDecimal big;
    big_set(big, significand);
    int scale = 0;
    if (exponent > 0) {
        int left = exponent;
        for (; left >= 31; left -= 31)
            big_multiply(big, uint32_t{1} << 31);
        if (left > 0) big_multiply(big, uint32_t{1} << left);
    } else if (exponent < 0) {
        // m * 2^-k = m * 5^k * 10^-k
        const uint32_t five_to_13 = 1220703125;
        int left = -exponent;
        for (; left >= 13; left -= 13)
            big_multiply(big, five_to_13);
        uint32_t factor = 1;
        for (; left > 0; --left)
            factor *= 5;
        big_multiply(big, factor);
        scale = exponent;
    }

    int digits = big_digit_count(big);
    SignificantDigits sig;
    sig.point = digits + scale;
    for (int i = 0; i < significant_digits; ++i) {
        int place = digits - 1 - i;
        sig.digit[i] = static_cast<char>('0' + (place >= 0 ? big_digit_at_place(big, place) : 0));
    }
    if (digits > significant_digits) {
        int first_dropped = big_digit_at_place(big, digits - 1 - significant_digits);
        bool beyond = big_low_digits_nonzero(big, digits - 1 - significant_digits);
        bool last_odd = (sig.digit[significant_digits - 1] - '0') % 2 != 0;
        if (first_dropped > 5 || (first_dropped == 5 && (beyond || last_odd))) {
            significant_increment(sig);
        }
    }
    return sig;
}

void body_put(TextBody& body, char c) {
    body.text[body.len++] = c;
}

void body_put_text(TextBody& body, const char* text) {
    while (*text != '\0')
        body_put(body, *text++);
}

// " d.dddddddddddddddddE+dddd": the value has 37 or more whole digits.
void body_put_exponent_form(TextBody& body, bool negative, const SignificantDigits& sig) {
    body_put(body, negative ? '-' : ' ');
    body_put(body, sig.digit[0]);
    body_put(body, '.');
    for (int i = 1; i < significant_digits; ++i)
        body_put(body, sig.digit[i]);
    int exponent = sig.point - 1;
    body_put(body, 'E');
    body_put(body, '+');
    body_put(body, static_cast<char>('0' + exponent / 1000 % 10));
    body_put(body, static_cast<char>('0' + exponent / 100 % 10));
    body_put(body, static_cast<char>('0' + exponent / 10 % 10));
    body_put(body, static_cast<char>('0' + exponent % 10));
}

// The 18-digit value with `decimals` places, rounded half away from zero at the last one.
void body_put_fixed_form(TextBody& body, bool negative, const SignificantDigits& sig,
                         int decimals) {
    // shown[0] is a spare place for a carry out of the first whole digit.
    char shown[1 + max_fixed_whole_digits + max_decimals];
    int whole = sig.point > 1 ? sig.point : 1;
    int count = 1 + whole + decimals;
    // shown[j] for j >= 1 is the digit of place 10^(whole - j); digit index k of the
    // significant string holds the place 10^(point - 1 - k).
    int first_index = sig.point - whole - 1;
    for (int j = 0; j < count; ++j) {
        int k = first_index + j;
        shown[j] = (k >= 0 && k < significant_digits) ? sig.digit[k] : '0';
    }
    int dropped = first_index + count; // index of the first place not shown
    if (dropped >= 0 && dropped < significant_digits && sig.digit[dropped] >= '5') {
        int j = count - 1;
        while (shown[j] == '9')
            shown[j--] = '0';
        ++shown[j];
    }

    if (negative) body_put(body, '-');
    int start = shown[0] == '0' ? 1 : 0;
    for (int j = start; j < 1 + whole; ++j)
        body_put(body, shown[j]);
    if (decimals > 0) {
        body_put(body, '.');
        for (int j = 1 + whole; j < count; ++j)
            body_put(body, shown[j]);
    }
}

void body_put_zero(TextBody& body, bool negative, int decimals) {
    if (negative) body_put(body, '-');
    body_put(body, '0');
    if (decimals > 0) {
        body_put(body, '.');
        for (int i = 0; i < decimals; ++i)
            body_put(body, '0');
    }
}

NumberText number_text_padded(const TextBody& body, int width) {
    if (width > max_width) width = max_width;
    NumberText number;
    number.len = 0;
    for (int i = body.len; i < width; ++i)
        number.text[number.len++] = ' ';
    std::memcpy(number.text + number.len, body.text, static_cast<size_t>(body.len));
    number.len += body.len;
    number.text[number.len] = '\0';
    return number;
}

} // namespace

NumberText format_int(int32_t n, int width) {
    uint32_t magnitude = n < 0 ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n);
    char reversed[10];
    int digits = 0;
    do {
        reversed[digits++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);

    TextBody body;
    body.len = 0;
    if (n < 0) body_put(body, '-');
    while (digits > 0)
        body_put(body, reversed[--digits]);
    return number_text_padded(body, width);
}

NumberText format_fixed(ExtReal x, int width, int decimals) {
    if (decimals > max_decimals) decimals = max_decimals;
    if (decimals < 0) decimals = 0;

    ExtRealParts parts = extreal_split(x);
    TextBody body;
    body.len = 0;
    if (parts.kind == value_nan) {
        body_put_text(body, "NAN");
    } else if (parts.kind == value_infinite) {
        body_put_text(body, parts.negative ? "-INF" : "INF");
    } else if (parts.significand == 0 || parts.exponent <= zero_exponent_limit) {
        body_put_zero(body, parts.negative, decimals);
    } else {
        SignificantDigits sig = significant_from_parts(parts.significand, parts.exponent);
        if (sig.point > max_fixed_whole_digits) {
            body_put_exponent_form(body, parts.negative, sig);
        } else {
            body_put_fixed_form(body, parts.negative, sig, decimals);
        }
    }
    return number_text_padded(body, width);
}
