// The transcendental functions of the software extended real against MPFR at 256 bits: on
// arguments spread over each function's whole range and packed where it is hardest (near the
// zeros of sine and cosine, near 1 for the logarithm, the ends of the exponential), every
// result lies within one unit in the last place of the exact value.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// After <cstdint>, so that the intmax_t functions are declared.
#include <mpfr.h>

#include "soft_extreal.h"

namespace {

uint64_t rng_state = 0x7a11e5ULL;

uint64_t next_random() {
    uint64_t z = (rng_state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

// A random value with a biased exponent from low to high (0 gives a subnormal), either sign
// when signed_too.
SoftExtReal random_value(int low, int high, bool signed_too) {
    int biased = low + static_cast<int>(next_random() % static_cast<uint64_t>(high - low + 1));
    uint64_t sig = next_random();
    sig = biased == 0 ? sig & ~(uint64_t{1} << 63) : sig | uint64_t{1} << 63;
    uint16_t sign = signed_too && (next_random() & 1) != 0 ? 0x8000 : 0;
    return soft_from_bits(static_cast<uint16_t>(sign | biased), sig);
}

// A value uniform in [-limit, limit] for a limit below 2^62.
SoftExtReal random_in(int64_t limit) {
    unsigned flags = 0;
    int64_t whole = static_cast<int64_t>(next_random() % static_cast<uint64_t>(2 * limit)) - limit;
    SoftExtReal fraction = soft_divide(soft_from_int64(static_cast<int64_t>(next_random() >> 1)),
                                       soft_constant(0x1p+63L), flags);
    return soft_add(soft_from_int64(whole), fraction, flags);
}

// x beside y: steps units in the last place up (or down, negative).
SoftExtReal beside(SoftExtReal y, int steps) {
    return soft_from_bits(y.sign_exponent, y.significand + static_cast<uint64_t>(steps));
}

void to_mpfr(mpfr_t out, SoftExtReal x) {
    int biased = x.sign_exponent & 0x7fff;
    int exponent = (biased == 0 ? 1 : biased) - 16383 - 63;
    mpfr_set_ui_2exp(out, 0, 0, MPFR_RNDN);
    mpfr_set_uj_2exp(out, x.significand, exponent, MPFR_RNDN);
    if ((x.sign_exponent & 0x8000) != 0) mpfr_neg(out, out, MPFR_RNDN);
}

// |got - exact| in units in the last place of the extended format at exact (subnormal ones
// below 2^-16382).
double ulps_off(SoftExtReal got, const mpfr_t exact) {
    mpfr_t g, d;
    mpfr_inits2(256, g, d, static_cast<mpfr_ptr>(nullptr));
    to_mpfr(g, got);
    mpfr_sub(d, g, exact, MPFR_RNDN);
    mpfr_abs(d, d, MPFR_RNDN);
    long unit = mpfr_zero_p(exact) ? -16445 : mpfr_get_exp(exact) - 1 - 63;
    if (unit < -16445) unit = -16445;
    mpfr_mul_2si(d, d, -unit, MPFR_RNDN);
    double off = mpfr_get_d(d, MPFR_RNDU);
    mpfr_clears(g, d, static_cast<mpfr_ptr>(nullptr));
    return off;
}

using SoftFunction = SoftExtReal (*)(SoftExtReal, unsigned&);
using ExactFunction = int (*)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t);

// The largest error over the arguments, each noted when it is one ulp or more.
double largest_error(SoftFunction soft, ExactFunction exact, const std::vector<SoftExtReal>& args,
                     const char* name) {
    mpfr_t x, y;
    mpfr_inits2(256, x, y, static_cast<mpfr_ptr>(nullptr));
    double largest = 0;
    for (SoftExtReal a : args) {
        unsigned flags = 0;
        SoftExtReal got = soft(a, flags);
        EXPECT_EQ(flags & soft_stopping, 0u) << name;
        to_mpfr(x, a);
        exact(y, x, MPFR_RNDN);
        double off = ulps_off(got, y);
        if (off >= 1)
            ADD_FAILURE() << name << " of " << std::hex << a.sign_exponent << " " << a.significand
                          << ": " << off << " ulp off";
        if (off > largest) largest = off;
    }
    mpfr_clears(x, y, static_cast<mpfr_ptr>(nullptr));
    return largest;
}

// Near every one of the first multiples of pi/2 and near some far ones: the extended values
// nearest to them and their neighbours.
void near_multiples_of_half_pi(std::vector<SoftExtReal>& args) {
    mpfr_t m, near, scaled;
    mpfr_init2(m, 20000);
    mpfr_inits2(64, near, scaled, static_cast<mpfr_ptr>(nullptr));
    for (int k = 1; k <= 2000; k += (k < 100 ? 1 : 37)) {
        mpfr_const_pi(m, MPFR_RNDN);
        mpfr_mul_si(m, m, k, MPFR_RNDN);
        mpfr_div_2ui(m, m, 1, MPFR_RNDN);
        mpfr_set(near, m, MPFR_RNDN);
        long e = mpfr_get_exp(near); // near = 0.1... * 2^e
        mpfr_mul_2si(scaled, near, 64 - e, MPFR_RNDN);
        SoftExtReal y =
            soft_from_bits(static_cast<uint16_t>(16383 + e - 1), mpfr_get_uj(scaled, MPFR_RNDN));
        for (int s = -2; s <= 2; ++s) {
            args.push_back(beside(y, s));
            args.push_back(-beside(y, s));
        }
    }
    mpfr_clears(m, near, scaled, static_cast<mpfr_ptr>(nullptr));
}

TEST(SoftExtRealFunctions, WithinOneUlpOfTheExactValue) {
    std::vector<SoftExtReal> trig;
    for (int i = 0; i < 6000; ++i)
        trig.push_back(random_in(10));
    for (int i = 0; i < 3000; ++i)
        trig.push_back(random_value(0, 16383 + 80, true)); // tiny up to 2^80
    for (int i = 0; i < 300; ++i)
        trig.push_back(random_value(16383 + 80, 0x7ffe, true)); // huge: the reduction
    near_multiples_of_half_pi(trig);

    std::vector<SoftExtReal> arctangent;
    for (int i = 0; i < 4000; ++i)
        arctangent.push_back(random_value(0, 0x7ffe, true));
    for (int i = 0; i < 4000; ++i)
        arctangent.push_back(random_in(4));

    std::vector<SoftExtReal> logarithm;
    for (int i = 0; i < 5000; ++i)
        logarithm.push_back(random_value(0, 0x7ffe, false));
    for (int i = 0; i < 3000; ++i) {
        SoftExtReal one = 1;
        int steps = static_cast<int>(next_random() % 4000) + 1;
        logarithm.push_back(beside(one, steps));
        logarithm.push_back(beside(soft_constant(0x1.fffffffffffffffep-1L), -steps));
        logarithm.push_back(random_value(16383 - 2, 16383, false)); // near 1 from both sides
    }

    std::vector<SoftExtReal> exponential;
    for (int i = 0; i < 6000; ++i)
        exponential.push_back(random_in(11356));
    for (int i = 0; i < 1000; ++i) {
        exponential.push_back(random_value(0, 16383 - 2, true)); // tiny arguments
        // The end of the finite range, and subnormal results down to the end of the range.
        int steps = i == 0 ? 0 : static_cast<int>(next_random() % (1u << 30));
        exponential.push_back(beside(soft_constant(0xb.17217f7d1cf79abp+10L), -steps));
        exponential.push_back(-beside(soft_constant(0xb.21dfe7f09e2baa9p+10L), -steps));
        unsigned flags = 0;
        exponential.push_back(soft_add(SoftExtReal(-11377), random_in(22), flags));
    }

    struct Function {
        const char* name;
        SoftFunction soft;
        ExactFunction exact;
        const std::vector<SoftExtReal>* args;
    };
    const Function functions[] = {
        {"sin", soft_sin, mpfr_sin, &trig},          {"cos", soft_cos, mpfr_cos, &trig},
        {"atan", soft_atan, mpfr_atan, &arctangent}, {"log", soft_log, mpfr_log, &logarithm},
        {"exp", soft_exp, mpfr_exp, &exponential},
    };
    for (const Function& f : functions) {
        double largest = largest_error(f.soft, f.exact, *f.args, f.name);
        std::printf("%-4s %zu arguments, largest error %.15f ulp\n", f.name, f.args->size(),
                    largest);
        RecordProperty(std::string(f.name) + "_largest_ulp", std::to_string(largest));
    }
}

} // namespace
