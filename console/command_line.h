#pragma once

// The command line. The programs take no arguments for their work: only --help, --version and
// a lone "--" are understood. Called first thing in main, before the console starts, so that
// nothing here touches a file, the terminal's modes or the screen.

// EX_USAGE: 2 already means "file not found".
constexpr int command_line_usage_error = 64;
// --help or --version could not write their text (a full disk): the status of a write error.
constexpr int command_line_write_error = 101;

// Returns when there are no arguments, or a lone "--". --help writes the program's usage to
// standard output, then what every program shares: the statuses 255 and 64, the options and the
// notes on terminals and pipes. So usage ends with the program's own exit statuses. --version
// writes the program's name and the suite's version. Both then end the program with 0, or with
// command_line_write_error and a line on standard error when the text cannot be written. Any other
// argument, or one more after --help or --version, writes a one-line usage error to standard
// error and ends the program with command_line_usage_error.
void command_line_take(int argc, char** argv, const char* program, const char* usage);
