#include "board/romset/romset_load.h"

#include <bit>
#include <cctype>
#include <cstring>

#include "board/romset/romset_check.h"
#include "support/compression.h"

namespace {

const rom_file_def* table_row(const rom_file_table& table, const char* name) {
    for (size_t i = 0; i < table.count; ++i) {
        if (std::strcmp(table.rows[i].name, name) == 0) return &table.rows[i];
    }
    return nullptr;
}

// The bytes of `region` from element `first` to its end: the room a file placed there has.
template <class T>
std::span<uint8_t> room_from(support::page_vector<T>& region, size_t first) {
    if (first > region.size()) return {};
    return {reinterpret_cast<uint8_t*>(region.data() + first), (region.size() - first) * sizeof(T)};
}

// A word region holds each file as little-endian 16-bit words. On a little-endian host the
// file's bytes, read straight into the region, are those words already; elsewhere each word
// is turned once, after the region's files are in.
void words_from_little_endian(support::page_vector<uint16_t>& region) {
    if constexpr (std::endian::native != std::endian::little) {
        for (uint16_t& word : region) word = static_cast<uint16_t>(word >> 8 | word << 8);
    }
}

// `built` is fresh: each region is resized once from empty, so what no file covers stays zero
// without being written (see support::page_allocator), and each file is read straight into its
// place.
bool build_image(rom_loader& loader, int32_t version, rom_image& built) {
    const char* program = version == 0 ? "sqk9_v101_16m.u36" : "sqe10_10_8_434f.u45";
    built.maincpu.resize(rom_maincpu_words);
    if (!rom_load_file(loader, "sqk9_bios.u37", room_from(built.maincpu, 0)) ||
        !rom_load_file(loader, program, room_from(built.maincpu, rom_program_word)))
        return false;
    words_from_little_endian(built.maincpu);
    // Loading proved the file's CRC-32 to be its row's.
    built.fingerprint = table_row(loader.table, program)->crc32;

    // The game's tiles go in after the board's, over the board's last 0x80000 bytes.
    built.tiles.resize(rom_tiles_bytes);
    if (!rom_load_file(loader, "pgm_t01s.rom", room_from(built.tiles, 0)) ||
        !rom_load_file(loader, "mirk_t04401w064.u19", room_from(built.tiles, rom_game_tiles_byte)))
        return false;

    built.sprcol.resize(rom_sprcol_words);
    if (!rom_load_file(loader, "mirk_a04401w064.u7", room_from(built.sprcol, 0)) ||
        !rom_load_file(loader, "mirk_a04402w064.u8", room_from(built.sprcol, rom_sprcol_second_word)))
        return false;
    words_from_little_endian(built.sprcol);

    built.sprmask.resize(rom_sprmask_words);
    if (!rom_load_file(loader, "mirk_b04401w064.u1", room_from(built.sprmask, 0))) return false;
    words_from_little_endian(built.sprmask);

    built.ics.resize(rom_ics_bytes);
    if (!rom_load_file(loader, "pgm_m01s.rom", room_from(built.ics, 0)) ||
        !rom_load_file(loader, "mirk_m04401b032.u17", room_from(built.ics, rom_game_samples_byte)))
        return false;

    if (!rom_load_file(loader, version == 0 ? "sqk9_defaults.nv" : "sqk9emc_defaults.nv",
                       built.nvram_defaults))
        return false;
    built.version = version == 0 ? 0 : 1;
    return true;
}

// `why`: the reader's own reason, a sentence after the message.
bool refuse_file(rom_loader& loader, const char* name, std::string why = {}) {
    *loader.message = std::string(name) + ": read error or CRC mismatch.";
    if (!why.empty()) {
        why[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(why[0])));
        *loader.message += " " + why + ".";
    }
    return false;
}

// The entry that can be the row's file: the row's size, and the row's CRC-32 where that is
// known before a byte is read (always for a zip entry). Null, with the message said, when
// there is none, so that a wrong entry is refused before any buffer is made for it.
rom_source_entry* entry_for(rom_loader& loader, const char* name, const rom_file_def*& row) {
    row = table_row(loader.table, name);
    if (row == nullptr) {
        *loader.message = std::string(name) + ": not part of this set.";
        return nullptr;
    }
    rom_source_entry* entry = rom_find_entry(*loader.source, *row);
    if (entry == nullptr || entry->size != row->size || (entry->crc_known && entry->crc32 != row->crc32)) {
        refuse_file(loader, name);
        return nullptr;
    }
    return entry;
}

// Reading the entry makes its CRC-32 that of the bytes read, so one comparison proves them.
bool read_proved(rom_loader& loader, const rom_file_def& row, rom_source_entry& entry, std::span<uint8_t> place) {
    std::string why;
    if (rom_read_entry(*loader.source, entry, place, &why) && entry.crc32 == row.crc32) return true;
    return refuse_file(loader, row.name, why);
}

}  // namespace

bool rom_load_file(rom_loader& loader, const char* name, std::span<uint8_t> room) {
    const rom_file_def* row = nullptr;
    rom_source_entry* entry = entry_for(loader, name, row);
    if (entry == nullptr) return false;
    if (row->size > room.size()) return refuse_file(loader, name);  // a table that disagrees with the layout
    return read_proved(loader, *row, *entry, room.first(static_cast<size_t>(row->size)));
}

bool rom_load_file(rom_loader& loader, const char* name, std::vector<uint8_t>& out) {
    out.clear();
    const rom_file_def* row = nullptr;
    rom_source_entry* entry = entry_for(loader, name, row);
    if (entry == nullptr) return false;
    out.resize(static_cast<size_t>(row->size));
    if (read_proved(loader, *row, *entry, std::span<uint8_t>(out))) return true;
    out.clear();
    return false;
}

bool rom_load_set(int32_t version, const char* path, rom_image& image, std::string& message) {
    rom_source source;  // closed on every way out
    rom_source_open(source, path);
    // Folder files are judged here by their names and sizes: the load reads each once, into its
    // place, and proves its bytes there.
    if (!rom_validate_source(source, version, path, message, nullptr, rom_check_depth::sizes)) return false;
    rom_loader loader{rom_file_table_for(version), &source, &message};
    rom_image built;
    if (!build_image(loader, version, built)) {
        // A folder file whose bytes proved wrong: the whole check, which reads only the files the
        // load did not reach, names every wrong file, as a check alone would. Where it finds the
        // set complete (a file changed as it was read), the loader's message stands.
        if (!source.is_zip) rom_validate_source(source, version, path, message);
        return false;  // `built` is freed, `image` untouched
    }
    image = std::move(built);
    return true;
}
