#include "board/romset/romset_source.h"

#include "support/compression.h"
#include "support/file_system.h"

namespace {

// Names that would not fit the listing's 1024-byte name buffer are skipped.
constexpr size_t longest_entry_name = 1023;
constexpr size_t smallest_zip = 22;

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

// Files in the archive's subfolders appear under their bare names.
std::string bare_entry_name(const std::string& stored) {
    size_t cut = stored.find_last_of('/');
    if (cut == std::string::npos) cut = stored.find_last_of('\\');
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

void forget_archive(rom_source& source) {
    source.zip.close();
    support::page_vector<uint8_t>().swap(source.zip_data);
}

bool refused_for_its_entry_count(rom_source& source, uint64_t count) {
    if (count <= rom_zip_entry_limit) return false;
    source.refusal = "it is an archive of " + std::to_string(count) + " entries, far more than a set has (at most " +
                     std::to_string(rom_zip_entry_limit) + " are read)";
    forget_archive(source);
    return true;
}

void open_zip(rom_source& source, const char* path) {
    if (!rom_read_file(path, source.zip_data)) return;
    // Not even an end-of-directory record: not an archive (the zip library would take an
    // empty buffer for a new, empty one).
    uint64_t count = 0;
    if (source.zip_data.size() < smallest_zip ||
        !support::zip_declared_entry_count(source.zip_data.data(), source.zip_data.size(), count)) {
        forget_archive(source);
        return;
    }
    // The zip library indexes every entry as it opens the archive: the count the archive
    // declares is judged first, and then the count the library found.
    if (refused_for_its_entry_count(source, count)) return;
    std::string error;
    if (!source.zip.open(source.zip_data.data(), source.zip_data.size(), error)) {
        forget_archive(source);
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

bool rom_read_file(const char* path, support::page_vector<uint8_t>& out) {
    return support::read_regular_file(path, rom_read_limit, out) == support::read_failure::none;
}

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
    support::page_vector<uint8_t>().swap(source.zip_data);
    std::vector<rom_source_entry>().swap(source.entries);
    source.unusable.clear();
    source.refusal.clear();
}

bool rom_read_entry(rom_source& source, const rom_source_entry& entry, uint64_t max_size,
                    std::vector<uint8_t>& out) {
    if (entry.size > max_size) return false;
    if (source.is_zip) {
        if (entry.zip_index < 0) return false;
        std::string error;
        return source.zip.extract(static_cast<size_t>(entry.zip_index), out, error);
    }
    return support::read_regular_file(folder_file_path(source, entry.name).c_str(), max_size, out) ==
           support::read_failure::none;
}

uint32_t rom_entry_crc(rom_source& source, rom_source_entry& entry) {
    if (!entry.crc_known) {
        std::vector<uint8_t> bytes;
        // A folder file was listed at its size; one that has grown since is not read.
        if (rom_read_entry(source, entry, entry.size, bytes))
            entry.crc32 = support::crc32(bytes.data(), bytes.size());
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
