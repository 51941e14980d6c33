#include "format.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "exact_decimal.h"

namespace {

// The values of these tests are made and described as x86's long double, the 80-bit type, in
// its bytes; where long double is another format (aarch64's 128-bit one) they mean nothing. The
// software ExtReal that aarch64 formats is checked by the same tests on x86-64, built with
// SUITE_SOFT_EXTREAL.
#define SKIP_UNLESS_X87_LONG_DOUBLE()                                                              \
    if (__LDBL_MANT_DIG__ != 64)                                                                   \
    GTEST_SKIP() << "the test values are x86's 80-bit long double, which this processor lacks"

std::string text_of(const NumberText& number) {
    return std::string(number.text, number.len);
}

long double long_double_from_bits(bool negative, unsigned biased_exponent, uint64_t significand) {
    unsigned char bytes[sizeof(long double)] = {};
    std::memcpy(bytes, &significand, 8);
    unsigned top = biased_exponent | (negative ? 0x8000u : 0u);
    bytes[8] = static_cast<unsigned char>(top & 0xff);
    bytes[9] = static_cast<unsigned char>(top >> 8);
    long double x;
    std::memcpy(&x, bytes, sizeof x);
    return x;
}

// format_fixed of the extended real holding the 10 bytes of x, whichever type ExtReal is.
NumberText format_bits(long double x, int width, int decimals) {
    ExtReal e{};
    std::memcpy(&e, &x, 10);
    return format_fixed(e, width, decimals);
}

std::string describe(long double x) {
    LongDoubleBits bits = long_double_bits(x);
    char text[128];
    std::snprintf(text, sizeof text, "%.25Le (sign %d, exponent 0x%04x, significand 0x%016llx)", x,
                  bits.negative ? 1 : 0, bits.biased_exponent,
                  static_cast<unsigned long long>(bits.significand));
    return text;
}

// Compares format_fixed with the reference; reports the first few differences in full.
struct ReferenceCheck {
    int checked = 0;
    int failures = 0;

    void check(long double x, int width, int decimals) {
        compare(x, width, decimals, reference_fixed(x, width, decimals));
    }

    void compare(long double x, int width, int decimals, const std::string& expected) {
        ++checked;
        std::string actual = text_of(format_bits(x, width, decimals));
        if (actual == expected) return;
        if (++failures <= 10) {
            ADD_FAILURE() << describe(x) << " width " << width << " decimals " << decimals
                          << "\n  expected \"" << expected << "\"\n  actual   \"" << actual << "\"";
        }
    }

    // x and -x at every number of decimals; the exact expansion is made once.
    void check_all_decimals(long double x) {
        ExactDecimal rounded = round_to_18_digits(exact_decimal(x));
        ExactDecimal negated = rounded;
        negated.negative = !rounded.negative;
        for (int decimals = -1; decimals <= 20; ++decimals) {
            compare(x, 0, decimals, reference_fixed_from_18_digits(rounded, 0, decimals));
            compare(-x, 30, decimals, reference_fixed_from_18_digits(negated, 30, decimals));
        }
    }
};

// Values where rounding, the 1.0E36 switch or the bit layout are easy to get wrong.
std::vector<long double> hard_values() {
    std::vector<long double> values;
    auto add_with_neighbours = [&values](long double x, int steps) {
        long double down = x;
        long double up = x;
        values.push_back(x);
        for (int i = 0; i < steps; ++i) {
            down = std::nextafter(down, 0.0L);
            up = std::nextafter(up, std::numeric_limits<long double>::infinity());
            values.push_back(down);
            values.push_back(up);
        }
    };

    values.push_back(0.0L);
    // Ties at the 19th significant digit: 18-digit rounding goes to even.
    for (long double x : {100000000000000000.5L, 100000000000000001.5L, 100000000000000002.5L,
                          12345678901234567.25L, 12345678901234567.75L, 999999999999999999.5L,
                          9999999999999999995.0L, 1234567890123456785.0L, 0.5L, 2.5L, 0.125L}) {
        add_with_neighbours(x, 3);
    }
    // Powers of ten, whose neighbours round across them at 18 digits.
    for (int e = -25; e <= 40; ++e) {
        char text[16];
        std::snprintf(text, sizeof text, "1e%d", e);
        add_with_neighbours(std::strtold(text, nullptr), 4);
        std::snprintf(text, sizeof text, "5e%d", e);
        add_with_neighbours(std::strtold(text, nullptr), 2);
        std::snprintf(text, sizeof text, "9.995e%d", e);
        add_with_neighbours(std::strtold(text, nullptr), 2);
    }
    // The switch to the exponent form.
    add_with_neighbours(1e36L, 40);
    add_with_neighbours(999999999999999999.5e18L, 4);
    add_with_neighbours(999999999999999998.5e18L, 4);
    // Powers of two, including the place below which every value shows as zero.
    for (int e = -140; e <= 140; ++e)
        add_with_neighbours(std::ldexp(1.0L, e), 1);
    // Extremes and subnormals.
    values.push_back(std::numeric_limits<long double>::max());
    values.push_back(std::nextafter(std::numeric_limits<long double>::max(), 0.0L));
    values.push_back(std::numeric_limits<long double>::min());
    values.push_back(std::numeric_limits<long double>::denorm_min());
    values.push_back(long_double_from_bits(false, 0, 0x7fffffffffffffffULL));
    values.push_back(long_double_from_bits(false, 0, 0x0123456789abcdefULL));
    return values;
}

} // namespace

TEST(FormatInt, WritesDecimalWithSignAndPadding) {
    struct Case {
        int32_t n;
        int width;
        const char* expected;
    };
    const Case cases[] = {
        {0, 0, "0"},
        {7, 0, "7"},
        {-1, 0, "-1"},
        {1234567890, 0, "1234567890"},
        {INT32_MAX, 0, "2147483647"},
        {INT32_MIN, 0, "-2147483648"},
        {INT32_MIN, 12, " -2147483648"},
        {42, 5, "   42"},
        {-42, 5, "  -42"},
        {-42, 2, "-42"},
        {-42, 3, "-42"},
        {5, -3, "5"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(text_of(format_int(c.n, c.width)), c.expected) << c.n << " width " << c.width;
    }
}

TEST(FormatInt, WidthStopsAt255) {
    NumberText number = format_int(-7, 1000);
    ASSERT_EQ(number.len, 255);
    EXPECT_EQ(text_of(number), std::string(253, ' ') + "-7");
}

TEST(FormatFixed, LiteralCases) {
    SKIP_UNLESS_X87_LONG_DOUBLE();
    struct Case {
        long double x;
        int width;
        int decimals;
        const char* expected;
    };
    const Case cases[] = {
        {0.0625L, 0, 4, "0.0625"},
        {1.0L / 3.0L, 0, 4, "0.3333"},
        {2.0L / 3.0L, 0, 4, "0.6667"},
        {2.5L, 0, 0, "3"},
        {-2.5L, 0, 0, "-3"},
        {0.125L, 0, 2, "0.13"},
        {-0.125L, 0, 2, "-0.13"},
        {3.14159265L, 6, 2, "  3.14"},
        {-3.14159265L, 8, 2, "   -3.14"},
        {3.14159265L, 2, 2, "3.14"},
        {0.0L, 0, 0, "0"},
        {0.0L, 0, 3, "0.000"},
        {0.4L, 0, 0, "0"},
        {123.0L, 0, 0, "123"},
        {0.5L, 0, 25, "0.500000000000000000"},
        {0.5L, 0, -3, "1"},
        // Sign shown when every digit is 0.
        {-0.0L, 0, 2, "-0.00"},
        {-0.0L, 0, 0, "-0"},
        {-0.00001L, 0, 2, "-0.00"},
        {-0.4L, 0, 0, "-0"},
        {-0.005L, 0, 2, "-0.01"},
        // 18-digit value 0.125000000000000000, then half away from zero: not 0.12.
        {0.125L - std::ldexp(1.0L, -67), 0, 2, "0.13"},
        // 9.99999999999999999913... is 10.0000000000000000 at 18 digits.
        {std::nextafter(10.0L, 0.0L), 0, 4, "10.0000"},
        {std::nextafter(10.0L, 0.0L), 0, 18, "10.000000000000000000"},
        {9.995L, 0, 2, "10.00"},
        // Ties at the 19th digit go to even before the shown digits are rounded.
        {100000000000000000.5L, 0, 0, "100000000000000000"},
        {100000000000000000.5L, 0, 1, "100000000000000000.0"},
        {100000000000000001.5L, 0, 0, "100000000000000002"},
        {100000000000000002.5L, 0, 0, "100000000000000002"},
        {12345678901234567.25L, 0, 2, "12345678901234567.20"},
        {12345678901234567.75L, 0, 1, "12345678901234567.8"},
        // Places beyond the 18 digits are zeros.
        {1.0L / 3.0L, 0, 18, "0.333333333333333333"},
        {12345678901234567890.0L, 0, 2, "12345678901234567900.00"},
        {999999999999999999e18L, 0, 1, "999999999999999999000000000000000000.0"},
        // From 1.0E36 on, at 18 digits, the exponent form.
        {1e36L, 0, 2, " 1.00000000000000000E+0036"},
        {-1e36L, 0, 2, "-1.00000000000000000E+0036"},
        {std::nextafter(1e36L, 0.0L), 0, 2, " 1.00000000000000000E+0036"},
        {1e36L, 28, 0, "   1.00000000000000000E+0036"},
        {123456789e100L, 0, 0, " 1.23456789000000000E+0108"},
        {std::numeric_limits<long double>::max(), 0, 0, " 1.18973149535723177E+4932"},
        {-std::numeric_limits<long double>::max(), 0, 0, "-1.18973149535723177E+4932"},
        // Tiny values show as zero.
        {std::numeric_limits<long double>::denorm_min(), 0, 3, "0.000"},
        {-std::numeric_limits<long double>::min(), 0, 1, "-0.0"},
        {5e-19L, 0, 18, "0.000000000000000001"},
        {4.9e-19L, 0, 18, "0.000000000000000000"},
        // Neither a number nor finite.
        {std::numeric_limits<long double>::quiet_NaN(), 0, 2, "NAN"},
        {std::numeric_limits<long double>::quiet_NaN(), 5, 2, "  NAN"},
        {std::numeric_limits<long double>::infinity(), 0, 2, "INF"},
        {-std::numeric_limits<long double>::infinity(), 6, 2, "  -INF"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(text_of(format_bits(c.x, c.width, c.decimals)), c.expected)
            << describe(c.x) << " width " << c.width << " decimals " << c.decimals;
    }
}

TEST(FormatFixed, WidthStopsAt255) {
    SKIP_UNLESS_X87_LONG_DOUBLE();
    NumberText number = format_bits(-1.5L, 300, 1);
    ASSERT_EQ(number.len, 255);
    EXPECT_EQ(text_of(number), std::string(251, ' ') + "-1.5");
}

// The reference's 18-digit rounding agrees with the C library's correctly rounded conversion,
// so the comparisons below do not rest on the reference alone.
TEST(FormatFixedReference, EighteenDigitsAgreeWithLibraryConversion) {
    SKIP_UNLESS_X87_LONG_DOUBLE();
    std::mt19937_64 random(20240601);
    std::vector<long double> values = hard_values();
    // Mostly moderate magnitudes; every 50th over the whole range, every 100th subnormal.
    for (int i = 0; i < 5000; ++i) {
        unsigned biased = 16383 - 300 + static_cast<unsigned>(random() % 600);
        if (i % 50 == 0) biased = 1 + static_cast<unsigned>(random() % 32766);
        if (i % 100 == 0) biased = 0;
        uint64_t significand = random() >> 1 | (biased == 0 ? 0 : (uint64_t{1} << 63));
        values.push_back(long_double_from_bits(false, biased, significand));
    }
    int mismatches = 0;
    for (long double x : values) {
        ExactDecimal rounded = round_to_18_digits(exact_decimal(std::fabs(x)));
        char text[64];
        std::snprintf(text, sizeof text, "%.17Le", std::fabs(x));
        std::string library = std::string(1, text[0]) + std::string(text + 2, 17);
        int library_point = std::atoi(std::strchr(text, 'e') + 1) + 1;
        if (rounded.digits.empty()) {
            EXPECT_EQ(library, std::string(18, '0')) << describe(x);
            continue;
        }
        if (rounded.digits != library || rounded.point != library_point) {
            if (++mismatches <= 10) {
                ADD_FAILURE() << describe(x) << ": reference " << rounded.digits << " point "
                              << rounded.point << ", library " << text;
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(FormatFixed, MatchesExactReferenceOnHardValues) {
    SKIP_UNLESS_X87_LONG_DOUBLE();
    ReferenceCheck check;
    for (long double x : hard_values()) {
        check.check_all_decimals(x);
    }
    EXPECT_EQ(check.failures, 0) << "of " << check.checked;
    std::printf("hard cases checked against the exact reference: %d\n", check.checked);
}

TEST(FormatFixed, MatchesExactReferenceOnRandomValues) {
    SKIP_UNLESS_X87_LONG_DOUBLE();
    std::mt19937_64 random(7031);
    ReferenceCheck check;
    auto random_width = [&random] { return static_cast<int>(random() % 31); };
    auto random_decimals = [&random] { return static_cast<int>(random() % 21); };

    // Random significands, magnitudes from about 1E-45 to 1E41.
    for (int i = 0; i < 150000; ++i) {
        unsigned biased = 16383 - 150 + static_cast<unsigned>(random() % 286);
        uint64_t significand = random() | (uint64_t{1} << 63);
        long double x = long_double_from_bits(random() & 1, biased, significand);
        check.check(x, random_width(), random_decimals());
    }
    // Integers over powers of two: short exact expansions, so exact ties at the 19th digit
    // and at the shown places come up often.
    for (int i = 0; i < 100000; ++i) {
        uint64_t n = random() >> (random() % 64);
        long double x = std::ldexp(static_cast<long double>(n), -static_cast<int>(random() % 25));
        if (random() & 1) x = -x;
        check.check(x, random_width(), random_decimals());
    }
    // Values next to 18-digit ties: 18 random digits, then 5, 49999 or 50001.
    const char* tails[] = {"5", "49999", "50001", "4", "6"};
    for (int i = 0; i < 50000; ++i) {
        std::string text = std::to_string(100000000000000000ULL + random() % 900000000000000000ULL);
        text += tails[random() % 5];
        text += "e" + std::to_string(static_cast<int>(random() % 60) - 40);
        long double x = std::strtold(text.c_str(), nullptr);
        if (random() & 1) x = -x;
        check.check(x, random_width(), random_decimals());
    }
    EXPECT_EQ(check.failures, 0) << "of " << check.checked;
    std::printf("random values checked against the exact reference: %d\n", check.checked);
}

// Programs run with invalid operation, division by zero and overflow trapping: formatting must
// raise none of them, whatever the value.
TEST(FormatFixedDeathTest, RaisesNoTrappedExceptionForAnyValue) {
    std::vector<long double> values = hard_values();
    values.push_back(std::numeric_limits<long double>::quiet_NaN());
    values.push_back(-std::numeric_limits<long double>::quiet_NaN());
    values.push_back(std::numeric_limits<long double>::signaling_NaN());
    values.push_back(std::numeric_limits<long double>::infinity());
    values.push_back(-std::numeric_limits<long double>::infinity());
    values.push_back(long_double_from_bits(false, 0x7fff, 0));     // pseudo-infinity
    values.push_back(long_double_from_bits(true, 0x4000, 0x1234)); // unnormal
    size_t count = values.size();
    for (size_t i = 0; i < count; ++i)
        values.push_back(-values[i]);

    EXPECT_EXIT(
        {
            std::feclearexcept(FE_ALL_EXCEPT);
            feenableexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
            long total = 0;
            for (long double x : values) {
                for (int decimals : {0, 4, 18})
                    total += format_bits(x, 30, decimals).len;
            }
            bool raised = std::fetestexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW) != 0;
            fedisableexcept(FE_ALL_EXCEPT);
            std::exit(!raised && total >= 30L * 3 * static_cast<long>(values.size()) ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}
