/*
 * Gives the board tests a powered-on pgm_board over a small in-memory ROM image, drives it through
 * the main_r and main_w callbacks, and edits its saved state. Images and set folders are made on
 * first use and kept in function statics; temporary folders are listed in one object that deletes
 * them at exit. The bus helpers point pgm_board::current at their board before an access, since
 * the callbacks take no board. The blob helpers rest on layout_of, which asks a reference board
 * where sections and fields lie, so no offset is written down here.
 */
#include "tests/board/board_rig.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>

#include "board/board_state.h"
#include "core/state_io.h"
#include "support/host_time.h"
#include "tests/board/board_test_set.h"

namespace board_rig {

// tm_year counts from 1900 and tm_mon from 0, so 126 and 4 mean May 2026; tm_wday 0 is Sunday,
// which that date is.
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
    // Runs at static destruction, where an exception would end the process, so errors go to an
    // error_code and are dropped.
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
    // mkdtemp overwrites the six X's in place, so the pattern must be a writable string and
    // afterwards holds the real folder name.
    std::string pattern = (std::filesystem::temp_directory_path() / "board-set-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        ADD_FAILURE() << "cannot make a temporary folder";
        return false;
    }
    s.folder = pattern;
    // Listed before anything is written, so a set that fails halfway is still removed at exit.
    cleanup.folders.push_back(pattern);
    std::string error;
    if (!board_test_set::write_set(version, chosen, s.folder, error)) {
        ADD_FAILURE() << error;
        return false;
    }
    // Reading the set back makes one the loader refuses fail here, not later in the test that uses
    // the folder.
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
    // A non-empty folder name marks the set as made.
    if (!s.folder.empty()) return s;
#ifdef PGM_BOARD_TEST_SETS
    const std::filesystem::path prebuilt = std::filesystem::path(PGM_BOARD_TEST_SETS) / (version ? "v1" : "v0");
    if (std::filesystem::is_directory(prebuilt)) {
        // Only the folder is recorded on this path; the image stays empty, and set_folder needs no
        // more than the name.
        s.folder = prebuilt.string();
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
    // A filled maincpu marks the image as built, so later calls return the same object and
    // references to it stay valid.
    if (!im.maincpu.empty()) return im;
    im.version = version ? 1 : 0;
    const std::vector<uint8_t> program = board_test_set::program_lead();
    im.maincpu.assign(rom_program_word + 0x1000, 0);
    // The lead comes as bytes, low byte first: 0x34, 0x12 becomes the word 0x1234.
    for (size_t i = 0; i < program.size() / 2; ++i)
        im.maincpu[i] = static_cast<uint16_t>(program[2 * i] | program[2 * i + 1] << 8);
    // Each word tells its own index, so a read from the wrong place shows: word 0x123 of this
    // region holds 0xA123.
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
    // The two versions need different fingerprints, because a state blob carries its image's and
    // is refused by a board with another.
    im.fingerprint = version ? 0x5EC0D001u : 0xF1257000u;
    return im;
}

std::string custom_set_folder(int32_t version, const synthetic_romset::file_contents& contents)
{
    // The loaded image is dropped with this local; just the folder outlives the call. An empty
    // string means the set could not be made, with the failure already recorded.
    built_set s;
    return write_set(version, contents, s) ? s.folder : std::string();
}
const std::string& set_folder(int32_t version) { return set_of(version).folder; }

std::unique_ptr<pgm_board> make_board(int32_t version)
{
    // Set before start(), so host time read while powering on is already the pinned one.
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

// The 68000 puts even addresses on the high half of the bus and odd ones on the low half. Reading
// 0xC00003 thus becomes a read of 0xC00002 with mask 0x00FF, and the low byte is returned.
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
    // The byte stands on both halves and the mask picks one: 0x66 to 0xC00005 goes out as 0x6666
    // at 0xC00004 with mask 0x00FF.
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
        // The even byte is the word's high half; an odd-length program gets a zero as its last low
        // byte.
        const uint8_t low = i + 1 < p.size() ? p[i + 1] : 0;
        write_word(b, 0xC10000 + static_cast<uint32_t>(i), static_cast<uint16_t>(p[i] << 8 | low));
    }
    // Must follow the copy, or the Z80 would start on RAM the program has not reached yet.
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
    // No slice runs after this write, so its timer is still in the active list when the board is
    // saved.
    write_byte(*b, 0xC00005, 0x66);
    return b;
}

std::vector<uint8_t> blob_of(const pgm_board& b)
{
    std::vector<uint8_t> blob;
    b.save_state(&blob);
    return blob;
}

// There is no bounds check: the caller keeps at + width within the blob, and width at 8 or less.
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
    const size_t list = layout_of(blob).active;
    const uint32_t n = get32(blob, list);
    size_t at = list + 4;
    for (uint32_t e = 0; e < n; ++e) {
        // An entry opens with a signed index: a negative one is followed by a temporary timer's
        // fields, any other stands alone in 4 bytes.
        const size_t size = static_cast<int32_t>(get32(blob, at)) < 0 ? board_state_temporary_entry_size : 4;
        const auto from = blob.begin() + static_cast<ptrdiff_t>(at);
        entries.emplace_back(from, from + static_cast<ptrdiff_t>(size));
        at += size;
    }
    return entries;
}

size_t active_end(const std::vector<uint8_t>& blob)
{
    size_t at = layout_of(blob).active + 4;
    for (const auto& e : active_entries(blob)) at += e.size();
    return at;
}

void set_active(std::vector<uint8_t>& blob, const std::vector<std::vector<uint8_t>>& entries)
{
    const size_t begin = layout_of(blob).active;
    // Measured while the old list is still in place. A list of another length moves every later
    // section, so a blob_layout taken before the call is stale from m68000 on.
    const size_t end = active_end(blob);
    std::vector<uint8_t> list;
    state_put_u32(list, static_cast<uint32_t>(entries.size()));
    for (const auto& e : entries) list.insert(list.end(), e.begin(), e.end());
    blob.erase(blob.begin() + static_cast<ptrdiff_t>(begin), blob.begin() + static_cast<ptrdiff_t>(end));
    blob.insert(blob.begin() + static_cast<ptrdiff_t>(begin), list.begin(), list.end());
}

std::vector<uint8_t> temporary(uint32_t id, int32_t unit, uint32_t param, sched_time expire)
{
    std::vector<uint8_t> e;
    state_put_i32(e, -1);
    board_temporary_timer t{id, unit, param, expire, expire, 1};
    state_saver f(e);
    // Written by the board's own field walk, so the entry's encoding follows the format.
    board_temporary_timer_fields(f, t);
    return e;
}

std::vector<uint8_t> permanent(int32_t index)
{
    std::vector<uint8_t> e;
    state_put_i32(e, index);
    return e;
}

namespace {

// The board whose sections the helpers below name; every board has the same ones.
const pgm_board& reference_board()
{
    static const std::unique_ptr<pgm_board> board = [] {
        // make_board may change which board is current, and a layout can be asked for in the
        // middle of a test, so the previous one is put back.
        pgm_board* const current = pgm_board::current;
        auto b = make_board(0);
        pgm_board::current = current;
        return b;
    }();
    return *board;
}

}  // namespace

blob_layout layout_of(const std::vector<uint8_t>& blob)
{
    blob_layout l{};
    size_t units = 0;
    const std::pair<const char*, size_t*> named[] = {{"scheduler", &l.scheduler}, {"timers", &l.timers},
                                                     {"m68000", &l.m68000},       {"z80", &l.z80},
                                                     {"ics2115", &l.ics},         {"rtc", &l.rtc},
                                                     {"memory", &l.memory},       {"timing", &l.timing},
                                                     {"video", &l.video}};
    const auto spans = board_state_spans(reference_board(), blob.data(), blob.size());
    for (const board_state_span& s : spans) {
        if (std::string(s.name) == "exec_unit" && units < 2) l.exec[units++] = s.begin;
        for (const auto& [name, at] : named)
            if (std::string(s.name) == name) *at = s.begin;
        l.end = s.end;
    }
    // The 3 are the two exec units and one section the layout gives no name to.
    EXPECT_EQ(spans.size(), 3 + std::size(named)) << "the blob does not hold every section";
    l.active = l.timers + field_at("timers", "active_count");
    return l;
}

// A missing field is a non-fatal failure: the place is still returned and the test runs on.
state_field_place field_of(const char* section, const char* field, size_t occurrence)
{
    const state_field_place place = board_state_field(reference_board(), section, field, occurrence);
    EXPECT_TRUE(place.found) << "no field " << field << " (" << occurrence << ") in the " << section << " section";
    return place;
}

}  // namespace board_rig
