/*
 * Checks the checksum, compression and decompression helpers in support. Checksums are held to
 * known values, taken whole and as a running sum over two pieces. Packed data from either
 * compressor goes back through the same decompressor, which must be told the exact unpacked size
 * and refuses a stream that does not match it. The kept deflater is compared byte for byte with
 * the one-call compressor at the same level, including after a packing that failed for lack of
 * room.
 */
#include "support/compression.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// 0xCBF43926 is the standard CRC-32 check value for the digits 1 to 9. In the split sum, the
// result for "1234" is passed as the start value for "56789".
TEST(Crc32, KnownVectors) {
    const char* check = "123456789";
    EXPECT_EQ(support::crc32(check, 9), 0xCBF43926u);
    EXPECT_EQ(support::crc32("", 0), 0u);
    // A running sum over two pieces equals the sum over the whole.
    const uint32_t first = support::crc32(check, 4);
    EXPECT_EQ(support::crc32(check + 4, 5, first), 0xCBF43926u);
}

// Buffers long enough for the folding path a set's files take, and of lengths it must finish
// by the byte; the values are those of an independent implementation. A running sum cut at an
// odd place must land on the same value.
TEST(Crc32, LongBuffersMatchKnownValuesWholeAndInPieces) {
    // The length is 16 * 6250 + 1, so one byte is left over after whole 16-byte blocks.
    std::vector<uint8_t> pattern(100001);
    for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<uint8_t>((i * 7) ^ (i >> 5));
    const struct {
        const char* what;
        std::vector<uint8_t> data;
        uint32_t crc;
    } cases[] = {
        {"a mebibyte of zeros", std::vector<uint8_t>(1 << 20, 0), 0xA738EA1Cu},
        {"100,001 bytes of a pattern", pattern, 0x7CE1D846u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(support::crc32(c.data.data(), c.data.size()), c.crc);
        // The cuts fall at 349526 and 33334, both 6 past a multiple of 16, so the second piece
        // starts off any 16-byte step from the start of the buffer.
        const size_t cut = c.data.size() / 3 + 1;
        EXPECT_EQ(support::crc32(c.data.data() + cut, c.data.size() - cut, support::crc32(c.data.data(), cut)), c.crc);
    }
}

TEST(Compression, RoundTripAtEveryLevel) {
    // 70000 bytes are more than one stored deflate block can hold (65535), so data kept unpacked
    // needs at least two blocks.
    std::vector<uint8_t> input(70000);
    for (size_t i = 0; i < input.size(); ++i) input[i] = static_cast<uint8_t>((i * 7) ^ (i >> 5));
    for (int level : {0, 1, 6, 9}) {
        std::vector<uint8_t> packed, unpacked;
        ASSERT_TRUE(support::compress(input.data(), input.size(), level, packed)) << level;
        // The limit is the bound and not the input's size, because level 0 stores the data
        // unpacked and the stream's framing makes it longer than the input.
        EXPECT_LE(packed.size(), support::compress_bound(input.size()));
        ASSERT_TRUE(support::decompress(packed.data(), packed.size(), input.size(), unpacked)) << level;
        EXPECT_EQ(unpacked, input) << level;
    }
}

// Both compressors write the one zlib stream format the inflater takes.
TEST(Compression, TheQuickCompressorsStreamsRoundTripAtItsLevels) {
    std::vector<uint8_t> input(70000);
    for (size_t i = 0; i < input.size(); ++i) input[i] = static_cast<uint8_t>((i * 7) ^ (i >> 5));
    for (int level : {1, 6, 12}) {
        std::vector<uint8_t> packed, unpacked;
        ASSERT_TRUE(support::compress_quickly(input.data(), input.size(), level, packed)) << level;
        EXPECT_LT(packed.size(), input.size()) << level;
        ASSERT_TRUE(support::decompress(packed.data(), packed.size(), input.size(), unpacked)) << level;
        EXPECT_EQ(unpacked, input) << level;
    }
    // Level 12 passes above and 13 must be refused with a false return, not lowered to the highest
    // level.
    std::vector<uint8_t> packed;
    EXPECT_FALSE(support::compress_quickly(input.data(), input.size(), 13, packed)) << "no such level";
}

TEST(Compression, EmptyInputRoundTrips) {
    std::vector<uint8_t> packed, unpacked;
    // A null pointer is valid input when the length is 0. The result is still a complete stream
    // with its header and checksum, which is why it can be unpacked to a size of 0.
    ASSERT_TRUE(support::compress(nullptr, 0, 1, packed));
    EXPECT_TRUE(support::decompress(packed.data(), packed.size(), 0, unpacked));
    EXPECT_TRUE(unpacked.empty());
    ASSERT_TRUE(support::compress_quickly(nullptr, 0, 6, packed));
    EXPECT_TRUE(support::decompress(packed.data(), packed.size(), 0, unpacked));
    EXPECT_TRUE(unpacked.empty());
}

TEST(Compression, DamagedOrMisSizedStreamIsRefused) {
    const std::string text(1000, 'a');
    std::vector<uint8_t> packed, unpacked;
    ASSERT_TRUE(support::compress(text.data(), text.size(), 6, packed));

    // The stream holds 1000 bytes, so a stated size of 999 is too small and 1001 is never filled.
    // Both are refused, and after the first the output must be empty, not hold a partial result.
    EXPECT_FALSE(support::decompress(packed.data(), packed.size(), text.size() - 1, unpacked));
    EXPECT_TRUE(unpacked.empty());
    EXPECT_FALSE(support::decompress(packed.data(), packed.size(), text.size() + 1, unpacked));

    std::vector<uint8_t> truncated(packed.begin(), packed.begin() + packed.size() / 2);
    EXPECT_FALSE(support::decompress(truncated.data(), truncated.size(), text.size(), unpacked));

    std::vector<uint8_t> flipped = packed;
    // The compressed data before the trailer is intact and still yields all 1000 bytes, so this
    // refusal rests on the checksum comparison alone.
    flipped[flipped.size() - 1] ^= 0xFF;  // Adler-32 trailer
    EXPECT_FALSE(support::decompress(flipped.data(), flipped.size(), text.size(), unpacked));
}

// A kept stream packs each input as one call at its level would, again and again, refuses
// room too small without spoiling the next packing, and counts the memory it holds.
TEST(Compression, AKeptDeflaterPacksEachInputAsAOneCallPackingDoes) {
    support::deflater packer(1);
    // A constructor returns no result, so whether the stream was set up has to be asked before it
    // is used.
    ASSERT_TRUE(packer.ready());
    EXPECT_GT(packer.memory(), 65536u);
    // The inputs are 1000, 2300, 3600 and 4900 bytes long, so the bound for 5000 covers them all
    // and one buffer serves every round.
    std::vector<uint8_t> room(support::compress_bound(5000));
    for (uint32_t round = 0; round < 4; ++round) {
        std::vector<uint8_t> input(1000 + round * 1300);
        for (size_t i = 0; i < input.size(); ++i) input[i] = static_cast<uint8_t>((i * round) >> 3);
        std::vector<uint8_t> expected, unpacked(input.size());
        ASSERT_TRUE(support::compress(input.data(), input.size(), 1, expected));
        size_t written = 0;
        // One byte less than the packed size must fail. The call after it has to start a clean
        // stream, or leftovers of the unfinished one would make its bytes differ from `expected`.
        EXPECT_FALSE(packer.compress(input.data(), input.size(), room.data(), expected.size() - 1, &written));
        ASSERT_TRUE(packer.compress(input.data(), input.size(), room.data(), room.size(), &written)) << round;
        // Just the first `written` bytes count; the rest of the buffer may hold output of earlier
        // rounds.
        EXPECT_EQ(std::vector<uint8_t>(room.begin(), room.begin() + static_cast<ptrdiff_t>(written)), expected);
        ASSERT_TRUE(support::decompress_into(room.data(), written, unpacked.data(), unpacked.size()));
        // Compared before the two refused calls below, which are given the same buffer and may
        // write part of their output into it.
        EXPECT_EQ(unpacked, input);
        EXPECT_FALSE(support::decompress_into(room.data(), written, unpacked.data(), unpacked.size() - 1));
        EXPECT_FALSE(support::decompress_into(room.data(), written / 2, unpacked.data(), unpacked.size()));
    }
}

}  // namespace
