#pragma once

// Test support: the one place the tests start a process. A forked child gets its standard
// streams (descriptors, or a terminal it controls), its folder, signal dispositions,
// privileges, limits, tracing and job control as the options say, then runs a program or a
// function. Waiting for it and reading what it wrote is left to the caller.

#include <sys/resource.h>
#include <sys/types.h>

#include <string>
#include <vector>

struct SpawnOptions {
    // Descriptors that become the child's standard input, output and error; -1 keeps one.
    int std_fds[3] = {-1, -1, -1};
    // A terminal (the slave side of a pty) that becomes the child's controlling terminal, in
    // a session of its own, and its three standard streams; -1: none. std_fds then go unused.
    int terminal_fd = -1;
    int close_fd = -1; // a descriptor the child closes first (the pty's master side); -1: none
    std::string dir;   // the working folder; empty keeps the caller's
    bool reset_signals = false; // default actions and an empty mask, as a shell gives a job
    // Signals ignored when the program starts, as nohup or a shell's background job leaves them.
    std::vector<int> ignored_signals;
    // Standard descriptors closed when the program starts, as `>&-` leaves them.
    bool closed_std[3] = {false, false, false};
    // With terminal_fd: the child becomes a session leader that forks the program into a
    // process group of its own in the terminal's foreground, waits for it and ends with its
    // status, as a shell runs a foreground job (SIGTSTP then really stops it).
    bool job_control = false;
    bool unprivileged = false;  // run as the user nobody when the caller is root
    rlim_t file_size_limit = 0; // RLIMIT_FSIZE in bytes; 0: none
    bool traced = false;        // PTRACE_TRACEME: a program stops at its exec for the caller
    // The whole environment, "NAME=value" each; null keeps the caller's.
    const std::vector<std::string>* env = nullptr;
    bool search_path = false; // a program's name is looked up in PATH
};

struct Spawned {
    pid_t pid = -1;     // the child (under job control, the session leader)
    pid_t job_pid = -1; // the program under job control, else -1
    // errno of a program's failed exec, 0 when it was executed. A failure in the child before
    // the exec (the folder, the privileges) is told on its standard error, status 126; a
    // failed exec is told there too, status 127.
    int exec_error = 0;
};

// Starts argv[0] with argv. Returns once the program runs (or its exec failed); false when
// the child could not be started at all.
bool spawn_program(const SpawnOptions& options, const std::vector<std::string>& argv,
                   Spawned& spawned);

// In a child (a function that spawn_function runs): replaces it by the program argv, started
// as spawn_program starts one. Returns only when the exec failed.
void spawn_exec(const std::vector<std::string>& argv);

// Starts a child that runs body(data) and then ends with status 0, unless body ends it.
bool spawn_function(const SpawnOptions& options, void (*body)(void*), void* data, Spawned& spawned);

// Waits until the process pid sleeps in the system (blocked in a write, a wait or a read) in
// several looks in a row. False when it does not within timeout_ms or is gone.
bool spawn_wait_asleep(pid_t pid, int timeout_ms);

// Waits until the process pid is blocked in a write to its descriptor fd in several looks in a
// row. False when it is not within timeout_ms or is gone.
bool spawn_wait_writing(pid_t pid, int fd, int timeout_ms);

// Waits for the child pid to end without reaping it, so that its owner still can. Returns the
// milliseconds it took, or -1 when it still runs after timeout_ms.
int spawn_wait_end_ms(pid_t pid, int timeout_ms);

// The status of a child as the tests report it: the exit code, 128 + the signal that ended
// it, or -1 for anything else.
int spawn_status(int wait_status);
