#include "table_lookup.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>

namespace {

// A table of the conversions' shape: the lower half stays, the upper half goes anywhere.
void random_table(std::mt19937& rnd, uint8_t* table) {
    for (int b = 0; b < 256; ++b)
        table[b] = b < 128 ? static_cast<uint8_t>(b) : static_cast<uint8_t>(rnd());
}

// The processor's form against the plain loop: random tables, texts of every mix of halves,
// lengths around the widths of the wide forms, every alignment, separate and in place.
TEST(TableLookup, ProcessorFormMatchesPlainOnRandomRuns) {
    for (uint32_t seed : {1u, 2u, 1251u}) {
        std::mt19937 rnd(seed);
        uint8_t table[256];
        uint8_t in[300];
        uint8_t expected[300];
        uint8_t out[300];
        for (int round = 0; round < 3000; ++round) {
            if (round % 100 == 0) random_table(rnd, table);
            int upper = static_cast<int>(rnd() % 101); // percent of bytes from the upper half
            for (uint8_t& b : in) {
                uint8_t v = static_cast<uint8_t>(rnd());
                b = static_cast<int>(rnd() % 100) < upper ? (v | 0x80) : (v & 0x7F);
            }
            int from = static_cast<int>(rnd() % 32);
            int len = static_cast<int>(rnd() % (300 - 32 + 1));
            table_lookup_plain(table, in + from, len, expected + from);
            std::memset(out, 0xA5, sizeof out);
            table_lookup(table, in + from, len, out + from);
            ASSERT_EQ(std::memcmp(out + from, expected + from, static_cast<size_t>(len)), 0)
                << "seed " << seed << ", round " << round << ", length " << len;
            // Nothing beyond the run is written.
            for (int i = 0; i < from; ++i)
                ASSERT_EQ(out[i], 0xA5);
            for (int i = from + len; i < 300; ++i)
                ASSERT_EQ(out[i], 0xA5);
            table_lookup(table, in + from, len, in + from);
            ASSERT_EQ(std::memcmp(in + from, expected + from, static_cast<size_t>(len)), 0)
                << "in place: seed " << seed << ", round " << round << ", length " << len;
        }
    }
}

// Every byte value through the plain form is its table entry.
TEST(TableLookup, EveryByteValueIsItsEntry) {
    std::mt19937 rnd(7);
    uint8_t table[256];
    random_table(rnd, table);
    uint8_t in[256];
    for (int b = 0; b < 256; ++b)
        in[b] = static_cast<uint8_t>(255 - b);
    uint8_t out[256];
    uint8_t plain[256];
    table_lookup(table, in, 256, out);
    table_lookup_plain(table, in, 256, plain);
    for (int b = 0; b < 256; ++b) {
        EXPECT_EQ(out[b], table[in[b]]) << "byte " << int(in[b]);
        EXPECT_EQ(plain[b], table[in[b]]) << "byte " << int(in[b]);
    }
}

} // namespace
