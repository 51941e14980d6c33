#pragma once

// Test support: runs a piece of console code in a child process whose keys come from a pipe
// and whose screen is kept in memory, as for a program started with piped keys and output.

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

struct ChildRun {
    int status;      // exit status, or 128 + signal
    std::string out; // standard output: the final screen and any error line
    std::string err; // standard error: what the child reported
};

template <typename Body> ChildRun run_child(const std::string& keys, Body body) {
    int in[2], out[2], err[2];
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) return ChildRun{-1, "", "pipe failed"};
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
            close(fd);
        body();
        _exit(0);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    if (!keys.empty()) {
        ssize_t ignored = write(in[1], keys.data(), keys.size());
        (void)ignored;
    }
    close(in[1]);
    ChildRun run{0, "", ""};
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int open_fds = 2;
    while (open_fds > 0) {
        if (poll(fds, 2, 10000) <= 0) break;
        for (auto& p : fds) {
            if (p.fd < 0 || !(p.revents & (POLLIN | POLLHUP))) continue;
            char buf[4096];
            ssize_t n = read(p.fd, buf, sizeof buf);
            if (n <= 0) {
                close(p.fd);
                p.fd = -1;
                --open_fds;
            } else {
                (p.fd == out[0] ? run.out : run.err).append(buf, static_cast<size_t>(n));
            }
        }
    }
    for (auto& p : fds)
        if (p.fd >= 0) close(p.fd);
    int status = 0;
    waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

// Writes a note for the parent to standard error.
inline void child_note(const std::string& text) {
    std::string line = text + "\n";
    ssize_t ignored = write(2, line.data(), line.size());
    (void)ignored;
}
