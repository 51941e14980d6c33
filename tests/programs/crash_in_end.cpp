// Crashes in the middle of its own end: the files' part of Ctrl-Break faults, so that the
// fault's handler meets an end that is already running.
#include <cstdint>

#include "console.h"
#include "stop.h"

namespace {

void crash_writing_files(StopKind) {
    // An aligned address in the unmapped first page, read from a volatile so that the
    // compiler cannot see it.
    static volatile uintptr_t unmapped = 64;
    *reinterpret_cast<volatile int*>(unmapped) = 1;
}

} // namespace

int main() {
    console_start();
    console_write("press Ctrl-C");
    stop_set_files_action(crash_writing_files);
    console_read_key();
    program_stop(0);
}
