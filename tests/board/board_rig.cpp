#include "tests/board/board_rig.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "core/state_io.h"
#include "support/host_time.h"
#include "tests/board/board_test_set.h"

namespace board_rig {

std::tm pinned_time()
{
    std::tm t{};
    t.tm_year = 126;
    t.tm_mon = 4;
    t.tm_mday = 17;
    t.tm_wday = 0;
    t.tm_hour = 12;
    t.tm_min = 34;
    t.tm_sec = 56;
    return t;
}

namespace {

struct built_set {
    std::string folder;
    rom_image image;
};

class folder_cleanup {
public:
    ~folder_cleanup()
    {
        std::error_code ignored;
        for (const auto& f : folders) std::filesystem::remove_all(f, ignored);
    }
    std::vector<std::string> folders;
};
folder_cleanup cleanup;

bool load_folder(int32_t version, built_set& s);

bool write_set(int32_t version, const synthetic_romset::file_contents& chosen, built_set& s)
{
    std::string pattern = (std::filesystem::temp_directory_path() / "board-set-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        ADD_FAILURE() << "cannot make a temporary folder";
        return false;
    }
    s.folder = pattern;
    cleanup.folders.push_back(pattern);
    std::string error;
    if (!board_test_set::write_set(version, chosen, s.folder, error)) {
        ADD_FAILURE() << error;
        return false;
    }
    return load_folder(version, s);
}

bool load_folder(int32_t version, built_set& s)
{
    std::string error;
    if (!rom_load_set(version ? 1 : 0, s.folder.c_str(), s.image, error)) {
        ADD_FAILURE() << error;
        return false;
    }
    return true;
}

// The build makes both versions' sets once; a run without them makes its own.
built_set& set_of(int32_t version)
{
    static built_set sets[2];
    built_set& s = sets[version ? 1 : 0];
    if (!s.folder.empty()) return s;
#ifdef PGM_BOARD_TEST_SETS
    const std::string prebuilt = std::string(PGM_BOARD_TEST_SETS) + (version ? "/v1" : "/v0");
    if (std::filesystem::is_directory(prebuilt)) {
        s.folder = prebuilt;
        return s;
    }
#endif
    write_set(version, {}, s);
    return s;
}

}  // namespace

// Regions cut down to what the tests touch: the board bounds every ROM read, so a small
// image behaves as the full one does wherever it has bytes, and costs nothing to copy.
const rom_image& image(int32_t version)
{
    static rom_image images[2];
    rom_image& im = images[version ? 1 : 0];
    if (!im.maincpu.empty()) return im;
    im.version = version ? 1 : 0;
    const std::vector<uint8_t> program = board_test_set::program_lead();
    im.maincpu.assign(rom_program_word + 0x1000, 0);
    for (size_t i = 0; i < program.size() / 2; ++i)
        im.maincpu[i] = static_cast<uint16_t>(program[2 * i] | program[2 * i + 1] << 8);
    for (size_t i = 0; i < 0x1000; ++i) im.maincpu[rom_program_word + i] = static_cast<uint16_t>(0xA000 + i);
    im.tiles.assign(0x10000, 0);
    im.sprcol.assign(0x10000, 0);
    im.sprmask.assign(0x10000, 0);
    const std::vector<uint8_t> lead = board_test_set::sample_lead();
    im.ics.assign(lead.begin(), lead.end());
    im.ics.resize(0x10000, 0);
    im.nvram_defaults.assign(board_nvram_size, 0);
    im.nvram_defaults[0] = nvram_marker & 0xFF;
    im.nvram_defaults[1] = nvram_marker >> 8;
    im.fingerprint = version ? 0x5EC0D001u : 0xF1257000u;
    return im;
}

std::string custom_set_folder(int32_t version, const synthetic_romset::file_contents& contents)
{
    built_set s;
    return write_set(version, contents, s) ? s.folder : std::string();
}
const std::string& set_folder(int32_t version) { return set_of(version).folder; }

std::unique_ptr<pgm_board> make_board(int32_t version)
{
    support::set_host_time_source(pinned_time);
    auto b = std::make_unique<pgm_board>();
    b->rom = image(version);
    b->start(nullptr, 0);
    return b;
}

uint16_t read_word(pgm_board& b, uint32_t address)
{
    pgm_board::current = &b;
    return pgm_board::main_r(nullptr, address & ~1u, 0xFFFF);
}

uint8_t read_byte(pgm_board& b, uint32_t address)
{
    pgm_board::current = &b;
    const uint16_t w = pgm_board::main_r(nullptr, address & ~1u, (address & 1) ? 0x00FF : 0xFF00);
    return static_cast<uint8_t>((address & 1) ? w & 0xFF : w >> 8);
}

void write_word(pgm_board& b, uint32_t address, uint16_t data)
{
    pgm_board::current = &b;
    pgm_board::main_w(nullptr, address & ~1u, data, 0xFFFF);
}

void write_byte(pgm_board& b, uint32_t address, uint8_t data)
{
    pgm_board::current = &b;
    pgm_board::main_w(nullptr, address & ~1u, static_cast<uint16_t>(data << 8 | data),
                      (address & 1) ? 0x00FF : 0xFF00);
}

const std::vector<uint8_t>& z80_program()
{
    static const std::vector<uint8_t> program = [] {
        std::vector<uint8_t> bytes = board_test_set::read_file(PGM_Z80_TEST_PROGRAM);
        if (bytes.empty()) ADD_FAILURE() << "no Z80 test program at " << PGM_Z80_TEST_PROGRAM;
        return bytes;
    }();
    return program;
}

void start_z80_program(pgm_board& b)
{
    const std::vector<uint8_t>& p = z80_program();
    for (size_t i = 0; i < p.size(); i += 2) {
        const uint8_t low = i + 1 < p.size() ? p[i + 1] : 0;
        write_word(b, 0xC10000 + static_cast<uint32_t>(i), static_cast<uint16_t>(p[i] << 8 | low));
    }
    write_word(b, 0xC00008, 0x5050);
}

std::unique_ptr<pgm_board> busy_board()
{
    auto b = make_board(0);
    start_z80_program(*b);
    write_word(*b, 0xA00000, 0x7FFF);
    write_word(*b, 0x904000, 0x0101);
    for (int k = 0; k < 3; ++k) b->run_frame();
    write_byte(*b, 0xC00003, 0x01);   // start the voice
    for (int k = 0; k < 3; ++k) b->run_frame();
    for (int s = 0; s < 40; ++s) scheduler_run_slice(&b->sched);
    write_byte(*b, 0xC00005, 0x66);
    return b;
}

std::vector<uint8_t> blob_of(const pgm_board& b)
{
    std::vector<uint8_t> blob;
    b.save_state(&blob);
    return blob;
}

uint64_t get_le(const std::vector<uint8_t>& blob, size_t at, size_t width)
{
    uint64_t v = 0;
    for (size_t i = 0; i < width; ++i) v |= static_cast<uint64_t>(blob[at + i]) << (8 * i);
    return v;
}

void put_le(std::vector<uint8_t>& blob, size_t at, size_t width, uint64_t v)
{
    for (size_t i = 0; i < width; ++i) blob[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

std::vector<std::vector<uint8_t>> active_entries(const std::vector<uint8_t>& blob)
{
    std::vector<std::vector<uint8_t>> entries;
    const uint32_t n = get32(blob, state_active_offset);
    size_t at = state_active_offset + 4;
    for (uint32_t e = 0; e < n; ++e) {
        const size_t size = static_cast<int32_t>(get32(blob, at)) < 0 ? 41 : 4;
        const auto from = blob.begin() + static_cast<ptrdiff_t>(at);
        entries.emplace_back(from, from + static_cast<ptrdiff_t>(size));
        at += size;
    }
    return entries;
}

size_t active_end(const std::vector<uint8_t>& blob)
{
    size_t at = state_active_offset + 4;
    for (const auto& e : active_entries(blob)) at += e.size();
    return at;
}

void set_active(std::vector<uint8_t>& blob, const std::vector<std::vector<uint8_t>>& entries)
{
    const size_t end = active_end(blob);
    std::vector<uint8_t> list;
    state_put_u32(list, static_cast<uint32_t>(entries.size()));
    for (const auto& e : entries) list.insert(list.end(), e.begin(), e.end());
    blob.erase(blob.begin() + state_active_offset, blob.begin() + static_cast<ptrdiff_t>(end));
    blob.insert(blob.begin() + state_active_offset, list.begin(), list.end());
}

std::vector<uint8_t> temporary(uint32_t id, int32_t unit, uint32_t param, sched_time expire)
{
    std::vector<uint8_t> e;
    state_put_i32(e, -1);
    state_put_u32(e, id);
    state_put_i32(e, unit);
    state_put_u32(e, param);
    for (int k = 0; k < 2; ++k) {
        state_put_i32(e, expire.seconds);
        state_put_i64(e, expire.attoseconds);
    }
    state_put_u8(e, 1);
    return e;
}

std::vector<uint8_t> permanent(int32_t index)
{
    std::vector<uint8_t> e;
    state_put_i32(e, index);
    return e;
}

blob_layout layout_of(const std::vector<uint8_t>& blob)
{
    blob_layout l{};
    l.m68000 = active_end(blob);
    l.z80 = l.m68000 + m68000_state_section_size;
    l.ics = l.z80 + z80_state_size;
    l.rtc = l.ics + ics2115_state_size;
    l.memory = l.rtc + serial_rtc_state_size;
    l.timing = l.memory + 299'524;
    l.video = l.timing + 65;
    return l;
}

}  // namespace board_rig
