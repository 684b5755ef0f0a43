// Checksums and one-call zlib streams: the only door to zlib and libdeflate in the project.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace support {

// CRC-32 (the zip/PNG polynomial). Pass the previous result as `crc` to continue a running sum.
uint32_t crc32(const void* data, size_t size, uint32_t crc = 0);

// Upper bound of the compressed size of `size` input bytes.
size_t compress_bound(size_t size);

// Compresses `size` bytes into a plain zlib stream at `level` (0-9). Replaces `out`.
bool compress(const void* data, size_t size, int level, std::vector<uint8_t>& out);

// The same kind of stream, made by libdeflate at `level` (1-12): at level 6 over a screenshot's
// rows it takes under half zlib's time for a stream a few per cent longer. Replaces `out`.
bool compress_quickly(const void* data, size_t size, int level, std::vector<uint8_t>& out);

// Inflates a plain zlib stream into exactly `expected_size` bytes. Fails on a damaged
// stream or on any other decompressed length; `out` is then left empty.
bool decompress(const void* data, size_t size, size_t expected_size, std::vector<uint8_t>& out);

// The same into `out`, which holds `expected_size` bytes; on failure its contents are undefined.
bool decompress_into(const void* data, size_t size, void* out, size_t expected_size);

// One zlib stream at a fixed level kept open for many compressions, so that a caller packing
// often makes its working memory once instead of at every call.
class deflater {
public:
    explicit deflater(int level);
    ~deflater();
    deflater(const deflater&) = delete;
    deflater& operator=(const deflater&) = delete;

    // The stream's memory was made; nothing else works without it.
    bool ready() const;
    // The bytes the stream holds, for a caller that counts its memory.
    size_t memory() const;
    // Compresses `size` bytes into `out` (room for `capacity` bytes) as one plain zlib
    // stream and writes its length to `*written`; false when it does not fit.
    bool compress(const void* data, size_t size, void* out, size_t capacity, size_t* written);

private:
    struct stream;
    stream* stream_;
};

}  // namespace support
