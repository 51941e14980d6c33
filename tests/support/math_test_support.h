#pragma once

// Test support for the math functions: value tables, and runs in a child process set up as
// a program is (console started, floating-point traps on, keys piped, screen kept in memory
// and written to stdout at the end).

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "console.h"
#include "program_run.h"

// Three keys, then Enter.
constexpr const char stop_keys[] = "abc\r";
const std::string finishing_line =
    "VYPOLNENIE PROGRAMMY ZAVERSHENO. NAZHMITE LYUBUYU KLAVISHU DLYA PRODOLZHENIYA...";

// A test argument written as a long double literal: exact on x86-64; where long double is
// wider, a decimal literal may come out one unit in the last place away, which no result
// shown with four decimals tells.
constexpr ExtReal real(long double v) {
    return ext_constant(v);
}

// x with its significand steps units further from zero (within one binade).
inline ExtReal ext_beside(ExtReal x, int steps) {
    uint64_t significand = 0;
    std::memcpy(&significand, &x, 8);
    significand += static_cast<uint64_t>(static_cast<int64_t>(steps));
    std::memcpy(&x, &significand, 8);
    return x;
}

inline std::string shown18(ExtReal x) {
    NumberText t = format_fixed(x, 0, 18);
    return std::string(t.text, static_cast<size_t>(t.len));
}

inline std::string shown4(ExtReal x) {
    NumberText t = format_fixed(x, 0, 4);
    return std::string(t.text, static_cast<size_t>(t.len));
}

// Runs call in a child whose console has started as a program's does.
inline ProgramRun run_in_started_child(const std::string& keys, void (*call)()) {
    return run_in_child(keys, [call] {
        console_start();
        console_start_float();
        call();
    });
}

// The final screen after a stop with the given first line, "abc" and Enter typed. A line
// that fills its row leaves an empty row after it; so does the 80-character finishing line.
inline std::string stop_screen(const std::string& message) {
    std::string screen = message + "\n";
    if (message.size() == 80) screen += "\n";
    return screen + finishing_line + "\n\nabc\n";
}

// A call the function refuses, and the first line of its stop.
struct StopCase {
    const char* name;
    void (*call)();
    const char* message;
};

inline void expect_stops(const std::vector<StopCase>& cases) {
    for (const StopCase& c : cases) {
        ProgramRun run = run_in_started_child(stop_keys, c.call);
        EXPECT_EQ(run.status, 0) << c.name;
        EXPECT_EQ(run.out, stop_screen(c.message)) << c.name;
        EXPECT_EQ(run.err, "") << c.name;
    }
}

// A call and its result at 4 decimals.
struct ValueCase {
    const char* name;
    ExtReal (*call)();
    const char* shown;
};

// A call and its exact result.
struct ExactCase {
    const char* name;
    ExtReal (*call)();
    ExtReal value;
};

inline void expect_values(const std::vector<ValueCase>& cases) {
    for (const ValueCase& c : cases)
        EXPECT_EQ(shown4(c.call()), c.shown) << c.name;
}

inline void expect_exact(const std::vector<ExactCase>& cases) {
    for (const ExactCase& c : cases)
        EXPECT_TRUE(c.call() == c.value) << c.name;
}

// With the traps of a program in force, no value case may fault: each one is computed in the
// child and its text reported back.
inline void expect_values_without_faults(const std::vector<ValueCase>& cases) {
    static const std::vector<ValueCase>* current;
    current = &cases;
    ProgramRun run = run_in_started_child("", [] {
        for (const ValueCase& c : *current)
            child_note(std::string(c.name) + " " + shown4(c.call()));
        program_stop(0);
    });
    std::string expected;
    for (const ValueCase& c : cases)
        expected += std::string(c.name) + " " + c.shown + "\n";
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, expected);
    EXPECT_EQ(run.out, "");
}

// A call left to the floating-point fault handling, and the status it must end with.
struct FaultCase {
    const char* name;
    void (*call)();
    int status;
};

inline void expect_faults(const std::vector<FaultCase>& cases) {
    for (const FaultCase& c : cases) {
        ProgramRun run = run_in_started_child("", c.call);
        EXPECT_EQ(run.status, c.status) << c.name;
        std::regex line("Runtime error " + std::to_string(c.status) +
                        " at [0-9A-F]{4}:[0-9A-F]{4}\\.\n");
        EXPECT_TRUE(std::regex_match(run.out, line)) << c.name << ": " << run.out;
    }
}
