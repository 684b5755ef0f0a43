/*
 * Plays a deterministic game behind the frontend's adapter interface, in two versions, with
 * nothing emulated. Both adapter records work on one shared state, so loading either version
 * replaces the other. A ROM file is accepted by its leading text; after that the picture, the tone
 * and the first NVRAM byte follow from the number of frames run, which lets a test predict them.
 * The accessors at the end let a test read that state, set scores, hook into frames or put
 * everything back to its defaults.
 */
#include "fake_adapter.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "support/compression.h"
#include "support/file_system.h"

namespace fake {
namespace {

struct fake_game {
    // Index into ids, titles and magics, or -1 while no game is loaded; most callbacks test its
    // sign.
    int version = -1;
    uint32_t fingerprint = 0;
    uint64_t frames = 0;
    // Frame count at the last successful get_nvram, from which nvram_save_due measures.
    uint64_t frames_at_nvram_fetch = 0;
    uint32_t inputs = 0;
    uint16_t dip_bank0 = 0xFFFF;
    // Stereo frames made so far. It has to move together with frames, because run_frame subtracts
    // it, unsigned, from a target worked out from frames.
    uint64_t audio_frames_total = 0;
    uint32_t scores[2] = {0, 0};
    std::vector<uint8_t> nvram = std::vector<uint8_t>(nvram_size, 0);
    void (*frame_hook)(uint64_t) = nullptr;
};

fake_game game;

const char* const ids[2] = {"fake_first", "fake_second"};
const char* const titles[2] = {"Fake First", "Fake Second"};
const char* const magics[2] = {"FAKEROM:fake_first", "FAKEROM:fake_second"};

// One bit per input, 0 to 19 without gaps or sharing. The number of entries is written again as
// input_count in make_record, so change both.
const fe_input_desc inputs[20] = {
    {"p1_up", "P1 Up", 1, 1u << 0, 82, -1, 11, 0},
    {"p1_down", "P1 Down", 1, 1u << 1, 81, -1, 12, 0},
    {"p1_left", "P1 Left", 1, 1u << 2, 80, -1, 13, 0},
    {"p1_right", "P1 Right", 1, 1u << 3, 79, -1, 14, 0},
    {"p1_b1", "P1 Button A", 1, 1u << 4, 29, -1, 0, 0},
    {"p1_b2", "P1 Button B", 1, 1u << 5, 27, -1, 1, 0},
    {"p1_b3", "P1 Button C", 1, 1u << 6, 6, -1, 2, 0},
    {"p1_start", "P1 Start", 1, 1u << 7, 40, 30, 6, 0},
    {"p2_up", "P2 Up", 2, 1u << 8, 12, -1, 11, 0},
    {"p2_down", "P2 Down", 2, 1u << 9, 14, -1, 12, 0},
    {"p2_left", "P2 Left", 2, 1u << 10, 13, -1, 13, 0},
    {"p2_right", "P2 Right", 2, 1u << 11, 15, -1, 14, 0},
    {"p2_b1", "P2 Button A", 2, 1u << 12, 9, -1, 0, 0},
    {"p2_b2", "P2 Button B", 2, 1u << 13, 10, -1, 1, 0},
    {"p2_b3", "P2 Button C", 2, 1u << 14, 11, -1, 2, 0},
    {"p2_start", "P2 Start", 2, 1u << 15, 31, -1, 6, 0},
    {"coin1", "Coin 1", 1, 1u << 16, 34, -1, 4, 5},
    {"coin2", "Coin 2", 2, 1u << 17, 35, -1, 4, 5},
    {"test", "Test Key", 0, 1u << 18, 59, -1, -1, 0},
    {"service", "Service Key", 0, 1u << 19, 38, -1, -1, 5},
};

// Off is the set bit and On the cleared one, so the default bank of 0xFFFF has service mode off.
const fe_dip_desc dips[1] = {
    {"service_mode", "Service Mode (SW1:1)", 0, 0x0001, 0x0001, 2, {{"Off", 1}, {"On", 0}}},
};

bool version_text(char* buf, size_t size) {
    if (game.version < 0) return false;
    std::snprintf(buf, size, "%s", titles[game.version]);
    return true;
}

// Players count from 0 here and from 1 in the text: after set_score(0, 500) the first gadget reads
// "1P 500". Without a game the buffer is left untouched.
bool score_text(int player, char* buf, size_t size) {
    if (game.version < 0) return false;
    std::snprintf(buf, size, "%dP %u", player + 1, game.scores[player]);
    return true;
}

bool score_p1_text(char* buf, size_t size) { return score_text(0, buf, size); }
bool score_p2_text(char* buf, size_t size) { return score_text(1, buf, size); }

const fe_gadget_desc gadgets[3] = {
    {"version", "Current Version", version_text},
    {"score_p1", "Score (Player 1)", score_p1_text},
    {"score_p2", "Score (Player 2)", score_p2_text},
};

// Only the start of the file is compared, so files with different bytes after the magic all pass
// as the same version and differ in fingerprint. The length test comes first to keep memcmp inside
// the data.
bool read_set(int index, const char* path, std::vector<uint8_t>& data, char* msg, size_t msg_size) {
    std::string error;
    if (!support::read_whole_file(path, data, error)) {
        std::snprintf(msg, msg_size, "%s", error.c_str());
        return false;
    }
    const size_t magic_length = std::strlen(magics[index]);
    if (data.size() < magic_length || std::memcmp(data.data(), magics[index], magic_length) != 0) {
        std::snprintf(msg, msg_size, "%s is not a set of %s", path, titles[index]);
        return false;
    }
    return true;
}

// The callback receives no version, so the index is a template argument and each record gets a
// plain function of its own. The loaded game is not touched.
template <int index>
bool check_rom(const char* path, char* msg, size_t msg_size) {
    std::vector<uint8_t> data;
    return read_set(index, path, data, msg, msg_size);
}

template <int index>
bool load_rom(const char* path, char* msg, size_t msg_size) {
    std::vector<uint8_t> data;
    // Cleared before the file is read, so a failed load leaves no game loaded instead of the
    // previous one.
    game.version = -1;
    if (!read_set(index, path, data, msg, msg_size)) return false;
    game.version = index;
    // Covers the whole file, not just the magic; check_state uses it to refuse states from a
    // different file of the same version.
    game.fingerprint = support::crc32(data.data(), data.size());
    game.frames = 0;
    game.frames_at_nvram_fetch = 0;
    game.audio_frames_total = 0;
    std::fill(game.nvram.begin(), game.nvram.end(), 0);
    return true;
}

void unload() { game.version = -1; }

void reset() {
    if (game.version < 0) return;
    game.frames = 0;
    game.audio_frames_total = 0;  // the tone restarts with the frame count
}

// Works without a loaded game, and load_rom leaves the value alone, so switches set before a load
// survive it.
void set_dips(const uint16_t* banks) { game.dip_bank0 = banks[0]; }

void set_inputs(uint32_t bits) {
    if (game.version >= 0) game.inputs = bits;
}

int run_frame(int16_t* out, uint32_t* frames_out, char*, size_t) {
    // Runs before anything changes and gets the number of frames already finished: 0 on the first
    // call.
    if (game.frame_hook != nullptr) game.frame_hook(game.frames);
    const double per_frame = 33075.0 / 59.18560606060606;
    // Truncating the running total instead of each frame's share keeps the tone from drifting. At
    // about 558.84 per frame the totals are 558, 1117 and 1676, so the counts are 558, 559 and
    // 559.
    const uint64_t target = static_cast<uint64_t>(static_cast<double>(game.frames + 1) * per_frame);
    const uint32_t count = static_cast<uint32_t>(target - game.audio_frames_total);
    for (uint32_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(game.audio_frames_total + i) / 33075.0;
        const auto sample = static_cast<int16_t>(std::lround(tone_amplitude * std::sin(2.0 * M_PI * tone_hz * t)));
        out[2 * i] = sample;
        out[2 * i + 1] = sample;
    }
    game.audio_frames_total += count;
    *frames_out = count;
    ++game.frames;
    // Changes with each frame, so a fetched NVRAM shows when it was taken; it wraps after 255.
    game.nvram[0] = static_cast<uint8_t>(game.frames);
    return 0;
}

void picture_xrgb(uint32_t* out) {
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) out[y * width + x] = picture_pixel(x, y, game.frames);
    }
}

// Lowest byte first whatever the host's order: 0x0102 in 4 bytes is 02 01 00 00.
void put(uint8_t* at, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint64_t get(const uint8_t* at, int bytes) {
    uint64_t value = 0;
    // Widened before the shift, since an int could not be shifted by the 32 or more that 8-byte
    // values need.
    for (int i = 0; i < bytes; ++i) value |= static_cast<uint64_t>(at[i]) << (8 * i);
    return value;
}

// "FKST", version, fingerprint, frames, inputs.
void* save_state(uint64_t* len_out) {
    // Allocated with malloc and handed to the caller. The fields below fill bytes 0 to 23;
    // check_state and load_state read the same offsets.
    auto* blob = static_cast<uint8_t*>(std::malloc(state_size));
    if (blob == nullptr) return nullptr;
    std::memcpy(blob, "FKST", 4);
    put(blob + 4, static_cast<uint64_t>(game.version), 4);
    put(blob + 8, game.fingerprint, 4);
    put(blob + 12, game.frames, 8);
    put(blob + 20, game.inputs, 4);
    *len_out = state_size;
    return blob;
}

bool check_state(const void* data, size_t len, char* msg, size_t msg_size) {
    const auto* blob = static_cast<const uint8_t*>(data);
    // The order matters: the length is known to be right before any byte of the blob is read.
    if (game.version < 0 || len != state_size || std::memcmp(blob, "FKST", 4) != 0 ||
        get(blob + 4, 4) != static_cast<uint64_t>(game.version) || get(blob + 8, 4) != game.fingerprint) {
        std::snprintf(msg, msg_size, "This state belongs to another version, ROM revision or build of the runtime.");
        return false;
    }
    return true;
}

bool load_state(const void* data, size_t len, char* msg, size_t msg_size) {
    if (!check_state(data, len, msg, msg_size)) {
        // Replaces the text check_state has just written, so a failed load reports this message.
        std::snprintf(msg, msg_size, "The state file is damaged or does not match this version.");
        return false;
    }
    const auto* blob = static_cast<const uint8_t*>(data);
    game.frames = get(blob + 12, 8);
    game.inputs = static_cast<uint32_t>(get(blob + 20, 4));
    // The blob holds no audio position, so it is worked out from the frame count. A stale total
    // would make the next run_frame's count far too large or wrap it below zero.
    game.audio_frames_total = static_cast<uint64_t>(static_cast<double>(game.frames) * 33075.0 / 59.18560606060606);
    return true;
}

uint32_t rom_fingerprint() { return game.version < 0 ? 0 : game.fingerprint; }

size_t get_nvram(void* dst, size_t cap) {
    if (game.version < 0 || cap < nvram_size) return 0;
    std::memcpy(dst, game.nvram.data(), nvram_size);
    // Noted only when a copy was really handed out; a buffer that is too small returns 0 and
    // leaves the save due.
    game.frames_at_nvram_fetch = game.frames;
    return nvram_size;
}

bool set_nvram(const void* data, size_t len) {
    if (game.version < 0 || len != nvram_size) return false;
    std::memcpy(game.nvram.data(), data, nvram_size);
    // New NVRAM restarts the count and the tone as reset does, and the next frame overwrites byte
    // 0 with 1.
    game.frames = 0;
    game.audio_frames_total = 0;
    return true;
}

bool nvram_save_due() { return game.version >= 0 && game.frames - game.frames_at_nvram_fetch >= nvram_due_frames; }

template <int index>
fe_game_adapter make_record() {
    fe_game_adapter record{};
    record.id = ids[index];
    record.title = titles[index];
    record.subtitle = index == 0 ? "The first fake version" : "The second fake version";
    record.description = record.subtitle;
    record.rom_name = index == 0 ? "fake_first.zip" : "fake_second.zip";
    record.width = width;
    record.height = height;
    record.aspect = 4.0 / 3.0;
    record.rotation = 3;
    // This rate and the sample rate below are repeated as literals in run_frame and load_state;
    // they must agree or the audio no longer fits the frames.
    record.refresh_hz = 59.18560606060606;
    record.sample_rate = 33075.0;
    record.max_audio_frames = 4096;
    record.dip_banks = 1;
    record.players = 2;
    record.inputs = inputs;
    record.input_count = 20;
    record.dips = dips;
    record.dip_count = 1;
    record.gadgets = gadgets;
    record.gadget_count = 3;
    record.check_rom = check_rom<index>;
    record.load_rom = load_rom<index>;
    record.unload = unload;
    record.reset = reset;
    record.set_dips = set_dips;
    record.set_inputs = set_inputs;
    record.run_frame = run_frame;
    // Null leaves picture_xrgb as the one way to get the picture.
    record.picture_rgb555 = nullptr;
    record.picture_xrgb = picture_xrgb;
    record.save_state = save_state;
    record.check_state = check_state;
    record.load_state = load_state;
    record.rom_fingerprint = rom_fingerprint;
    record.runtime_version = "0.1.0";
    record.get_nvram = get_nvram;
    record.set_nvram = set_nvram;
    record.nvram_save_due = nvram_save_due;
    record.profile_id = nullptr;
    return record;
}

const fe_game_adapter records[2] = {make_record<0>(), make_record<1>()};
const fe_game_suite the_suite = {"fakeset", "Fake Game", "A stand-in game for tests.\nIt needs no board.", records, 2};

}  // namespace

const fe_game_adapter& version(int index) { return records[index]; }
const fe_game_suite& suite() { return the_suite; }

// Returns a changed copy, so the shared records keep their callbacks. The three state callbacks go
// together.
fe_game_adapter without_states(int index) {
    fe_game_adapter record = records[index];
    record.save_state = nullptr;
    record.check_state = nullptr;
    record.load_state = nullptr;
    return record;
}

fe_game_adapter without_nvram(int index) {
    fe_game_adapter record = records[index];
    record.get_nvram = nullptr;
    record.set_nvram = nullptr;
    record.nvram_save_due = nullptr;
    return record;
}

// Leaves the descriptive part: names, sizes, rates and the input, switch and gadget tables.
fe_game_adapter without_operations(int index) {
    fe_game_adapter record = records[index];
    record.check_rom = nullptr;
    record.load_rom = nullptr;
    record.unload = nullptr;
    record.reset = nullptr;
    record.set_dips = nullptr;
    record.set_inputs = nullptr;
    record.run_frame = nullptr;
    record.picture_rgb555 = nullptr;
    record.picture_xrgb = nullptr;
    record.save_state = nullptr;
    record.check_state = nullptr;
    record.load_state = nullptr;
    record.rom_fingerprint = nullptr;
    record.get_nvram = nullptr;
    record.set_nvram = nullptr;
    record.nvram_save_due = nullptr;
    return record;
}

// Column, row and frame each fill one byte, wrapping at 256: x 258, y 5, frame 300 gives 0x02052C.
// Tests can compare a picture with it directly.
uint32_t picture_pixel(int32_t x, int32_t y, uint64_t frame) {
    return (static_cast<uint32_t>(x & 0xFF) << 16) | (static_cast<uint32_t>(y & 0xFF) << 8) |
           static_cast<uint32_t>(frame & 0xFF);
}

const char* rom_magic(int index) { return magics[index]; }

// Drops the frame hook and the scores too, which load_rom and reset keep, so call on_frame after
// this.
void reset_state() { game = fake_game{}; }
void on_frame(void (*hook)(uint64_t)) { game.frame_hook = hook; }
bool loaded() { return game.version >= 0; }
int loaded_version() { return game.version; }
uint64_t frames_run() { return game.frames; }
uint32_t last_inputs() { return game.inputs; }
uint16_t last_dip_bank0() { return game.dip_bank0; }
uint32_t score(int player) { return game.scores[player]; }
void set_score(int player, uint32_t value) { game.scores[player] = value; }

}  // namespace fake
