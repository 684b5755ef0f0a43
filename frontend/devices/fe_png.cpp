/*
 * Packs an RGB picture into an in-memory PNG and hands the whole file to fe_write_file_atomic.
 * Each row gets a filter byte in front, the rows are compressed as one stream, and put_chunk wraps
 * header, data and end marker in that order. Failures before the write return 0 without touching
 * the disk.
 */
#include "frontend/devices/fe_png.h"

#include <new>
#include <stdexcept>
#include <cstring>
#include <vector>

#include "frontend/base/fe_files.h"
#include "support/compression.h"

namespace {

void put_u32_be(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(static_cast<uint8_t>(value >> 24));
    out.push_back(static_cast<uint8_t>(value >> 16));
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}

// Length, type, data, then the CRC-32 over type and data.
void put_chunk(std::vector<uint8_t>& out, const char type[4], const uint8_t* data, size_t size) {
    put_u32_be(out, static_cast<uint32_t>(size));
    // Kept as an index, since the inserts below may move the vector's storage and leave a pointer
    // dangling.
    const size_t type_at = out.size();
    out.insert(out.end(), type, type + 4);
    if (size > 0) out.insert(out.end(), data, data + size);
    put_u32_be(out, support::crc32(out.data() + type_at, 4 + size));
}

}  // namespace

int32_t fe_write_png(const char* path, const uint8_t* rgb, int32_t width, int32_t height) {
    if (width <= 0 || height <= 0 || rgb == nullptr) return 0;
    const size_t row_bytes = static_cast<size_t>(width) * 3;
    std::vector<uint8_t> filtered;
    std::vector<uint8_t> packed;
    std::vector<uint8_t> file;
    try {
        // One extra byte per row holds its filter type: a 2 x 2 picture needs (6 + 1) * 2 = 14
        // bytes.
        filtered.resize((row_bytes + 1) * static_cast<size_t>(height));
        for (int32_t y = 0; y < height; ++y) {
            uint8_t* row = filtered.data() + (row_bytes + 1) * static_cast<size_t>(y);
            row[0] = 0;  // filter type None
            std::memcpy(row + 1, rgb + row_bytes * static_cast<size_t>(y), row_bytes);
        }
        if (!support::compress_quickly(filtered.data(), filtered.size(), 6, packed)) return 0;
        if (packed.size() > 0x7FFFFFFFu) return 0;  // a chunk length holds 31 bits

        // 57 is everything but the packed data: signature 8, IHDR 12 + 13, and 12 each for the
        // framing of IDAT and IEND.
        file.reserve(57 + packed.size());
        static const uint8_t signature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
        file.insert(file.end(), signature, signature + 8);
        std::vector<uint8_t> header;
        put_u32_be(header, static_cast<uint32_t>(width));
        put_u32_be(header, static_cast<uint32_t>(height));
        const uint8_t rest[5] = {8, 2, 0, 0, 0};  // depth 8, RGB, deflate, no filter set, no interlace
        header.insert(header.end(), rest, rest + 5);
        put_chunk(file, "IHDR", header.data(), header.size());
        put_chunk(file, "IDAT", packed.data(), packed.size());
        put_chunk(file, "IEND", nullptr, 0);
    } catch (const std::bad_alloc&) {
        return 0;
    } catch (const std::length_error&) {
        // A vector throws this when asked for more than its max_size, so an absurd picture size
        // also ends in 0.
        return 0;
    }
    return fe_write_file_atomic(path, file.data(), file.size());
}
