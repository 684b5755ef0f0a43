/*
 * Checks that the state writers and state_reader agree on little-endian fields packed without
 * padding, and that reading past the end yields zeros and sets a flag instead of touching memory
 * beyond the blob.
 */
#include "core/state_io.h"

#include <gtest/gtest.h>

namespace {

TEST(StateIo, WriterAndReaderAgreeLittleEndian) {
    std::vector<uint8_t> blob;
    state_put_u8(blob, 0xAB);
    state_put_u16(blob, 0x1234);
    state_put_u32(blob, 0xDEADBEEF);
    state_put_i64(blob, -2);
    const uint8_t raw[3] = {1, 2, 3};
    state_put_block(blob, raw, 3);
    ASSERT_EQ(blob.size(), 1u + 2 + 4 + 8 + 3);
    // The low byte of 0x1234 comes first, right after the single byte at index 0.
    EXPECT_EQ(blob[1], 0x34);
    EXPECT_EQ(blob[2], 0x12);

    state_reader in(blob.data(), blob.size());
    EXPECT_EQ(in.u8(), 0xAB);
    EXPECT_EQ(in.u16(), 0x1234);
    EXPECT_EQ(in.u32(), 0xDEADBEEFu);
    EXPECT_EQ(in.i64(), -2);
    uint8_t back[3] = {};
    in.block(back, 3);
    EXPECT_EQ(back[2], 3);
    EXPECT_EQ(in.pos, blob.size());
    EXPECT_EQ(in.failed, 0);
}

TEST(StateIo, ShortFieldReadsZeroSetsFailedAndDoesNotMove) {
    const uint8_t blob[3] = {0x11, 0x22, 0x33};
    state_reader in(blob, sizeof blob);
    EXPECT_EQ(in.u16(), 0x2211);
    EXPECT_EQ(in.u32(), 0u);  // needs 4, only 1 left
    EXPECT_EQ(in.failed, 1);
    EXPECT_EQ(in.pos, 2u);
    // Reading goes on: the byte that does fit is still delivered.
    EXPECT_EQ(in.u8(), 0x33);
    EXPECT_EQ(in.pos, 3u);
    // Filled with nines so that the zeros below must come from the failed read.
    uint8_t block[4] = {9, 9, 9, 9};
    in.block(block, 4);
    EXPECT_EQ(block[0] | block[1] | block[2] | block[3], 0);
    EXPECT_EQ(in.u64(), 0u);
    EXPECT_EQ(in.remaining(), 0u);
}

}  // namespace
