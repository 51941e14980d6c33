#pragma once

// Test support: runs a built program, or a function in a forked child, with piped keys and
// piped output in a given folder, as a user would with `printf KEYS | program > screen.txt`,
// and small file helpers. Both start their process through spawn.h.

#include <sys/resource.h>

#include <string>
#include <vector>

struct ProgramRun {
    int status;          // exit status, 128 + signal, or -1 when the program had to be killed
    std::string out;     // standard output: the final screen as text and any error line
    std::string err;     // standard error, when RunOptions::capture_stderr is set
    long syscalls = 0;   // system calls entered after the exec, when RunOptions::count_syscalls
    std::string failure; // what went wrong with the run itself, "" when nothing did
};

// Where the program's standard input comes from.
enum class RunInput {
    memory, // a file in memory holding RunOptions::keys
    pipe,   // a pipe holding RunOptions::keys (at most 64 KiB), its writing end closed
    path,   // opened from RunOptions::input_path, e.g. /dev/null
};

// Where the program's standard output goes.
enum class RunOutput {
    captured,    // read into ProgramRun::out
    path,        // opened from RunOptions::output_path, e.g. /dev/full
    closed_pipe, // a pipe whose reading end is closed before the program starts
};

struct RunOptions {
    std::vector<std::string> args; // the arguments after the program's name
    std::string dir;               // the working folder; empty keeps the test's own
    std::string keys;              // the whole standard input
    RunInput input = RunInput::memory;
    std::string input_path;
    int timeout_s = 10;          // the program is killed after this
    bool capture_stderr = false; // else standard error is dropped
    RunOutput output = RunOutput::captured;
    std::string output_path;
    bool unprivileged = false;  // run as the user nobody when the test is root
    rlim_t file_size_limit = 0; // RLIMIT_FSIZE in bytes; 0: none
    // Tracing from the exec on. The descriptor limit is set when the program first opens a
    // relative name (the loader and the runtime open absolute paths only), so that the loader
    // is not stopped by it; 0: none.
    rlim_t fd_limit_at_first_open = 0;
    // signal is sent at the entry of the program's signal_at_syscall-th system call, counted
    // from the exec; 0: never. Tracing ends there.
    long signal_at_syscall = 0;
    int signal = 0;
    bool count_syscalls = false;      // trace the whole run, counting its system calls
    bool search_path = false;         // the program's name is looked up in PATH
    std::vector<int> ignored_signals; // ignored when the program starts
    std::vector<int> closed_std;      // standard descriptors closed when the program starts
};

ProgramRun run_program(const std::string& program, const RunOptions& options);

// True when this process can trace its children: ptrace works (qemu-user does not emulate it,
// so the tracing options above cannot be used there).
bool tracing_available();

// Runs program in dir with keys as its whole standard input; standard error is dropped.
// The program is killed after timeout_s seconds.
ProgramRun run_program(const std::string& program, const std::string& dir, const std::string& keys,
                       int timeout_s = 10);

// Runs body(data) in a forked child set up as run_program sets up a program (args, search_path
// and the tracing options aside), which ends with status 0 when body returns.
ProgramRun run_in_child(const RunOptions& options, void (*body)(void*), void* data);

// Runs body() in a forked child as run_in_child above does.
template <typename Body> ProgramRun run_in_child(const RunOptions& options, Body body) {
    return run_in_child(
        options, [](void* b) { (*static_cast<Body*>(b))(); }, &body);
}

// The options of a child with keys as its whole standard input, standard output and error
// captured, killed after 30 s.
RunOptions child_options(const std::string& keys);

// Runs body() in a forked child with child_options(keys). Within the body, child_note tells
// the test something on standard error.
template <typename Body> ProgramRun run_in_child(const std::string& keys, Body body) {
    return run_in_child(child_options(keys), body);
}

// Writes text and a line end to standard error: a note from a child for the test.
void child_note(const std::string& text);

// A new empty folder /tmp/<prefix>XXXXXX for one test; empty when it cannot be made.
std::string scratch_dir_make(const std::string& prefix);
// Removes the folder and everything in it; a missing folder is no error.
void scratch_dir_remove(const std::string& dir);

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);
std::vector<std::string> split_lines(const std::string& text);

// A pipe (both ends close on exec) whose buffer is full, so that the next write to fds[1]
// blocks until fds[0] is read; false when it cannot be made.
bool full_pipe(int fds[2]);

// The code of a "Runtime error NNN at XXXX:XXXX." line, or -1 when line is not one.
int error_line_code(const std::string& line);

// text converted by the system's iconv (the published code pages); false when iconv fails.
bool iconv_convert(const std::string& text, const char* from, const char* to, std::string& out);
