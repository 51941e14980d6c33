// Fuzzes the software extended real against the x87: an operation and two operands from the
// input, each computed both ways with the x87's exceptions masked; the result bits and the
// three stopping exceptions must agree. NaN operands are left out (their payloads are the
// one thing the software type treats more simply); every other bit pattern is made a valid
// encoding by setting the integer bit from the exponent.
#include <cfenv>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "soft_extreal.h"

namespace {

SoftExtReal operand(const uint8_t* bytes) {
    uint64_t sig = 0;
    std::memcpy(&sig, bytes, 8);
    uint16_t se = static_cast<uint16_t>(bytes[8] | bytes[9] << 8);
    const uint64_t integer_bit = uint64_t{1} << 63;
    if ((se & 0x7fff) == 0x7fff)
        sig = integer_bit; // an infinity
    else if ((se & 0x7fff) == 0)
        sig &= ~integer_bit;
    else
        sig |= integer_bit;
    return soft_from_bits(se, sig);
}

long double hardware(SoftExtReal x) {
    long double v = 0;
    std::memcpy(&v, &x, 10);
    return v;
}

SoftExtReal bits_of(long double v) {
    SoftExtReal x{};
    std::memcpy(&x, &v, 10);
    return x;
}

unsigned hardware_exceptions() {
    return (std::fetestexcept(FE_INVALID) ? soft_invalid : 0u) |
           (std::fetestexcept(FE_DIVBYZERO) ? soft_divide_by_zero : 0u) |
           (std::fetestexcept(FE_OVERFLOW) ? soft_overflow : 0u);
}

[[noreturn]] void differ(int op, SoftExtReal a, SoftExtReal b, const char* what) {
    std::fprintf(stderr,
                 "soft_extreal: op %d of %04x %016" PRIx64 " and %04x %016" PRIx64 ": %s differ\n",
                 op, a.sign_exponent, a.significand, b.sign_exponent, b.significand, what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 21) return 0;
    int op = data[0] % 7;
    SoftExtReal a = operand(data + 1);
    SoftExtReal b = operand(data + 11);
    volatile long double x = hardware(a);
    volatile long double y = hardware(b);
    unsigned flags = 0;
    std::feclearexcept(FE_ALL_EXCEPT);
    if (op == 6) {
        // The x87's truncating integer store, as a cast compiles to.
        int32_t hard = 0;
        long double v = x;
        asm volatile("fisttpl %0" : "=m"(hard) : "t"(v) : "st");
        unsigned hard_flags = hardware_exceptions();
        int32_t soft = soft_to_int32(a, flags);
        if (soft != hard) differ(op, a, b, "integers");
        if ((flags & soft_stopping) != hard_flags) differ(op, a, b, "exceptions");
        return 0;
    }
    long double r = 0;
    SoftExtReal s{};
    switch (op) {
    case 0:
        r = x + y;
        s = soft_add(a, b, flags);
        break;
    case 1:
        r = x - y;
        s = soft_subtract(a, b, flags);
        break;
    case 2:
        r = x * y;
        s = soft_multiply(a, b, flags);
        break;
    case 3:
        r = x / y;
        s = soft_divide(a, b, flags);
        break;
    case 4:
        r = __builtin_sqrtl(x);
        s = soft_sqrt(a, flags);
        break;
    case 5:
        r = __builtin_truncl(x);
        s = soft_trunc(a, flags);
        break;
    }
    volatile long double kept = r;
    unsigned hard_flags = hardware_exceptions();
    SoftExtReal h = bits_of(kept);
    if (h.sign_exponent != s.sign_exponent || h.significand != s.significand)
        differ(op, a, b, "results");
    if ((flags & soft_stopping) != hard_flags) differ(op, a, b, "exceptions");
    bool equal = x == y;
    bool less = x < y;
    bool less_equal = x <= y;
    if (soft_equal(a, b) != equal || soft_less(a, b) != less || soft_less_equal(a, b) != less_equal)
        differ(op, a, b, "comparisons");
    return 0;
}
