/*
 * Wraps zlib and libdeflate behind calls that take plain buffers and report a library failure by
 * returning false. The one-call compressors size a vector for the worst case, let the library fill
 * it and trim it to the length written, while the inflating pair demands a length known
 * beforehand. The deflater instead holds one zlib stream from constructor to destructor, resets it
 * after each compression and counts its memory through its own allocation hooks.
 */
#include "support/compression.h"

#include <libdeflate.h>
#include <zlib.h>

#include <climits>
#include <cstdlib>
#include <new>

namespace support {

// libdeflate's CRC folds the data with the processor's carry-less multiply where it has one,
// several times the speed of zlib's table walk over a set's tens of megabytes.
uint32_t crc32(const void* data, size_t size, uint32_t crc) {
    // An empty piece must leave the running sum alone: given a null pointer, libdeflate would
    // return its initial value 0 and lose the sum.
    return size == 0 ? crc : libdeflate_crc32(crc, data, size);
}

size_t compress_bound(size_t size) {
    return static_cast<size_t>(::compressBound(static_cast<uLong>(size)));
}

bool compress(const void* data, size_t size, int level, std::vector<uint8_t>& out) {
    out.assign(compress_bound(size), 0);
    // Goes in as the room available and comes back as the stream's length.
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
    // libdeflate reports failure as length 0, so this also empties the output.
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
    // Z_OK alone is not enough: a stream of 90 bytes inflates cleanly into room for 100, and only
    // the length shows the mismatch.
    if (rc != Z_OK || written != expected_size) {
        out.clear();
        return false;
    }
    return true;
}

bool decompress_into(const void* data, size_t size, void* out, size_t expected_size) {
    uLongf written = static_cast<uLongf>(expected_size);
    uLong consumed = static_cast<uLong>(size);
    const int rc = ::uncompress2(expected_size == 0 ? nullptr : static_cast<Bytef*>(out), &written,
                                 static_cast<const Bytef*>(data), &consumed);
    return rc == Z_OK && written == expected_size;
}

struct deflater::stream {
    z_stream z{};
    size_t memory = 0;  // every block zlib asked for, with the size kept in front of it
    bool open = false;
};

namespace {

voidpf counted_alloc(voidpf opaque, uInt items, uInt size) {
    const size_t bytes = static_cast<size_t>(items) * size;
    // zlib's free hook gets no size, so each block carries its own in front.
    auto* block = static_cast<size_t*>(std::malloc(bytes + sizeof(size_t)));
    if (block == nullptr) return Z_NULL;
    *block = bytes;
    static_cast<size_t*>(opaque)[0] += bytes;
    return block + 1;
}

void counted_free(voidpf opaque, voidpf address) {
    if (address == Z_NULL) return;
    size_t* block = static_cast<size_t*>(address) - 1;
    static_cast<size_t*>(opaque)[0] -= *block;
    std::free(block);
}

}  // namespace

deflater::deflater(int level) : stream_(new (std::nothrow) stream) {
    if (stream_ == nullptr) return;
    stream_->z.zalloc = counted_alloc;
    stream_->z.zfree = counted_free;
    // The hooks must be in place before deflateInit, which already allocates through them.
    stream_->z.opaque = &stream_->memory;
    stream_->open = ::deflateInit(&stream_->z, level) == Z_OK;
}

deflater::~deflater() {
    // deflateEnd frees through counted_free, which still updates the count inside the stream, so
    // it comes before the delete.
    if (stream_ != nullptr && stream_->open) ::deflateEnd(&stream_->z);
    delete stream_;
}

bool deflater::ready() const { return stream_ != nullptr && stream_->open; }

size_t deflater::memory() const { return stream_ != nullptr ? stream_->memory + sizeof(stream) : 0; }

bool deflater::compress(const void* data, size_t size, void* out, size_t capacity, size_t* written) {
    // zlib counts both buffers in uInt, and a larger size would be cut short by the casts below.
    if (!ready() || size > UINT_MAX || capacity > UINT_MAX) return false;
    z_stream& z = stream_->z;
    z.next_in = const_cast<Bytef*>(static_cast<const Bytef*>(data));
    z.avail_in = static_cast<uInt>(size);
    z.next_out = static_cast<Bytef*>(out);
    z.avail_out = static_cast<uInt>(capacity);
    // One call must finish the stream; if room runs out, the result is not Z_STREAM_END and the
    // partial output counts as failure.
    const int rc = ::deflate(&z, Z_FINISH);
    *written = capacity - z.avail_out;
    // A reset keeps the memory and makes the stream ready for the next input.
    return ::deflateReset(&z) == Z_OK && rc == Z_STREAM_END;
}

}  // namespace support
