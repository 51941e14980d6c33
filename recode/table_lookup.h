#pragma once

#include <cstdint>

// out[i] = table[in[i]] for i in 0..len-1, where table maps every byte below 128 to itself
// (as every conversion's table does). in and out may be the same buffer.
void table_lookup(const uint8_t* table, const uint8_t* in, int len, uint8_t* out);

// The same, one byte at a time: the reference every processor's form is compared with.
void table_lookup_plain(const uint8_t* table, const uint8_t* in, int len, uint8_t* out);
