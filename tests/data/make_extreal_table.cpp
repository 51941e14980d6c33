// Writes tests/data/extreal_table.txt: operations of the 80-bit extended real and the results
// and exceptions the x87 gives for them, to check the software type against, bit for bit.
// Built only on x86-64, run by hand:
//
//   build/check/tests/make_extreal_table > tests/data/extreal_table.txt
//
// One case per line: "op a b result exceptions". a, b and an extended result are 20 hex digits,
// sign and exponent then significand; an int32 is 8 hex digits, an int64 16; a comparison's
// result is three digits, 1 or 0, for a == b, a < b and a <= b. A missing operand is "-".
// exceptions is one hex digit: 1 invalid, 2 division by zero, 4 overflow (the three that stop
// a program; underflow and inexact pass silently). The cases come from fixed seeds, so the
// table is the same every time it is made. NaN is never an operand.
#include <cfenv>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>

static_assert(__LDBL_MANT_DIG__ == 64, "the table is made with the x87's extended long double");

namespace {

struct Bits {
    uint16_t se;
    uint64_t sig;
};

Bits bits_of(long double x) {
    unsigned char bytes[10];
    std::memcpy(bytes, &x, sizeof bytes);
    Bits b;
    std::memcpy(&b.sig, bytes, 8);
    b.se = static_cast<uint16_t>(bytes[8] | bytes[9] << 8);
    return b;
}

long double from_bits(uint16_t se, uint64_t sig) {
    long double x = 0;
    unsigned char bytes[10];
    std::memcpy(bytes, &sig, 8);
    bytes[8] = static_cast<unsigned char>(se);
    bytes[9] = static_cast<unsigned char>(se >> 8);
    std::memcpy(&x, bytes, sizeof bytes);
    return x;
}

uint64_t rng_state = 0x5eed0fe87eadULL;

uint64_t next_random() {
    uint64_t z = (rng_state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

int random_below(int n) {
    return static_cast<int>(next_random() % static_cast<uint64_t>(n));
}

// A finite value with the given biased exponent (0: subnormal or zero) and a random
// significand, of either sign.
long double with_exponent(int biased) {
    uint64_t sig = next_random();
    if (biased <= 0) {
        biased = 0;
        sig &= ~(uint64_t{1} << 63);
    } else {
        sig |= uint64_t{1} << 63;
    }
    if (biased > 0x7ffe) biased = 0x7ffe;
    uint16_t sign = (next_random() & 1) != 0 ? 0x8000 : 0;
    return from_bits(static_cast<uint16_t>(sign | biased), sig);
}

// Any finite value: every exponent alike.
long double any_value() {
    return with_exponent(random_below(0x7fff));
}

// A value near 1 scaled by 2^e, e within spread of centre.
long double near_exponent(int centre, int spread) {
    return with_exponent(16383 + centre - spread + random_below(2 * spread + 1));
}

// Few significant bits: results with exact ties and exact zeros.
long double short_value(int bits, int exponent) {
    uint64_t m = (next_random() >> (64 - bits)) | 1;
    long double x = ldexpl(static_cast<long double>(m), exponent);
    return (next_random() & 1) != 0 ? -x : x;
}

// The neighbour of x, steps units in the last place away (toward larger magnitude).
long double step(long double x, int steps) {
    Bits b = bits_of(x);
    return from_bits(b.se, b.sig + static_cast<uint64_t>(steps));
}

const long double infinity = __builtin_infl();

unsigned exceptions() {
    unsigned e = 0;
    if (std::fetestexcept(FE_INVALID)) e |= 1;
    if (std::fetestexcept(FE_DIVBYZERO)) e |= 2;
    if (std::fetestexcept(FE_OVERFLOW)) e |= 4;
    return e;
}

void print_ext(long double x) {
    Bits b = bits_of(x);
    std::printf(" %04x%016" PRIx64, b.se, b.sig);
}

// Keeps the compiler from folding or reordering the operation around the flags.
long double opaque(long double x) {
    volatile long double v = x;
    return v;
}

enum Op { op_add, op_sub, op_mul, op_div };
const char* const op_names[] = {"add", "sub", "mul", "div"};

void binary(Op op, long double a, long double b) {
    a = opaque(a);
    b = opaque(b);
    std::feclearexcept(FE_ALL_EXCEPT);
    long double r = 0;
    switch (op) {
    case op_add: r = a + b; break;
    case op_sub: r = a - b; break;
    case op_mul: r = a * b; break;
    case op_div: r = a / b; break;
    }
    r = opaque(r);
    unsigned e = exceptions();
    std::printf("%s", op_names[op]);
    print_ext(a);
    print_ext(b);
    print_ext(r);
    std::printf(" %x\n", e);
}

void unary(const char* name, long double a) {
    a = opaque(a);
    std::feclearexcept(FE_ALL_EXCEPT);
    long double r = std::strcmp(name, "sqrt") == 0 ? sqrtl(a) : truncl(a);
    r = opaque(r);
    unsigned e = exceptions();
    std::printf("%s", name);
    print_ext(a);
    std::printf(" -");
    print_ext(r);
    std::printf(" %x\n", e);
}

void to_int32(long double a) {
    a = opaque(a);
    std::feclearexcept(FE_ALL_EXCEPT);
    volatile int32_t n = static_cast<int32_t>(a);
    unsigned e = exceptions();
    std::printf("to_int32");
    print_ext(a);
    std::printf(" - %08" PRIx32 " %x\n", static_cast<uint32_t>(n), e);
}

void from_int64(int64_t n) {
    volatile int64_t v = n;
    std::feclearexcept(FE_ALL_EXCEPT);
    long double r = opaque(static_cast<long double>(v));
    unsigned e = exceptions();
    std::printf("from_int64 %016" PRIx64 " -", static_cast<uint64_t>(n));
    print_ext(r);
    std::printf(" %x\n", e);
}

void compare(long double a, long double b) {
    a = opaque(a);
    b = opaque(b);
    std::feclearexcept(FE_ALL_EXCEPT);
    int eq = a == b;
    int lt = a < b;
    int le = a <= b;
    unsigned e = exceptions();
    std::printf("cmp");
    print_ext(a);
    print_ext(b);
    std::printf(" %d%d%d %x\n", eq, lt, le, e);
}

void all_binary(long double a, long double b) {
    for (Op op : {op_add, op_sub, op_mul, op_div})
        binary(op, a, b);
}

// The special operands with each other and with ordinary values.
void specials() {
    const long double values[] = {0.0L,
                                  -0.0L,
                                  infinity,
                                  -infinity,
                                  1.0L,
                                  -3.0L,
                                  from_bits(0, 1),
                                  from_bits(0x8000, 0x7fffffffffffffffULL),
                                  from_bits(1, uint64_t{1} << 63),
                                  from_bits(0x7ffe, ~uint64_t{0}),
                                  from_bits(0xfffe, ~uint64_t{0})};
    for (long double a : values) {
        for (long double b : values) {
            all_binary(a, b);
            compare(a, b);
        }
        unary("sqrt", a);
        unary("trunc", a);
        to_int32(a);
    }
}

void random_patterns(int count) {
    for (int i = 0; i < count; ++i) {
        long double a = any_value();
        long double b = any_value();
        all_binary(a, b);
        compare(a, b);
        unary("sqrt", a);
    }
}

// Exponents close enough that the operands' significands meet.
void near_exponents(int count) {
    for (int i = 0; i < count; ++i) {
        int e = random_below(0x7ffe) - 16383 + 1;
        long double a = near_exponent(e, 2);
        long double b = near_exponent(e, 70);
        all_binary(a, b);
        compare(a, b);
    }
}

// Exact ties and the values beside them: a sum half an ulp away, products and square roots of
// values with few bits, and quotients near a halfway point.
void near_ties(int count) {
    for (int i = 0; i < count; ++i) {
        long double a = near_exponent(random_below(200) - 100, 0);
        Bits ab = bits_of(a);
        int ea = (ab.se & 0x7fff) - 16383;
        long double half_ulp = ldexpl(1.0L, ea - 64);
        int k = random_below(3) - 1;
        long double b = k == 0 ? half_ulp : step(half_ulp, k);
        if ((next_random() & 1) != 0) b = -b;
        binary(op_add, a, b);
        binary(op_sub, a, b);
        long double x = short_value(33, random_below(40) - 20);
        long double y = short_value(32, random_below(40) - 20);
        binary(op_mul, x, y);
        binary(op_mul, step(x, k), y);
        long double q = short_value(64, -63);
        long double d = near_exponent(random_below(40) - 20, 0);
        long double n = opaque(q * d);
        binary(op_div, n, d);
        binary(op_div, step(n, k), d);
        long double r = short_value(33, random_below(40) - 20);
        long double square = opaque(r * r);
        unary("sqrt", fabsl(square));
        unary("sqrt", fabsl(step(square, k)));
    }
}

// Nearly equal operands: the difference cancels most bits.
void cancellation(int count) {
    for (int i = 0; i < count; ++i) {
        long double a = any_value();
        long double b = step(a, random_below(2000) - 1000);
        if (random_below(8) == 0) b = near_exponent(((bits_of(a).se & 0x7fff) - 16383) - 1, 0);
        binary(op_sub, a, b);
        binary(op_add, a, -b);
        compare(a, b);
    }
}

// Around the smallest normal and the smallest subnormal: results that become subnormal,
// round up into the normal range, or round to zero.
void subnormal_boundaries(int count) {
    for (int i = 0; i < count; ++i) {
        long double a = near_exponent(-8191 + random_below(80) - 40, 0);
        long double b = near_exponent(-8191 - 64 + random_below(80) - 40, 0);
        binary(op_mul, a, b);
        long double tiny = with_exponent(random_below(3));
        long double near_one = near_exponent(random_below(3) - 1, 0);
        binary(op_mul, tiny, near_one);
        binary(op_div, tiny, near_one);
        long double smallest_normal = from_bits(1, uint64_t{1} << 63);
        binary(op_sub, step(smallest_normal, random_below(64)), with_exponent(random_below(2)));
        binary(op_add, with_exponent(0), with_exponent(random_below(2)));
        long double lowest = near_exponent(-16382 - random_below(70), 0);
        binary(op_div, lowest, near_exponent(random_below(70), 0));
        unary("sqrt", fabsl(with_exponent(random_below(2))));
        compare(with_exponent(0), with_exponent(random_below(2)));
    }
}

// Quotients a hair from a halfway point: sa * 2^65 - t * sb = +-1 for an odd t of 65 bits, so
// that the quotient of the significands is t / 2^65 plus or minus a part in 2^128, which only
// the remainder beyond the first 128 quotient bits shows.
void division_ties(int count) {
    __extension__ typedef unsigned __int128 Wide;
    int made = 0;
    while (made < count) {
        uint64_t sb = next_random() | uint64_t{1} << 63 | 1;
        // The inverse of sb modulo 2^65 (Newton's steps double the correct bits).
        Wide inverse = sb;
        for (int i = 0; i < 7; ++i)
            inverse *= 2 - sb * inverse;
        Wide mask = (static_cast<Wide>(1) << 65) - 1;
        bool plus = (next_random() & 1) != 0;
        Wide t = (plus ? (0 - inverse) : inverse) & mask; // t * sb = -1 or +1 modulo 2^65
        Wide low = static_cast<Wide>(static_cast<uint64_t>(t)) * sb;
        low = plus ? low + 1 : low - 1;
        Wide high = (t >> 64) * sb + (low >> 64);
        Wide sa = high >> 1;
        if (sa < (static_cast<Wide>(1) << 63) || sa >= (static_cast<Wide>(1) << 64)) continue;
        int ea = random_below(200) - 100;
        int eb = random_below(200) - 100;
        uint16_t sign = (next_random() & 1) != 0 ? 0x8000 : 0;
        binary(op_div,
               from_bits(static_cast<uint16_t>(sign | (16383 + ea)), static_cast<uint64_t>(sa)),
               from_bits(static_cast<uint16_t>(16383 + eb), sb));
        ++made;
    }
}

// Subnormal results that round up to the smallest normal, or stay just below it.
void into_the_normal_range() {
    for (int j = 0; j < 4; ++j) {
        for (int k = 0; k < 4; ++k) {
            long double a = from_bits(1, (uint64_t{1} << 63) + static_cast<uint64_t>(j));
            long double b = from_bits(0x3ffe, ~uint64_t{0} - static_cast<uint64_t>(k));
            binary(op_mul, a, b);
            binary(op_mul, -a, b);
            binary(op_div, a,
                   from_bits(0x3fff, (uint64_t{1} << 63) + static_cast<uint64_t>(k + 1)));
            binary(op_sub, a, from_bits(0, static_cast<uint64_t>(k + 1)));
        }
    }
}

// Results around the largest finite value.
void near_overflow(int count) {
    for (int i = 0; i < count; ++i) {
        int ea = random_below(16384);
        long double a = near_exponent(ea, 0);
        long double b = near_exponent(16383 - ea + random_below(3) - 1, 0);
        binary(op_mul, a, b);
        long double big = near_exponent(16383, 1);
        binary(op_add, big, near_exponent(16383, 1));
        binary(op_sub, big, near_exponent(16383, 1));
        binary(op_div, big, near_exponent(random_below(3) - 2, 0));
        binary(op_mul, from_bits(0x7ffe, ~uint64_t{0} - static_cast<uint64_t>(random_below(4))),
               near_exponent(0, 0));
    }
}

// Quotients and products of magnitudes far apart.
void far_ratios(int count) {
    for (int i = 0; i < count; ++i) {
        long double a = near_exponent(8000 + random_below(8383), 0);
        long double b = near_exponent(-8000 - random_below(8383), 0);
        binary(op_div, a, b);
        binary(op_div, b, a);
        binary(op_mul, a, b);
        binary(op_add, a, b);
    }
}

// The 32-bit conversion around its bounds and in between; trunc and the 64-bit conversion.
void integers(int count) {
    const long double bound = 2147483648.0L;
    const long double edges[] = {
        bound,         bound - 1,     bound - 0.5L, bound + 0.5L,    bound - 0.25L,
        -bound,        -bound - 0.5L, -bound - 1,   -bound + 0.5L,   -bound - 0.75L,
        0.5L,          -0.5L,         0.999999999L, -1.5L,           2.5L,
        4294967296.0L, 1e300L,        -1e-300L,     from_bits(0, 5), -0.0L};
    for (long double x : edges) {
        to_int32(x);
        to_int32(step(x, 1));
        to_int32(step(x, -1));
        unary("trunc", x);
    }
    for (int i = 0; i < count; ++i) {
        long double x = near_exponent(random_below(36) - 2, 0);
        to_int32(x);
        unary("trunc", near_exponent(random_below(80) - 8, 0));
        int shift = random_below(64);
        from_int64(static_cast<int64_t>(next_random() >> shift) * ((next_random() & 1) ? -1 : 1));
    }
    from_int64(INT64_MIN);
    from_int64(INT64_MAX);
    from_int64(0);
    from_int64(-1);
}

} // namespace

int main() {
    // Extended precision, round to nearest, every exception masked: the x87 as the programs
    // use it, but without the traps.
    std::fesetround(FE_TONEAREST);
    specials();
    random_patterns(2000);
    near_exponents(800);
    near_ties(1200);
    cancellation(1000);
    subnormal_boundaries(800);
    division_ties(1500);
    into_the_normal_range();
    near_overflow(600);
    far_ratios(500);
    integers(1500);
    return 0;
}
