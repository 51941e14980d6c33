// Draws screen after screen in which every cell of 24 rows changes, in glyphs of three UTF-8
// bytes, so that every frame is several kilobytes and a signal can come while one is written.
#include <cstdint>

#include "console.h"

int main() {
    console_start();
    static const uint8_t shades[] = {0xB0, 0xB1, 0xB2, 0xDB};
    for (uint32_t screen = 0;; ++screen) {
        uint8_t row_bytes[80];
        for (int row = 1; row <= 24; ++row) {
            for (int column = 0; column < 80; ++column)
                row_bytes[column] = shades[(screen + static_cast<uint32_t>(row + column)) % 4];
            console_goto(1, row);
            console_write() << ByteSpan{row_bytes, 80};
        }
    }
}
