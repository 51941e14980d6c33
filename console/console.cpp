#include "console.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "keydecoder.h"
#include "line_editor.h"
#include "pending_lines.h"
#include "screen.h"
#include "stop.h"
#include "terminal.h"
#include "view.h"

namespace {

// Gathered output reaches the screen when its statement ends, or when this much waits.
constexpr int gather_capacity = 128;
// During long output the terminal is brought up to date at least this often.
constexpr int64_t frame_interval_ms = 30;
constexpr int key_queue_capacity = 1024;
constexpr int read_chunk = 128;
// The final screen as UTF-8 text: 25 rows of 80 glyphs of up to 3 bytes and a line end.
constexpr int dump_capacity = screen_height * (screen_width * 3 + 1);

// The note about a small terminal, without its line end; a longer one (a long program name) is
// cut.
constexpr int size_note_capacity = 192;

struct Console {
    TerminalSetup setup;
    Screen screen; // reached through model(), which draws the pending lines into it first
    PendingLines pending;
    View view;
    uint8_t gather[gather_capacity];
    int gather_len;
    int64_t last_frame_ms;
    KeyDecoder decoder;
    uint8_t keys[key_queue_capacity]; // codes as console_read_key returns them
    int keys_head;
    int keys_count;
    bool scan_pending; // console_read_key returned 0: the head of keys is that key's scan code
    bool input_ended;
    LineEditor editor;
    bool started;
    bool finished;
    // The smallest terminal the screen was drawn in, and the line the end writes about it.
    int smallest_columns;
    int smallest_rows;
    char size_note[size_note_capacity + 1]; // and its line end
};

Console con;
ViewFrame frame;

// The screen model, with the lines still waiting drawn into it.
Screen& model() {
    if (!pending_lines_empty(con.pending)) pending_lines_draw(con.pending, con.screen);
    return con.screen;
}
uint8_t dump[dump_capacity];
// Set while a frame is built or written, so that a signal handler does not build another.
volatile sig_atomic_t in_frame = 0;

void flush_gathered() {
    if (con.gather_len == 0) return;
    screen_write(model(), con.gather, con.gather_len);
    con.gather_len = 0;
}

// CAN ends any sequence that a frame cut short left open on the terminal.
constexpr uint8_t byte_cancel = 0x18;

void note_add(char* note, int& len, const char* text) {
    while (*text != 0 && len < size_note_capacity)
        note[len++] = *text++;
}

void note_add_number(char* note, int& len, int value) {
    char digits[12];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0 && n < 11);
    while (n > 0 && len < size_note_capacity)
        note[len++] = digits[--n];
}

// The terminal is columns x rows: when that is smaller than the screen, the end says which
// part was out of sight and what size shows all of it. Only plain stores: this may run during
// an end.
void note_terminal_size(int columns, int rows) {
    if (columns >= screen_width && rows >= screen_height) return;
    if (con.smallest_columns == 0 || columns < con.smallest_columns) con.smallest_columns = columns;
    if (con.smallest_rows == 0 || rows < con.smallest_rows) con.smallest_rows = rows;
    bool rows_hidden = con.smallest_rows < screen_height;
    bool columns_hidden = con.smallest_columns < screen_width;
    char* note = con.size_note;
    int len = 0;
    note_add(note, len, program_invocation_short_name);
    note_add(note, len, ": ");
    note_add(note, len,
             rows_hidden && columns_hidden ? "rows and columns"
             : rows_hidden                 ? "rows"
                                           : "columns");
    note_add(note, len, " of the screen were out of sight at ");
    note_add_number(note, len, con.smallest_columns);
    note_add(note, len, "x");
    note_add_number(note, len, con.smallest_rows);
    note_add(note, len, "; 80x25 shows all of it");
    note[len++] = '\n';
    stop_set_end_note(note, len);
}

void apply_repaint_request() {
    if (!terminal_repaint_requested) return;
    terminal_repaint_requested = 0;
    int columns = 0;
    int rows = 0;
    if (!terminal_size(columns, rows)) {
        columns = screen_width;
        rows = screen_height;
    }
    view_resize(con.view, columns, rows);
    note_terminal_size(columns, rows);
    // After a stop the terminal shows anything: set it up and clear it again.
    con.view.started = false;
}

// Brings the terminal up to date with the model.
void draw() {
    if (!con.setup.screen_on_tty) return;
    in_frame = 1;
    apply_repaint_request();
    frame.len = 0;
    int64_t now = terminal_now_ms();
    view_render(con.view, model(), now, frame);
    int written = terminal_write(frame.bytes, frame.len);
    con.last_frame_ms = now;
    in_frame = 0;
    if (written == terminal_write_cut) {
        // An end was asked for while the terminal did not take the frame: it is abandoned.
        view_forget(con.view);
        stop_poll();
    }
}

void draw_if_due() {
    if (!con.setup.screen_on_tty) return;
    if (terminal_repaint_requested || terminal_now_ms() - con.last_frame_ms >= frame_interval_ms)
        draw();
}

void push_key(uint8_t code) {
    if (con.keys_count == key_queue_capacity) return;
    con.keys[(con.keys_head + con.keys_count) % key_queue_capacity] = code;
    ++con.keys_count;
}

uint8_t pop_key() {
    uint8_t code = con.keys[con.keys_head];
    con.keys_head = (con.keys_head + 1) % key_queue_capacity;
    --con.keys_count;
    return code;
}

void take_keys(const Key* keys, int count) {
    for (int i = 0; i < count; ++i) {
        if (keys[i].code == 3) stop_ctrl_break();
        push_key(keys[i].code);
        if (keys[i].code == 0) push_key(keys[i].scan);
    }
}

// Waits until the queue holds a key. The end of input acts as Ctrl-Break.
void wait_for_key() {
    if (con.keys_count > 0) return;
    Key out[key_decoder_max_out];
    uint8_t bytes[read_chunk];
    while (con.keys_count == 0) {
        if (stop_pending()) stop_poll();
        if (con.input_ended) stop_ctrl_break();
        int64_t now = terminal_now_ms();
        int64_t wait = key_decoder_wait_ms(con.decoder, now);
        int n = terminal_read(bytes, read_chunk, wait < 0 ? -1 : static_cast<int>(wait));
        now = terminal_now_ms();
        if (n > 0) {
            for (int i = 0; i < n; ++i)
                take_keys(out, key_decoder_feed(con.decoder, bytes[i], now, out));
        } else if (n == 0) {
            take_keys(out, key_decoder_tick(con.decoder, now, out));
        } else if (n == terminal_read_end) {
            take_keys(out, key_decoder_finish(con.decoder, out));
            con.input_ended = true;
        } else if (terminal_repaint_requested) {
            draw();
        }
    }
    // The view was up to date during the wait: the output that answers the key is drawn at
    // the next wait, or after the frame interval, not half done at its first statement.
    con.last_frame_ms = terminal_now_ms();
}

// The next key as the decoder gave it: a code, or 0 with its scan code.
Key next_key() {
    wait_for_key();
    Key key{pop_key(), 0};
    if (key.code == 0) {
        wait_for_key();
        key.scan = pop_key();
    }
    return key;
}

// Reads a line with echo into out, keeping at most capacity characters; place names the
// caller's statement.
int read_line_at(const void* place, uint8_t* out, int capacity) {
    int kept = 0;
    if (!io_failure_pending()) {
        flush_gathered();
        // The scan code of a key that console_read_key gave as 0 is no character of a line.
        if (con.scan_pending && con.keys_count > 0) pop_key();
        con.scan_pending = false;
        line_editor_begin(con.editor);
        LineEcho echo;
        for (;;) {
            if (stop_pending()) stop_poll();
            if (con.keys_count == 0) draw();
            Key key = next_key();
            echo.len = 0;
            bool done = line_editor_key(con.editor, key, echo);
            screen_write(model(), echo.bytes, echo.len);
            if (done) break;
        }
        kept = con.editor.len < capacity ? con.editor.len : capacity;
        if (kept < 0) kept = 0;
        std::memcpy(out, con.editor.text, static_cast<size_t>(kept));
    }
    io_check(place);
    return kept;
}

// Appends the view's sequences that give the terminal back, after a CAN.
void release_after_cancel(ViewFrame& out) {
    out.len = 0;
    out.bytes[out.len++] = byte_cancel;
    view_release(con.view, out);
}

// The console's part of every end: the last frame and the terminal's modes, or the final
// screen as text; then the error line. Returns 0, or the errno of a lost final screen.
int give_back(StopKind kind, const char* line, int len) {
    if (con.finished) {
        terminal_restore_modes();
        return 0;
    }
    con.finished = true;
    if (kind == StopKind::crash && in_frame) {
        // A frame was being written and cannot be finished: end it and give the terminal back.
        static ViewFrame tail;
        release_after_cancel(tail);
        terminal_write_at_end(tail.bytes, tail.len);
        terminal_restore_modes();
        return 0;
    }
    // A crash may have come in the middle of gathering or of adding lines: the model is drawn
    // as it stands.
    if (kind != StopKind::crash) flush_gathered();
    Screen& screen = kind == StopKind::crash ? con.screen : model();
    if (kind == StopKind::ctrl_break) {
        con.keys_count = 0;
        con.scan_pending = false;
        terminal_discard_input();
        static const uint8_t caret_c[] = {'^', 'C', 13, 10};
        screen_write(screen, caret_c, sizeof caret_c);
    }
    int lost = 0;
    if (con.setup.screen_on_tty) {
        in_frame = 1;
        apply_repaint_request();
        frame.len = 0;
        view_finish(con.view, screen, terminal_now_ms(), frame);
        terminal_write_at_end(frame.bytes, frame.len);
        in_frame = 0;
        // The modes come back whatever became of the bytes.
        terminal_restore_modes();
        if (len > 0) {
            terminal_write_at_end(reinterpret_cast<const uint8_t*>(line), len);
            terminal_write_at_end(reinterpret_cast<const uint8_t*>("\r\n"), 2);
        }
    } else {
        terminal_restore_modes();
        if (con.setup.output_closed) return EBADF; // /dev/null shows no one the final screen
        int n = screen_dump_text(screen, dump, dump_capacity);
        lost = terminal_write_at_end(dump, n);
        if (len > 0 && lost == 0) {
            lost = terminal_write_at_end(reinterpret_cast<const uint8_t*>(line), len);
            if (lost == 0) lost = terminal_write_at_end(reinterpret_cast<const uint8_t*>("\n"), 1);
        }
    }
    return lost;
}

} // namespace

void console_start() {
    if (con.started) return;
    std::memset(&con, 0, sizeof con);
    con.setup = terminal_start();
    screen_init(con.screen, attr_make(7, 0, false));
    pending_lines_init(con.pending);
    int columns = con.setup.columns > 0 ? con.setup.columns : screen_width;
    int rows = con.setup.rows > 0 ? con.setup.rows : screen_height;
    view_init(con.view, con.setup.truecolor, columns, rows);
    if (con.setup.screen_on_tty) note_terminal_size(columns, rows);
    if (con.setup.dumb_tty)
        std::fprintf(stderr,
                     "%s: TERM is dumb, empty or unset: the screen is printed when the "
                     "program ends\n",
                     program_invocation_short_name);
    con.view.key_modes = !con.setup.linux_console;
    key_decoder_init(con.decoder, con.setup.erase_char, !con.setup.keys_from_tty,
                     con.setup.linux_console);
    line_editor_init(con.editor);
    con.last_frame_ms = terminal_now_ms();
    if (con.setup.screen_on_tty) {
        // What gives the terminal back while the program is suspended, a fresh row after it.
        static ViewFrame suspend;
        release_after_cancel(suspend);
        suspend.bytes[suspend.len++] = 13;
        suspend.bytes[suspend.len++] = 10;
        terminal_set_suspend_bytes(suspend.bytes, suspend.len);
    }
    stop_set_screen_action(give_back);
    std::atexit(stop_at_exit);
    con.started = true;
}

void console_start_float() {
    terminal_enable_float_traps();
}

void console_set_color(int c) {
    if (!io_failure_pending()) screen_set_color(model(), c);
    io_check(IO_CALLER);
}

void console_set_background(int c) {
    if (!io_failure_pending()) screen_set_background(model(), c);
    io_check(IO_CALLER);
}

void console_clear() {
    if (!io_failure_pending()) screen_clear(model());
    io_check(IO_CALLER);
}

void console_clear_eol() {
    if (!io_failure_pending()) screen_clear_eol(model());
    io_check(IO_CALLER);
}

void console_goto(int column, int row) {
    if (!io_failure_pending()) screen_goto(model(), column, row);
    io_check(IO_CALLER);
}

void console_gather(const uint8_t* data, int size) {
    if (io_failure_pending()) return;
    while (size > 0) {
        int n = gather_capacity - con.gather_len;
        if (n > size) n = size;
        std::memcpy(con.gather + con.gather_len, data, static_cast<size_t>(n));
        con.gather_len += n;
        data += n;
        size -= n;
        if (con.gather_len == gather_capacity) flush_gathered();
    }
}

ConsoleWrite::~ConsoleWrite() {
    if (line) {
        static const uint8_t line_end[] = {13, 10};
        console_gather(line_end, 2);
    }
    flush_gathered();
    if (stop_pending()) stop_poll();
    draw_if_due();
    io_check(place);
}

void console_write_lines(const TextLines& lines, int from, int count) {
    const void* place = IO_CALLER;
    if (!io_failure_pending() && count > 0) {
        flush_gathered();
        bool fit = true;
        for (int i = from; i < from + count; ++i)
            fit = fit && lines.length[i] <= pending_line_capacity;
        if (fit) {
            pending_lines_add(con.pending, con.screen, lines, from, count);
        } else {
            static const uint8_t line_end[] = {13, 10};
            for (int i = from; i < from + count; ++i) {
                screen_clear_eol(model());
                screen_write(model(), lines.start[i], lines.length[i]);
                screen_write(model(), line_end, 2);
            }
        }
    }
    if (stop_pending()) stop_poll();
    draw_if_due();
    io_check(place);
}

ConsoleWrite console_write() {
    return ConsoleWrite(false, IO_CALLER);
}
ConsoleWrite console_write_line() {
    return ConsoleWrite(true, IO_CALLER);
}

int console_read_key() {
    const void* place = IO_CALLER;
    int code = 0;
    if (!io_failure_pending()) {
        flush_gathered();
        if (stop_pending()) stop_poll();
        if (con.keys_count == 0) draw();
        wait_for_key();
        code = pop_key();
        // A key given as 0 leaves its scan code at the head of the queue for the next call.
        con.scan_pending = code == 0 && !con.scan_pending;
    }
    io_check(place);
    return code;
}

int console_read_line(uint8_t* out, int capacity) {
    return read_line_at(IO_CALLER, out, capacity);
}

void console_read_line() {
    uint8_t ignored[line_editor_capacity];
    read_line_at(IO_CALLER, ignored, line_editor_capacity);
}

void program_stop(int status) {
    stop_program(status);
}

// The tests' hook on the screen model, declared only in their own console_screen.h.
const Screen& console_screen() {
    return model();
}
