// Fuzzes the key decoder with arbitrary bytes arriving at arbitrary times.
//
// Input: byte 0 picks the erase character, piped mode and the Linux console's keys; then
// steps of two bytes, a data byte and a control byte. The control byte's low two bits choose
// the step:
//   0  feed the data byte at the same time as the step before
//   1  feed it after (control >> 2) milliseconds
//   2  tick (control >> 2) * 4 milliseconds later, then feed the data byte
//   3  tick exactly when the decoder says it has something to decide (data byte unused)
// The input ends with key_decoder_finish.
//
// Checked after every call: each key is a character code 1-255 or code 0 with a scan code
// of the key table; at most key_decoder_max_out keys; pending_len within its capacity; the
// wait is -1 exactly when nothing is pending, else 0 to key_escape_wait_ms; a tick at the
// moment the wait names leaves nothing pending; a printable byte fed to a decoder with
// nothing pending comes out as itself; after finish nothing is pending.

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "keydecoder.h"

namespace {

// The scan codes of keys without a character code.
// clang-format off
const uint8_t valid_scan_codes[] = {
    // Cursor and editing keys: plain (Shift gives the same), Ctrl, Alt.
    72, 80, 77, 75, 71, 79, 73, 81, 82, 83, 76,
    141, 145, 116, 115, 119, 117, 132, 118, 146, 147, 143,
    152, 160, 157, 155, 151, 159, 153, 161, 162, 163,
    // F1-F10 plain, Shift, Ctrl, Alt; F11 and F12 in the same order.
    59, 60, 61, 62, 63, 64, 65, 66, 67, 68,
    84, 85, 86, 87, 88, 89, 90, 91, 92, 93,
    94, 95, 96, 97, 98, 99, 100, 101, 102, 103,
    104, 105, 106, 107, 108, 109, 110, 111, 112, 113,
    133, 135, 137, 139, 134, 136, 138, 140,
    // Shift+Tab, Alt+Backspace, Alt+Enter, Alt+Tab, Alt+Esc, Ctrl+Tab.
    15, 14, 28, 165, 1, 148,
    // Alt+A ... Alt+Z.
    30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
    49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44,
    // Alt+1 ... Alt+9, Alt+0, Alt+-, Alt+=.
    120, 121, 122, 123, 124, 125, 126, 127, 128, 129, 130, 131,
    // Alt+[ ] ; ' ` \ , . /
    26, 27, 39, 40, 41, 43, 51, 52, 53,
};
// clang-format on

bool scan_valid[256];

[[noreturn]] void fail(const char* what, int a, int b) {
    std::fprintf(stderr, "keydecoder invariant broken: %s (%d, %d)\n", what, a, b);
    std::abort();
}

void check_keys(const Key* keys, int n) {
    if (n < 0 || n > key_decoder_max_out) fail("key count out of range", n, 0);
    for (int i = 0; i < n; ++i) {
        if (keys[i].code == 0 && !scan_valid[keys[i].scan])
            fail("code 0 with a scan code not in the key table", keys[i].scan, i);
    }
}

void check_state(const KeyDecoder& d, int64_t now) {
    if (d.pending_len < 0 || d.pending_len > key_decoder_pending_capacity)
        fail("pending_len out of range", d.pending_len, 0);
    int64_t wait = key_decoder_wait_ms(d, now);
    if (wait < -1 || wait > key_escape_wait_ms)
        fail("wait out of range", static_cast<int>(wait), 0);
    if ((wait == -1) != (d.state == key_state_idle))
        fail("wait -1 must mean idle, and idle must mean wait -1", static_cast<int>(wait), d.state);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    for (uint8_t s : valid_scan_codes)
        scan_valid[s] = true;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    KeyDecoder d;
    key_decoder_init(d, (data[0] & 1) ? 8 : 127, (data[0] & 2) != 0, (data[0] & 4) != 0);
    int64_t now = 1000;
    Key keys[key_decoder_max_out];
    for (size_t i = 1; i + 1 < size; i += 2) {
        uint8_t byte = data[i];
        uint8_t control = data[i + 1];
        int step = control & 3;
        int amount = control >> 2;
        if (step == 3) {
            int64_t wait = key_decoder_wait_ms(d, now);
            if (wait < 0) continue;
            now += wait;
            int n = key_decoder_tick(d, now, keys);
            check_keys(keys, n);
            check_state(d, now);
            if (key_decoder_wait_ms(d, now) != -1)
                fail("a tick at the named wait left something pending", d.state, d.pending_len);
            continue;
        }
        if (step == 1) now += amount;
        if (step == 2) {
            now += amount * 4;
            int n = key_decoder_tick(d, now, keys);
            check_keys(keys, n);
            check_state(d, now);
        }
        bool idle = key_decoder_wait_ms(d, now) == -1;
        int n = key_decoder_feed(d, byte, now, keys);
        check_keys(keys, n);
        check_state(d, now);
        if (idle && byte >= 0x20 && byte <= 0x7e) {
            if (n != 1 || keys[0].code != byte)
                fail("printable byte with nothing pending did not pass through", byte, n);
        }
    }
    int n = key_decoder_finish(d, keys);
    check_keys(keys, n);
    check_state(d, now);
    if (key_decoder_wait_ms(d, now) != -1) fail("pending after finish", d.state, d.pending_len);
    if (d.pending_len != 0) fail("pending bytes after finish", d.pending_len, 0);
    return 0;
}
