#pragma once

#include <cstdint>

// The bytes that end the text of a line of a text file (its terminators), 13 and 26, found 64 bytes
// at a time as bits: bit i is set when bytes[i] is one of them. bytes holds 64 readable bytes, at
// any alignment.
uint64_t line_scan_terminators(const uint8_t* bytes);

// The same, one byte at a time: the reference every processor's form is compared with.
uint64_t line_scan_terminators_plain(const uint8_t* bytes);
