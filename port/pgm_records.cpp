// The records that describe the game's two versions to the frontend, built once.
#include <iterator>
#include <mutex>

#include "port/pgm_adapter.h"
#include "board/input_word.h"
#include "board/pgm_board.h"
#include "board/romset/romset_catalogue.h"

// Describes both game versions to the frontend as a table of records holding texts, picture and
// sound figures, input and switch tables, and function pointers into pgm_adapter. The first call
// of pgm_adapter_records fills the table through fill_record, taking names from the ROM catalogue,
// and later calls return the same array. The two records share their tables and nearly all their
// functions; the ROM check and load functions differ, because they carry the version number.
const char* const pgm_runtime_version = "0.1.0";

namespace {

using namespace input_word;

// The masks come from input_word, the same layout set_inputs passes to the board, so a row and its
// bit must change together. No key is listed twice, so one key press drives one input.
constexpr fe_input_desc input_rows[] = {
    {"p1_up", "P1 Up", 1, mask(p1_up), fe_key::up, fe_key::none, 11, 0},
    {"p1_down", "P1 Down", 1, mask(p1_down), fe_key::down, fe_key::none, 12, 0},
    {"p1_left", "P1 Left", 1, mask(p1_left), fe_key::left, fe_key::none, 13, 0},
    {"p1_right", "P1 Right", 1, mask(p1_right), fe_key::right, fe_key::none, 14, 0},
    {"p1_b1", "P1 Button A (Shot)", 1, mask(p1_a), fe_key::z, fe_key::none, 0, 0},
    {"p1_b2", "P1 Button B (Bomb)", 1, mask(p1_b), fe_key::x, fe_key::none, 1, 0},
    {"p1_b3", "P1 Button C", 1, mask(p1_c), fe_key::c, fe_key::none, 2, 0},
    {"p1_start", "P1 Start", 1, mask(p1_start), fe_key::enter, fe_key::digit_1, 6, 0},
    {"p2_up", "P2 Up", 2, mask(p2_up), fe_key::i, fe_key::none, 11, 0},
    {"p2_down", "P2 Down", 2, mask(p2_down), fe_key::k, fe_key::none, 12, 0},
    {"p2_left", "P2 Left", 2, mask(p2_left), fe_key::j, fe_key::none, 13, 0},
    {"p2_right", "P2 Right", 2, mask(p2_right), fe_key::l, fe_key::none, 14, 0},
    {"p2_b1", "P2 Button A (Shot)", 2, mask(p2_a), fe_key::f, fe_key::none, 0, 0},
    {"p2_b2", "P2 Button B (Bomb)", 2, mask(p2_b), fe_key::g, fe_key::none, 1, 0},
    {"p2_b3", "P2 Button C", 2, mask(p2_c), fe_key::h, fe_key::none, 2, 0},
    {"p2_start", "P2 Start", 2, mask(p2_start), fe_key::digit_2, fe_key::none, 6, 0},
    {"coin1", "Coin 1", 1, mask(coin1), fe_key::digit_5, fe_key::none, 4, 5},
    {"coin2", "Coin 2", 2, mask(coin2), fe_key::digit_6, fe_key::none, 4, 5},
    {"test", "Test Key", 0, mask(test), fe_key::f2, fe_key::none, -1, 0},
    {"service", "Service Key", 0, mask(service), fe_key::digit_9, fe_key::none, -1, 5},
};

// The switch is active low: Off is 1 and On is 0. It sits in bit 0, the one bit the adapter lets
// through to the board.
constexpr fe_dip_desc dip_rows[] = {
    {"service_mode", "Service Mode (SW1:1)", 0, 0x0001, 0x0001, 2, {{"Off", 1}, {"On", 0}}},
};

// These functions return false while no set is loaded, and the score ones also when RAM does not
// hold valid BCD.
constexpr fe_gadget_desc gadget_rows[] = {
    {"version", "Current Version", pgm_adapter::gadget_version},
    {"score_p1", "Score (Player 1)", pgm_adapter::gadget_score_p1},
    {"score_p2", "Score (Player 2)", pgm_adapter::gadget_score_p2},
};

// The check and load slots take no version argument, so these four wrappers bind it.
bool check_rom_v0(const char* path, char* msg, size_t size) { return pgm_adapter::check_rom(0, path, msg, size); }
bool check_rom_v1(const char* path, char* msg, size_t size) { return pgm_adapter::check_rom(1, path, msg, size); }
bool load_rom_v0(const char* path, char* msg, size_t size) { return pgm_adapter::load_rom(0, path, msg, size); }
bool load_rom_v1(const char* path, char* msg, size_t size) { return pgm_adapter::load_rom(1, path, msg, size); }

fe_game_adapter records[pgm_adapter_record_count];

void fill_record(fe_game_adapter& r, int32_t index)
{
    // Starts from an empty record, so a slot not assigned below holds its default rather than
    // stale data.
    r = fe_game_adapter{};
    const rom_version_info* info = rom_version_by_index(index);
    r.id = info->id;
    r.title = info->label;
    r.subtitle = info->description;
    r.description = info->description;
    r.rom_name = info->zip_name;
    r.width = 448;
    r.height = 224;
    // The picture is 2:1 in pixels but 4:3 in shape, so pixels are not square.
    r.aspect = 4.0 / 3.0;
    r.rotation = 3;
    r.refresh_hz = board_frame_rate_hz;
    r.sample_rate = board_sample_rate;
    // The same constant caps hand_out_audio, so a stereo buffer of 2 x 4096 = 8192 samples holds
    // the largest block.
    r.max_audio_frames = pgm_adapter::max_audio_frames;
    r.dip_banks = 1;
    r.players = 2;
    r.inputs = input_rows;
    r.input_count = static_cast<int32_t>(std::size(input_rows));
    r.dips = dip_rows;
    r.dip_count = static_cast<int32_t>(std::size(dip_rows));
    r.gadgets = gadget_rows;
    r.gadget_count = static_cast<int32_t>(std::size(gadget_rows));
    // Any index other than 0 gets the version 1 functions; a third version would need its own
    // wrappers and a wider choice here, besides its own row of score addresses.
    r.check_rom = index == 0 ? check_rom_v0 : check_rom_v1;
    r.load_rom = index == 0 ? load_rom_v0 : load_rom_v1;
    r.unload = pgm_adapter::unload;
    r.reset = pgm_adapter::reset;
    r.set_dips = pgm_adapter::set_dips;
    r.set_inputs = pgm_adapter::set_inputs;
    r.run_frame = pgm_adapter::run_frame;
    // Pictures go out as 32-bit pixels through picture_xrgb and picture_shown, so this slot stays
    // null.
    r.picture_rgb555 = nullptr;
    r.picture_xrgb = pgm_adapter::picture_xrgb;
    r.save_state = pgm_adapter::save_state;
    r.check_state = pgm_adapter::check_state;
    r.load_state = pgm_adapter::load_state;
    r.rom_fingerprint = pgm_adapter::rom_fingerprint;
    r.runtime_version = pgm_runtime_version;
    r.get_nvram = pgm_adapter::get_nvram;
    r.set_nvram = pgm_adapter::set_nvram;
    r.nvram_save_due = pgm_adapter::nvram_save_due;
    r.profile_id = info->id;
    r.picture_shown = pgm_adapter::picture_shown;
}

}  // namespace

const fe_game_adapter* pgm_adapter_records()
{
    static std::once_flag built;
    // Threads arriving during the first call wait until both records are filled. The array is
    // static, so the returned pointer stays valid while the program runs.
    std::call_once(built, [] {
        for (int32_t i = 0; i < pgm_adapter_record_count; ++i) fill_record(records[i], i);
    });
    return records;
}

