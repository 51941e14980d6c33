#include "console.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <regex>
#include <string>

#include "console_screen.h"
#include "error_place.h"
#include "platform.h"
#include "program_run.h"
#include "screen.h"

namespace {

std::string row_text(int row) {
    const Cell* cells = screen_row(console_screen(), row);
    std::string text;
    for (int c = 0; c < screen_width; ++c)
        text += static_cast<char>(cells[c].ch);
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

// An item that reports what row 1 shows at the moment the statement reaches it.
struct RowProbe {
    int row;
};
ByteSpan item_bytes(const RowProbe& probe) {
    child_note("row" + std::to_string(probe.row) + "=[" + row_text(probe.row) + "]");
    return ByteSpan{nullptr, 0};
}

// An item whose evaluation writes to the console itself, as a stopping function does.
struct NestedWrite {};
ByteSpan item_bytes(const NestedWrite&) {
    console_set_color(4);
    console_write_line("inner");
    return ByteSpan{nullptr, 0};
}

TEST(ConsoleWrite, BytesReachTheScreenWhenTheStatementEnds) {
    ProgramRun run = run_in_child("", [] {
        console_start();
        console_write("abc") << RowProbe{1} << "def";
        console_write() << RowProbe{1};
        console_write_line("ghi") << RowProbe{1};
        console_write() << RowProbe{2};
        program_stop(0);
    });
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "row1=[]\nrow1=[abcdef]\nrow1=[abcdef]\nrow2=[]\n");
    EXPECT_EQ(run.out, "abcdefghi\n");
}

TEST(ConsoleWrite, FlushesWhenever128BytesWait) {
    ProgramRun run = run_in_child("", [] {
        console_start();
        std::string a(127, 'a');
        console_write(a.c_str()) << RowProbe{1} << "b" << RowProbe{2} << "c" << RowProbe{2};
        program_stop(0);
    });
    EXPECT_EQ(run.err, "row1=[]\nrow2=[" + std::string(47, 'a') + "b]\nrow2=[" +
                           std::string(47, 'a') + "b]\n");
    EXPECT_EQ(run.out, std::string(80, 'a') + "\n" + std::string(47, 'a') + "bc\n");
}

TEST(ConsoleWrite, GatheredBytesTakeTheColoursCurrentWhenShownAndJoinNestedOutput) {
    ProgramRun run = run_in_child("", [] {
        console_start();
        console_set_color(2);
        console_write_line("label: ") << NestedWrite{} << "tail";
        const Screen& s = console_screen();
        child_note(std::to_string(attr_fg(screen_row(s, 1)[0].attr)) + " " +
                   std::to_string(attr_fg(screen_row(s, 2)[0].attr)));
        program_stop(0);
    });
    // The inner statement shows the label with its own text, in the red it set.
    EXPECT_EQ(run.out, "label: inner\ntail\n");
    EXPECT_EQ(run.err, "4 4\n");
}

TEST(ConsoleReadKey, KeysInOrderAndScanCodesAfterZero) {
    ProgramRun run = run_in_child("a\x1b[A\x1bOP\xd1\x8f\r", [] {
        console_start();
        std::string codes;
        for (int i = 0; i < 7; ++i)
            codes += std::to_string(console_read_key()) + " ";
        child_note(codes);
        program_stop(0);
    });
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "97 0 72 0 59 239 13 \n");
}

TEST(ConsoleReadLine, EditsEchoesAndRecallsThePreviousLine) {
    // Line 1: "abcd", Backspace, Ctrl-S, "x" -> "abx". Line 2: Ctrl-D twice, Ctrl-A (all gone),
    // "q", Ctrl-F -> "qbx". Line 3: a key without a character code and a control code are
    // ignored.
    const std::string keys = "abcd\x7f\x13x\r\x04\x04\x01q\x06\rz\x1b[A\x02k\r";
    ProgramRun run = run_in_child(keys, [] {
        console_start();
        uint8_t line[200];
        for (int i = 0; i < 3; ++i) {
            int n = console_read_line(line, sizeof line);
            child_note(std::string(reinterpret_cast<char*>(line), n));
        }
        program_stop(0);
    });
    EXPECT_EQ(run.err, "abx\nqbx\nzk\n");
    EXPECT_EQ(run.out, "abx\nqbx\nzk\n");
}

TEST(ConsoleReadLine, IgnoresTheScanCodeOfAKeyReadAsZero) {
    // Up gives 0 to the key read; its scan code 72 ("H") is no character of the line after it.
    ProgramRun run = run_in_child("\x1b[Aab\r\x1b[B", [] {
        console_start();
        int first = console_read_key();
        uint8_t line[200];
        int n = console_read_line(line, sizeof line);
        int next = console_read_key();
        child_note(std::to_string(first) + " [" + std::string(reinterpret_cast<char*>(line), n) +
                   "] " + std::to_string(next) + " " + std::to_string(console_read_key()));
        program_stop(0);
    });
    EXPECT_EQ(run.err, "0 [ab] 0 80\n");
}

TEST(ConsoleReadLine, KeepsAtMost126CharactersAndTheCallersCapacity) {
    ProgramRun run = run_in_child(std::string(130, 'w') + "\r" + "hello\r", [] {
        console_start();
        uint8_t line[200];
        int n = console_read_line(line, sizeof line);
        uint8_t small[3];
        int m = console_read_line(small, sizeof small);
        child_note(std::to_string(n) + " " + std::string(reinterpret_cast<char*>(small), m));
        program_stop(0);
    });
    EXPECT_EQ(run.err, "126 hel\n");
}

TEST(ConsoleStops, CtrlBreakAndEndOfInput) {
    // Keys typed before the break are thrown away with the rest, as a terminal does.
    ProgramRun broken = run_in_child("ab\x03zz", [] {
        console_start();
        console_write("wait");
        console_read_line();
        program_stop(0);
    });
    EXPECT_EQ(broken.status, 255);
    EXPECT_EQ(broken.out, "wait^C\n");
    ProgramRun ended = run_in_child("", [] {
        console_start();
        console_read_key();
        program_stop(0);
    });
    EXPECT_EQ(ended.status, 255);
    EXPECT_EQ(ended.out, "^C\n");
}

TEST(ConsoleStops, ErrorStopShowsGatheredOutputThenTheLine) {
    ProgramRun run = run_in_child("", [] {
        console_start();
        console_write("before ") << "gathered";
        io_fail(io_file_not_found);
        console_write("never shown");
        program_stop(0);
    });
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(std::regex_match(
        run.out, std::regex("before gathered\nRuntime error 002 at [0-9A-F]{4}:[0-9A-F]{4}\\.\n")))
        << run.out;
    // A failure recorded by its code alone is named by the code's meaning.
    EXPECT_EQ(run.err, std::string(program_invocation_short_name) + ": file not found\n");
}

// A failure taken and recorded again, as keytable does with its file, keeps its cause.
TEST(ConsoleStops, AFailureRecordedAgainKeepsItsCause) {
    ProgramRun run = run_in_child("", [] {
        console_start();
        io_checks_suspend();
        io_fail(io_access_denied, "held.txt", EACCES);
        int code = take_io_failure();
        io_checks_resume();
        io_fail(code);
        console_write("never shown");
        program_stop(0);
    });
    EXPECT_EQ(run.status, 5);
    EXPECT_EQ(run.err,
              std::string(program_invocation_short_name) + ": held.txt: Permission denied\n");
}

TEST(ConsoleStops, TakenFailureDoesNotStop) {
    ProgramRun run = run_in_child("", [] {
        console_start();
        io_checks_suspend();
        io_fail(io_access_denied);
        console_write("skipped while pending");
        int code = take_io_failure();
        io_checks_resume();
        console_write("code ") << format_int(code, 0);
        program_stop(0);
    });
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "code 5\n");
}

// True when the processor traps the three faults once console_start_float has run; aarch64
// traps none (its ExtReal, the software type, stops by itself).
bool float_faults_trap() {
    ProgramRun run = run_in_child("", [] {
        console_start_float();
        const int wanted = FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW;
        _exit((fegetexcept() & wanted) == wanted ? 0 : 1);
    });
    return run.status == 0;
}

// The hardware traps of long double and their handler.
TEST(ConsoleStops, FloatingPointFaultsStopWithTheirCodes) {
    if (!float_faults_trap()) GTEST_SKIP() << "this processor traps no floating-point fault";
    struct Case {
        const char* name; // also the reason on standard error
        int status;
        void (*fault)();
    };
    static volatile long double zero = 0.0L;
    static volatile long double huge = 1e4000L;
    static const Case cases[] = {
        {"division by zero", 200, [] { zero = 1.0L / zero; }},
        {"floating-point overflow", 205, [] { huge = huge * huge; }},
        {"invalid floating-point operation", 207, [] { zero = zero / zero; }},
    };
    for (const Case& c : cases) {
        ProgramRun run = run_in_child("", [&c] {
            console_start();
            console_start_float();
            console_write("x = ");
            c.fault();
            console_write("not reached");
            program_stop(0);
        });
        EXPECT_EQ(run.status, c.status) << c.name;
        EXPECT_TRUE(
            std::regex_match(run.out, std::regex("x =\nRuntime error " + std::to_string(c.status) +
                                                 " at [0-9A-F]{4}:[0-9A-F]{4}\\.\n")))
            << c.name << ": " << run.out;
        EXPECT_EQ(run.err, std::string(program_invocation_short_name) + ": " + c.name + "\n");
    }
}

// Statements that stop with a failure pending: each names its own caller as the place.
[[gnu::noinline]] void write_with_first_item() {
    console_write("item given in the call") << "more";
}
[[gnu::noinline]] void read_line_ignored() {
    console_read_line();
    // Something after the read, so that it is a call of its own and not a jump at the end.
    console_write("not reached");
}
[[gnu::noinline]] ExtReal opaque(ExtReal x) {
    return x;
}
[[gnu::noinline]] void overflow_in_the_library() {
    console_write("e = ") << format_fixed(ext_exp(opaque(20000)), 0, 4);
}

TEST(ConsoleStops, ThePlaceIsTheStatementThatFailed) {
    struct Case {
        const char* function;
        int status;
        void (*statement)();
    };
    static const Case cases[] = {
        {"write_with_first_item", 5, write_with_first_item},
        {"read_line_ignored", 5, read_line_ignored},
        // A fault raised inside a shared library names the call that led into it.
        {"overflow_in_the_library", 205, overflow_in_the_library},
    };
    for (const Case& c : cases) {
#if defined(PLATFORM_PORTABLE)
        // The last case: the portable form cannot tell a return address on the stack from
        // another address in the code.
        if (c.status == 205)
            GTEST_SKIP() << "a fault inside a library is placed only by a processor's own form";
#endif
        ProgramRun run = run_in_child("", [&c] {
            console_start();
            console_start_float();
            if (c.status == 5) io_fail(io_access_denied);
            c.statement();
            program_stop(0);
        });
        EXPECT_EQ(run.status, c.status) << c.function;
        long offset = error_place_offset(run.out);
        ASSERT_GE(offset, 0) << c.function << ": " << run.out;
        EXPECT_NE(function_at(own_executable(), offset).find(c.function), std::string::npos)
            << c.function << " at " << std::hex << offset << ": "
            << function_at(own_executable(), offset);
    }
}

} // namespace
