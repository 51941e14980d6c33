#include "console.h"

#include <cstring>

#include "console_internal.h"
#include "keydecoder.h"
#include "line_editor.h"
#include "screen.h"
#include "terminal.h"
#include "textfile.h"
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

struct Console {
    TerminalSetup setup;
    Screen screen;
    View view;
    uint8_t gather[gather_capacity];
    int gather_len;
    int64_t last_frame_ms;
    KeyDecoder decoder;
    uint8_t keys[key_queue_capacity]; // codes as console_read_key returns them
    int keys_head;
    int keys_count;
    bool input_ended;
    LineEditor editor;
    bool started;
    bool finished;
};

Console con;
ViewFrame frame;
uint8_t dump[dump_capacity];
// Set while a frame is built or written, so that a signal handler does not build another.
volatile sig_atomic_t in_frame = 0;

void flush_gathered() {
    if (con.gather_len == 0) return;
    screen_write(con.screen, con.gather, con.gather_len);
    con.gather_len = 0;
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
    view_render(con.view, con.screen, now, frame);
    terminal_write(frame.bytes, frame.len);
    con.last_frame_ms = now;
    in_frame = 0;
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

[[noreturn]] void ctrl_break() {
    terminal_break_requested = 0;
    con.keys_count = 0;
    terminal_discard_input();
    static const uint8_t caret_c[] = {'^', 'C', 13, 10};
    flush_gathered();
    screen_write(con.screen, caret_c, sizeof caret_c);
    text_flush_all_for_stop();
    console_finish();
    terminal_exit(255);
}

void take_keys(const Key* keys, int count) {
    for (int i = 0; i < count; ++i) {
        if (keys[i].code == 3) ctrl_break();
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
        if (terminal_break_requested) ctrl_break();
        if (con.input_ended) ctrl_break();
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

// Ends an operation: Ctrl-Break is noticed, then the input/output check.
void end_operation(const void* place) {
    if (terminal_break_requested) ctrl_break();
    io_check(place);
}

} // namespace

void console_start() {
    if (con.started) return;
    std::memset(&con, 0, sizeof con);
    con.setup = terminal_start();
    screen_init(con.screen, attr_make(7, 0, false));
    int columns = con.setup.columns > 0 ? con.setup.columns : screen_width;
    int rows = con.setup.rows > 0 ? con.setup.rows : screen_height;
    view_init(con.view, con.setup.truecolor, columns, rows);
    key_decoder_init(con.decoder, con.setup.erase_char, !con.setup.keys_from_tty);
    line_editor_init(con.editor);
    con.last_frame_ms = terminal_now_ms();
    con.started = true;
}

void console_start_float() {
    terminal_enable_float_traps();
}

void console_set_color(int c) {
    if (!io_failure_pending()) screen_set_color(con.screen, c);
    end_operation(IO_CALLER);
}

void console_set_background(int c) {
    if (!io_failure_pending()) screen_set_background(con.screen, c);
    end_operation(IO_CALLER);
}

void console_clear() {
    if (!io_failure_pending()) screen_clear(con.screen);
    end_operation(IO_CALLER);
}

void console_clear_eol() {
    if (!io_failure_pending()) screen_clear_eol(con.screen);
    end_operation(IO_CALLER);
}

void console_goto(int column, int row) {
    if (!io_failure_pending()) screen_goto(con.screen, column, row);
    end_operation(IO_CALLER);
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
    if (terminal_break_requested) ctrl_break();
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
        if (terminal_break_requested) ctrl_break();
        if (con.keys_count == 0) draw();
        wait_for_key();
        code = pop_key();
    }
    end_operation(place);
    return code;
}

int console_read_line(uint8_t* out, int capacity) {
    const void* place = IO_CALLER;
    int kept = 0;
    if (!io_failure_pending()) {
        flush_gathered();
        line_editor_begin(con.editor);
        LineEcho echo;
        for (;;) {
            if (terminal_break_requested) ctrl_break();
            if (con.keys_count == 0) draw();
            Key key = next_key();
            echo.len = 0;
            bool done = line_editor_key(con.editor, key, echo);
            screen_write(con.screen, echo.bytes, echo.len);
            if (done) break;
        }
        kept = con.editor.len < capacity ? con.editor.len : capacity;
        if (kept < 0) kept = 0;
        std::memcpy(out, con.editor.text, static_cast<size_t>(kept));
    }
    end_operation(place);
    return kept;
}

void console_read_line() {
    uint8_t ignored[line_editor_capacity];
    console_read_line(ignored, line_editor_capacity);
}

void program_stop(int status) {
    console_finish();
    terminal_exit(status);
}

void console_finish() {
    if (con.finished) return;
    con.finished = true;
    flush_gathered();
    if (con.setup.screen_on_tty) {
        in_frame = 1;
        apply_repaint_request();
        frame.len = 0;
        view_finish(con.view, con.screen, terminal_now_ms(), frame);
        terminal_write(frame.bytes, frame.len);
        in_frame = 0;
    } else {
        int n = screen_dump_text(con.screen, dump, dump_capacity);
        terminal_write(dump, n);
    }
    terminal_restore_modes();
}

void console_end_from_signal() {
    if (!con.started || con.finished) {
        terminal_restore_modes();
        return;
    }
    if (in_frame) {
        // A frame was being written: cancel any sequence it left open and give the terminal back.
        con.finished = true;
        static ViewFrame tail;
        tail.len = 0;
        tail.bytes[tail.len++] = 0x18;
        view_release(con.view, tail);
        terminal_write(tail.bytes, tail.len);
        terminal_restore_modes();
        return;
    }
    text_flush_all_for_stop();
    console_finish();
}

void console_suspend_from_signal() {
    if (con.setup.screen_on_tty && !in_frame) {
        static ViewFrame tail;
        tail.len = 0;
        tail.bytes[tail.len++] = 0x18;
        view_release(con.view, tail);
        static const char fresh_row[] = "\r\n";
        std::memcpy(tail.bytes + tail.len, fresh_row, 2);
        tail.len += 2;
        terminal_write(tail.bytes, tail.len);
    }
    terminal_restore_modes();
}

void console_write_error_line(int code, const void* place) {
    uintptr_t offset = terminal_code_offset(place);
    char line[40] = "Runtime error 000 at 0000:0000.\r\n";
    line[14] = static_cast<char>('0' + code / 100 % 10);
    line[15] = static_cast<char>('0' + code / 10 % 10);
    line[16] = static_cast<char>('0' + code % 10);
    static const char hex[] = "0123456789ABCDEF";
    for (int i = 0; i < 4; ++i) {
        line[21 + i] = hex[(offset >> (28 - 4 * i)) & 15];
        line[26 + i] = hex[(offset >> (12 - 4 * i)) & 15];
    }
    int len = static_cast<int>(std::strlen(line));
    if (!con.setup.screen_on_tty) {
        // A pipe gets a plain line end.
        line[len - 2] = '\n';
        line[len - 1] = 0;
        --len;
    }
    terminal_write(reinterpret_cast<const uint8_t*>(line), len);
}

const Screen& console_screen() {
    return con.screen;
}
