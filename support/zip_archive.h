// Read-only zip archive over a buffer in memory: the only door to libzip in the project.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace support {

struct zip_entry_info {
    std::string name;  // as stored, folders included
    uint64_t size = 0;            // uncompressed
    uint64_t compressed_size = 0;
    uint32_t crc32 = 0;
};

// The number of entries the archive's end record declares (the zip64 record's when the end
// record defers to it), read without indexing anything, so that a caller can refuse an
// archive of too many entries before opening it costs time and memory. False when no end
// record is found.
bool zip_declared_entry_count(const uint8_t* data, size_t size, uint64_t& count);

class zip_archive {
public:
    zip_archive() = default;
    ~zip_archive();
    zip_archive(const zip_archive&) = delete;
    zip_archive& operator=(const zip_archive&) = delete;

    // Opens the archive held in `data`; the buffer must outlive the archive.
    // On failure writes a message to `error` and stays closed.
    bool open(const uint8_t* data, size_t size, std::string& error);
    void close();
    bool is_open() const { return handle_ != nullptr; }

    size_t entry_count() const;
    bool entry_info(size_t index, zip_entry_info& info) const;
    // Extracts one entry whole into `out` (replaced; empty on failure, its memory reused);
    // its length and CRC-32 are checked.
    bool extract(size_t index, std::vector<uint8_t>& out, std::string& error) const;

private:
    void* handle_ = nullptr;  // zip_t*, kept opaque so no caller sees libzip
};

}  // namespace support
