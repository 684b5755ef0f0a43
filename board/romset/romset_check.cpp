#include "board/romset/romset_check.h"

#include <cstring>

namespace {

bool is_program_row(const rom_file_def& row) { return std::strcmp(row.region, "maincpu") == 0; }

bool complete(const rom_check_result& result) {
    return result.missing.empty() && result.wrong.empty();
}

}  // namespace

rom_check_result rom_check_source(rom_source& source, int32_t version) {
    rom_check_result result;
    const rom_file_table table = rom_file_table_for(version);
    for (size_t i = 0; i < table.count; ++i) {
        const rom_file_def& row = table.rows[i];
        rom_source_entry* entry = rom_find_entry(source, row);
        if (entry == nullptr) {
            result.missing += ' ';
            result.missing += row.name;
            if (is_program_row(row)) result.program_ok = 0;
            continue;
        }
        ++result.found;
        if (entry->size == row.size && rom_entry_crc(source, *entry) == row.crc32) {
            ++result.good;
        } else {
            result.wrong += ' ';
            result.wrong += row.name;
            if (is_program_row(row)) result.program_ok = 0;
        }
    }
    return result;
}

const rom_version_info* rom_identify(const char* path) {
    rom_source source;
    rom_source_open(source, path);
    if (!source.opened) return nullptr;
    for (int32_t version = 0; version < static_cast<int32_t>(rom_version_count); ++version) {
        if (complete(rom_check_source(source, version))) return rom_version_by_index(version);
    }
    return nullptr;
}

bool rom_validate(int32_t version, const char* path, std::string& message,
                  const rom_version_info** other_version) {
    rom_source source;  // closed on every way out
    rom_source_open(source, path);
    return rom_validate_source(source, version, path, message, other_version);
}

bool rom_validate_source(rom_source& source, int32_t version, const char* path,
                         std::string& message, const rom_version_info** other_version) {
    if (other_version != nullptr) *other_version = nullptr;
    if (!source.opened) {
        message = std::string("Cannot open \"") + (path != nullptr ? path : "") +
                  "\" as a zip archive or a folder.";
        return false;
    }
    const rom_check_result own = rom_check_source(source, version);
    if (complete(own)) return true;

    const rom_version_info& target = *rom_version_by_index(version == 0 ? 0 : 1);
    const int32_t other_index = version == 0 ? 1 : 0;
    const rom_version_info& other = *rom_version_by_index(other_index);
    // Naming the other version only helps when this version's own program is not there;
    // otherwise the user needs to hear what is missing or damaged in this set.
    if (!own.program_ok && rom_check_source(source, other_index).program_ok) {
        if (other_version != nullptr) *other_version = &other;
        message = std::string("This holds ") + other.description + " (set '" + other.set_name +
                  "'), not " + target.label + ". Choose it under " + other.label +
                  ", or pick the '" + target.set_name + "' set here.";
        return false;
    }

    message = std::string("Not the complete '") + target.set_name + "' set (" +
              target.description + ").";
    if (!own.missing.empty()) message += " Missing:" + own.missing + ".";
    if (!own.wrong.empty()) message += " Wrong size/CRC:" + own.wrong + ".";
    if (own.found == 0) message += " No file of this version was found.";
    return false;
}
