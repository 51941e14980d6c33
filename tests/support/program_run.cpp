#include "program_run.h"

#include <fcntl.h>
#include <iconv.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>

ProgramRun run_program(const std::string& program, const std::string& dir, const std::string& keys,
                       int timeout_s) {
    int in[2], out[2];
    if (pipe(in) != 0) return ProgramRun{-1, "pipe failed"};
    if (pipe(out) != 0) {
        close(in[0]);
        close(in[1]);
        return ProgramRun{-1, "pipe failed"};
    }
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        int null_fd = open("/dev/null", O_WRONLY);
        dup2(null_fd, 2);
        for (int fd : {in[0], in[1], out[0], out[1], null_fd})
            close(fd);
        if (chdir(dir.c_str()) != 0) _exit(126);
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    signal(SIGPIPE, SIG_IGN);
    ProgramRun run{0, ""};
    // Keys are written as the program reads them, so a long input cannot block the test.
    size_t sent = 0;
    if (keys.empty()) close(in[1]);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_s);
    for (;;) {
        pollfd fds[2] = {{out[0], POLLIN, 0}, {sent < keys.size() ? in[1] : -1, POLLOUT, 0}};
        int ready = poll(fds, 2, 100);
        if (ready < 0 && errno != EINTR) break;
        if (fds[1].revents & (POLLOUT | POLLERR | POLLHUP)) {
            ssize_t n = write(in[1], keys.data() + sent, keys.size() - sent);
            sent = n > 0 ? sent + static_cast<size_t>(n) : keys.size();
            if (sent == keys.size()) close(in[1]);
        }
        if (fds[0].revents & (POLLIN | POLLHUP)) {
            char buf[4096];
            ssize_t n = read(out[0], buf, sizeof buf);
            if (n <= 0) break;
            run.out.append(buf, static_cast<size_t>(n));
        }
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            run.status = -1;
            break;
        }
    }
    if (sent < keys.size()) close(in[1]);
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (run.status == 0)
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

std::string scratch_dir_make(const std::string& prefix) {
    std::string pattern = "/tmp/" + prefix + "XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) return "";
    return pattern;
}

void scratch_dir_remove(const std::string& dir) {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

int error_line_code(const std::string& line) {
    static const std::regex pattern("Runtime error ([0-9]{3}) at [0-9A-F]{4}:[0-9A-F]{4}\\.");
    std::smatch match;
    if (!std::regex_match(line, match, pattern)) return -1;
    return std::stoi(match[1].str());
}

bool iconv_convert(const std::string& text, const char* from, const char* to, std::string& out) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    std::string in = text;
    out.assign(in.size() * 4 + 16, '\0');
    char* in_ptr = in.data();
    size_t in_left = in.size();
    char* out_ptr = out.data();
    size_t out_left = out.size();
    size_t rc = iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left);
    iconv_close(cd);
    out.resize(out.size() - out_left);
    return rc != static_cast<size_t>(-1);
}
