// A ROM set as the user names it, by one path: a zip archive or a folder of files. The
// source lists the files the set offers and fetches their bytes; the checker and the loader
// match those files against a version's table.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "board/romset/romset_catalogue.h"
#include "support/file_system.h"
#include "support/zip_archive.h"

// Archives larger than this are not opened at all (one of exactly this size is).
constexpr uint64_t rom_read_limit = 0x10000000;
// Folder files larger than this are not listed; the largest file of the tables is 8 MB.
constexpr uint64_t rom_folder_entry_limit = 0x1000000;

struct rom_source_entry {
    std::string name;    // without any folder part
    // Kept in 64 bits: a zip64 entry whose low 32 bits happen to equal a table size must not
    // pass for that file.
    uint64_t size = 0;
    uint32_t crc32 = 0;
    int32_t zip_index = -1;  // -1 for a file of a folder
    uint8_t crc_known = 0;   // zip entries know theirs from the directory
};

// A folder file under a name the set may ask for that is there but cannot be used.
struct rom_unusable_file {
    std::string name;
    support::read_failure why = support::read_failure::unreadable;
};

// No set has more than a dozen files; an archive with far more entries is refused before its
// entries are looked at, so a hostile one costs no time or memory to index.
constexpr uint64_t rom_zip_entry_limit = 1000;

struct rom_source {
    uint8_t is_zip = 0;
    uint8_t opened = 0;
    std::string folder;              // folder sources only, as given
    support::zip_archive zip;        // zip sources only: reads from the archive's file, open until closed
    std::vector<rom_source_entry> entries;  // listing order
    std::vector<rom_unusable_file> unusable;  // folder sources only, listing order
    std::string refusal;  // why a path that is there did not open, when a reason is known

    rom_source() = default;
    rom_source(const rom_source&) = delete;
    rom_source& operator=(const rom_source&) = delete;
    ~rom_source();
};

// Fills `source` from the folder or zip archive at `path`; see `rom_source::opened`. A folder's
// files that cannot be used are listed apart, in `rom_source::unusable`.
void rom_source_open(rom_source& source, const char* path);

// Releases everything the source holds; the destructor does the same.
void rom_source_close(rom_source& source);

// Makes the entry's CRC-32 known, reading a folder file at most once per source (a file read
// by `rom_read_entry` is known already); a failed read leaves 0 and still counts as known.
uint32_t rom_entry_crc(rom_source& source, rom_source_entry& entry);

// The entry that stands for a table row: the first whose name equals the row's without
// regard to ASCII case, else the first with the row's size and CRC-32; null when none does.
// A name match is final even when the contents are wrong.
rom_source_entry* rom_find_entry(rom_source& source, const rom_file_def& row);

// The folder file under the row's name (without regard to ASCII case) that cannot be used;
// null when there is none.
const rom_unusable_file* rom_find_unusable(const rom_source& source, const rom_file_def& row);

// The entry's bytes, read once, straight into `place`, which has room for exactly the entry's
// listed size: a folder file of another size now is not read. On success the bytes are those
// whose CRC-32 is the entry's: a zip entry's are proved against the directory's as they are
// read, and a folder file's CRC-32 is computed from them and kept in the entry. On failure
// `place` holds what was read so far, and `why` (may be null) the zip reader's reason, naming
// the entry as stored; a folder file leaves it untouched.
bool rom_read_entry(rom_source& source, rom_source_entry& entry, std::span<uint8_t> place,
                    std::string* why = nullptr);

// The same into `out` (replaced; empty on failure), refused before anything is allocated when
// the entry is larger than `max_size`.
bool rom_read_entry(rom_source& source, rom_source_entry& entry, uint64_t max_size, std::vector<uint8_t>& out,
                    std::string* why = nullptr);
