// The adapter operations: the one board while a set is loaded, frames with a rate-matched
// stereo block, the picture, save states, the NVRAM image and the gadget texts.
#include "port/pgm_adapter.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "board/input_word.h"
#include "board/pgm_board.h"
#include "board/romset/romset_catalogue.h"
#include "board/romset/romset_check.h"

namespace pgm_adapter {

// Runs one heap-allocated board for the frontend. load_rom creates and starts it, run_frame steps
// it and feeds its samples through a backlog that evens out the audio blocks, and the other calls
// read or change the board between frames. `ready` becomes 1 at the end of a successful load and 0
// in destroy_board, so while it is set `board` is not null. load_rom, reset and load_state empty
// the backlog. These globals have no lock, so calls must not overlap.
pgm_board* board = nullptr;
uint8_t ready = 0;
int32_t version = 0;
uint64_t frames_since_nvram = 0;
std::vector<float> backlog;
double rate_carry = 0.0;
uint8_t output_started = 0;
uint16_t dip_bank0 = 0x00FF;

namespace {

// A null or zero-sized buffer drops the message; a longer text is cut to fit and still ends in a
// zero.
void copy_message(const std::string& text, char* msg, size_t msg_size)
{
    if (msg && msg_size > 0) std::snprintf(msg, msg_size, "%s", text.c_str());
}

const char* const state_mismatch = "This state belongs to another version, ROM revision or build of the runtime.";
const char* const state_damaged = "The state file is damaged or does not match this version.";

// A board outlives a failed exit path: the process-exit handler destroys what is left.
struct exit_guard {
    // Registered during static initialisation. destroy_board nulls the pointer, so running it
    // again after a normal unload does nothing.
    exit_guard() { std::atexit([] { destroy_board(); }); }
};
const exit_guard guard;

// Clamps before the cast: 1.0 scales to 32768, one past the int16_t range, and becomes 32767,
// while -1.0 fits exactly.
int16_t to_sample(float s)
{
    const float v = s * 32768.0f;
    if (v > 32767.0f) return 32767;
    if (v < -32768.0f) return -32768;
    return static_cast<int16_t>(v);
}

}  // namespace

void destroy_board()
{
    delete board;
    board = nullptr;
    ready = 0;
}

void clear_audio()
{
    backlog.clear();
    output_started = 0;
    rate_carry = 0.0;
}

bool check_rom(int32_t v, const char* path, char* msg, size_t msg_size)
{
    std::string message;
    if (rom_validate(v, path, message)) return true;
    copy_message(message, msg, msg_size);
    return false;
}

bool load_rom(int32_t v, const char* path, char* msg, size_t msg_size)
{
    // The old board goes first, so a failed load leaves no set loaded rather than the previous
    // one.
    destroy_board();
    board = new pgm_board();
    std::string message;
    if (!board->load_roms(v, path, message)) {
        copy_message(message, msg, msg_size);
        destroy_board();
        return false;
    }
    board->start(nullptr, 0);
    clear_audio();
    version = v;
    ready = 1;
    frames_since_nvram = 0;
    return true;
}

void unload()
{
    destroy_board();
}

void reset()
{
    if (!ready) return;
    std::vector<uint8_t> image;
    // The NVRAM image is carried across the restart; starting without it, as load_rom does, would
    // drop the saved contents.
    board->save_nvram(&image);
    board->start(image.data(), image.size());
    board->dip = static_cast<uint8_t>(dip_bank0 | 0xFE);
    clear_audio();
}

void set_dips(const uint16_t* banks)
{
    // Kept even with no set loaded, for a later reset or set_nvram. Bit 0 is the one switch passed
    // on and the other seven are forced to 1, so a bank of 0 gives the board 0xFE.
    dip_bank0 = static_cast<uint16_t>(banks[0] & 0xFF);
    if (ready) board->dip = static_cast<uint8_t>((banks[0] & 0xFF) | 0xFE);
}

void set_inputs(uint32_t bits)
{
    if (!ready) return;
    board->input_bits = input_word::cancel_opposites(bits);
}

uint32_t hand_out_audio(const float* samples, size_t count, int16_t* out)
{
    backlog.insert(backlog.end(), samples, samples + count);
    const int64_t n = static_cast<int64_t>(backlog.size());
    int64_t wanted;
    if (!output_started) {
        // Playback waits for 2000 samples, then the first block takes all but 700: 2000 queued
        // hands out 1300.
        if (n <= static_cast<int64_t>(start_gate_samples)) return 0;
        output_started = 1;
        wanted = n - static_cast<int64_t>(backlog_target);
    } else {
        // The fraction left from each frame is added to the next, so the long-run rate matches
        // samples_per_frame although blocks are whole samples.
        const double x = samples_per_frame + rate_carry;
        const int64_t whole = static_cast<int64_t>(x);
        rate_carry = x - static_cast<double>(whole);
        // Pulls the backlog towards 700 by a 32nd of the difference: 1500 queued adds 25 samples
        // to the block, 380 takes 10 off. Division truncates, so a difference under 32 changes
        // nothing.
        const int64_t adjust = (n - static_cast<int64_t>(backlog_target)) / 32;
        wanted = whole + adjust;
        if (wanted < 0) return 0;
    }
    const uint32_t handed = static_cast<uint32_t>(std::min<int64_t>({wanted, n, max_audio_frames}));
    for (uint32_t i = 0; i < handed; ++i) {
        const int16_t s = to_sample(backlog[i]);
        out[2 * i] = s;
        out[2 * i + 1] = s;
    }
    backlog.erase(backlog.begin(), backlog.begin() + handed);
    return handed;
}

int run_frame(int16_t* out, uint32_t* frames_out, char* msg, size_t msg_size)
{
    uint32_t handed = 0;
    if (ready) {
        board->run_frame();
        // A faulted frame hands out no audio and does not advance the NVRAM clock.
        if (!board->fault.empty()) {
            if (frames_out) *frames_out = 0;
            copy_message(board->fault, msg, msg_size);
            return 1;
        }
        ++frames_since_nvram;
        handed = hand_out_audio(board->audio_out.data(), board->audio_out.size(), out);
    }
    if (frames_out) *frames_out = handed;
    return 0;
}

void picture_xrgb(uint32_t* out)
{
    if (ready) board->video.picture_xrgb(out);
}

void picture_shown(const uint8_t* levels, uint32_t* out, size_t pitch, int32_t turns, bool red_low)
{
    if (ready) board->video.picture_shown(levels, out, pitch, turns, red_low);
}

void* save_state(uint64_t* len_out)
{
    // A stopped board's state could not be loaded back: it must not replace a good one.
    if (!ready || !board->fault.empty()) return nullptr;
    std::vector<uint8_t> blob;
    try {
        board->save_state(&blob);
    } catch (const std::bad_alloc&) {
        return nullptr;   // the slot reports failure as null, never as an exception
    }
    // The buffer comes from malloc and passes to the caller, who must release it with free.
    void* buffer = std::malloc(blob.size());
    if (!buffer) return nullptr;
    std::memcpy(buffer, blob.data(), blob.size());
    *len_out = blob.size();
    return buffer;
}

bool check_state(const void* data, size_t len, char* msg, size_t msg_size)
{
    if (ready && state_probe(board, data, len)) return true;
    copy_message(state_mismatch, msg, msg_size);
    return false;
}

bool load_state(const void* data, size_t len, char* msg, size_t msg_size)
{
    if (!ready || !board->load_state(data, len)) {
        copy_message(state_damaged, msg, msg_size);
        return false;
    }
    // The queued samples belong to the moment before the load; dropping them also makes output
    // wait for the start gate again.
    clear_audio();
    return true;
}

uint32_t rom_fingerprint()
{
    return ready ? board->rom.fingerprint : 0;
}

size_t get_nvram(void* dst, size_t cap)
{
    if (!ready) return 0;
    std::vector<uint8_t> image;
    board->save_nvram(&image);
    // Returning before the clock is cleared keeps the save due when the buffer is too small.
    if (cap < image.size()) return 0;
    std::memcpy(dst, image.data(), image.size());
    frames_since_nvram = 0;
    return image.size();
}

bool set_nvram(const void* data, size_t len)
{
    if (!ready || len != board_nvram_size) return false;
    board->start(data, len);
    board->dip = static_cast<uint8_t>(dip_bank0 | 0xFE);
    return true;
}

bool nvram_save_due()
{
    return frames_since_nvram >= nvram_due_frames;
}

// Unpacks four BCD bytes into eight digits, adds a zero and strips leading zeros: 00 01 23 45
// becomes "123450", and all zeros leaves "0".
bool score_text(uint32_t address, char* buf, size_t size, const char* prefix)
{
    if (!ready) return false;
    char digits[10];
    for (uint32_t k = 0; k < 4; ++k) {
        const uint32_t a = address + k;
        const uint16_t word = board->main_ram[(a >> 1) & 0xFFFF];
        // RAM is held as 16-bit words with the even address in the high byte, as on the big-endian
        // 68000.
        const uint8_t byte = static_cast<uint8_t>((a & 1) ? word & 0xFF : word >> 8);
        if (byte > 0x9F || (byte & 0x0F) > 9) return false;
        digits[2 * k] = static_cast<char>('0' + (byte >> 4));
        digits[2 * k + 1] = static_cast<char>('0' + (byte & 0x0F));
    }
    // The game keeps scores in tens and never stores the last zero.
    digits[8] = '0';
    digits[9] = '\0';
    const char* text = digits;
    while (text[0] == '0' && text[1] != '\0') ++text;
    std::snprintf(buf, size, "%s%s", prefix, text);
    return true;
}

bool gadget_version(char* buf, size_t size)
{
    if (!ready) return false;
    std::snprintf(buf, size, "%s", rom_version_by_index(version)->label);
    return true;
}

bool gadget_score_p1(char* buf, size_t size)
{
    // The mask keeps the index inside the two-row table; with no set loaded, score_text returns
    // false before using the address.
    return score_text(score_addresses[version & 1][0], buf, size, "1P ");
}

bool gadget_score_p2(char* buf, size_t size)
{
    return score_text(score_addresses[version & 1][1], buf, size, "2P ");
}

}  // namespace pgm_adapter
