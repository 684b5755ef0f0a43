#include "board/romset/romset_load.h"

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

// Every fetched file has its row's size, so each copy fits its place; the checks below
// only guard against a table that disagrees with the layout.
void store_words(support::page_vector<uint16_t>& region, size_t first_word,
                 const std::vector<uint8_t>& bytes) {
    const size_t words = bytes.size() / 2;
    if (first_word > region.size() || words > region.size() - first_word) return;
    uint16_t* out = region.data() + first_word;
    const uint8_t* in = bytes.data();
    for (size_t k = 0; k < words; ++k)
        out[k] = static_cast<uint16_t>(in[2 * k] | (in[2 * k + 1] << 8));
}

void store_bytes(support::page_vector<uint8_t>& region, size_t first_byte,
                 const std::vector<uint8_t>& bytes) {
    if (first_byte > region.size() || bytes.size() > region.size() - first_byte) return;
    if (!bytes.empty()) std::memcpy(region.data() + first_byte, bytes.data(), bytes.size());
}

// `built` is fresh: each region is resized once from empty, so what no file covers stays zero
// without being written (see support::page_allocator).
bool build_image(rom_loader& loader, int32_t version, rom_image& built) {
    std::vector<uint8_t> file;

    built.maincpu.resize(rom_maincpu_words);
    if (!rom_load_file(loader, "sqk9_bios.u37", file)) return false;
    store_words(built.maincpu, 0, file);
    const char* program = version == 0 ? "sqk9_v101_16m.u36" : "sqe10_10_8_434f.u45";
    if (!rom_load_file(loader, program, file)) return false;
    // Loading proved the file's CRC-32 to be its row's.
    built.fingerprint = table_row(loader.table, program)->crc32;
    store_words(built.maincpu, rom_program_word, file);

    built.tiles.resize(rom_tiles_bytes);
    if (!rom_load_file(loader, "pgm_t01s.rom", file)) return false;
    store_bytes(built.tiles, 0, file);
    if (!rom_load_file(loader, "mirk_t04401w064.u19", file)) return false;
    store_bytes(built.tiles, rom_game_tiles_byte, file);

    built.sprcol.resize(rom_sprcol_words);
    if (!rom_load_file(loader, "mirk_a04401w064.u7", file)) return false;
    store_words(built.sprcol, 0, file);
    if (!rom_load_file(loader, "mirk_a04402w064.u8", file)) return false;
    store_words(built.sprcol, rom_sprcol_second_word, file);

    built.sprmask.resize(rom_sprmask_words);
    if (!rom_load_file(loader, "mirk_b04401w064.u1", file)) return false;
    store_words(built.sprmask, 0, file);

    built.ics.resize(rom_ics_bytes);
    if (!rom_load_file(loader, "pgm_m01s.rom", file)) return false;
    store_bytes(built.ics, 0, file);
    if (!rom_load_file(loader, "mirk_m04401b032.u17", file)) return false;
    store_bytes(built.ics, rom_game_samples_byte, file);

    if (!rom_load_file(loader, version == 0 ? "sqk9_defaults.nv" : "sqk9emc_defaults.nv",
                       built.nvram_defaults))
        return false;
    built.version = version == 0 ? 0 : 1;
    return true;
}

}  // namespace

bool rom_load_file(rom_loader& loader, const char* name, std::vector<uint8_t>& out) {
    const rom_file_def* row = table_row(loader.table, name);
    if (row == nullptr) {
        *loader.message = std::string(name) + ": not part of this set.";
        return false;
    }
    rom_source_entry* entry = rom_find_entry(*loader.source, *row);
    // An entry larger than its row is refused before any buffer is made for it. The bytes go
    // straight into `out`, so the loader's one buffer serves every file in turn. A zip entry
    // is extracted only when its bytes match the directory's CRC-32, so when that is the row's
    // the bytes need no second pass.
    if (entry != nullptr && rom_read_entry(*loader.source, *entry, row->size, out) &&
        out.size() == row->size &&
        ((loader.source->is_zip && entry->crc32 == row->crc32) ||
         support::crc32(out.data(), out.size()) == row->crc32))
        return true;
    out.clear();
    *loader.message = std::string(name) + ": read error or CRC mismatch.";
    return false;
}

bool rom_load_set(int32_t version, const char* path, rom_image& image, std::string& message) {
    rom_source source;  // closed on every way out
    rom_source_open(source, path);
    if (!rom_validate_source(source, version, path, message)) return false;
    rom_loader loader{rom_file_table_for(version), &source, &message};
    rom_image built;
    if (!build_image(loader, version, built)) return false;  // `built` is freed, `image` untouched
    image = std::move(built);
    return true;
}
