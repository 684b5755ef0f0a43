/*
 * Builds small archives in memory with the project's zip writer and reads them back through the
 * archive reader. The helpers at the top alter the finished bytes, adding comments or extra end
 * records, to test how the declared entry count is found. The remaining tests cover a full round
 * trip and the refusal of junk, cut and damaged input. An archive opens on its structure alone, so
 * damage to an entry's data shows up only when that entry is extracted.
 */
#include "support/zip_archive.h"

#include <gtest/gtest.h>

#include "support/compression.h"
#include "support/zip_writer.h"

namespace {

std::vector<uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }

// The order of the entries matters: the read-back table is matched by index, and the damage test
// relies on readme.txt being first.
std::vector<uint8_t> sample_archive() {
    support::zip_writer writer;
    writer.add("readme.txt", bytes("hello"));
    writer.add("sub/dir/data.bin", std::vector<uint8_t>(3000, 0x5A));
    writer.add("empty", {});
    return writer.finish();
}

// The archive with `comment` after its end record, its length set in the record.
std::vector<uint8_t> with_comment(std::vector<uint8_t> image, const std::vector<uint8_t>& comment) {
    // The last two bytes of a ZIP without a comment are the comment length, low byte first. For
    // 300 bytes, 0x012C, they become 0x2C and 0x01. The image passed in must therefore not have a
    // comment yet.
    image[image.size() - 2] = static_cast<uint8_t>(comment.size());
    image[image.size() - 1] = static_cast<uint8_t>(comment.size() >> 8);
    image.insert(image.end(), comment.begin(), comment.end());
    return image;
}

// The archive's end record again, declaring `count` entries.
std::vector<uint8_t> end_record_of(const std::vector<uint8_t>& image, uint8_t count) {
    // An end record without a comment is 22 bytes long, so this copy is right only for an image
    // that ends with one.
    std::vector<uint8_t> record(image.end() - 22, image.end());
    // The format stores the count twice, for this disk and for the whole archive, as 16-bit values
    // with the low byte first. Both are set alike, and the comment length at bytes 20 and 21 is
    // cleared.
    record[8] = record[10] = count;
    record[9] = record[11] = 0;
    record[20] = record[21] = 0;
    return record;
}

TEST(ZipArchive, TheDeclaredEntryCountIsTheMostAnyEndRecordInTheTailDeclares) {
    const std::vector<uint8_t> image = sample_archive();
    // The front part is taken by value, so the shared image stays unchanged for the other cases.
    auto followed_by = [](std::vector<uint8_t> front, const std::vector<uint8_t>& back) {
        front.insert(front.end(), back.begin(), back.end());
        return front;
    };
    const struct {
        const char* what;
        std::vector<uint8_t> archive;
        int64_t count;  // -1: no end record
    } cases[] = {
        {"a plain archive", image, 3},
        {"a comment, as the format allows", with_comment(image, std::vector<uint8_t>(300, 'c')), 3},
        {"a record of one entry in the comment", with_comment(image, end_record_of(image, 1)), 3},
        {"a record of nine entries after the end", followed_by(image, end_record_of(image, 9)), 9},
        {"a record of nine entries just before the real one",
         followed_by(followed_by(std::vector<uint8_t>(image.begin(), image.end() - 22), end_record_of(image, 9)),
                     end_record_of(image, 3)),
         9},
        {"no end record", std::vector<uint8_t>(5000, 'x'), -1},
        {"shorter than an end record", std::vector<uint8_t>(image.end() - 21, image.end()), -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        uint64_t count = 0;
        // The call must succeed exactly when the case has an end record. Where two records
        // disagree the larger count wins, wherever it stands: 9 beats 3 both before and after the
        // real record.
        EXPECT_EQ(support::zip_declared_entry_count(c.archive.data(), c.archive.size(), count), c.count >= 0);
        if (c.count >= 0) {
            EXPECT_EQ(count, static_cast<uint64_t>(c.count));
        }
    }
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
        // The stored checksum covers the uncompressed data, so it is compared with one computed
        // from the original bytes.
        EXPECT_EQ(info.crc32, support::crc32(table[i].data.data(), table[i].data.size()));
        std::vector<uint8_t> out;
        ASSERT_TRUE(zip.extract(i, out, error)) << error;
        EXPECT_EQ(out, table[i].data);
    }
    support::zip_entry_info info;
    // Valid indexes run from 0 to 2, so 3 is the first one past the end.
    EXPECT_FALSE(zip.entry_info(3, info));
}

TEST(ZipArchive, RefusesWhatIsNotAnArchive) {
    // At 200 bytes the input is long enough to hold an end record, so it is refused for its
    // content and not for its length.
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
    // Removing 10 bytes leaves 12 of the 22 in the end record, while the entries before it stay
    // whole.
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
    // The error has to name the entry that failed, and no partly unpacked data may be left in the
    // output.
    EXPECT_NE(error.find("readme.txt"), std::string::npos) << error;
    EXPECT_TRUE(out.empty());
}

}  // namespace
