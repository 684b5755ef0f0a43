/*
 * Checks a vector whose storage comes from the page allocator. Grown without a value, it must read
 * as zero; given a value, it must hold that value. The record of the largest request is not tied
 * to one vector, so its test clears it first.
 */
#include "support/page_allocator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

namespace {

// Sizes on both sides of the heap / mapping threshold, and one that is not a page multiple.
TEST(PageVector, FreshStorageReadsZeroWhereNothingWasWritten) {
    for (const size_t bytes : {size_t{1}, size_t{4096}, (size_t{2} << 20) - 1, size_t{2} << 20,
                               (size_t{5} << 20) + 3}) {
        support::page_vector<uint8_t> region;
        region.resize(bytes);
        ASSERT_EQ(region.size(), bytes);
        // With a size of 1 both writes land on byte 0, so the second value, 0x5A, is the one that
        // must remain.
        region[bytes / 2] = 0xA5;  // storage is writable throughout
        region[bytes - 1] = 0x5A;
        size_t nonzero = 0;
        for (size_t i = 0; i + 1 < bytes; ++i) nonzero += i != bytes / 2 && region[i] != 0;
        EXPECT_EQ(nonzero, 0u) << bytes << " bytes";
        EXPECT_EQ(region[bytes - 1], 0x5A);
    }
}

TEST(PageVector, CopiesAndExplicitFillsBehaveAsAnyVector) {
    support::page_vector<uint16_t> words(size_t{3} << 20);
    std::fill(words.begin(), words.end(), 0x1234);
    const support::page_vector<uint16_t> copy = words;
    EXPECT_EQ(copy, words);
    words.resize(words.size() + 10, 7);  // a value given is written
    EXPECT_EQ(words.back(), 7);
    // If N words were there before, this index is N - 1, the last old word.
    EXPECT_EQ(words[words.size() - 11], 0x1234);
}

TEST(PageVector, TheLargestRequestIsSeenUntilForgotten) {
    support::forget_page_requests();
    EXPECT_EQ(support::largest_page_request(), 0u);
    { support::page_vector<uint8_t> small(100); }
    { support::page_vector<uint8_t> large(size_t{3} << 20); }
    // Both vectors are already destroyed here, so the record must outlive the storage it
    // describes.
    EXPECT_EQ(support::largest_page_request(), size_t{3} << 20);
    support::forget_page_requests();
    EXPECT_EQ(support::largest_page_request(), 0u);
}

}  // namespace
