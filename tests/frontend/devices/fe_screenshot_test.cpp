/*
 * Saves pictures as PNG screenshots and checks the result from outside: pixels through libpng,
 * chunk layout byte by byte, and file names against a fixed clock. A save turns the picture,
 * converts it to RGB bytes, picks a free name, writes the file and reports its path in the
 * caller's buffer. The fixture holds that buffer, so each check of a name or file refers to the
 * latest save. Failed saves must report failure and leave existing files as they were.
 */
#include "frontend/devices/fe_screenshot.h"

#include <png.h>

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "file_size_limit.h"
#include "frontend/base/fe_files.h"
#include "frontend/devices/fe_png.h"
#include "support/compression.h"
#include "support/host_time.h"
#include "temp_folder.h"

namespace {

// Months count from 0 and years from 1900 in std::tm, so tm_mon 0 appears as 01 in the file names.
std::tm pinned_time() {
    std::tm t{};
    t.tm_year = 2026 - 1900;
    t.tm_mon = 0;
    t.tm_mday = 2;
    t.tm_hour = 3;
    t.tm_min = 4;
    t.tm_sec = 5;
    return t;
}

struct decoded {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;
    // Packs the bytes as 0xRRGGBB, the layout of the source picture, so both compare directly.
    // Coordinates must lie inside the image; nothing checks them.
    uint32_t pixel(uint32_t x, uint32_t y) const {
        const uint8_t* p = rgb.data() + 3 * (static_cast<size_t>(y) * width + x);
        return static_cast<uint32_t>(p[0]) << 16 | p[1] << 8 | p[2];
    }
};

// Decoded by libpng, a decoder that owes nothing to the writer.
bool decode_png(const std::string& path, decoded& image) {
    // libpng's simplified reader needs a zeroed structure with its version set before the first
    // call. The format must be chosen before PNG_IMAGE_SIZE, which computes the buffer size from
    // it, and a row stride of 0 means tightly packed rows.
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) return false;
    png.format = PNG_FORMAT_RGB;
    image.width = png.width;
    image.height = png.height;
    image.rgb.resize(PNG_IMAGE_SIZE(png));
    const bool ok = png_image_finish_read(&png, nullptr, image.rgb.data(), 0, nullptr) != 0;
    png_image_free(&png);
    return ok;
}

// Each char goes through uint8_t first: where char is signed, a byte of 0x80 or more would
// otherwise extend its sign into the higher bits. Four bytes must be available from the given
// offset.
uint32_t big_endian(const std::string& bytes, size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(bytes[at])) << 24 |
           static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 1])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 2])) << 8 | static_cast<uint8_t>(bytes[at + 3]);
}

class Screenshots : public ::testing::Test {
protected:
    // Every pixel gets its own colour, so any misplaced one is noticed. Red holds x & 255 and
    // green holds y; blue separates columns 256 apart: x = 44 and x = 300 both have red 44, but
    // blue 7 and 71.
    void SetUp() override {
        ASSERT_FALSE(folder.path().empty());
        support::set_host_time_source(pinned_time);
        picture.resize(448 * 224);
        for (uint32_t y = 0; y < 224; ++y)
            for (uint32_t x = 0; x < 448; ++x) picture[y * 448 + x] = (x & 255) << 16 | y << 8 | ((x >> 8) * 64 + 7);
    }
    // The time source is set for the whole process, so it must be removed or the pinned clock
    // would outlast the test.
    void TearDown() override { support::set_host_time_source(nullptr); }
    uint32_t source(uint32_t x, uint32_t y) const { return picture[y * 448 + x]; }
    int32_t save(int32_t rotation, uint64_t frames = 7) {
        return fe_save_screenshot(folder.path().c_str(), "sqk9", frames, picture.data(), 448, 224, rotation, path,
                                  sizeof path);
    }

    temp_folder folder;
    std::vector<uint32_t> picture;
    char path[fe_path_max] = {};
};

TEST(ScreenshotRotation, EachQuarterTurnReadsTheSourceItsWay) {
    // 3 x 2 source: a b c / d e f.
    const uint32_t source[] = {0xA, 0xB, 0xC, 0xD, 0xE, 0xF};
    // Only the blue channel carries the letters. With rotation 1 the output starts at the source's
    // bottom-left, D, then goes up to A. Rotation 7 equals 3, as only its low two bits count.
    const struct { int32_t rotation; std::vector<uint8_t> blue; } cases[] = {
        {0, {0xA, 0xB, 0xC, 0xD, 0xE, 0xF}},
        {1, {0xD, 0xA, 0xE, 0xB, 0xF, 0xC}},  // 2 wide, 3 high: the first row is column 0 bottom-up
        {2, {0xF, 0xE, 0xD, 0xC, 0xB, 0xA}},
        {3, {0xC, 0xF, 0xB, 0xE, 0xA, 0xD}},  // the first row is the last column top-down
        {7, {0xC, 0xF, 0xB, 0xE, 0xA, 0xD}},
    };
    for (const auto& c : cases) {
        uint8_t rgb[18];
        fe_rotate_to_rgb(source, 3, 2, c.rotation, rgb);
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(rgb[3 * i + 2], c.blue[i]) << c.rotation << " at " << i;
            EXPECT_EQ(rgb[3 * i], 0);
        }
    }
    const uint32_t colour = 0x123456;
    uint8_t rgb[3];
    fe_rotate_to_rgb(&colour, 1, 1, 0, rgb);
    EXPECT_EQ(rgb[0], 0x12);
    EXPECT_EQ(rgb[1], 0x34);
    EXPECT_EQ(rgb[2], 0x56);
}

// Each expected value maps an output pixel back to its source. For rotation 1, output (0, 0) comes
// from source (0, 223), the bottom-left corner; for rotation 3 it comes from (447, 0), the
// top-right.
TEST_F(Screenshots, PngsDecodePixelForPixelForEveryRotation) {
    for (int32_t rotation = 0; rotation < 4; ++rotation) {
        SCOPED_TRACE(rotation);
        ASSERT_EQ(save(rotation, 100 + rotation), screenshot_saved);
        decoded image;
        ASSERT_TRUE(decode_png(path, image)) << path;
        const bool odd = rotation & 1;
        ASSERT_EQ(image.width, odd ? 224u : 448u);
        ASSERT_EQ(image.height, odd ? 448u : 224u);
        // Counting gives one failure message instead of up to 100352, one for each pixel.
        int mismatches = 0;
        for (uint32_t y = 0; y < image.height; ++y)
            for (uint32_t x = 0; x < image.width; ++x) {
                uint32_t expected;
                switch (rotation) {
                case 0: expected = source(x, y); break;
                case 1: expected = source(y, 223 - x); break;
                case 2: expected = source(447 - x, 223 - y); break;
                default: expected = source(447 - y, x); break;
                }
                mismatches += image.pixel(x, y) != expected;
            }
        EXPECT_EQ(mismatches, 0);
    }
}

// The offsets add up from 8 signature bytes and a 25-byte header chunk, putting the image chunk's
// length at 33, its type at 37 and its data at 41. Its checksum follows at 41 + n, and the 12-byte
// end chunk brings the total to 57 + n.
TEST_F(Screenshots, TheFileIsSignatureHeaderOneImageChunkAndEnd) {
    ASSERT_EQ(save(0), screenshot_saved);
    const std::string file = folder.read(fe_path_basename(path));
    ASSERT_GT(file.size(), 57u);
    EXPECT_EQ(file.substr(0, 8), std::string("\x89PNG\r\n\x1A\n", 8));
    EXPECT_EQ(big_endian(file, 8), 13u);
    EXPECT_EQ(file.substr(12, 4), "IHDR");
    EXPECT_EQ(big_endian(file, 16), 448u);
    EXPECT_EQ(big_endian(file, 20), 224u);
    // Eight bits per channel, colour type 2 for RGB, then the standard compression and filter
    // methods and no interlacing.
    EXPECT_EQ(file.substr(24, 5), std::string("\x08\x02\x00\x00\x00", 5));
    const uint32_t n = big_endian(file, 33);
    EXPECT_EQ(file.substr(37, 4), "IDAT");
    EXPECT_EQ(file.size(), 57u + n);
    // A PNG checksum covers the chunk's type and data but not its length, hence 4 + n bytes from
    // offset 37.
    EXPECT_EQ(big_endian(file, 41 + n), support::crc32(file.data() + 37, 4 + n));
    EXPECT_EQ(file.substr(49 + n, 4), "IEND");
    EXPECT_EQ(big_endian(file, 53 + n), support::crc32("IEND", 4));
    // A zlib stream: header, then deflate data and an Adler-32 trailer the inflater checks.
    EXPECT_EQ(static_cast<uint8_t>(file[41]), 0x78);
    std::vector<uint8_t> rows;
    ASSERT_TRUE(support::decompress(file.data() + 41, n, (448 * 3 + 1) * 224, rows));
    for (size_t y = 0; y < 224; ++y) EXPECT_EQ(rows[y * (448 * 3 + 1)], 0) << "filter type None";
}

// The name carries the frame count modulo 1000 in three digits, so 1007 and 7 both give 007 and
// collide within the same second. The later shots then take the suffixes -2 and -3, and the first
// file must keep its bytes.
TEST_F(Screenshots, NamesTellShotsApartAndNeverReplaceAnEarlierOne) {
    ASSERT_EQ(save(0, 1007), screenshot_saved);
    EXPECT_EQ(std::string(fe_path_basename(path)), "sqk9-shot-20260102-030405-007.png");
    const std::string first = folder.read("sqk9-shot-20260102-030405-007.png");

    ASSERT_EQ(save(1, 8), screenshot_saved);
    EXPECT_EQ(std::string(fe_path_basename(path)), "sqk9-shot-20260102-030405-008.png");

    // The same second and frame count (a paused game): the next free name.
    ASSERT_EQ(save(2, 7), screenshot_saved);
    EXPECT_EQ(std::string(fe_path_basename(path)), "sqk9-shot-20260102-030405-007-2.png");
    ASSERT_EQ(save(3, 7), screenshot_saved);
    EXPECT_EQ(std::string(fe_path_basename(path)), "sqk9-shot-20260102-030405-007-3.png");
    EXPECT_EQ(folder.read("sqk9-shot-20260102-030405-007.png"), first);
    EXPECT_EQ(std::string(path), folder.at("sqk9-shot-20260102-030405-007-3.png"));
}

TEST_F(Screenshots, AFailedWriteReportsThePathAndLeavesNothing) {
    const std::string missing = folder.at("no/such/folder");
    EXPECT_EQ(fe_save_screenshot(missing.c_str(), "sqk9", 7, picture.data(), 448, 224, 0, path, sizeof path),
              screenshot_failed);
    // The path is filled in even though the save failed, so the caller can name the file that
    // could not be written.
    EXPECT_EQ(std::string(path), missing + "/sqk9-shot-20260102-030405-007.png");
    EXPECT_FALSE(fe_is_file(path));

    // A folder that does not fit the path buffer fails without writing anywhere.
    const std::string deep(fe_path_max, 'd');
    EXPECT_EQ(fe_save_screenshot(deep.c_str(), "sqk9", 7, picture.data(), 448, 224, 0, path, sizeof path),
              screenshot_failed);
}

TEST_F(Screenshots, AFailedWriteKeepsTheEarlierFileOfThatName) {
    const std::string target = folder.at("kept.png");
    folder.write("kept.png", "earlier");
    const uint8_t rgb[3] = {1, 2, 3};
    {
        // The earlier file is written before the limit starts, and the inner scope ends the limit
        // before the file is read back. Even a one-pixel PNG takes more than 57 bytes, so it
        // cannot fit.
        const file_size_limit full(16);  // the temporary cannot be written whole
        EXPECT_EQ(fe_write_png(target.c_str(), rgb, 1, 1), 0);
    }
    EXPECT_EQ(folder.read("kept.png"), "earlier");
}

}  // namespace
