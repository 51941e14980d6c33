// Draws a screen, waits for a key, then crashes.
#include <cstdint>

#include "console.h"

int main() {
    console_start();
    console_set_background(2);
    console_clear();
    console_write("press a key to crash");
    console_read_key();
    // An aligned address in the unmapped first page: a fault no sanitizer check stops first.
    volatile int* nowhere = reinterpret_cast<volatile int*>(uintptr_t{64});
    *nowhere = 1;
    program_stop(0);
}
