// keytable in real terminal emulators (xterm, urxvt, st) on a virtual X server of its own, with
// the keys pressed as X key events by xdotool: what each terminal sends for a table of keys must
// reach klavishi.txt as the codes of the key table.
//
// Each step waits for keytable itself rather than for a fixed time: for its raw mode before the
// first key, and for it to have read the bytes of every key (its read count in /proc) and found
// nothing more waiting, so that a loaded machine only makes the test slower.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "program_run.h"

// A cross build's tests start keytable through the emulator (the words and a blank), else "".
#if !defined(SUITE_EMULATOR_COMMAND)
#define SUITE_EMULATOR_COMMAND ""
#endif

namespace {

using Clock = std::chrono::steady_clock;

void sleep_ms(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// The full path of a program found in PATH, or "".
std::string find_program(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        std::string full = dir + "/" + name;
        if (access(full.c_str(), X_OK) == 0) return full;
    }
    return "";
}

// Starts argv in dir with the variables in env set, its output to /dev/null; keep_fd stays
// open in the child. Returns the pid, or -1.
pid_t start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            const std::string& dir = "", int keep_fd = -1, int out_fd = -1) {
    pid_t pid = fork();
    if (pid != 0) return pid;
    int null_fd = open("/dev/null", O_RDWR);
    dup2(null_fd, 0);
    dup2(out_fd >= 0 ? out_fd : null_fd, 1);
    dup2(null_fd, 2);
    for (int fd = 3; fd < 1024; ++fd)
        if (fd != keep_fd) close(fd);
    for (const std::string& var : env)
        putenv(const_cast<char*>(var.c_str()));
    if (!dir.empty() && chdir(dir.c_str()) != 0) _exit(126);
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
}

// Waits up to timeout_ms for pid to end; its exit status, or -1 when it is still running.
int wait_end(pid_t pid, int timeout_ms) {
    auto until = Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (Clock::now() > until) return -1;
        sleep_ms(10);
    }
}

void stop(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    if (wait_end(pid, 2000) < 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

// Runs argv to its end and gives its standard output; "" after a failure.
std::string run(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    int fds[2];
    if (pipe(fds) != 0) return "";
    pid_t pid = start(argv, env, "", -1, fds[1]);
    close(fds[1]);
    std::string out;
    char buffer[256];
    for (;;) {
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, 10000) <= 0) break;
        ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        out.append(buffer, static_cast<size_t>(n));
    }
    close(fds[0]);
    if (wait_end(pid, 10000) != 0) {
        stop(pid);
        return "";
    }
    return out;
}

std::string read_whole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The bytes a process has read so far, from /proc; -1 when it is gone.
long bytes_read(pid_t pid) {
    std::ifstream io("/proc/" + std::to_string(pid) + "/io");
    std::string name;
    long value = -1;
    while (io >> name >> value)
        if (name == "rchar:") return value;
    return -1;
}

// A key as xdotool names it, the name typed for it, and the code the key table gives it.
struct KeyCase {
    const char* name;
    const char* keys;
    int code;
};

struct TerminalCase {
    const char* label;
    const char* program;
    std::vector<std::string> args; // before -e and the command
    std::vector<KeyCase> keys;
};

// Keys that every terminal here sends in a form of the table.
const std::vector<KeyCase> common_keys = {
    {"Enter", "Return", 13},
    {"BS", "BackSpace", 8},
    {"Tab", "Tab", 9},
    {"ShTab", "shift+Tab", 15},
    {"Up", "Up", 72},
    {"CtrlUp", "ctrl+Up", 141},
    {"PgDn", "Next", 81},
    {"Home", "Home", 71},
    {"F1", "F1", 59},
    {"F12", "F12", 134},
    {"ShF5", "shift+F5", 88},
    {"CtrlF2", "ctrl+F2", 95},
    {"Del", "Delete", 83},
    {"Ins", "Insert", 82},
    {"CtrlBS", "ctrl+BackSpace", 127},
    {"AltA", "alt+a", 30},
    {"AltZ", "alt+z", 44},
    {"Alt1", "alt+1", 120},
    {"AltDot", "alt+period", 52},
    {"Alt[", "alt+bracketleft", 26},
    {"AltBS", "alt+BackSpace", 14},
    {"AltTab", "alt+Tab", 165},
    {"AltEsc", "alt+Escape", 1},
    {"AltUp", "alt+Up", 152},
    {"CtrlA", "ctrl+a", 1},
};

std::vector<KeyCase> with_common(std::vector<KeyCase> own) {
    std::vector<KeyCase> all = common_keys;
    all.insert(all.end(), own.begin(), own.end());
    return all;
}

std::vector<TerminalCase> terminal_cases() {
    return {
        // xterm keeps Alt+Enter for its full screen.
        {"xterm",
         "xterm",
         {"-geometry", "80x25"},
         with_common({{"CtrlTab", "ctrl+Tab", 148},
                      {"CtrlHome", "ctrl+Home", 119},
                      {"CtrlDel", "ctrl+Delete", 147},
                      {"ShF1", "shift+F1", 84},
                      {"AltF4", "alt+F4", 107}})},
        // urxvt sends Ctrl+Tab as Tab and Shift+F1 as F11.
        {"urxvt",
         "urxvt",
         {"-geometry", "80x25"},
         with_common({{"AltEnter", "alt+Return", 28},
                      {"CtrlHome", "ctrl+Home", 119},
                      {"ShDel", "shift+Delete", 83},
                      {"CtrlDel", "ctrl+Delete", 147},
                      {"CtrlEnd", "ctrl+End", 117},
                      {"ShUp", "shift+Up", 72}})},
        // st sends Ctrl+Tab as Tab and Ctrl+Home as Home; its editing keys have forms of
        // their own.
        {"st",
         "st",
         {"-g", "80x25"},
         with_common({{"AltEnter", "alt+Return", 28},
                      {"CtrlIns", "ctrl+Insert", 146},
                      {"CtrlDel", "ctrl+Delete", 147},
                      {"ShDel", "shift+Delete", 83},
                      {"ShHome", "shift+Home", 71},
                      {"ShEnd", "shift+End", 79},
                      {"CtrlEnd", "ctrl+End", 117},
                      {"ShF1", "shift+F1", 84}})},
    };
}

void PrintTo(const TerminalCase& c, std::ostream* os) {
    *os << c.label;
}

// The entry keytable writes for a key.
std::string entry(const KeyCase& k) {
    std::string label = std::string("| ") + k.name;
    while (label.size() < 15)
        label += ' ';
    const char* tail = k.code <= 9 ? "   |" : k.code <= 99 ? "  |" : " |";
    return label + ": " + std::to_string(k.code) + tail + "\r\n\r\n";
}

// One virtual X server for the tests of this program, on a display number it picks itself.
struct XServer {
    pid_t pid = -1;
    std::string display; // ":N", or "" when it could not be started
    std::string missing; // the tool that is not installed, when one is not
    std::string failure; // why an installed Xvfb did not start
};

XServer x_server;

class RealTerminal : public testing::TestWithParam<TerminalCase> {
  protected:
    std::string dir;
    std::string xdotool;
    pid_t terminal = -1;
    pid_t keytable = -1;

    static void SetUpTestSuite() {
        std::string xvfb = find_program("Xvfb");
        if (xvfb.empty() || find_program("xdotool").empty()) {
            x_server.missing = "Xvfb or xdotool is not installed";
            return;
        }
        int fds[2];
        if (pipe(fds) != 0) {
            x_server.failure = "no pipe for Xvfb's display number";
            return;
        }
        x_server.pid = start({xvfb, "-displayfd", std::to_string(fds[1]), "-screen", "0",
                              "1024x768x24", "-nolisten", "tcp"},
                             {}, "", fds[1]);
        close(fds[1]);
        std::string number;
        char c;
        auto until = Clock::now() + std::chrono::seconds(20);
        while (Clock::now() < until) {
            pollfd p{fds[0], POLLIN, 0};
            if (poll(&p, 1, 1000) <= 0) continue;
            if (read(fds[0], &c, 1) != 1 || c == '\n') break;
            number += c;
        }
        close(fds[0]);
        if (number.empty())
            x_server.failure = "Xvfb did not start";
        else
            x_server.display = ":" + number;
    }
    static void TearDownTestSuite() {
        stop(x_server.pid);
        x_server = XServer();
    }

    void SetUp() override {
        ASSERT_NE(dir = scratch_dir_make("real_terminal_e2e_"), "");
        xdotool = find_program("xdotool");
    }
    void TearDown() override {
        stop(terminal);
        scratch_dir_remove(dir);
    }

    std::vector<std::string> x_env() const {
        return {"DISPLAY=" + x_server.display, "LANG=C.UTF-8", "LC_ALL=C.UTF-8"};
    }
    std::string xdo(const std::vector<std::string>& args) const {
        std::vector<std::string> argv = {xdotool};
        argv.insert(argv.end(), args.begin(), args.end());
        return run(argv, x_env());
    }

    // keytable's pid, once it has written it and put its terminal into raw mode.
    bool wait_keytable_ready() {
        auto until = Clock::now() + std::chrono::seconds(20);
        while (Clock::now() < until) {
            if (keytable <= 0) {
                std::string text = read_whole(dir + "/pid");
                if (!text.empty() && text.back() == '\n') keytable = std::atoi(text.c_str());
            }
            if (keytable > 0) {
                int fd = open(("/proc/" + std::to_string(keytable) + "/fd/0").c_str(),
                              O_RDONLY | O_NOCTTY | O_NONBLOCK);
                termios modes{};
                bool raw = fd >= 0 && tcgetattr(fd, &modes) == 0 && !(modes.c_lflag & ICANON);
                if (fd >= 0) close(fd);
                if (raw) return true;
            }
            sleep_ms(20);
        }
        return false;
    }

    // The terminal's window, given the keyboard focus.
    bool focus_window() {
        auto until = Clock::now() + std::chrono::seconds(20);
        while (Clock::now() < until) {
            std::string id = xdo({"search", "--onlyvisible", "--pid", std::to_string(terminal)});
            if (!id.empty()) {
                id = id.substr(0, id.find('\n'));
                xdo({"windowfocus", id});
                std::string focused = xdo({"getwindowfocus"});
                if (focused.substr(0, focused.find('\n')) == id) return true;
            }
            sleep_ms(50);
        }
        return false;
    }

    // Waits until keytable has read more than `since` bytes, and then nothing more arrives
    // for a while (more than the decoder's wait for a lone Esc) with nothing left unread.
    bool wait_read(long since, long at_least) {
        auto until = Clock::now() + std::chrono::seconds(10);
        while (bytes_read(keytable) < since + at_least) {
            if (Clock::now() > until || bytes_read(keytable) < 0) return false;
            sleep_ms(5);
        }
        std::string tty = "/proc/" + std::to_string(keytable) + "/fd/0";
        long last = bytes_read(keytable);
        auto quiet_since = Clock::now();
        while (Clock::now() - quiet_since < std::chrono::milliseconds(80)) {
            sleep_ms(10);
            int fd = open(tty.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
            int waiting = 0;
            if (fd >= 0) {
                ioctl(fd, FIONREAD, &waiting);
                close(fd);
            }
            long now = bytes_read(keytable);
            if (now != last || waiting > 0) {
                last = now;
                quiet_since = Clock::now();
            }
            if (Clock::now() > until) return false;
        }
        return true;
    }

    // Types a name and Enter, then presses the key. Returns what went wrong, or "".
    std::string record(const char* name, const char* keys) {
        long before = bytes_read(keytable);
        xdo({"type", "--delay", "10", name});
        xdo({"key", "Return"});
        if (!wait_read(before, static_cast<long>(std::strlen(name)) + 1))
            return std::string("keytable did not read the name ") + name;
        before = bytes_read(keytable);
        xdo({"key", keys});
        if (!wait_read(before, 1)) return std::string("no bytes for ") + keys;
        return "";
    }
};

TEST_P(RealTerminal, KeysReachKlavishiTxtWithTheirTableCodes) {
    const TerminalCase& tc = GetParam();
    std::string program = find_program(tc.program);
    if (program.empty()) GTEST_SKIP() << tc.program << " is not installed";
    if (!x_server.missing.empty()) GTEST_SKIP() << x_server.missing;
    ASSERT_NE(x_server.display, "") << x_server.failure;

    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), tc.args.begin(), tc.args.end());
    argv.insert(argv.end(), {"-e", "/bin/sh", "-c",
                             "echo $$ > pid; exec " SUITE_EMULATOR_COMMAND "'" KEYTABLE_PATH "'"});
    terminal = start(argv, x_env(), dir);
    ASSERT_GT(terminal, 0);
    ASSERT_TRUE(wait_keytable_ready()) << "keytable did not start in " << tc.label;
    ASSERT_TRUE(focus_window()) << "no window of " << tc.label << " took the focus";

    std::string expected;
    std::string problems;
    for (const KeyCase& k : tc.keys) {
        std::string problem = record(k.name, k.keys);
        if (!problem.empty()) problems += problem + "\n";
        expected += entry(k);
    }
    // Esc at the key wait ends the program, which writes the file out as it ends.
    long before = bytes_read(keytable);
    xdo({"type", "end"});
    xdo({"key", "Return"});
    EXPECT_TRUE(wait_read(before, 4)) << "keytable did not read the last name";
    xdo({"key", "Escape"});
    EXPECT_EQ(wait_end(terminal, 10000), 0) << "the terminal did not close with keytable";
    terminal = -1;
    EXPECT_EQ(problems, "");
    EXPECT_EQ(read_whole(dir + "/klavishi.txt"), expected);
}

INSTANTIATE_TEST_SUITE_P(Terminals, RealTerminal, testing::ValuesIn(terminal_cases()),
                         [](const testing::TestParamInfo<TerminalCase>& info) {
                             return std::string(info.param.label);
                         });

} // namespace
