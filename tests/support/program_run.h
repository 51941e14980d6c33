#pragma once

// Test support: runs a built program with piped keys and piped output in a given folder, as a
// user would with `printf KEYS | program > screen.txt`, and small file helpers.

#include <string>
#include <vector>

struct ProgramRun {
    int status;      // exit status, 128 + signal, or -1 when the program had to be killed
    std::string out; // standard output: the final screen as text and any error line
};

// Runs program in dir with keys as its whole standard input; standard error is dropped.
// The program is killed after timeout_s seconds.
ProgramRun run_program(const std::string& program, const std::string& dir, const std::string& keys,
                       int timeout_s = 10);

// A new empty folder /tmp/<prefix>XXXXXX for one test; empty when it cannot be made.
std::string scratch_dir_make(const std::string& prefix);
// Removes the folder and everything in it; a missing folder is no error.
void scratch_dir_remove(const std::string& dir);

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);
std::vector<std::string> split_lines(const std::string& text);

// The code of a "Runtime error NNN at XXXX:XXXX." line, or -1 when line is not one.
int error_line_code(const std::string& line);

// text converted by the system's iconv (the published code pages); false when iconv fails.
bool iconv_convert(const std::string& text, const char* from, const char* to, std::string& out);
