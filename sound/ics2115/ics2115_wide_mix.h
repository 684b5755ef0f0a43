// Mixing one of a voice's quiet runs eight samples at a time with the host's vector unit
// (AVX2), where it has one; the chip's own mixer decides which runs go here and holds the
// result to its sample-by-sample way (ics2115::set_wide_mixing).
#pragma once

#include <cstdint>

namespace ics2115_wide {

enum class sample_format { pcm16, ulaw, pcm8 };

// One run of samples with nothing but the wave address and the envelope level moving: the ramp
// at 64, every byte read lying consecutively in the ROM from `bank`. Sample j reads at
// addr + j * addr_step with the volume of level + j * level_step, exactly as the steps one by
// one would.
struct quiet_run {
    const uint8_t* bank;
    const int32_t* ulaw_table;
    const uint16_t* volume_table;
    int32_t left_atten;
    int32_t right_atten;
    uint32_t addr;
    uint32_t addr_step;
    uint32_t level;
    uint32_t level_step;
    uint32_t count;
    int32_t* left;
    int32_t* right;
};

// Whether this host can run mix_quiet_run_wide.
bool host_has_wide_mixing();

// Adds the run's samples into its left and right mix; only called where the host can.
template <sample_format Format>
void mix_quiet_run_wide(const quiet_run& run);

}  // namespace ics2115_wide
