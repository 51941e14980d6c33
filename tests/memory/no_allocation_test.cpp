// The console allocates nothing per key, per line or per write statement: every allocation
// made while a long run of them goes on is counted through an interposed malloc.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>

#include "console.h"
#include "program_run.h"
#include "textfile.h"

#if !defined(__SANITIZE_ADDRESS__)

extern "C" void* __libc_malloc(size_t size);
extern "C" void* __libc_calloc(size_t count, size_t size);
extern "C" void* __libc_realloc(void* p, size_t size);

namespace {
std::atomic<long> allocations{0};
}

extern "C" void* malloc(size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}
extern "C" void* calloc(size_t count, size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(count, size);
}
extern "C" void* realloc(void* p, size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(p, size);
}

namespace {

TextFile scratch;
TextFile copy;
TextLines blocks;

constexpr int rounds = 2000;

TEST(NoAllocation, KeysLinesWriteStatementsAndFileLines) {
    char dir[] = "/tmp/noalloc-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string keys;
    for (int i = 0; i < rounds + 1; ++i)
        keys += "abc\x1b[A\xd1\x8f"
                "def\r";
    ProgramRun run = run_in_child(keys, [&dir] {
        if (chdir(dir) != 0) _exit(90);
        console_start();
        text_bind(scratch, "lines.txt");
        text_open_write(scratch);
        uint8_t line[130];
        long before = 0;
        for (int i = 0; i <= rounds; ++i) {
            // The first round may meet lazy start-up work of the C library.
            if (i == 1) before = allocations.load();
            int n = console_read_line(line, sizeof line);
            console_write_line("line ") << format_int(i, 6) << ": " << ByteSpan{line, n} << " "
                                        << format_fixed(ExtReal(i) / 7, 0, 3);
            text_write_line(scratch) << ByteSpan{line, n} << format_int(i, 0);
        }
        text_close(scratch);
        text_open_read(scratch);
        long lines = 0;
        while (!text_at_eof(scratch)) {
            text_read_line(scratch, line, sizeof line);
            ++lines;
        }
        text_close(scratch);
        // The same lines a block at a time, into another file and onto the screen.
        text_open_read(scratch);
        text_bind(copy, "copy.txt");
        text_open_write(copy);
        long block_lines = 0;
        while (!text_at_eof(scratch)) {
            text_read_lines(scratch, 255, blocks);
            for (int done = 0; done < blocks.count;) {
                int n = text_write_lines(copy, blocks, done);
                console_write_lines(blocks, done, n);
                done += n;
            }
            block_lines += blocks.count;
        }
        text_close(copy);
        text_close(scratch);
        long counted = allocations.load() - before;
        child_note("block lines=" + std::to_string(block_lines));
        child_note("lines=" + std::to_string(lines));
        child_note("allocations=" + std::to_string(counted));
        program_stop(0);
    });
    EXPECT_EQ(run.status, 0);
    // Every note whole, so that one count cannot pass for the other.
    const std::string lines = std::to_string(rounds + 1);
    EXPECT_EQ(run.err, "block lines=" + lines + "\nlines=" + lines + "\nallocations=0\n");
    scratch_dir_remove(dir);
}

} // namespace

#endif
