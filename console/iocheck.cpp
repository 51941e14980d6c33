#include "iocheck.h"

#include "console_internal.h"
#include "terminal.h"
#include "textfile.h"

namespace {

int pending_code = 0;
int suspended = 0;

} // namespace

void io_fail(int code) {
    if (pending_code == 0) pending_code = code;
}

bool io_failure_pending() {
    return pending_code != 0;
}

int take_io_failure() {
    int code = pending_code;
    pending_code = 0;
    return code;
}

void io_checks_suspend() {
    ++suspended;
}

void io_checks_resume() {
    if (suspended > 0) --suspended;
}

void io_check(const void* place) {
    if (pending_code != 0 && suspended == 0) error_stop(pending_code, place);
}

void error_stop(int code, const void* place) {
    text_flush_all_for_stop();
    console_finish();
    console_write_error_line(code, place);
    terminal_exit(code);
}
