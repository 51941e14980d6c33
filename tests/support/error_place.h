#pragma once

// Test support: the place a "Runtime error NNN at XXXX:XXXX." line names, and the function of an
// executable that holds it.

#include <cstdio>
#include <regex>
#include <string>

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
    std::string command = "addr2line -f -C -e '" + executable + "' " + hex + " 2>&1";
    std::string name;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[512];
        if (fgets(buf, sizeof buf, p) != nullptr) name = buf;
        pclose(p);
    }
    while (!name.empty() && name.back() == '\n')
        name.pop_back();
    return name;
}
