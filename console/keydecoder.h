#pragma once

#include <cstdint>

// Turns the bytes a terminal (or a pipe) sends into PC keys: a character code 1-255, or
// code 0 with a PC scan code. Pure: bytes and the time they arrived in, keys out.

struct Key {
    uint8_t code; // character code; 0 for a key without one
    uint8_t scan; // the scan code when code is 0
};

constexpr int key_decoder_pending_capacity = 64;
// A lone Esc is an ESC byte followed by nothing for this long.
constexpr int64_t key_escape_wait_ms = 30;
// The most keys one call can deliver.
constexpr int key_decoder_max_out = 4;

struct KeyDecoder {
    uint8_t erase_char; // the terminal's erase character: it gives 8, the other of 8/127 gives 127
    bool piped;         // piped input: LF or CR LF count as one Enter
    bool after_cr;      // piped: the last byte was CR, so a LF right after it is dropped
    uint8_t pending[key_decoder_pending_capacity]; // an unfinished sequence or UTF-8 character
    int pending_len;
    int64_t pending_since_ms; // when the first pending byte arrived
    bool dropping;            // inside an over-long or string sequence that is being dropped
    // ... further fields as the decoder needs them
};

void key_decoder_init(KeyDecoder& decoder, uint8_t erase_char, bool piped);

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
