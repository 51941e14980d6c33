#include "line_scan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>

namespace {

// A block whose terminators are known from how it is made.
TEST(LineScan, MarksEachTerminatorAtItsPlace) {
    uint8_t block[64];
    for (int i = 0; i < 64; ++i)
        block[i] = static_cast<uint8_t>('a' + i % 26);
    block[0] = 13;
    block[31] = 26;
    block[32] = 13;
    block[63] = 26;
    // Neighbours of the terminators, never terminators themselves.
    block[1] = 10;
    block[2] = 12;
    block[3] = 14;
    block[4] = 25;
    block[5] = 27;
    block[6] = 13 + 128;
    block[7] = 26 + 128;
    const uint64_t expected =
        (uint64_t{1} << 0) | (uint64_t{1} << 31) | (uint64_t{1} << 32) | (uint64_t{1} << 63);
    EXPECT_EQ(line_scan_terminators(block), expected);
    EXPECT_EQ(line_scan_terminators_plain(block), expected);
}

// The processor's form against the plain loop: random blocks, thick with terminators and their
// neighbours, at every alignment.
TEST(LineScan, ProcessorFormMatchesPlainOnRandomBlocks) {
    const uint8_t likely[] = {13, 26, 10, 0, 255, 12, 14, 25, 27, 141, 154};
    for (uint32_t seed : {1u, 2u, 3u, 866u}) {
        std::mt19937 rnd(seed);
        uint8_t buffer[64 + 16];
        for (int round = 0; round < 4000; ++round) {
            int density = static_cast<int>(rnd() % 100);
            for (uint8_t& b : buffer)
                b = static_cast<int>(rnd() % 100) < density ? likely[rnd() % sizeof likely]
                                                            : static_cast<uint8_t>(rnd());
            const uint8_t* block = buffer + round % 16;
            ASSERT_EQ(line_scan_terminators(block), line_scan_terminators_plain(block))
                << "seed " << seed << ", round " << round;
        }
    }
}

} // namespace
