// The game side of the frontend's adapter records: the operations behind their slots and the
// file-level state they share (the one board, the audio backlog and its rate matching, the
// DIP bank and the NVRAM clock), and the records of both versions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "board/pgm_board.h"
#include "frontend/base/fe_adapter.h"

namespace pgm_adapter {

// File-level state; tests read it, nothing outside this side writes it.
extern pgm_board* board;
extern uint8_t ready;
extern int32_t version;
extern uint64_t frames_since_nvram;
extern std::vector<float> backlog;
extern double rate_carry;
extern uint8_t output_started;
extern uint16_t dip_bank0;

inline constexpr double samples_per_frame = board_samples_per_frame;
inline constexpr size_t backlog_target = 700;
inline constexpr size_t start_gate_samples = 1999;   // 7996 bytes of floats
inline constexpr uint32_t max_audio_frames = 4096;
inline constexpr uint64_t nvram_due_frames = 3600;

// Player 1 and player 2 score addresses of each version: four BCD bytes, most significant first.
inline constexpr uint32_t score_addresses[2][2] = {{0x81B436, 0x81B43E}, {0x81B440, 0x81B448}};

bool check_rom(int32_t version, const char* path, char* msg, size_t msg_size);
bool load_rom(int32_t version, const char* path, char* msg, size_t msg_size);
void unload();
void reset();
void set_dips(const uint16_t* banks);
void set_inputs(uint32_t bits);
int run_frame(int16_t* out, uint32_t* frames_out, char* msg, size_t msg_size);
void picture_xrgb(uint32_t* out);
void picture_shown(const uint8_t* levels, uint32_t* out, size_t pitch, int32_t turns, bool red_low);
void* save_state(uint64_t* len_out);
bool check_state(const void* data, size_t len, char* msg, size_t msg_size);
bool load_state(const void* data, size_t len, char* msg, size_t msg_size);
uint32_t rom_fingerprint();
size_t get_nvram(void* dst, size_t cap);
bool set_nvram(const void* data, size_t len);
bool nvram_save_due();
void clear_audio();

// The rate matching of one frame: appends `samples` to the backlog and hands out the frame's
// block as interleaved stereo into `out`; returns the frame count.
uint32_t hand_out_audio(const float* samples, size_t count, int16_t* out);

bool gadget_version(char* buf, size_t size);
bool gadget_score_p1(char* buf, size_t size);
bool gadget_score_p2(char* buf, size_t size);
// The score at `address` as decimal digits after `prefix`; false when no set is loaded or a
// byte is not BCD.
bool score_text(uint32_t address, char* buf, size_t size, const char* prefix);

// Destroys the board if one is loaded and clears `ready`.
void destroy_board();

}  // namespace pgm_adapter

// The two versions' records (version 0 first), built once on first use.
const fe_game_adapter* pgm_adapter_records();
inline constexpr int32_t pgm_adapter_record_count = 2;
extern const char* const pgm_runtime_version;

// The program's entry: describes the game to the frontend and runs it.
int SDL_main(int argc, char** argv);
