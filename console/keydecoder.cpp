#include "keydecoder.h"

#include "cp866_unicode.h"

namespace {

// Modifier bits as this decoder keeps them.
constexpr int mod_shift = 1;
constexpr int mod_alt = 2;
constexpr int mod_ctrl = 4;

constexpr uint8_t esc = 27;

// The keys that have forms with modifiers, and the key each form gives. A form whose code
// and scan are both 0 does not exist.
enum NamedKey {
    nk_up,
    nk_down,
    nk_right,
    nk_left,
    nk_home,
    nk_end,
    nk_pgup,
    nk_pgdn,
    nk_ins,
    nk_del,
    nk_kp5,
    nk_f1,
    nk_f2,
    nk_f3,
    nk_f4,
    nk_f5,
    nk_f6,
    nk_f7,
    nk_f8,
    nk_f9,
    nk_f10,
    nk_f11,
    nk_f12,
    nk_tab,
    nk_enter,
    nk_esc,
    nk_backspace,
    nk_none
};

struct KeyForms {
    Key plain, shift, ctrl, alt;
};

constexpr Key scan(uint8_t s) {
    return Key{0, s};
}
constexpr Key chr(uint8_t c) {
    return Key{c, 0};
}
constexpr Key none{0, 0};

constexpr KeyForms fkey(uint8_t n) {
    return KeyForms{scan(static_cast<uint8_t>(58 + n)), scan(static_cast<uint8_t>(83 + n)),
                    scan(static_cast<uint8_t>(93 + n)), scan(static_cast<uint8_t>(103 + n))};
}

const KeyForms named_forms[] = {
    {scan(72), scan(72), scan(141), scan(152)}, // Up
    {scan(80), scan(80), scan(145), scan(160)}, // Down
    {scan(77), scan(77), scan(116), scan(157)}, // Right
    {scan(75), scan(75), scan(115), scan(155)}, // Left
    {scan(71), scan(71), scan(119), scan(151)}, // Home
    {scan(79), scan(79), scan(117), scan(159)}, // End
    {scan(73), scan(73), scan(132), scan(153)}, // PgUp
    {scan(81), scan(81), scan(118), scan(161)}, // PgDn
    {scan(82), scan(82), scan(146), scan(162)}, // Ins
    {scan(83), scan(83), scan(147), scan(163)}, // Del
    {scan(76), scan(76), scan(143), none},      // Keypad 5
    fkey(1),
    fkey(2),
    fkey(3),
    fkey(4),
    fkey(5),
    fkey(6),
    fkey(7),
    fkey(8),
    fkey(9),
    fkey(10),
    {scan(133), scan(135), scan(137), scan(139)}, // F11
    {scan(134), scan(136), scan(138), scan(140)}, // F12
    {chr(9), scan(15), scan(148), scan(165)},     // Tab
    {chr(13), none, none, scan(28)},              // Enter
    {chr(27), none, none, scan(1)},               // Esc
    {chr(8), none, chr(127), scan(14)},           // Backspace
};

bool key_exists(Key k) {
    return k.code != 0 || k.scan != 0;
}

// The form of the strongest modifier present that has one, in the order Alt, Ctrl, Shift.
Key named_key(NamedKey which, int mods) {
    const KeyForms& f = named_forms[which];
    if ((mods & mod_alt) && key_exists(f.alt)) return f.alt;
    if ((mods & mod_ctrl) && key_exists(f.ctrl)) return f.ctrl;
    if ((mods & mod_shift) && key_exists(f.shift)) return f.shift;
    return f.plain;
}

// xterm's modifier parameter: 1 + Shift 1, Alt 2, Ctrl 4, Meta 8 (taken as Alt).
int modifiers_from_param(int32_t m) {
    if (m < 2) return 0;
    int bits = static_cast<int>((m - 1) & 15);
    int mods = 0;
    if (bits & 1) mods |= mod_shift;
    if (bits & (2 | 8)) mods |= mod_alt;
    if (bits & 4) mods |= mod_ctrl;
    return mods;
}

// Alt with a printable ASCII character; a character without an Alt form is given alone.
Key alt_printable(uint8_t c) {
    static const uint8_t letters[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                        49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};
    if (c >= 'a' && c <= 'z') return scan(letters[c - 'a']);
    if (c >= 'A' && c <= 'Z') return scan(letters[c - 'A']);
    if (c >= '1' && c <= '9') return scan(static_cast<uint8_t>(120 + (c - '1')));
    switch (c) {
    case '0': return scan(129);
    case '-': return scan(130);
    case '=': return scan(131);
    case '[': return scan(26);
    case ']': return scan(27);
    case ';': return scan(39);
    case '\'': return scan(40);
    case '`': return scan(41);
    case '\\': return scan(43);
    case ',': return scan(51);
    case '.': return scan(52);
    case '/': return scan(53);
    default: return chr(c);
    }
}

// Where the keys of one call go.
struct KeyOut {
    Key* keys;
    int count;
};

void put(KeyOut& out, Key k) {
    if (out.count < key_decoder_max_out) out.keys[out.count++] = k;
}

// A key given as a character code with modifiers (kitty's CSI u, xterm's modifyOtherKeys,
// the application keypad). Nothing is given for a character outside code page 866.
void put_character(KeyOut& out, int32_t c, int mods) {
    switch (c) {
    case 9: put(out, named_key(nk_tab, mods)); return;
    case 13: put(out, named_key(nk_enter, mods)); return;
    case 27: put(out, named_key(nk_esc, mods)); return;
    case 8:
    case 127: put(out, named_key(nk_backspace, mods)); return;
    default: break;
    }
    if (c <= 0 || c > 0x10FFFF) return;
    if (c >= 128) {
        int b = cp866_from_unicode(static_cast<uint32_t>(c));
        if (b > 0) put(out, chr(static_cast<uint8_t>(b)));
        return;
    }
    uint8_t ch = static_cast<uint8_t>(c);
    bool letter = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
    if (mods & mod_ctrl) {
        if (letter || (ch >= '[' && ch <= '_')) ch = static_cast<uint8_t>(ch & 0x1F);
    } else if ((mods & mod_shift) && ch >= 'a' && ch <= 'z') {
        ch = static_cast<uint8_t>(ch - 'a' + 'A');
    }
    if ((mods & mod_alt) && ch >= 32) {
        put(out, alt_printable(ch));
        return;
    }
    put(out, chr(ch));
}

// The key of CSI n ~, and whether the number itself carries Shift. The Linux console sends
// Shift+F1 ... Shift+F8 where other terminals send Shift+F3 ... Shift+F10.
NamedKey tilde_key(int32_t n, bool linux_console, bool& shifted) {
    shifted = false;
    switch (n) {
    case 1:
    case 7: return nk_home;
    case 2: return nk_ins;
    case 3: return nk_del;
    case 4:
    case 8: return nk_end;
    case 5: return nk_pgup;
    case 6: return nk_pgdn;
    case 11: return nk_f1;
    case 12: return nk_f2;
    case 13: return nk_f3;
    case 14: return nk_f4;
    case 15: return nk_f5;
    case 17: return nk_f6;
    case 18: return nk_f7;
    case 19: return nk_f8;
    case 20: return nk_f9;
    case 21: return nk_f10;
    case 23: return nk_f11;
    case 24: return nk_f12;
    default: break;
    }
    shifted = true;
    if (linux_console) {
        switch (n) {
        case 25: return nk_f1;
        case 26: return nk_f2;
        case 28: return nk_f3;
        case 29: return nk_f4;
        case 31: return nk_f5;
        case 32: return nk_f6;
        case 33: return nk_f7;
        case 34: return nk_f8;
        default: return nk_none;
        }
    }
    switch (n) {
    case 25: return nk_f3;
    case 26: return nk_f4;
    case 28: return nk_f5;
    case 29: return nk_f6;
    case 31: return nk_f7;
    case 32: return nk_f8;
    case 33: return nk_f9;
    case 34: return nk_f10;
    default: return nk_none;
    }
}

// The key named by a final letter of CSI 1;m X or SS3 m X.
NamedKey letter_key(uint8_t final) {
    switch (final) {
    case 'A': return nk_up;
    case 'B': return nk_down;
    case 'C': return nk_right;
    case 'D': return nk_left;
    case 'H': return nk_home;
    case 'F': return nk_end;
    case 'E': return nk_kp5;
    case 'P': return nk_f1;
    case 'Q': return nk_f2;
    case 'R': return nk_f3;
    case 'S': return nk_f4;
    default: return nk_none;
    }
}

constexpr int max_params = 4;
constexpr int32_t param_limit = 10000000;

// The parameters of a CSI or SS3 sequence: up to max_params fields split by ';', each with
// its first number and the number after its first ':' (kitty's event type).
struct Params {
    int count; // fields present; 0 for an empty parameter string
    bool has[max_params];
    int32_t value[max_params];
    int32_t sub[max_params];
    bool has_sub[max_params];
    bool unusual; // a private marker, an intermediate byte or more fields than kept
};

Params parse_params(const uint8_t* body, int len) {
    Params p{};
    if (len == 0) return p;
    p.count = 1;
    int field = 0;
    int part = 0; // 0: the first number of the field, 1: after ':', 2: further parts
    for (int i = 0; i < len; ++i) {
        uint8_t b = body[i];
        if (b >= '0' && b <= '9') {
            if (field >= max_params || part > 1) continue;
            int32_t& v = part == 0 ? p.value[field] : p.sub[field];
            v = v * 10 + (b - '0');
            if (v > param_limit) v = param_limit;
            (part == 0 ? p.has[field] : p.has_sub[field]) = true;
        } else if (b == ';') {
            ++field;
            part = 0;
            if (field >= max_params)
                p.unusual = true;
            else
                p.count = field + 1;
        } else if (b == ':') {
            ++part;
        } else {
            p.unusual = true; // < = > ? or an intermediate byte
        }
    }
    return p;
}

int32_t param(const Params& p, int i, int32_t missing) {
    return i < p.count && p.has[i] ? p.value[i] : missing;
}

// st's editing keys, which it sends as the terminal's own editing sequences: CSI P Del,
// CSI 4 h Ins, CSI L Ctrl+Ins, CSI 2 K Shift+Del, CSI 2 J Shift+Home, CSI K Shift+End and
// CSI J Ctrl+End. (CSI M, Ctrl+Del, is decided by the wait: see key_state_mouse.) Returns
// false for any other sequence.
bool put_st_form(KeyOut& out, const Params& p, uint8_t final, int mods) {
    bool plain = p.count == 0;
    bool two = p.count == 1 && param(p, 0, -1) == 2 && !p.has_sub[0];
    NamedKey k = nk_none;
    int implied = 0;
    if (final == 'P' && plain) {
        k = nk_del;
    } else if (final == 'h' && p.count == 1 && param(p, 0, -1) == 4 && !p.has_sub[0]) {
        k = nk_ins;
    } else if (final == 'L' && plain) {
        k = nk_ins;
        implied = mod_ctrl;
    } else if (final == 'K' && (plain || two)) {
        k = two ? nk_del : nk_end;
        implied = mod_shift;
    } else if (final == 'J' && (plain || two)) {
        k = two ? nk_home : nk_end;
        implied = two ? mod_shift : mod_ctrl;
    }
    if (k == nk_none) return false;
    put(out, named_key(k, mods | implied));
    return true;
}

// A complete CSI sequence: its parameter bytes and final byte.
void put_csi(KeyOut& out, const KeyDecoder& d, const uint8_t* body, int len, uint8_t final,
             bool alt) {
    Params p = parse_params(body, len);
    if (p.unusual) return;
    int mods = alt ? mod_alt : 0;
    if (put_st_form(out, p, final, mods)) return;
    if (final == '~' || final == '$' || final == '^' || final == '@') {
        int32_t n = param(p, 0, -1);
        if (n == 27 && final == '~') { // xterm modifyOtherKeys: CSI 27 ; m ; c ~
            if (p.count != 3) return;
            put_character(out, param(p, 2, -1), mods | modifiers_from_param(param(p, 1, 1)));
            return;
        }
        bool shifted = false;
        NamedKey k = tilde_key(n, d.linux_console, shifted);
        if (k == nk_none || p.count > (final == '~' ? 2 : 1)) return;
        if (shifted) mods |= mod_shift;
        if (final == '~') mods |= modifiers_from_param(param(p, 1, 1));
        if (final == '$') mods |= mod_shift;
        if (final == '^') mods |= mod_ctrl;
        if (final == '@') mods |= mod_ctrl | mod_shift;
        put(out, named_key(k, mods));
        return;
    }
    if (final == 'u') { // kitty: CSI code ; mods[:event] u
        if (p.count > 3) return;
        if (p.has_sub[1] && p.sub[1] == 3) return; // a key release
        put_character(out, param(p, 0, -1), mods | modifiers_from_param(param(p, 1, 1)));
        return;
    }
    if (final >= 'a' && final <= 'd') { // rxvt Shift+arrows
        if (p.count != 0) return;
        put(out, named_key(static_cast<NamedKey>(nk_up + (final - 'a')), mods | mod_shift));
        return;
    }
    NamedKey k = final == 'G' ? nk_kp5 : final == 'Z' ? nk_tab : letter_key(final);
    if (k == nk_none || p.count > 2 || param(p, 0, 1) != 1) return;
    mods |= modifiers_from_param(param(p, 1, 1));
    if (final == 'Z') mods |= mod_shift;
    put(out, named_key(k, mods));
}

// A complete SS3 sequence: SS3 X, SS3 m X or SS3 1 ; m X.
void put_ss3(KeyOut& out, const uint8_t* body, int len, uint8_t final, bool alt) {
    Params p = parse_params(body, len);
    if (p.unusual || p.count > 2) return;
    int32_t m = p.count == 2 ? param(p, 1, 1) : param(p, 0, 1);
    if (p.count == 2 && param(p, 0, 1) != 1) return;
    int mods = (alt ? mod_alt : 0) | modifiers_from_param(m);
    if (final >= 'a' && final <= 'd') { // rxvt Ctrl+arrows
        put(out, named_key(static_cast<NamedKey>(nk_up + (final - 'a')), mods | mod_ctrl));
        return;
    }
    if (final == 'u') { // rxvt's keypad 5
        put(out, named_key(nk_kp5, mods));
        return;
    }
    if (final >= 'p' && final <= 'y') { // application keypad digits
        put_character(out, '0' + (final - 'p'), mods);
        return;
    }
    switch (final) {
    case 'M': put_character(out, 13, mods); return;
    case 'k': put_character(out, '+', mods); return;
    case 'm': put_character(out, '-', mods); return;
    case 'j': put_character(out, '*', mods); return;
    case 'o': put_character(out, '/', mods); return;
    default: break;
    }
    NamedKey k = letter_key(final);
    if (k != nk_none) put(out, named_key(k, mods));
}

void become(KeyDecoder& d, KeyDecoderState state) {
    d.state = state;
    d.dropping = state == key_state_string || state == key_state_drop_csi;
    if (state == key_state_idle) {
        d.pending_len = 0;
        d.alt = false;
    }
}

bool is_string_introducer(uint8_t b) {
    return b == 'P' || b == 'X' || b == ']' || b == '^' || b == '_';
}

// The key of a byte below 128 outside any sequence.
void put_ascii(KeyDecoder& d, KeyOut& out, uint8_t b) {
    if (b == 0) return; // Ctrl+Space: no key of its own
    if (b == 13) {
        d.after_cr = true;
        put(out, chr(13));
    } else if (b == 10) {
        put(out, chr(d.piped ? 13 : 10));
    } else if (b == 8 || b == 127) {
        put(out, chr(b == d.erase_char ? 8 : 127));
    } else {
        put(out, chr(b));
    }
}

// The length of the UTF-8 character a lead byte starts; 0 for a byte that starts none.
int utf8_length(uint8_t b) {
    if (b >= 0xC2 && b <= 0xDF) return 2;
    if (b >= 0xE0 && b <= 0xEF) return 3;
    if (b >= 0xF0 && b <= 0xF4) return 4;
    return 0;
}

// Whether b may follow the bytes of the UTF-8 character gathered so far. The second byte
// rules out overlong forms, surrogates and code points above U+10FFFF.
bool utf8_continues(const KeyDecoder& d, uint8_t b) {
    if (d.pending_len == 1) {
        switch (d.pending[0]) {
        case 0xE0: return b >= 0xA0 && b <= 0xBF;
        case 0xED: return b >= 0x80 && b <= 0x9F;
        case 0xF0: return b >= 0x90 && b <= 0xBF;
        case 0xF4: return b >= 0x80 && b <= 0x8F;
        default: break;
        }
    }
    return b >= 0x80 && b <= 0xBF;
}

// Gives each pending byte as its own value (an incomplete or broken UTF-8 character).
void put_pending_bytes(KeyDecoder& d, KeyOut& out) {
    for (int i = 0; i < d.pending_len; ++i)
        put(out, chr(d.pending[i]));
}

void start_byte(KeyDecoder& d, KeyOut& out, uint8_t b, int64_t now);

void start_sequence(KeyDecoder& d, KeyDecoderState state, int64_t now) {
    become(d, state);
    d.pending_len = 0;
    d.pending_since_ms = now;
}

// A byte with nothing pending.
void start_byte(KeyDecoder& d, KeyOut& out, uint8_t b, int64_t now) {
    bool lf_after_cr = d.piped && d.after_cr && b == 10;
    d.after_cr = false;
    if (lf_after_cr) return;
    if (b == esc) {
        start_sequence(d, key_state_escape, now);
        d.alt = false;
        return;
    }
    if (b < 0x80) {
        put_ascii(d, out, b);
        return;
    }
    int len = utf8_length(b);
    if (len == 0) {
        put(out, chr(b));
        return;
    }
    start_sequence(d, key_state_utf8, now);
    d.pending[0] = b;
    d.pending_len = 1;
    d.utf8_needed = len - 1;
}

void utf8_byte(KeyDecoder& d, KeyOut& out, uint8_t b, int64_t now) {
    if (!utf8_continues(d, b)) {
        put_pending_bytes(d, out);
        become(d, key_state_idle);
        start_byte(d, out, b, now);
        return;
    }
    d.pending[d.pending_len++] = b;
    if (--d.utf8_needed > 0) return;
    int len = d.pending_len;
    uint32_t cp = d.pending[0] & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
    for (int i = 1; i < len; ++i)
        cp = (cp << 6) | (d.pending[i] & 0x3F);
    become(d, key_state_idle);
    int c = cp866_from_unicode(cp);
    if (c > 0) put(out, chr(static_cast<uint8_t>(c)));
}

void escape_byte(KeyDecoder& d, KeyOut& out, uint8_t b, int64_t now) {
    if (b == esc) {
        if (!d.alt) {
            d.alt = true;
            return;
        }
        put(out, named_key(nk_esc, mod_alt)); // ESC ESC, then a new ESC
        start_sequence(d, key_state_escape, now);
        d.alt = false;
        return;
    }
    if (b == '[' || b == 'O') {
        bool alt = d.alt;
        become(d, b == '[' ? key_state_csi : key_state_ss3);
        d.alt = alt;
        d.pending_len = 0;
        return;
    }
    if (d.alt) { // ESC ESC and then something else: Alt+Esc, then that byte afresh
        put(out, named_key(nk_esc, mod_alt));
        become(d, key_state_idle);
        start_byte(d, out, b, now);
        return;
    }
    if (is_string_introducer(b)) {
        become(d, key_state_string);
        d.string_intro = b;
        d.string_has_content = false;
        d.string_esc = false;
        return;
    }
    become(d, key_state_idle);
    if (b >= 0x80) { // Alt has no form for a character beyond ASCII: decode it alone
        start_byte(d, out, b, now);
        return;
    }
    switch (b) {
    case 0: return;
    case 13:
        d.after_cr = true;
        put(out, named_key(nk_enter, mod_alt));
        return;
    case 10: put(out, d.piped ? named_key(nk_enter, mod_alt) : chr(10)); return;
    case 9: put(out, named_key(nk_tab, mod_alt)); return;
    case 8:
    case 127: put(out, named_key(nk_backspace, mod_alt)); return;
    default: put(out, b >= 32 ? alt_printable(b) : chr(b)); return;
    }
}

// CSI and SS3 bodies: parameter and intermediate bytes, then a final byte.
void csi_byte(KeyDecoder& d, KeyOut& out, uint8_t b, int64_t now) {
    bool ss3 = d.state == key_state_ss3;
    if (b >= 0x20 && b <= 0x3F) {
        if (!ss3 && b == '$' && d.pending_len > 0) { // rxvt's CSI n $ (Shift)
            bool digits = true;
            for (int i = 0; i < d.pending_len; ++i)
                digits = digits && d.pending[i] >= '0' && d.pending[i] <= '9';
            if (digits) {
                put_csi(out, d, d.pending, d.pending_len, b, d.alt);
                become(d, key_state_idle);
                return;
            }
        }
        if (d.pending_len == key_decoder_pending_capacity) {
            become(d, key_state_drop_csi);
            return;
        }
        d.pending[d.pending_len++] = b;
        return;
    }
    if (b >= 0x40 && b <= 0x7E) {
        if (!ss3 && d.pending_len == 0 && b == '[') {
            d.state = key_state_csi_bracket;
            return;
        }
        if (!ss3 && d.pending_len == 0 && b == 'M') {
            become(d, key_state_mouse);
            d.mouse_left = 3;
            return;
        }
        if (ss3)
            put_ss3(out, d.pending, d.pending_len, b, d.alt);
        else
            put_csi(out, d, d.pending, d.pending_len, b, d.alt);
        become(d, key_state_idle);
        return;
    }
    // Not a byte of these sequences: what was gathered is dropped, the byte starts afresh.
    // ESC O and nothing else was Alt+O.
    if (ss3 && d.pending_len == 0) put(out, alt_printable('O'));
    become(d, key_state_idle);
    start_byte(d, out, b, now);
}

void csi_bracket_byte(KeyDecoder& d, KeyOut& out, uint8_t b, int64_t now) {
    bool alt = d.alt;
    become(d, key_state_idle);
    if (b >= 'A' && b <= 'E') {
        put(out, named_key(static_cast<NamedKey>(nk_f1 + (b - 'A')), alt ? mod_alt : 0));
    } else if (b < 0x20 || b > 0x7E) {
        start_byte(d, out, b, now);
    }
}

void drop_csi_byte(KeyDecoder& d, KeyOut& out, uint8_t b, int64_t now) {
    if (b >= 0x20 && b <= 0x3F) return;
    become(d, key_state_idle);
    if (b < 0x20 || b > 0x7E) start_byte(d, out, b, now);
}

void string_byte(KeyDecoder& d, uint8_t b) {
    d.string_has_content = true;
    if (b == 7 || (d.string_esc && b == '\\')) {
        become(d, key_state_idle);
        return;
    }
    d.string_esc = b == esc;
}

void step(KeyDecoder& d, KeyOut& out, uint8_t b, int64_t now) {
    switch (d.state) {
    case key_state_utf8: utf8_byte(d, out, b, now); return;
    case key_state_escape: escape_byte(d, out, b, now); return;
    case key_state_csi:
    case key_state_ss3: csi_byte(d, out, b, now); return;
    case key_state_csi_bracket: csi_bracket_byte(d, out, b, now); return;
    case key_state_mouse:
        if (--d.mouse_left <= 0) become(d, key_state_idle);
        return;
    case key_state_string: string_byte(d, b); return;
    case key_state_drop_csi: drop_csi_byte(d, out, b, now); return;
    default: start_byte(d, out, b, now); return;
    }
}

// What an unfinished sequence means once the wait has passed.
void resolve(KeyDecoder& d, KeyOut& out) {
    switch (d.state) {
    case key_state_utf8: put_pending_bytes(d, out); break;
    case key_state_escape: put(out, d.alt ? named_key(nk_esc, mod_alt) : chr(esc)); break;
    case key_state_csi:
    case key_state_ss3:
        if (d.pending_len == 0) put(out, alt_printable(d.state == key_state_ss3 ? 'O' : '['));
        break;
    case key_state_mouse: // CSI M with nothing after it: st's Ctrl+Del
        if (d.mouse_left == 3) put(out, named_key(nk_del, (d.alt ? mod_alt : 0) | mod_ctrl));
        break;
    case key_state_string:
        if (!d.string_has_content) put(out, alt_printable(d.string_intro));
        break;
    default: break;
    }
    become(d, key_state_idle);
}

bool waited_enough(const KeyDecoder& d, int64_t now) {
    if (now < d.last_byte_ms) return false;
    uint64_t elapsed = static_cast<uint64_t>(now) - static_cast<uint64_t>(d.last_byte_ms);
    return elapsed >= static_cast<uint64_t>(key_escape_wait_ms);
}

} // namespace

void key_decoder_init(KeyDecoder& decoder, uint8_t erase_char, bool piped, bool linux_console) {
    decoder = KeyDecoder{};
    // A terminal without an erase character of 8 or 127 is taken as the usual 127.
    decoder.erase_char = erase_char == 8 ? 8 : 127;
    decoder.piped = piped;
    decoder.linux_console = linux_console;
    decoder.state = key_state_idle;
}

int key_decoder_feed(KeyDecoder& decoder, uint8_t byte, int64_t now_ms, Key* out) {
    KeyOut keys{out, 0};
    if (decoder.state != key_state_idle && waited_enough(decoder, now_ms)) resolve(decoder, keys);
    step(decoder, keys, byte, now_ms);
    if (decoder.state != key_state_idle) decoder.last_byte_ms = now_ms;
    return keys.count;
}

int key_decoder_tick(KeyDecoder& decoder, int64_t now_ms, Key* out) {
    KeyOut keys{out, 0};
    if (decoder.state != key_state_idle && waited_enough(decoder, now_ms)) resolve(decoder, keys);
    return keys.count;
}

int key_decoder_finish(KeyDecoder& decoder, Key* out) {
    KeyOut keys{out, 0};
    if (decoder.state != key_state_idle) resolve(decoder, keys);
    decoder.after_cr = false;
    return keys.count;
}

int64_t key_decoder_wait_ms(const KeyDecoder& decoder, int64_t now_ms) {
    if (decoder.state == key_state_idle) return -1;
    if (waited_enough(decoder, now_ms)) return 0;
    if (now_ms < decoder.last_byte_ms) return key_escape_wait_ms;
    return decoder.last_byte_ms + key_escape_wait_ms - now_ms;
}
