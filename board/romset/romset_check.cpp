/*
 * Judges a ROM set row by row and turns the tallies into a verdict or a message.
 * `rom_check_source` does the comparing; `rom_identify` and `rom_validate_source` both accept a
 * set only when that result lists no complaint. `rom_validate` merely opens the path first and
 * hands the source on. The source is passed by reference through every pass, so CRC-32s worked out
 * for one version serve the next.
 */
#include "board/romset/romset_check.h"

#include <cstring>

namespace {

// Each version has two such rows: the BIOS, which both share, and a program file of its own. The
// second is what tells the versions apart.
bool is_program_row(const rom_file_def& row) { return std::strcmp(row.region, "maincpu") == 0; }

// What the message says of a folder file that is there but cannot be used, by why; the
// files a zip offers are all usable until their bytes are read.
const struct {
    support::read_failure why;
    const char* sentence;
} unusable_sentences[] = {
    {support::read_failure::not_regular, " Not a regular file:"},
    {support::read_failure::too_large, " Larger than 16 MB:"},
    {support::read_failure::unreadable, " Cannot be read:"},
};

// The reason's numeric value is the index, and the array ends at `unreadable`, so that must stay
// the highest value of the enum.
std::string& unusable_list(rom_check_result& result, support::read_failure why) {
    return result.unusable[static_cast<size_t>(why)];
}

// Enough without looking at the counts: every row that is not counted good leaves its name in one
// of these lists.
bool complete(const rom_check_result& result) {
    for (const std::string& list : result.unusable)
        if (!list.empty()) return false;
    return result.missing.empty() && result.wrong.empty();
}

}  // namespace

rom_check_result rom_check_source(rom_source& source, int32_t version, rom_check_depth depth) {
    rom_check_result result;
    const rom_file_table table = rom_file_table_for(version);
    for (size_t i = 0; i < table.count; ++i) {
        const rom_file_def& row = table.rows[i];
        rom_source_entry* entry = rom_find_entry(source, row);
        if (entry == nullptr) {
            // Such a file counts as found but not as missing, so the message can give the reason
            // it is unusable.
            if (const rom_unusable_file* there = rom_find_unusable(source, row)) {
                ++result.found;
                unusable_list(result, there->why) += std::string(" ") + row.name;
                if (is_program_row(row)) result.program_ok = 0;
                continue;
            }
            result.missing += ' ';
            result.missing += row.name;
            if (is_program_row(row)) result.program_ok = 0;
            continue;
        }
        ++result.found;
        // Only an entry found by its name can have an unknown CRC-32.
        const bool by_size = depth == rom_check_depth::sizes && !entry->crc_known;
        // Size is compared first, so a file of the wrong length never has its CRC-32 computed. A
        // CRC-32 already known is compared at either depth.
        if (entry->size == row.size && (by_size || rom_entry_crc(source, *entry) == row.crc32)) {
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
                         std::string& message, const rom_version_info** other_version,
                         rom_check_depth depth) {
    if (other_version != nullptr) *other_version = nullptr;
    if (!source.opened) {
        message = std::string("Cannot open \"") + (path != nullptr ? path : "") + "\" as a zip archive or a folder";
        message += source.refusal.empty() ? "." : ": " + source.refusal + ".";
        return false;
    }
    const rom_check_result own = rom_check_source(source, version, depth);
    // On success `message` is left as the caller passed it.
    if (complete(own)) return true;

    const rom_version_info& target = *rom_version_by_index(version == 0 ? 0 : 1);
    const int32_t other_index = version == 0 ? 1 : 0;
    const rom_version_info& other = *rom_version_by_index(other_index);
    // Naming the other version only helps when this version's own program is not there;
    // otherwise the user needs to hear what is missing or damaged in this set.
    if (!own.program_ok && rom_check_source(source, other_index, depth).program_ok) {
        // Example: version 0 is asked for, and the set has a good BIOS and sqe10_10_8_434f.u45 but
        // no sqk9_v101_16m.u36. Only the program rows decide this, so the other version's set may
        // itself be incomplete.
        if (other_version != nullptr) *other_version = &other;
        message = std::string("This holds ") + other.description + " (set '" + other.set_name +
                  "'), not " + target.label + ". Choose it under " + other.label +
                  ", or pick the '" + target.set_name + "' set here.";
        return false;
    }

    message = std::string("Not the complete '") + target.set_name + "' set (" +
              target.description + ").";
    // Each listed name brings its own leading space, so none follows the colon here.
    if (!own.missing.empty()) message += " Missing:" + own.missing + ".";
    if (!own.wrong.empty()) message += " Wrong size/CRC:" + own.wrong + ".";
    for (const auto& [why, sentence] : unusable_sentences) {
        const std::string& names = own.unusable[static_cast<size_t>(why)];
        if (!names.empty()) message += sentence + names + ".";
    }
    if (own.found == 0) message += " No file of this version was found.";
    return false;
}
