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
    // Read from a volatile so that the compiler cannot see the address.
    static volatile uintptr_t unmapped = 64;
    *reinterpret_cast<volatile int*>(unmapped) = 1;
    program_stop(0);
}
