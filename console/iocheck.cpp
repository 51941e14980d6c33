#include "iocheck.h"

#include "stop.h"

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
    if (stop_pending()) stop_poll();
    io_check_failure(place);
}

void io_check_failure(const void* place) {
    if (pending_code != 0 && suspended == 0) stop_error(pending_code, place);
}
