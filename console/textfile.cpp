// Text files: named files of the current directory read and written through one buffer each.

#include "textfile.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "line_scan.h"

namespace {

constexpr uint8_t byte_cr = 13;
constexpr uint8_t byte_lf = 10;
constexpr uint8_t byte_eof = 26;
// Appending cuts the file at the first end-of-file byte among its last this many bytes.
constexpr int append_tail = 128;
// What a full buffer writes out ends on a boundary of this many bytes of the file, where the
// lines allow: file systems take writes of their page groups whole at least cost.
constexpr int64_t write_alignment = 64 * 1024;

// 13 and 26 end the bytes of a line: its terminators.
// Bit i set when bytes[i] is 13 or 26, for the first n bytes (at most 64).
uint64_t terminator_mask(const uint8_t* bytes, int n) {
    if (n >= 64) return line_scan_terminators(bytes);
    uint64_t mask = 0;
    for (int i = 0; i < n; ++i)
        if (bytes[i] == byte_cr || bytes[i] == byte_eof) mask |= uint64_t{1} << i;
    return mask;
}

// The number of bytes before the first 13 or 26 among the first avail bytes (avail when there
// is none).
int bytes_before_terminator(const uint8_t* bytes, int avail) {
    for (int i = 0; i < avail; i += 64) {
        uint64_t found = terminator_mask(bytes + i, avail - i);
        if (found != 0) return i + __builtin_ctzll(found);
    }
    return avail;
}

// The open files, for the stop that writes them out. A slot is filled only once its file is
// fully open and emptied before the file is closed, so a signal handler sees a usable set.
TextFile* open_files[text_open_limit];

bool register_open(TextFile* file) {
    for (TextFile*& slot : open_files) {
        if (slot == nullptr) {
            slot = file;
            return true;
        }
    }
    return false;
}

bool is_registered(const TextFile* file) {
    for (TextFile* slot : open_files)
        if (slot == file) return true;
    return false;
}

void unregister(const TextFile* file) {
    for (TextFile*& slot : open_files)
        if (slot == file) slot = nullptr;
}

// A system call was interrupted: a requested end runs now, else the call is made again.
void after_interruption() {
    if (stop_pending()) stop_poll();
}

// A pipe, FIFO or device written to does not block: while its reader does not take the bytes,
// the write waits for room this long at a time and then looks for a requested end.
constexpr int room_wait_ms = 100;

// Writes out buffer[written, upto). written follows each written chunk, so that a stop arriving
// in the middle writes out only the rest. After a failure every byte of the buffer is dropped:
// the stop does not try them again.
bool write_through(TextFile& file, int upto) {
    TextWriting& w = file.write;
    while (w.written < upto) {
        ssize_t n = write(file.fd, file.buffer + w.written, static_cast<size_t>(upto - w.written));
        if (n > 0) {
            w.written += static_cast<int>(n);
            // A write cut short may have been cut by a signal.
            if (w.written < upto) after_interruption();
            continue;
        }
        if (n < 0 && errno == EINTR) {
            after_interruption();
            continue;
        }
        if (n < 0 && errno == EAGAIN) {
            pollfd p{file.fd, POLLOUT, 0};
            poll(&p, 1, room_wait_ms);
            after_interruption();
            continue;
        }
        int error = n < 0 ? errno : ENOSPC;
        w.written = 0;
        w.taken = 0;
        w.line_end = 0;
        io_fail(io_code_from_errno(error, true), file.name, error);
        return false;
    }
    return true;
}

// Makes room in a full writing buffer. What goes out ends on a boundary of write_alignment in
// the file, and not beyond the last line end: the rest moves to the front,
// so that every end of the program can still leave the file at a line end. Without a line end
// far enough in, it goes out through the last line end, or, without one, whole.
bool make_room(TextFile& file) {
    TextWriting& w = file.write;
    w.writing_out = true;
    int upto = w.taken;
    if (w.line_end > w.written) {
        upto = w.line_end;
        int64_t aligned = (w.offset + upto) / write_alignment * write_alignment;
        if (aligned - w.offset > w.written) upto = static_cast<int>(aligned - w.offset);
    }
    bool written = write_through(file, upto);
    if (written) {
        int rest = w.taken - upto;
        std::memmove(file.buffer, file.buffer + upto, static_cast<size_t>(rest));
        w.offset += upto;
        w.taken = rest;
        w.written = 0;
        w.line_end = w.line_end > upto ? w.line_end - upto : 0;
    }
    w.writing_out = false;
    return written;
}

// Writes out the whole buffer of a writing file.
bool write_out(TextFile& file) {
    TextWriting& w = file.write;
    w.writing_out = true;
    bool written = write_through(file, w.taken);
    w.offset += w.taken;
    w.written = 0;
    w.taken = 0;
    w.line_end = 0;
    w.writing_out = false;
    return written;
}

// Fills an emptied reading buffer. False at the physical end or after a failure.
bool fill(TextFile& file) {
    TextReading& r = file.read;
    if (r.at_physical_end) return false;
    // A file without end (a device, a pipe that keeps coming) is read fill by fill: a requested
    // end is noticed between them.
    after_interruption();
    for (;;) {
        ssize_t n = read(file.fd, file.buffer, text_block_size);
        if (n < 0 && errno == EINTR) {
            after_interruption();
            continue;
        }
        r.next = 0;
        if (n < 0) {
            int error = errno;
            r.filled = 0;
            r.at_physical_end = true;
            io_fail(io_code_from_errno(error, false), file.name, error);
            return false;
        }
        r.filled = static_cast<int>(n);
        if (n == 0) r.at_physical_end = true;
        return n > 0;
    }
}

// Ends the open file: writes out its buffer, closes the descriptor. Records a failure of either.
void close_file(TextFile& file) {
    bool written = file.mode != TextMode::writing || write_out(file);
    unregister(&file);
    int result = close(file.fd);
    int error = errno;
    bool was_writing = file.mode == TextMode::writing;
    file.mode = TextMode::closed;
    file.fd = -1;
    file.read.next = 0;
    file.read.filled = 0;
    file.write = TextWriting{};
    // EINTR from close leaves the descriptor closed on Linux: nothing is lost.
    if (written && result != 0 && error != EINTR)
        io_fail(io_code_from_errno(error, was_writing), file.name, error);
}

// Opens the file's name with flags, closing the file first if it is open. Returns the
// descriptor, or -1 with the failure recorded.
int open_name(TextFile& file, int flags, bool writing) {
    if (is_registered(&file)) {
        close_file(file);
        if (io_failure_pending()) return -1;
    }
    file.mode = TextMode::closed;
    file.fd = -1;
    if (file.name_too_long) {
        io_fail(io_path_not_found, nullptr, ENAMETOOLONG);
        return -1;
    }
    int fd;
    for (;;) {
        fd = open(file.name, flags | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EINTR) break;
        // Opening a pipe that has no writer waits until Ctrl-C or a signal ends the program.
        after_interruption();
    }
    if (fd < 0) {
        int error = errno;
        io_fail(io_code_from_open_errno(error, file.name, writing), file.name, error);
        return -1;
    }
    return fd;
}

// Makes fd, whose status is st, the file's open descriptor in mode.
void start(TextFile& file, int fd, const struct stat& st, TextMode mode) {
    stop_set_files_action(text_write_out_for_stop);
    file.fd = fd;
    file.device = st.st_dev;
    file.inode = st.st_ino;
    off_t at = lseek(fd, 0, SEEK_CUR); // where appending goes on; a pipe has no place
    file.write = TextWriting{};
    file.write.offset = at > 0 ? at : 0;
    file.read.next = 0;
    file.read.filled = 0;
    file.read.at_physical_end = false;
    file.read.lines_cut = 0;
    file.read.bytes_cut = 0;
    file.read.lf_in_cut_line = false;
    file.mode = mode;
    // Writes to what is no regular file wait for room in steps, so that an end can come between.
    if (mode == TextMode::writing && !S_ISREG(st.st_mode)) {
        int flags = fcntl(fd, F_GETFL);
        if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    }
    if (!register_open(&file)) {
        file.mode = TextMode::closed;
        file.fd = -1;
        close(fd);
        io_fail(io_too_many_open_files, file.name, EMFILE);
    }
}

// True when st, the status of fd, is a regular file that an open text file, or standard input,
// output or error, reaches already; fd itself never counts. Only a regular file can be emptied
// or cut.
bool reached_already(int fd, const struct stat& st) {
    if (!S_ISREG(st.st_mode)) return false;
    for (const TextFile* open : open_files) {
        if (open != nullptr && open->device == st.st_dev && open->inode == st.st_ino) return true;
    }
    for (int standard_fd = STDIN_FILENO; standard_fd <= STDERR_FILENO; ++standard_fd) {
        struct stat standard;
        if (standard_fd != fd && fstat(standard_fd, &standard) == 0 && S_ISREG(standard.st_mode) &&
            standard.st_dev == st.st_dev && standard.st_ino == st.st_ino)
            return true;
    }
    return false;
}

// Opens the file for writing with flags, not yet cutting anything; refuses a file reached
// already (code 5). Returns the descriptor and its status, or -1 with the failure recorded.
int open_for_writing(TextFile& file, int flags, struct stat& st) {
    int fd = open_name(file, flags, true);
    if (fd < 0) return -1;
    int error = fstat(fd, &st) != 0 ? errno : 0;
    bool reached = error == 0 && reached_already(fd, st);
    if (error != 0 || reached) {
        close(fd);
        if (reached)
            io_fail(io_access_denied, file.name, "the same file as one the program has open");
        else
            io_fail(io_code_from_errno(error, true), file.name, error);
        return -1;
    }
    return fd;
}

// Cuts a regular file at the first end-of-file byte of its last bytes and moves to its end.
// Returns 0 or the errno.
int cut_and_seek(int fd, const struct stat& st) {
    if (!S_ISREG(st.st_mode)) return 0;
    off_t size = st.st_size;
    off_t tail_start = size > append_tail ? size - append_tail : 0;
    uint8_t tail[append_tail];
    int got = 0;
    while (got < size - tail_start) {
        ssize_t n =
            pread(fd, tail + got, static_cast<size_t>(size - tail_start - got), tail_start + got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) break;
        got += static_cast<int>(n);
    }
    const void* eof = std::memchr(tail, byte_eof, static_cast<size_t>(got));
    off_t end = size;
    if (eof != nullptr) {
        end = tail_start + (static_cast<const uint8_t*>(eof) - tail);
        if (ftruncate(fd, end) != 0) return errno;
    }
    if (lseek(fd, end, SEEK_SET) < 0) return errno;
    return 0;
}

// The failure of an operation that needs a file open for reading, or 0.
int reading_failure(const TextFile& file) {
    if (file.mode == TextMode::reading) return 0;
    return file.mode == TextMode::writing ? io_file_not_open_for_input : io_file_not_open;
}

void put_bytes(TextFile& file, const uint8_t* data, int size) {
    if (io_failure_pending()) return;
    if (file.mode != TextMode::writing) {
        io_fail(file.mode == TextMode::reading ? io_file_not_open_for_output : io_file_not_open,
                file.name, nullptr);
        return;
    }
    TextWriting& w = file.write;
    while (size > 0) {
        int room = text_buffer_size - w.taken;
        int chunk = size < room ? size : room;
        std::memcpy(file.buffer + w.taken, data, static_cast<size_t>(chunk));
        // The bytes are in place before a stop can see them counted.
        std::atomic_signal_fence(std::memory_order_release);
        w.taken += chunk;
        data += chunk;
        size -= chunk;
        if (w.taken == text_buffer_size && !make_room(file)) return;
    }
}

// True when the file can be read; else the failure is recorded (or was pending already).
bool can_read(TextFile& file) {
    if (io_failure_pending()) return false;
    int failure = reading_failure(file);
    if (failure != 0) io_fail(failure, file.name, nullptr);
    return failure == 0;
}

// A line of length bytes was read with room for capacity: a cut is counted when it did not
// fit; has_lf tells whether the line held a 10.
void count_cut(TextReading& r, int64_t length, int capacity, bool has_lf) {
    if (length <= capacity) return;
    ++r.lines_cut;
    r.bytes_cut += length - capacity;
    if (has_lf) r.lf_in_cut_line = true;
}

bool holds_lf(const uint8_t* bytes, int size) {
    return std::memchr(bytes, byte_lf, static_cast<size_t>(size)) != nullptr;
}

// False at the physical end of the file, before a byte 26, and after a failure; fills an
// emptied buffer to tell.
bool before_end(TextFile& file) {
    TextReading& r = file.read;
    if (r.next == r.filled && !fill(file)) return false;
    return file.buffer[r.next] != byte_eof;
}

// Takes the bytes before the next 13 or 26, at most capacity of them, into out, then skips the
// rest of the line through its 13 and one 10 right after it, across as many fills of the buffer
// as it takes. Returns the number of bytes stored.
int read_line(TextFile& file, uint8_t* out, int capacity) {
    TextReading& r = file.read;
    if (capacity < 0) capacity = 0;
    int stored = 0;
    int64_t length = 0;
    bool has_lf = false;
    bool at_cr = false;
    for (;;) {
        if (r.next == r.filled && !fill(file)) break;
        const uint8_t* from = file.buffer + r.next;
        int avail = r.filled - r.next;
        int span = bytes_before_terminator(from, avail);
        bool ended = span < avail;
        int room = capacity - stored;
        int take = span < room ? span : room;
        if (take > 0) {
            std::memcpy(out + stored, from, static_cast<size_t>(take));
            stored += take;
        }
        length += span;
        // Whether the line holds a 10 counts only if it turns out cut, and only once.
        if (!has_lf && !r.lf_in_cut_line) has_lf = holds_lf(from, span);
        r.next += span;
        if (ended) {
            at_cr = from[span] == byte_cr;
            break;
        }
    }
    count_cut(r, length, capacity, has_lf);
    // The line end: its 13 and one 10 right after it, which may be in the next fill.
    if (at_cr) {
        ++r.next;
        if ((r.next < r.filled || fill(file)) && file.buffer[r.next] == byte_lf) ++r.next;
    }
    return stored;
}

// Adds to lines the lines that lie whole in the buffer from next on: ended by a 13 whose
// following byte is in the buffer too, or by a 26, or by the physical end of the file. A 26
// ends the block wherever it stands: no line is taken from it, and none after it. A line that
// would need another fill is left for read_line. The 13s and 26s are found 64 bytes at a time,
// as bits.
void take_whole_lines(TextFile& file, int capacity, TextLines& lines) {
    TextReading& r = file.read;
    uint8_t* const buffer = file.buffer;
    const int filled = r.filled;
    int pos = r.next;
    int count = lines.count;
    int base = pos; // the terminators of the 64 bytes from base, those before pos cleared
    uint64_t found = terminator_mask(buffer + base, filled - base);
    while (count < text_lines_capacity && pos < filled && buffer[pos] != byte_eof) {
        while (found == 0 && base + 64 < filled) {
            base += 64;
            found = terminator_mask(buffer + base, filled - base);
        }
        int end = found != 0 ? base + __builtin_ctzll(found) : filled;
        bool at_cr = end < filled && buffer[end] == byte_cr;
        // A 13 at the last byte may have its 10 in the next fill; the end of the buffer is the
        // end of the line only at the physical end.
        bool whole =
            at_cr ? end + 1 < filled || r.at_physical_end : end < filled || r.at_physical_end;
        if (!whole) break;
        int span = end - pos;
        lines.start[count] = buffer + pos;
        if (span > capacity) {
            count_cut(r, span, capacity, !r.lf_in_cut_line && holds_lf(buffer + pos, span));
            span = capacity;
        }
        lines.length[count] = span;
        ++count;
        pos = end;
        if (!at_cr) break; // a 26, never consumed, or the physical end
        ++pos;
        if (pos < filled && buffer[pos] == byte_lf) ++pos;
        if (pos - base >= 64) {
            base = pos;
            found = terminator_mask(buffer + base, filled - base);
        } else {
            found &= ~uint64_t{0} << (pos - base);
        }
    }
    r.next = pos;
    lines.count = count;
}

// True when bytes more still leave the writing buffer a byte to spare. A statement that fills
// the buffer writes it out; text_write_lines leaves such a line to a statement of its own.
bool has_room(const TextWriting& w, int bytes) {
    return w.taken + bytes < text_buffer_size;
}

// The decimal digits of n (at least 0) at out; returns how many.
int put_decimal(int64_t n, char* out) {
    char digits[20];
    int len = 0;
    do {
        digits[len++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n > 0);
    for (int i = 0; i < len; ++i)
        out[i] = digits[len - 1 - i];
    return len;
}

} // namespace

void text_bind(TextFile& file, const char* name) {
    const void* place = IO_CALLER;
    if (!io_failure_pending()) {
        if (is_registered(&file)) close_file(file);
        size_t len = std::strlen(name);
        file.name_too_long = len >= sizeof file.name;
        if (file.name_too_long) len = 0;
        std::memcpy(file.name, name, len);
        file.name[len] = 0;
        file.mode = TextMode::closed;
        file.fd = -1;
        file.read = TextReading{};
        file.write = TextWriting{};
    }
    io_check(place);
}

void text_open_read(TextFile& file) {
    const void* place = IO_CALLER;
    if (!io_failure_pending()) {
        int fd = open_name(file, O_RDONLY, false);
        if (fd >= 0) {
            struct stat st;
            int error = fstat(fd, &st) != 0 ? errno : 0;
            // A folder opens for reading on Linux, but it is no text file.
            if (error == 0 && S_ISDIR(st.st_mode)) error = EISDIR;
            if (error != 0) {
                close(fd);
                io_fail(io_code_from_errno(error, false), file.name, error);
            } else {
                start(file, fd, st, TextMode::reading);
            }
        }
    }
    io_check(place);
}

void text_open_write(TextFile& file) {
    const void* place = IO_CALLER;
    if (!io_failure_pending()) {
        struct stat st;
        int fd = open_for_writing(file, O_WRONLY | O_CREAT, st);
        if (fd >= 0) {
            // Emptied only now that it is known to be no file the program has open.
            if (S_ISREG(st.st_mode) && st.st_size > 0 && ftruncate(fd, 0) != 0) {
                int error = errno;
                close(fd);
                io_fail(io_code_from_errno(error, true), file.name, error);
            } else {
                start(file, fd, st, TextMode::writing);
            }
        }
    }
    io_check(place);
}

void text_open_append(TextFile& file) {
    const void* place = IO_CALLER;
    if (!io_failure_pending()) {
        struct stat st;
        int fd = open_for_writing(file, O_RDWR, st);
        if (fd >= 0) {
            int error = cut_and_seek(fd, st);
            if (error != 0) {
                close(fd);
                io_fail(io_code_from_errno(error, true), file.name, error);
            } else {
                start(file, fd, st, TextMode::writing);
            }
        }
    }
    io_check(place);
}

int text_read_line(TextFile& file, uint8_t* out, int capacity) {
    const void* place = IO_CALLER;
    int stored = can_read(file) ? read_line(file, out, capacity) : 0;
    io_check(place);
    return stored;
}

void text_read_lines(TextFile& file, int capacity, TextLines& lines) {
    const void* place = IO_CALLER;
    lines.count = 0;
    lines.first_in_block = 0;
    lines.block = file.buffer + file.read.next;
    lines.block_size = 0;
    if (can_read(file)) {
        if (capacity > text_line_capacity) capacity = text_line_capacity;
        if (capacity < 0) capacity = 0;
        take_whole_lines(file, capacity, lines);
        if (lines.count == 0 && before_end(file)) {
            // The next line crosses a fill of the buffer: read as text_read_line reads it.
            lines.start[0] = file.read.crossing_line;
            lines.length[0] = read_line(file, file.read.crossing_line, capacity);
            lines.count = 1;
            lines.first_in_block = 1;
            lines.block = file.buffer + file.read.next;
            if (!io_failure_pending()) take_whole_lines(file, capacity, lines);
        }
        if (lines.count > lines.first_in_block) {
            int last = lines.count - 1;
            lines.block_size =
                static_cast<int>(lines.start[last] + lines.length[last] - lines.block);
        }
    }
    io_check(place);
}

bool text_at_eof(TextFile& file) {
    const void* place = IO_CALLER;
    bool at_end = true;
    if (!io_failure_pending()) {
        int failure = reading_failure(file);
        if (failure != 0)
            io_fail(failure, file.name, nullptr);
        else
            at_end = !before_end(file);
    }
    io_check(place);
    return at_end;
}

void text_close(TextFile& file) {
    const void* place = IO_CALLER;
    if (!io_failure_pending()) {
        if (file.mode == TextMode::closed || !is_registered(&file))
            io_fail(io_file_not_open, file.name, nullptr);
        else
            close_file(file);
    }
    io_check(place);
}

int text_write_lines(TextFile& file, const TextLines& lines, int from) {
    const void* place = IO_CALLER;
    TextWriting& w = file.write;
    int i = from;
    if (i < lines.count && !io_failure_pending() &&
        (file.mode != TextMode::writing || !has_room(w, lines.length[i] + 2))) {
        // The line makes a write-out (or fails): a statement of its own.
        static const uint8_t line_end[] = {byte_cr, byte_lf};
        put_bytes(file, lines.start[i], lines.length[i]);
        put_bytes(file, line_end, 2);
        if (!io_failure_pending()) {
            w.line_end = w.taken;
            ++i;
        }
    }
    while (i < lines.count && !io_failure_pending() && file.mode == TextMode::writing) {
        // A run of lines that lie in memory as they are written, each followed by CR LF and the
        // next, goes in at once; its last line gets its CR LF here.
        const uint8_t* run = lines.start[i];
        int run_size = 0; // the run's bytes, each line's CR LF included
        int j = i;
        while (j < lines.count && has_room(w, run_size + lines.length[j] + 2)) {
            run_size += lines.length[j] + 2;
            ++j;
            bool followed = j < lines.count && lines.start[j] == run + run_size &&
                            run[run_size - 2] == byte_cr && run[run_size - 1] == byte_lf;
            if (!followed) break;
        }
        if (j == i) break; // no room to spare: the next call's first line
        uint8_t* to = file.buffer + w.taken;
        std::memcpy(to, run, static_cast<size_t>(run_size - 2));
        to[run_size - 2] = byte_cr;
        to[run_size - 1] = byte_lf;
        std::atomic_signal_fence(std::memory_order_release);
        w.taken += run_size;
        w.line_end = w.taken;
        i = j;
    }
    io_check_failure(place);
    return i - from;
}

int text_cut_note(const TextFile& file, const char* program, int capacity, char* out,
                  int out_capacity) {
    const TextReading& r = file.read;
    if (r.lines_cut == 0) return 0;
    int len = 0;
    auto put = [&](const char* text) {
        while (*text != 0 && len < out_capacity)
            out[len++] = *text++;
    };
    auto put_number = [&](int64_t n) {
        char digits[24];
        digits[put_decimal(n, digits)] = 0;
        put(digits);
    };
    put(program);
    put(": ");
    put(file.name);
    put(": ");
    put_number(r.lines_cut);
    put(r.lines_cut == 1 ? " line longer than " : " lines longer than ");
    put_number(capacity);
    put(r.lines_cut == 1 ? " bytes was cut, " : " bytes were cut, ");
    put_number(r.bytes_cut);
    put(r.bytes_cut == 1 ? " byte dropped" : " bytes dropped");
    if (r.lf_in_cut_line) put("; CR or CR LF ends a line here, a lone LF does not");
    return len;
}

void text_put(TextFile& file, const uint8_t* data, int size) {
    put_bytes(file, data, size);
}

void text_write_out_for_stop(StopKind kind) {
    for (TextFile* file : open_files) {
        if (file == nullptr || file->mode != TextMode::writing) continue;
        TextWriting& w = file->write;
        if (kind == StopKind::crash && w.writing_out) continue;
        int upto = kind == StopKind::error ? w.taken : w.line_end;
        if (upto > w.written) {
            // A pipe that is not read does not hold up a requested end.
            stop_write(file->fd, file->buffer + w.written, upto - w.written);
            // Written once: a later write-out goes on behind them.
            w.written = upto;
        }
    }
}

TextWrite::~TextWrite() {
    if (line) {
        static const uint8_t line_end[] = {byte_cr, byte_lf};
        put_bytes(*file, line_end, 2);
    }
    // A statement that ends with a line end completes a line the stops may write out.
    TextWriting& w = file->write;
    if (file->mode == TextMode::writing && w.taken >= 2 && file->buffer[w.taken - 2] == byte_cr &&
        file->buffer[w.taken - 1] == byte_lf)
        w.line_end = w.taken;
    io_check_failure(place);
}

TextWrite text_write(TextFile& file) {
    return TextWrite(&file, false, IO_CALLER);
}

TextWrite text_write_line(TextFile& file) {
    return TextWrite(&file, true, IO_CALLER);
}
