/* Runs a command and writes "seconds peak_kib" to a file: its wall time, to the microsecond, and
 * its peak resident memory. The command keeps this process's standard input, output and error.
 * A small C program, so that the memory of the starting process adds little to the command's.
 *   timed OUT COMMAND [ARG...] */
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double now(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: timed OUT COMMAND [ARG...]\n");
        return 2;
    }
    double start = now();
    pid_t pid = fork();
    if (pid == 0) {
        execvp(argv[2], argv + 2);
        perror("timed: exec");
        _exit(127);
    }
    int status = 0;
    struct rusage usage;
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) {
        perror("timed");
        return 1;
    }
    double seconds = now() - start;
    FILE* out = fopen(argv[1], "w");
    if (out == NULL || fprintf(out, "%.6f %ld\n", seconds, usage.ru_maxrss) < 0 || fclose(out) != 0) {
        perror("timed: result");
        return 1;
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return 128 + WTERMSIG(status);
}
