#include "support/zip_archive.h"

#include <gtest/gtest.h>

#include "support/compression.h"
#include "support/zip_writer.h"

namespace {

std::vector<uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }

std::vector<uint8_t> sample_archive() {
    support::zip_writer writer;
    writer.add("readme.txt", bytes("hello"));
    writer.add("sub/dir/data.bin", std::vector<uint8_t>(3000, 0x5A));
    writer.add("empty", {});
    return writer.finish();
}

TEST(ZipArchive, TheDeclaredEntryCountIsReadWithoutOpeningTheArchive) {
    std::vector<uint8_t> image = sample_archive();
    uint64_t count = 0;
    ASSERT_TRUE(support::zip_declared_entry_count(image.data(), image.size(), count));
    EXPECT_EQ(count, 3u);
    // A comment after the end record, as the format allows.
    image.insert(image.end(), 300, 'c');
    image[image.size() - 302] = 0x2C;  // the comment length, low byte then high byte
    image[image.size() - 301] = 0x01;
    count = 0;
    ASSERT_TRUE(support::zip_declared_entry_count(image.data(), image.size(), count));
    EXPECT_EQ(count, 3u);
    const std::vector<uint8_t> not_an_archive(5000, 'x');
    EXPECT_FALSE(support::zip_declared_entry_count(not_an_archive.data(), not_an_archive.size(), count));
    EXPECT_FALSE(support::zip_declared_entry_count(image.data(), 21, count));
}

TEST(ZipArchive, ReadsBackEveryEntry) {
    const std::vector<uint8_t> image = sample_archive();
    support::zip_archive zip;
    std::string error;
    ASSERT_TRUE(zip.open(image.data(), image.size(), error)) << error;
    ASSERT_EQ(zip.entry_count(), 3u);

    struct expected { const char* name; std::vector<uint8_t> data; };
    const expected table[] = {
        {"readme.txt", bytes("hello")},
        {"sub/dir/data.bin", std::vector<uint8_t>(3000, 0x5A)},
        {"empty", {}},
    };
    for (size_t i = 0; i < 3; ++i) {
        support::zip_entry_info info;
        ASSERT_TRUE(zip.entry_info(i, info));
        EXPECT_EQ(info.name, table[i].name);
        EXPECT_EQ(info.size, table[i].data.size());
        EXPECT_EQ(info.crc32, support::crc32(table[i].data.data(), table[i].data.size()));
        std::vector<uint8_t> out;
        ASSERT_TRUE(zip.extract(i, out, error)) << error;
        EXPECT_EQ(out, table[i].data);
    }
    support::zip_entry_info info;
    EXPECT_FALSE(zip.entry_info(3, info));
}

TEST(ZipArchive, RefusesWhatIsNotAnArchive) {
    const std::vector<uint8_t> junk(200, 0x11);
    support::zip_archive zip;
    std::string error;
    EXPECT_FALSE(zip.open(junk.data(), junk.size(), error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(zip.is_open());
    EXPECT_EQ(zip.entry_count(), 0u);
}

TEST(ZipArchive, RefusesTruncatedArchive) {
    const std::vector<uint8_t> image = sample_archive();
    const std::vector<uint8_t> cut(image.begin(), image.end() - 10);
    support::zip_archive zip;
    std::string error;
    EXPECT_FALSE(zip.open(cut.data(), cut.size(), error));
    EXPECT_FALSE(error.empty());
}

TEST(ZipArchive, DamagedEntryDataFailsExtraction) {
    std::vector<uint8_t> image = sample_archive();
    // First entry's payload follows its 30-byte header and 10-byte name.
    image[30 + 10] ^= 0xFF;
    support::zip_archive zip;
    std::string error;
    ASSERT_TRUE(zip.open(image.data(), image.size(), error)) << error;
    std::vector<uint8_t> out;
    EXPECT_FALSE(zip.extract(0, out, error));
    EXPECT_NE(error.find("readme.txt"), std::string::npos) << error;
    EXPECT_TRUE(out.empty());
}

}  // namespace
