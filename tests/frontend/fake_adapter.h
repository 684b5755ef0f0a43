// A stand-in game for frontend tests: two versions that need no board. A "ROM set" is any
// file starting with "FAKEROM:" and the version id. The picture encodes each pixel's
// position and the frame number, the sound is a steady tone, the state blob is small.
#pragma once

#include <cstdint>

#include "frontend/base/fe_adapter.h"

namespace fake {

constexpr int32_t width = 448;
constexpr int32_t height = 224;
constexpr double tone_hz = 1000.0;
constexpr int16_t tone_amplitude = 8000;
constexpr size_t state_size = 24;
constexpr size_t nvram_size = 0x20000;
constexpr uint32_t nvram_due_frames = 3600;

// The record of version 0 or 1, every slot set.
const fe_game_adapter& version(int index);
// Both versions, version 0 first.
const fe_game_suite& suite();

// Variants with empty slots.
fe_game_adapter without_states(int index);     // no save, check or load of states
fe_game_adapter without_nvram(int index);      // no get or set of NVRAM
fe_game_adapter without_operations(int index);  // every operation slot null

// Pixel (x, y) of frame n: 0x00XXYYNN with the low bytes of x, y and n.
uint32_t picture_pixel(int32_t x, int32_t y, uint64_t frame);

// The contents of a set file the given version accepts.
const char* rom_magic(int index);

// Observers and control for tests.
void reset_state();            // unload, clear counters, inputs and DIP banks
bool loaded();
int loaded_version();          // -1 when nothing is loaded
uint64_t frames_run();         // since the set was loaded
uint32_t last_inputs();
uint16_t last_dip_bank0();
uint32_t score(int player);    // shown by the score gadgets
void set_score(int player, uint32_t value);
// Called at the start of every frame the game runs, with the frames run before it; reset
// by reset_state.
void on_frame(void (*hook)(uint64_t frames_before));

}  // namespace fake
