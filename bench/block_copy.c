/* The plain block table copy that recode is measured against: reads a file in 64 KiB blocks,
 * maps every byte through the 256-byte table of code page 866 to Windows-1251, and writes the
 * blocks out. No line rules, no screen. OUT is emptied as recode empties decode.txt, opened
 * first and then cut, so that both pay the file system alike (ext4 flushes a file emptied by
 * O_TRUNC when it is closed, which costs a large file tens of milliseconds).
 *   block_copy IN OUT */
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

static unsigned char table[256];

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: block_copy IN OUT\n");
        return 2;
    }
    for (int b = 0; b < 256; ++b) {
        int r = b;
        if (b >= 128 && b <= 175) r = b + 64;
        else if (b >= 224 && b <= 239) r = b + 16;
        else if (b == 240) r = 168;
        else if (b == 241) r = 184;
        table[b] = (unsigned char)r;
    }
    int in = open(argv[1], O_RDONLY);
    int out = open(argv[2], O_WRONLY | O_CREAT, 0666);
    if (in < 0 || out < 0 || ftruncate(out, 0) != 0) {
        perror("block_copy");
        return 1;
    }
    static unsigned char buffer[65536];
    for (;;) {
        ssize_t n = read(in, buffer, sizeof buffer);
        if (n < 0) {
            perror("block_copy: read");
            return 1;
        }
        if (n == 0) break;
        for (ssize_t i = 0; i < n; ++i)
            buffer[i] = table[buffer[i]];
        for (ssize_t done = 0; done < n;) {
            ssize_t w = write(out, buffer + done, (size_t)(n - done));
            if (w <= 0) {
                perror("block_copy: write");
                return 1;
            }
            done += w;
        }
    }
    return close(out) == 0 ? 0 : 1;
}
