#include "command_line.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifndef SUITE_VERSION
#error "SUITE_VERSION is set by the build"
#endif

namespace {

// An argument is shown in an error message with at most this many of its bytes.
constexpr int shown_argument_bytes = 64;

// A message line: the program's name twice, a few words and one argument shown escaped.
struct MessageLine {
    char text[512];
    int len;
};

void message_add(MessageLine& m, const char* s) {
    int room = static_cast<int>(sizeof m.text) - 1 - m.len;
    int n = static_cast<int>(std::strlen(s));
    if (n > room) n = room;
    std::memcpy(m.text + m.len, s, static_cast<size_t>(n));
    m.len += n;
    m.text[m.len] = 0;
}

// The argument in quotes, every byte outside printable ASCII as \xHH, so that no escape
// sequence typed into an argument reaches the terminal; a long one is cut.
void message_add_argument(MessageLine& m, const char* arg) {
    static const char hex[] = "0123456789ABCDEF";
    message_add(m, "'");
    int i = 0;
    for (; arg[i] != 0 && i < shown_argument_bytes; ++i) {
        unsigned char c = static_cast<unsigned char>(arg[i]);
        char shown[5] = {static_cast<char>(c), 0, 0, 0, 0};
        if (c < 0x20 || c > 0x7E) {
            shown[0] = '\\';
            shown[1] = 'x';
            shown[2] = hex[c >> 4];
            shown[3] = hex[c & 15];
        }
        message_add(m, shown);
    }
    if (arg[i] != 0) message_add(m, "...");
    message_add(m, "'");
}

[[noreturn]] void usage_error(const char* program, const char* what, const char* arg,
                              const char* after) {
    MessageLine m{};
    message_add(m, program);
    message_add(m, ": ");
    message_add(m, what);
    message_add(m, " ");
    message_add_argument(m, arg);
    if (after != nullptr) {
        message_add(m, " after ");
        message_add(m, after);
    }
    message_add(m, "; try '");
    message_add(m, program);
    message_add(m, " --help'\n");
    std::fwrite(m.text, 1, static_cast<size_t>(m.len), stderr);
    std::exit(command_line_usage_error);
}

// What follows every program's own usage text: the statuses, options and notes they share.
const char shared_usage[] =
    "  255          Ctrl-C (Ctrl-Break), or the end of piped keys\n"
    "  64           a usage error: an argument other than --help, --version or --\n"
    "\n"
    "Options:\n"
    "  --help       print this text and end\n"
    "  --version    print the name and the version and end\n"
    "  --           end of the options: the program runs as without arguments\n"
    "\n"
    "The program works in the current folder on an 80x25 screen drawn in the\n"
    "terminal. Keys piped into it are read as bytes, a line feed counting as Enter.\n"
    "When the output is not a terminal, or TERM is dumb, empty or unset, the final\n"
    "screen is printed as text at the end. After a failure, a line on standard\n"
    "error names the file and the reason.\n";

} // namespace

void command_line_take(int argc, char** argv, const char* program, const char* usage) {
    if (argc < 2) return;
    const char* option = argv[1];
    // A lone "--" ends the options; nothing may follow it, as nothing may follow none.
    if (std::strcmp(option, "--") == 0) {
        if (argc > 2) usage_error(program, "extra argument", argv[2], option);
        return;
    }
    bool help = std::strcmp(option, "--help") == 0;
    bool version = std::strcmp(option, "--version") == 0;
    if (!help && !version) usage_error(program, "unknown argument", option, nullptr);
    if (argc > 2) usage_error(program, "extra argument", argv[2], option);
    if (help) {
        std::fputs(usage, stdout);
        std::fputs(shared_usage, stdout);
    } else {
        std::printf("%s (textmode suite) %s\n", program, SUITE_VERSION);
    }
    // A text that did not reach its reader is no success: a full disk ends as a write error.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        int error = errno;
        std::fprintf(stderr, "%s: cannot write to standard output: %s\n", program,
                     std::strerror(error));
        std::exit(command_line_write_error);
    }
    std::exit(0);
}
