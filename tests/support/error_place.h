#pragma once

// Test support: the place a "Runtime error NNN at XXXX:XXXX." line names, and the function of an
// executable that holds it.

#include <unistd.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "program_run.h"

// The code offset that a "Runtime error NNN at XXXX:XXXX." line in text names, or -1.
inline long error_place_offset(const std::string& text) {
    std::smatch m;
    static const std::regex line("Runtime error [0-9]{3} at ([0-9A-F]{4}):([0-9A-F]{4})\\.");
    if (!std::regex_search(text, m, line)) return -1;
    return std::stol(m[1].str() + m[2].str(), nullptr, 16);
}

// The path of the running test executable.
inline std::string own_executable() {
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<size_t>(n)) : "";
}

// The name, without its parameters, of the function of executable whose code holds the return
// address at offset, as addr2line tells it ("??" when none does): the function itself, not one
// inlined into it there.
inline std::string function_at(const std::string& executable, long offset) {
    // A return address follows its call: the byte before it is inside the calling function.
    char hex[32];
    std::snprintf(hex, sizeof hex, "0x%lx", offset - 1);
    RunOptions options;
    options.args = {"-f", "-i", "-C", "-e", executable, hex};
    options.search_path = true;
    options.capture_stderr = true;
#if defined(SUITE_ADDR2LINE)
    ProgramRun run = run_program(SUITE_ADDR2LINE, options); // the cross build's own
#else
    ProgramRun run = run_program("addr2line", options);
#endif
    if (run.out.empty()) return run.err.substr(0, run.err.find('\n'));
    // A name and a place per line of the inline chain, innermost first: the last name.
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < run.out.size()) {
        size_t end = run.out.find('\n', start);
        if (end == std::string::npos) end = run.out.size();
        lines.push_back(run.out.substr(start, end - start));
        start = end + 1;
    }
    std::string name = lines.size() >= 2 ? lines[lines.size() - 2] : lines[0];
    // Its parameter list is the last bracketed group.
    if (!name.empty() && name.back() == ')') {
        int depth = 0;
        for (size_t i = name.size(); i-- > 0;) {
            if (name[i] == ')') ++depth;
            if (name[i] == '(' && --depth == 0) return name.substr(0, i);
        }
    }
    return name;
}
