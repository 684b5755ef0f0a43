/*
 * Builds a zip archive in memory from the entries queued by add. finish writes a local header,
 * name and raw bytes for each entry, then a directory pointing back at those headers, then the end
 * record. Sizes and checksums are known beforehand, so nothing is patched afterwards, and the
 * queue is left unchanged.
 */
#include "support/zip_writer.h"

#include "support/compression.h"

namespace support {

namespace {
// Low byte first, as zip fields are little-endian; bits above the low 16 are dropped.
void put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(std::vector<uint8_t>& out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}
}  // namespace

void zip_writer::add(const std::string& name, const std::vector<uint8_t>& data) {
    entries_.push_back({name, data});
}

std::vector<uint8_t> zip_writer::finish() const {
    std::vector<uint8_t> out;
    std::vector<uint32_t> offsets;
    for (const entry& e : entries_) {
        // Taken before the header is appended, so it is where the header starts: after a first
        // entry "a" of 3 bytes, the second starts at 30 + 1 + 3 = 34.
        offsets.push_back(static_cast<uint32_t>(out.size()));
        const uint32_t crc = crc32(e.data.data(), e.data.size());
        put32(out, 0x04034B50);
        put16(out, 10);  // version needed
        put16(out, 0);   // flags
        put16(out, 0);   // stored
        put16(out, 0);   // time
        put16(out, 0x21);  // date 1980-01-01
        put32(out, crc);
        // Compressed and uncompressed sizes are equal because the data is stored.
        put32(out, static_cast<uint32_t>(e.data.size()));
        put32(out, static_cast<uint32_t>(e.data.size()));
        put16(out, static_cast<uint32_t>(e.name.size()));
        put16(out, 0);
        out.insert(out.end(), e.name.begin(), e.name.end());
        out.insert(out.end(), e.data.begin(), e.data.end());
    }
    const uint32_t directory_start = static_cast<uint32_t>(out.size());
    for (size_t i = 0; i < entries_.size(); ++i) {
        const entry& e = entries_[i];
        put32(out, 0x02014B50);
        put16(out, 20);  // made by
        put16(out, 10);  // version needed
        put16(out, 0);
        put16(out, 0);
        put16(out, 0);
        put16(out, 0x21);
        put32(out, crc32(e.data.data(), e.data.size()));
        put32(out, static_cast<uint32_t>(e.data.size()));
        put32(out, static_cast<uint32_t>(e.data.size()));
        put16(out, static_cast<uint32_t>(e.name.size()));
        put16(out, 0);  // extra
        put16(out, 0);  // comment
        put16(out, 0);  // disk
        put16(out, 0);  // internal attributes
        put32(out, 0);  // external attributes
        // Relies on both loops walking entries_ in the same order.
        put32(out, offsets[i]);
        out.insert(out.end(), e.name.begin(), e.name.end());
    }
    // Measured before the end record is appended, so it covers the directory alone.
    const uint32_t directory_size = static_cast<uint32_t>(out.size()) - directory_start;
    put32(out, 0x06054B50);
    put16(out, 0);
    put16(out, 0);
    put16(out, static_cast<uint32_t>(entries_.size()));
    put16(out, static_cast<uint32_t>(entries_.size()));
    put32(out, directory_size);
    put32(out, directory_start);
    put16(out, 0);
    return out;
}

}  // namespace support
