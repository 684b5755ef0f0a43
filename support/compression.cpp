#include "support/compression.h"

#include <libdeflate.h>
#include <zlib.h>

namespace support {

// libdeflate's CRC folds the data with the processor's carry-less multiply where it has one,
// several times the speed of zlib's table walk over a set's tens of megabytes.
uint32_t crc32(const void* data, size_t size, uint32_t crc) {
    return size == 0 ? crc : libdeflate_crc32(crc, data, size);
}

size_t compress_bound(size_t size) {
    return static_cast<size_t>(::compressBound(static_cast<uLong>(size)));
}

bool compress(const void* data, size_t size, int level, std::vector<uint8_t>& out) {
    out.assign(compress_bound(size), 0);
    uLongf written = static_cast<uLongf>(out.size());
    if (::compress2(out.data(), &written, static_cast<const Bytef*>(data), static_cast<uLong>(size), level) != Z_OK) {
        out.clear();
        return false;
    }
    out.resize(written);
    return true;
}

bool compress_quickly(const void* data, size_t size, int level, std::vector<uint8_t>& out) {
    out.clear();
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(level);
    if (compressor == nullptr) return false;
    out.assign(libdeflate_zlib_compress_bound(compressor, size), 0);
    const size_t written = libdeflate_zlib_compress(compressor, data, size, out.data(), out.size());
    libdeflate_free_compressor(compressor);
    out.resize(written);
    return written != 0;
}

bool decompress(const void* data, size_t size, size_t expected_size, std::vector<uint8_t>& out) {
    out.assign(expected_size, 0);
    uLongf written = static_cast<uLongf>(expected_size);
    uLong consumed = static_cast<uLong>(size);
    // uncompress2 tolerates a zero-byte destination for an empty stream; everything else
    // must land exactly on the expected length.
    const int rc = ::uncompress2(out.empty() ? nullptr : out.data(), &written, static_cast<const Bytef*>(data), &consumed);
    if (rc != Z_OK || written != expected_size) {
        out.clear();
        return false;
    }
    return true;
}

}  // namespace support
