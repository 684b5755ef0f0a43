#include "board/romset/romset_source.h"

#include <cerrno>
#include <cstring>

#include "support/compression.h"
#include "support/file_system.h"

namespace {

// Names that would not fit the listing's 1024-byte name buffer are skipped.
constexpr size_t longest_entry_name = 1023;

std::string folder_file_path(const rom_source& source, const std::string& name) {
    return source.folder + "/" + name;
}

bool equal_ignoring_ascii_case(const std::string& a, const char* b) {
    size_t i = 0;
    for (; i < a.size() && b[i] != '\0'; ++i) {
        auto lower = [](unsigned char c) {
            return static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        };
        if (lower(static_cast<unsigned char>(a[i])) != lower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return i == a.size() && b[i] == '\0';
}

// Files in the archive's subfolders appear under their bare names; either separator ends a
// folder, as archives made on either kind of system use one or the other, or both.
std::string bare_entry_name(const std::string& stored) {
    const size_t cut = stored.find_last_of("/\\");
    return cut == std::string::npos ? stored : stored.substr(cut + 1);
}

void open_folder(rom_source& source, const char* path) {
    source.folder = path;
    std::vector<support::folder_entry> listing;
    support::list_folder(path, listing);  // an unlistable folder simply offers no files
    for (const support::folder_entry& item : listing) {
        if (item.name.size() > longest_entry_name) continue;
        const std::string file = folder_file_path(source, item.name);
        uint64_t size = 0;
        const support::read_failure failure =
            support::examine_regular_file(file.c_str(), rom_folder_entry_limit, size);
        if (failure == support::read_failure::missing) continue;  // a dangling link: nothing is there
        if (failure != support::read_failure::none) {
            source.unusable.push_back({item.name, failure});
            continue;
        }
        rom_source_entry entry;
        entry.name = item.name;
        entry.size = size;
        source.entries.push_back(std::move(entry));
    }
    source.opened = 1;
}

bool refused_for_its_entry_count(rom_source& source, uint64_t count) {
    if (count <= rom_zip_entry_limit) return false;
    source.refusal = "it is an archive of " + std::to_string(count) + " entries, far more than a set has (at most " +
                     std::to_string(rom_zip_entry_limit) + " are read)";
    source.zip.close();
    return true;
}

// Why a path the archive reader would not read holds no set; empty where nothing is there,
// which the message says by itself.
std::string file_refusal(support::read_failure failure, int error) {
    switch (failure) {
    case support::read_failure::not_regular: return "it is not a regular file";
    case support::read_failure::too_large:
        return "it is over " + std::to_string(rom_read_limit >> 20) + " MB, more than any set's archive";
    case support::read_failure::unreadable: return std::string("it cannot be read (") + std::strerror(error) + ")";
    case support::read_failure::none:
    case support::read_failure::missing: break;
    }
    return {};
}

void open_zip(rom_source& source, const char* path) {
    // The zip library indexes every entry as it opens the archive: the count the archive
    // declares is judged first (the archive is then not opened at all), and then the count
    // the library found. A file without an end-of-directory record is not an archive.
    uint64_t count = 0;
    std::string error;
    support::read_failure failure = support::read_failure::none;
    if (!source.zip.open_file(path, rom_read_limit, rom_zip_entry_limit, count, error, failure)) {
        source.refusal = file_refusal(failure, errno);
        if (error.rfind(support::zip_archive::not_valid, 0) == 0) source.refusal = "it is " + error;
        refused_for_its_entry_count(source, count);
        return;
    }
    count = source.zip.entry_count();
    if (refused_for_its_entry_count(source, count)) return;
    source.is_zip = 1;
    for (size_t i = 0; i < count && i <= INT32_MAX; ++i) {
        support::zip_entry_info info;
        if (!source.zip.entry_info(i, info)) continue;
        if (!info.name.empty() && info.name.back() == '/') continue;  // a folder
        rom_source_entry entry;
        entry.name = bare_entry_name(info.name);
        entry.size = info.size;
        entry.crc32 = info.crc32;
        entry.zip_index = static_cast<int32_t>(i);
        entry.crc_known = 1;
        source.entries.push_back(std::move(entry));
    }
    source.opened = 1;
}

}  // namespace

rom_source::~rom_source() { rom_source_close(*this); }

void rom_source_open(rom_source& source, const char* path) {
    rom_source_close(source);
    if (path == nullptr || path[0] == '\0') return;
    if (support::is_folder(path))
        open_folder(source, path);
    else
        open_zip(source, path);
}

void rom_source_close(rom_source& source) {
    source.zip.close();
    source.is_zip = 0;
    source.opened = 0;
    source.folder.clear();
    std::vector<rom_source_entry>().swap(source.entries);
    source.unusable.clear();
    source.refusal.clear();
}

bool rom_read_entry(rom_source& source, rom_source_entry& entry, std::span<uint8_t> place, std::string* why) {
    if (entry.size != place.size()) return false;
    if (source.is_zip) {
        if (entry.zip_index < 0) return false;
        std::string error;
        if (source.zip.extract(static_cast<size_t>(entry.zip_index), place.data(), place.size(), error)) return true;
        if (why != nullptr) *why = error;
        return false;
    }
    // A folder file was listed at its size; one that has grown or shrunk since is not read.
    static uint8_t nothing;  // room for an empty file: null means none
    const support::read_failure failure = support::read_regular_file(
        folder_file_path(source, entry.name).c_str(), place.size(),
        [&](size_t size) { return size != place.size() ? nullptr : place.empty() ? &nothing : place.data(); });
    if (failure != support::read_failure::none) return false;
    entry.crc32 = support::crc32(place.data(), place.size());
    entry.crc_known = 1;
    return true;
}

bool rom_read_entry(rom_source& source, rom_source_entry& entry, uint64_t max_size, std::vector<uint8_t>& out,
                    std::string* why) {
    out.clear();
    if (entry.size > max_size) return false;
    out.resize(static_cast<size_t>(entry.size));
    if (rom_read_entry(source, entry, std::span<uint8_t>(out), why)) return true;
    out.clear();
    return false;
}

uint32_t rom_entry_crc(rom_source& source, rom_source_entry& entry) {
    if (!entry.crc_known) {
        std::vector<uint8_t> bytes;
        if (!rom_read_entry(source, entry, entry.size, bytes)) entry.crc32 = 0;
        entry.crc_known = 1;
    }
    return entry.crc32;
}

rom_source_entry* rom_find_entry(rom_source& source, const rom_file_def& row) {
    for (rom_source_entry& entry : source.entries) {
        if (equal_ignoring_ascii_case(entry.name, row.name)) return &entry;
    }
    for (rom_source_entry& entry : source.entries) {
        if (entry.size == row.size && rom_entry_crc(source, entry) == row.crc32) return &entry;
    }
    return nullptr;
}

const rom_unusable_file* rom_find_unusable(const rom_source& source, const rom_file_def& row) {
    for (const rom_unusable_file& file : source.unusable) {
        if (equal_ignoring_ascii_case(file.name, row.name)) return &file;
    }
    return nullptr;
}
