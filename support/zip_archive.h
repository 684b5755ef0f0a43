// Read-only zip archive, read by libzip from its file or from a buffer in memory: the only door
// to libzip in the project.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/file_system.h"

namespace support {

struct zip_entry_info {
    std::string name;  // as stored, folders included
    uint64_t size = 0;            // uncompressed
    uint64_t compressed_size = 0;
    uint32_t crc32 = 0;
};

// `length` bytes of an archive from `offset` into `out`; false when they are not all there.
using zip_byte_reader = std::function<bool(uint64_t offset, uint8_t* out, size_t length)>;

// The most entries any end record in the archive's tail declares (a zip64 record's count too,
// where its locator stands before the end record), read without indexing anything, so that a
// caller can refuse an archive of too many entries before opening it costs time and memory.
// Every record in the window where libzip looks for one counts: libzip reads the directory of
// each, so a small decoy record after the real one (or in its comment) must not hide the real
// count. False when there is no end record at all.
bool zip_declared_entry_count(uint64_t archive_size, const zip_byte_reader& read, uint64_t& count);
// The same over an archive held in memory.
bool zip_declared_entry_count(const uint8_t* data, size_t size, uint64_t& count);

class zip_archive {
public:
    zip_archive() = default;
    ~zip_archive();
    zip_archive(const zip_archive&) = delete;
    zip_archive& operator=(const zip_archive&) = delete;

    // Opens the archive file at `path`, a regular file of at most `byte_limit` bytes, which
    // libzip then reads from the file itself (opened once, kept open until `close`). The count
    // of entries its tail declares (in `declared`, 0 when it has no end record) is judged
    // before libzip reads anything: over `entry_limit`, the archive is not opened. On failure
    // writes a message to `error` and stays closed; `failure` says why the file itself was not
    // read (none when it was, and what it holds was refused), with errno kept for an unreadable one.
    bool open_file(const char* path, uint64_t byte_limit, uint64_t entry_limit, uint64_t& declared,
                   std::string& error, read_failure& failure);
    // Opens the archive held in `data`; the buffer must outlive the archive.
    // On failure writes a message to `error` and stays closed.
    bool open(const uint8_t* data, size_t size, std::string& error);
    // How `error` starts when the archive's end record is there but libzip refuses what it
    // indexes; libzip's reason follows in brackets, with the first entry of a method no reader
    // here can decompress, named with its method, where the directory holds one.
    static constexpr char not_valid[] = "not a valid zip archive";
    void close();
    bool is_open() const { return handle_ != nullptr; }

    size_t entry_count() const;
    bool entry_info(size_t index, zip_entry_info& info) const;
    // Extracts one entry whole into `out`, which has room for exactly the entry's size. The
    // bytes are proved once, by their CRC-32 against the directory's (for a stored or deflated
    // entry ours, at libdeflate's speed; for any other method libzip's as the read meets the
    // entry's end), and an entry whose data is shorter or longer than its size is damaged
    // too; so is an empty entry whose directory gives a CRC-32 other than 0. On failure `out` holds what was read so far.
    bool extract(size_t index, uint8_t* out, size_t size, std::string& error) const;
    // The same into `out` (replaced; empty on failure).
    bool extract(size_t index, std::vector<uint8_t>& out, std::string& error) const;

private:
    // Takes the zip_source_t* in all cases; `read` reaches the same bytes, for the message.
    bool open_source(void* source, std::string& error, uint64_t archive_size, const zip_byte_reader& read);

    void* handle_ = nullptr;  // zip_t*, kept opaque so no caller sees libzip
};

}  // namespace support
