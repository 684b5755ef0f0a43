// A strict reader of the PNG files the frontend writes: signature, chunk CRCs, an 8-bit RGB
// IHDR, one zlib stream over all IDAT chunks, rows with filter type 0, IEND last.
#pragma once

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/compression.h"

// Decodes a PNG held in memory into packed RGB bytes and reports the first problem as text.
// read_png_file loads the bytes and passes them to read_png, which walks the chunks, gathers the
// compressed data, inflates it and strips the filter bytes into the image. The image is meaningful
// only after a true result, since its size is filled in before the later checks.
struct png_image {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgb;
    // Gives 0xRRGGBB, so bytes 10, 20, 30 become 0x0A141E. Coordinates are not checked; at width
    // 2, pixel (1, 1) starts at byte 9.
    uint32_t pixel(uint32_t x, uint32_t y) const {
        const uint8_t* p = rgb.data() + 3 * (static_cast<size_t>(y) * width + x);
        return static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
    }
};

// Big-endian read; the caller ensures four bytes exist at `at`. The inner cast to uint8_t stops a
// signed char such as 0xFF from sign-extending over the other bytes.
inline uint32_t png_u32(const std::string& file, size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(file[at])) << 24 |
           static_cast<uint32_t>(static_cast<uint8_t>(file[at + 1])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(file[at + 2])) << 8 | static_cast<uint8_t>(file[at + 3]);
}

inline bool read_png(const std::string& file, png_image& image, std::string& error) {
    static const char signature[8] = {'\x89', 'P', 'N', 'G', '\r', '\n', '\x1A', '\n'};
    if (file.size() < 8 || file.compare(0, 8, signature, 8) != 0) {
        error = "no PNG signature";
        return false;
    }
    std::vector<uint8_t> stream;
    size_t at = 8;
    bool header = false, end = false;
    while (!end) {
        if (at + 12 > file.size()) {
            error = "chunk runs past the end";
            return false;
        }
        const uint32_t length = png_u32(file, at);
        // The check above keeps this subtraction from wrapping, and `at` plus an untrusted length
        // is never computed.
        if (length > file.size() - at - 12) {
            error = "chunk length runs past the end";
            return false;
        }
        const std::string type = file.substr(at + 4, 4);
        const auto* body = reinterpret_cast<const uint8_t*>(file.data() + at + 8);
        // The CRC covers the type and body but not the length field, hence 4 + length.
        if (support::crc32(file.data() + at + 4, 4 + length) != png_u32(file, at + 8 + length)) {
            error = "bad CRC in " + type;
            return false;
        }
        if (type == "IHDR") {
            // The length is tested first, so the body reads stay inside the chunk.
            if (length != 13 || body[8] != 8 || body[9] != 2 || body[10] || body[11] || body[12]) {
                error = "IHDR is not 8-bit RGB without interlace";
                return false;
            }
            image.width = png_u32(file, at + 8);
            image.height = png_u32(file, at + 12);
            header = true;
        } else if (type == "IDAT") {
            // The zlib stream may be split at any byte, so the pieces are joined before inflating.
            stream.insert(stream.end(), body, body + length);
        } else if (type == "IEND") {
            end = true;
        }
        at += 12 + length;
    }
    if (!header || at != file.size()) {
        error = header ? "bytes after IEND" : "no IHDR";
        return false;
    }
    // One filter byte precedes each row's pixels: width 2 gives 7 bytes.
    const size_t row = static_cast<size_t>(image.width) * 3 + 1;
    std::vector<uint8_t> raw;
    if (!support::decompress(stream.data(), stream.size(), row * image.height, raw) ||
        raw.size() != row * image.height) {
        error = "IDAT does not inflate to the image size";
        return false;
    }
    image.rgb.clear();
    for (uint32_t y = 0; y < image.height; ++y) {
        if (raw[y * row] != 0) {
            error = "a row uses a filter";
            return false;
        }
        // Skips the filter byte: at width 2, row 1 copies raw bytes 8 to 13.
        image.rgb.insert(image.rgb.end(), raw.begin() + static_cast<std::ptrdiff_t>(y * row + 1),
                         raw.begin() + static_cast<std::ptrdiff_t>((y + 1) * row));
    }
    return true;
}

// Reads the PNG file at `path`; the error names the file when it cannot be read.
inline bool read_png_file(const char* path, png_image& image, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (in && read_png(bytes.str(), image, error)) return true;
    // An empty error means read_png never ran, provided the caller passed it in empty.
    error = std::string(path) + ": " + (error.empty() ? "cannot be read" : error);
    return false;
}
