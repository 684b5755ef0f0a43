// The PNG writer: exact layout, a stream standard decoders take, and atomic replacement.
#include <string>
#include <vector>

#include "frontend/devices/fe_png.h"
#include "png_reader.h"
#include "temp_folder.h"

namespace {

TEST(ShellPng, AnImageIsSignatureHeaderOneImageChunkAndEnd) {
    temp_folder folder;
    const uint8_t rgb[2 * 3 * 3] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    ASSERT_EQ(fe_write_png(folder.at("a.png").c_str(), rgb, 3, 2), 1);
    const std::string file = folder.read("a.png");
    ASSERT_GT(file.size(), 57u);
    EXPECT_EQ(png_u32(file, 8), 13u);
    EXPECT_EQ(file.substr(12, 4), "IHDR");
    const uint32_t idat_length = png_u32(file, 33);
    EXPECT_EQ(file.substr(37, 4), "IDAT");
    EXPECT_EQ(file.size(), 57u + idat_length);
    EXPECT_EQ(file.substr(file.size() - 12), std::string("\0\0\0\0IEND\xAE\x42\x60\x82", 12));
    // A zlib stream: header 0x78 and a check that makes the first two bytes a multiple of 31.
    EXPECT_EQ(static_cast<uint8_t>(file[41]), 0x78);
    EXPECT_EQ((static_cast<uint8_t>(file[41]) * 256 + static_cast<uint8_t>(file[42])) % 31, 0);

    png_image image;
    std::string error;
    ASSERT_TRUE(read_png(file, image, error)) << error;
    EXPECT_EQ(image.width, 3u);
    EXPECT_EQ(image.height, 2u);
    EXPECT_EQ(image.rgb, std::vector<uint8_t>(rgb, rgb + sizeof rgb));
}

TEST(ShellPng, AFailedWriteLeavesNoFileAndReportsIt) {
    temp_folder folder;
    const uint8_t rgb[3] = {1, 2, 3};
    EXPECT_EQ(fe_write_png(folder.at("missing/a.png").c_str(), rgb, 1, 1), 0);
    EXPECT_EQ(fe_write_png(folder.at("b.png").c_str(), rgb, 0, 1), 0);
    EXPECT_EQ(folder.read("b.png"), "<missing>");
}

}  // namespace
