// The software extended real against the x87: the table of tests/data/extreal_table.txt, made
// with the hardware's long double, bit for bit; its constants; and its stops.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "console.h"
#include "error_place.h"
#include "program_run.h"
#include "soft_extreal.h"

namespace {

// The 20 hex digits are 4 of sign and exponent followed by 16 of significand, zero-padded, so
// equal texts mean equal bits: 1 is 3fff8000000000000000.
std::string ext_text(SoftExtReal x) {
    char text[32];
    std::snprintf(text, sizeof text, "%04x%016" PRIx64, x.sign_exponent, x.significand);
    return text;
}

// The length is checked first because sscanf's widths are only upper limits: a shorter text would
// still split into two fields, at the wrong digit. On false, x is left as it was.
bool parse_ext(const char* text, SoftExtReal& x) {
    unsigned se = 0;
    uint64_t sig = 0;
    if (std::strlen(text) != 20 || std::sscanf(text, "%4x%16" SCNx64, &se, &sig) != 2) return false;
    x = soft_from_bits(static_cast<uint16_t>(se), sig);
    return true;
}

// The three exceptions that stop a program, as the table writes them.
unsigned table_exceptions(unsigned flags) {
    // Underflow and inexact are dropped, since neither stops a program. An overflow that soft_exp
    // flags together with inexact is therefore written as plain 4.
    return ((flags & soft_invalid) != 0 ? 1u : 0u) |
           ((flags & soft_divide_by_zero) != 0 ? 2u : 0u) |
           ((flags & soft_overflow) != 0 ? 4u : 0u);
}

// The result and exceptions of one line's operation in the table's form, or "" for a line
// that cannot be read.
std::string soft_line(const char* op, const char* a_text, const char* b_text) {
    SoftExtReal a;
    SoftExtReal b;
    unsigned flags = 0;
    char out[64];
    std::string name = op;
    // Handled before parse_ext, which would refuse this operand: it is a 64-bit integer of up to
    // 16 hex digits, not an extended value of 20. It is read unsigned and then cast, so
    // ffffffffffffffff is -1.
    if (name == "from_int64") {
        uint64_t n = 0;
        if (std::sscanf(a_text, "%16" SCNx64, &n) != 1) return "";
        return ext_text(soft_from_int64(static_cast<int64_t>(n))) + " 0";
    }
    if (!parse_ext(a_text, a)) return "";
    // The second operand is parsed only for these operations; for the others its column may hold
    // any word.
    bool two = name == "add" || name == "sub" || name == "mul" || name == "div" || name == "cmp";
    if (two && !parse_ext(b_text, b)) return "";
    std::string result;
    if (name == "add")
        result = ext_text(soft_add(a, b, flags));
    else if (name == "sub")
        result = ext_text(soft_subtract(a, b, flags));
    else if (name == "mul")
        result = ext_text(soft_multiply(a, b, flags));
    else if (name == "div")
        result = ext_text(soft_divide(a, b, flags));
    else if (name == "sqrt")
        result = ext_text(soft_sqrt(a, flags));
    else if (name == "trunc")
        result = ext_text(soft_trunc(a, flags));
    else if (name == "to_int32") {
        // Printed as the unsigned bit pattern, so -1 becomes ffffffff.
        std::snprintf(out, sizeof out, "%08" PRIx32,
                      static_cast<uint32_t>(soft_to_int32(a, flags)));
        result = out;
    } else if (name == "cmp") {
        // Three digits for equal, less, and less or equal: 1 against 2 gives 011, and 2 against 2
        // gives 101.
        result = std::string(soft_equal(a, b) ? "1" : "0") + (soft_less(a, b) ? "1" : "0") +
                 (soft_less_equal(a, b) ? "1" : "0");
    } else {
        return "";
    }
    // Formatted after the operation, which has set flags by now. Reusing out is fine because
    // result holds its own copy of the text.
    std::snprintf(out, sizeof out, " %x", table_exceptions(flags));
    return result + out;
}

TEST(SoftExtReal, MatchesTheX87OnEveryCaseOfTheTable) {
    std::FILE* table = std::fopen(EXTREAL_TABLE_PATH, "r");
    ASSERT_NE(table, nullptr) << EXTREAL_TABLE_PATH;
    char line[256];
    long cases = 0;
    long wrong = 0;
    while (std::fgets(line, sizeof line, table) != nullptr) {
        // Each width is one less than its buffer, leaving room for the terminator. All five fields
        // must be there, so an operation with one operand still needs a placeholder word for b.
        char op[16], a[32], b[32], result[32], exceptions[8];
        int fields = std::sscanf(line, "%15s %31s %31s %31s %7s", op, a, b, result, exceptions);
        ASSERT_EQ(fields, 5) << line;
        ++cases;
        std::string expected = std::string(result) + " " + exceptions;
        std::string got = soft_line(op, a, b);
        // Every mismatch is counted, but only the first 20 are printed, so that a broken operation
        // does not flood the log.
        if (got != expected && ++wrong <= 20)
            ADD_FAILURE() << op << " " << a << " " << b << ": x87 " << expected << ", soft " << got;
    }
    std::fclose(table);
    EXPECT_EQ(wrong, 0) << "of " << cases << " cases";
    // Without this an empty table would pass.
    EXPECT_GT(cases, 0);
}

// Each constant the programs write as a hex literal, as the x87 holds it: on a processor whose
// long double is wider, the literal must not be rounded a second time.
TEST(SoftExtReal, ConstantsHoldTheX87sBits) {
    struct Case {
        SoftExtReal value;
        uint16_t se;
        uint64_t sig;
    };
    // The exponent is biased by 16383 and the leading significand bit is explicit. For example 22
    // is binary 1.011 times 2^4, so the exponent is 3fff + 4 = 4003 and the significand starts
    // with 1011, hex b.
    const Case cases[] = {
        {soft_constant(0x1.921fb54442d1846ap+0L), 0x3fff, 0xc90fdaa22168c235},  // pi/2
        {soft_constant(0x1.921fb54442d1846ap+1L), 0x4000, 0xc90fdaa22168c235},  // pi
        {soft_constant(0x1.921fb54442d1846ap-1L), 0x3ffe, 0xc90fdaa22168c235},  // pi/4
        {soft_constant(0x1.0c152382d7365846p+0L), 0x3fff, 0x860a91c16b9b2c23},  // pi/3
        {soft_constant(0x1.0c152382d7365846p-1L), 0x3ffe, 0x860a91c16b9b2c23},  // pi/6
        {soft_constant(-0xd.be6fecebdedd5bfp-37L), 0xbfdd, 0xdbe6fecebdedd5bf}, // -1.0E-10
        {soft_constant(0x1p-1L), 0x3ffe, 0x8000000000000000},
        {soft_constant(0xb.17217f7d1cf79abp+10L), 0x400c, 0xb17217f7d1cf79ab},
        {soft_constant(-0x1p+16383L), 0xfffe, 0x8000000000000000},
        {soft_constant(0x1p-16382L), 0x0001, 0x8000000000000000},
        {SoftExtReal(-2147483647 - 1), 0xc01e, 0x8000000000000000},
        {SoftExtReal(22), 0x4003, 0xb000000000000000},
        {SoftExtReal(0), 0, 0},
    };
    // Compared as bits rather than with soft_equal, so a wrong sign of zero would show too.
    for (const Case& c : cases)
        EXPECT_EQ(ext_text(c.value), ext_text(soft_from_bits(c.se, c.sig)));
}

// Kept out of line so that operands reach the operations below through a call instead of standing
// there as constants.
[[gnu::noinline]] SoftExtReal opaque(SoftExtReal x) {
    return x;
}

// Each faulting operation ends the program with its code, at its caller's place: this function.
[[gnu::noinline]] void faulting_operation(int which) {
    SoftExtReal zero = opaque(0);
    SoftExtReal one = opaque(1);
    SoftExtReal largest = opaque(soft_from_bits(0x7ffe, ~uint64_t{0}));
    SoftExtReal r = 0;
    // The case numbers index codes[] in the test below, so both must change together.
    switch (which) {
    case 0: r = one / zero; break;
    case 1: r = zero / zero; break;
    case 2: r = largest * largest; break;
    case 3: r = largest + largest; break;
    case 4: r = soft_checked_sqrt(-one); break;
    // 2^31 is one more than the largest int32, 2147483647; the next case is -(2^31 + 1), one less
    // than the smallest.
    case 5: r = soft_checked_to_int32(opaque(soft_constant(0x1p+31L))); break;
    case 6: r = soft_checked_to_int32(opaque(soft_constant(-0x1.00000002p+31L))); break;
    case 7: r = soft_checked_log(zero); break;
    case 8: r = soft_checked_log(-one); break;
    case 9: r = soft_checked_exp(opaque(20000)); break;
    // One unit in the last place above exp_overflow_bound, the last argument with a finite
    // exponential.
    case 10: r = soft_checked_exp(opaque(soft_constant(0xb.17217f7d1cf79acp+10L))); break;
    case 11: r = soft_checked_sin(opaque(soft_from_bits(0xffff, uint64_t{1} << 63))); break;
    case 12: r = soft_checked_cos(opaque(soft_from_bits(0x7fff, uint64_t{1} << 63))); break;
    }
    // Reached only if nothing stopped the program; it also gives r a use.
    child_note(ext_text(r));
}

TEST(SoftExtReal, FaultsStopWithTheirCodeAtTheCallersPlace) {
    const int codes[] = {200, 207, 205, 205, 207, 207, 207, 200, 207, 205, 205, 207, 207};
    for (int which = 0; which < static_cast<int>(sizeof codes / sizeof codes[0]); ++which) {
        // Each fault ends its process, so each case gets its own child. If no fault fires,
        // program_stop(0) yields status 0, which matches none of the codes.
        ProgramRun run = run_in_child("", [which] {
            console_start();
            console_start_float();
            faulting_operation(which);
            program_stop(0);
        });
        EXPECT_EQ(run.status, codes[which]) << which << ": " << run.out;
        long offset = error_place_offset(run.out);
        // The name lookup below makes sense only for a place that was found in the output.
        ASSERT_GE(offset, 0) << which << ": " << run.out;
        EXPECT_EQ(function_at(own_executable(), offset),
                  "(anonymous namespace)::faulting_operation")
            << which;
    }
}

// Arguments at the edges of the functions' ranges raise no stopping exception with the
// processor's traps on: nothing inside a library call faults, and the results are those
// computed without the traps.
std::string edge_results() {
    const SoftExtReal largest = soft_from_bits(0x7ffe, ~uint64_t{0});
    // Biased exponent 0 with only the lowest bit set: 2^(1 - 16383 - 63) = 2^-16445.
    const SoftExtReal smallest = soft_from_bits(0, 1);
    // The last two exact results lie far below 2^-16445. They may underflow here because underflow
    // is not a stopping exception.
    const SoftExtReal values[] = {
        soft_checked_exp(soft_constant(0xb.17217f7d1cf79abp+10L)),  // just finite
        soft_checked_exp(-soft_constant(0xb.21dfe7f09e2baa9p+10L)), // half the smallest subnormal
        soft_checked_exp(-soft_constant(0xb.21dfe7f09e2baaap+10L)), // below it
        soft_checked_exp(-largest),
        soft_checked_log(smallest),
        soft_checked_log(largest),
        soft_checked_sin(largest),
        soft_checked_cos(smallest),
        soft_checked_atan(largest),
        soft_checked_atan(-smallest),
        soft_checked_sqrt(smallest),
        smallest / largest,
        smallest * smallest,
    };
    std::string text;
    for (const SoftExtReal& v : values)
        text += ext_text(v) + "\n";
    return text;
}

TEST(SoftExtReal, EdgeArgumentsPassWithTheTrapsOn) {
    ProgramRun run = run_in_child("", [] {
        console_start();
        console_start_float();
        child_note(edge_results());
        program_stop(0);
    });
    EXPECT_EQ(run.status, 0) << run.out;
    // The parent computes the values again and compares the whole of standard error, so any extra
    // message from the child fails the test as well.
    EXPECT_EQ(run.err, edge_results() + "\n");
}

} // namespace
