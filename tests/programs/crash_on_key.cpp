// Draws a screen, waits for a key, then crashes.
#include "console.h"

int main() {
    console_start();
    console_set_background(2);
    console_clear();
    console_write("press a key to crash");
    console_read_key();
    volatile int* nowhere = nullptr;
    *nowhere = 1;
    program_stop(0);
}
