#pragma once

// Test support: the place a "Runtime error NNN at XXXX:XXXX." line names, and the function of an
// executable that holds it.

#include <cstdio>
#include <regex>
#include <string>

#include "program_run.h"

// The code offset that a "Runtime error NNN at XXXX:XXXX." line in text names, or -1.
inline long error_place_offset(const std::string& text) {
    std::smatch m;
    static const std::regex line("Runtime error [0-9]{3} at ([0-9A-F]{4}):([0-9A-F]{4})\\.");
    if (!std::regex_search(text, m, line)) return -1;
    return std::stol(m[1].str() + m[2].str(), nullptr, 16);
}

// The name of the function of executable whose code holds the return address at offset, as
// addr2line tells it ("??" when none does).
inline std::string function_at(const std::string& executable, long offset) {
    // A return address follows its call: the byte before it is inside the calling function.
    char hex[32];
    std::snprintf(hex, sizeof hex, "0x%lx", offset - 1);
    RunOptions options;
    options.args = {"-f", "-C", "-e", executable, hex};
    options.search_path = true;
    options.capture_stderr = true;
#if defined(SUITE_ADDR2LINE)
    ProgramRun run = run_program(SUITE_ADDR2LINE, options); // the cross build's own
#else
    ProgramRun run = run_program("addr2line", options);
#endif
    // The first line it printed: the name, or what went wrong.
    std::string printed = run.out.empty() ? run.err : run.out;
    return printed.substr(0, printed.find('\n'));
}
