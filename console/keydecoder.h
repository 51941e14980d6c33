#pragma once

#include <cstdint>

// Turns the bytes a terminal (or a pipe) sends into PC keys: a character code 1-255, or
// code 0 with a PC scan code. Pure: bytes and the time they arrived in, keys out.
//
// Timing: a sequence that is not complete when nothing has arrived for key_escape_wait_ms
// since its last byte is resolved: a lone ESC is Esc, ESC ESC is Alt+Esc, ESC O is Alt+O,
// ESC [ is Alt+[, an ESC P / X / ] / ^ / _ with nothing after it is Alt with that character,
// ESC [ M is Ctrl+Del (st sends it so; with bytes after it within the wait it is a mouse
// report, dropped whole), an incomplete UTF-8 character gives its bytes' own values, and
// every other unfinished sequence is dropped.
//
// Malformed input: a byte outside 32-126 inside a CSI or SS3 sequence (a control byte,
// DEL, or a byte of 128 or more) ends it; the bytes gathered so far are dropped and that
// byte is then decoded afresh (an ESC starts a new sequence). Mouse report bytes are taken
// as they come. A CSI sequence longer than the pending buffer is dropped up to its final
// byte. OSC, DCS, SOS, PM and APC strings are dropped up to BEL or ESC \ (an ESC followed
// by anything else stays inside the string), or until they stop for the wait time.

struct Key {
    uint8_t code; // character code; 0 for a key without one
    uint8_t scan; // the scan code when code is 0
};

constexpr int key_decoder_pending_capacity = 64;
// A lone Esc is an ESC byte followed by nothing for this long.
constexpr int64_t key_escape_wait_ms = 30;
// The most keys one call can deliver.
constexpr int key_decoder_max_out = 4;

// What the decoder is in the middle of.
enum KeyDecoderState : uint8_t {
    key_state_idle,        // nothing pending
    key_state_utf8,        // a UTF-8 character: its bytes so far in pending
    key_state_escape,      // after ESC (or ESC ESC when alt is set)
    key_state_csi,         // after ESC [: parameter and intermediate bytes in pending
    key_state_csi_bracket, // after ESC [ [ (Linux console F1-F5)
    key_state_ss3,         // after ESC O: parameter bytes in pending
    key_state_mouse,       // after ESC [ M: mouse_left raw bytes still to come
    key_state_string,      // inside an OSC, DCS, SOS, PM or APC string, being dropped
    key_state_drop_csi,    // inside a CSI longer than pending, being dropped
};

struct KeyDecoder {
    uint8_t erase_char; // the terminal's erase character: it gives 8, the other of 8/127 gives 127
    bool piped;         // piped input: LF or CR LF count as one Enter
    bool linux_console; // TERM=linux: CSI 25 ~ ... CSI 34 ~ are Shift+F1 ... Shift+F8
    bool after_cr;      // piped: the last byte was CR, so a LF right after it is dropped
    uint8_t pending[key_decoder_pending_capacity]; // an unfinished sequence or UTF-8 character
    int pending_len;
    int64_t pending_since_ms; // when the first pending byte arrived
    bool dropping;            // inside an over-long or string sequence that is being dropped
    uint8_t state;            // a KeyDecoderState
    bool alt;                 // the sequence was preceded by an extra ESC (Alt)
    int64_t last_byte_ms;     // when the last pending byte arrived; the wait counts from it
    int utf8_needed;          // continuation bytes still to come for the UTF-8 character
    int mouse_left;           // mouse report bytes still to come
    uint8_t string_intro;     // the byte after ESC that opened the string
    bool string_has_content;  // the string has at least one byte after its introducer
    bool string_esc;          // the last string byte was ESC (ESC \ ends the string)
};

// linux_console: the keys come from the Linux console, whose Shift+F1 ... Shift+F8 use the
// numbers that other terminals give to Shift+F3 ... Shift+F10.
void key_decoder_init(KeyDecoder& decoder, uint8_t erase_char, bool piped, bool linux_console);

// Takes one byte that arrived at now_ms. Stores the keys it completes in out (at most
// key_decoder_max_out) and returns how many.
int key_decoder_feed(KeyDecoder& decoder, uint8_t byte, int64_t now_ms, Key* out);

// Called when no byte has arrived by now_ms: resolves what waited long enough (a lone ESC
// becomes Esc, a sequence that stopped short is dropped). Returns the keys stored in out.
int key_decoder_tick(KeyDecoder& decoder, int64_t now_ms, Key* out);

// The end of input: resolves everything pending as if the wait had passed.
int key_decoder_finish(KeyDecoder& decoder, Key* out);

// Milliseconds from now_ms until key_decoder_tick has something to decide; -1 when nothing
// is pending.
int64_t key_decoder_wait_ms(const KeyDecoder& decoder, int64_t now_ms);
