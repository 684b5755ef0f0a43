// The board's own sections of the state blob, each declared once as a walk over its fields
// (core/state_io.h); the devices declare theirs beside them. The blob, in order: the header,
// the scheduler, the two exec units, the permanent timers, the active list, the 68000, the
// Z80, the ICS2115, the clock chip, the memories, the board's timing, the video.
#pragma once

#include "board/pgm_board.h"

// The scheduler's own fields. The quantum is the configuration's: a short one made a frame
// take billions of slices.
template <class io, class record>
constexpr void board_scheduler_fields(io& f, record& s)
{
    f(s.base_time, "base_time");
    f(s.suspend_changed, "suspend_changed", 0, 1);
    f(s.quantum, "quantum", sched_board_quantum, sched_board_quantum);
}

// A permanent timer, in the order of the board's list. Its period is checked against the
// timer's role at load.
template <class io, class record>
constexpr void board_timer_fields(io& f, record& t)
{
    f(t.enabled, "timer.enabled", 0, 1);
    f(t.param, "timer.param");
    f(t.period, "timer.period");
    f(t.start, "timer.start");
    f(t.expire, "timer.expire");
}

// A temporary timer of the active list, after its index of -1: its id, the exec unit it
// belongs to (0 the 68000, 1 the Z80, -1 none) and its arming. The id and the unit are
// checked together at load.
struct board_temporary_timer {
    uint32_t id = 0;
    int32_t unit = -1;
    uint32_t param = 0;
    sched_time start{};
    sched_time expire{};
    uint8_t enabled = 0;
};

template <class io, class record>
constexpr void board_temporary_timer_fields(io& f, record& t)
{
    f(t.id, "temporary.id");
    f(t.unit, "temporary.unit", -1, 1);
    f(t.param, "temporary.param");
    f(t.start, "temporary.start");
    f(t.expire, "temporary.expire");
    f(t.enabled, "temporary.enabled");
}

// The memories as the chips hold them, words little-endian, then the latches and the DIP bank.
template <class io, class record>
constexpr void board_memory_fields(io& f, record& b)
{
    f.words(b.main_ram, std::size(b.main_ram), "main_ram");
    f.words(b.video_ram, std::size(b.video_ram), "video_ram");
    f.words(b.palette_ram, std::size(b.palette_ram), "palette_ram");
    f.words(b.video_regs, std::size(b.video_regs), "video_regs");
    f.bytes(b.z80_ram, sizeof b.z80_ram, "z80_ram");
    for (auto& latch : b.latches) f(latch, "latch");
    f(b.dip, "dip");
}

// The sound's rate and cursor and the frame's timing, as the board holds them. Rates, the
// cursor and the frame's times are checked against each other and the scheduler's time at load.
template <class io, class record>
constexpr void board_timing_fields(io& f, record& b)
{
    f(b.sample_rate, "sample_rate");
    f(b.sample_period, "sample_period");
    f(b.sample_cursor.seconds, "sample_cursor.seconds");
    f(b.sample_cursor.index, "sample_cursor.index");
    f(b.samples_total, "samples_total");
    f(b.pending_rate, "pending_rate");
    f(b.frame_start, "frame_start");
    f(b.vblank_end_time, "vblank_end_time");
    f(b.frame_count, "frame_count");
    f(b.first_line, "first_line", 0, 1);
}

inline constexpr size_t board_state_exec_record_size =
    state_size_of<exec_unit>([](auto& f, auto& r) { exec_unit_state_fields(f, r); });
inline constexpr size_t board_state_timer_record_size =
    state_size_of<sched_timer>([](auto& f, auto& r) { board_timer_fields(f, r); });
// An entry of the active list: its index, then for -1 a temporary timer.
inline constexpr size_t board_state_temporary_entry_size =
    4 + state_size_of<board_temporary_timer>([](auto& f, auto& r) { board_temporary_timer_fields(f, r); });

// Where each section of a saved blob lies, in blob order, under its name in the layout digest
// ("header" first, then "scheduler", both exec units as "exec_unit", ...). Lists are as long
// as the blob's own counts say; the values are not judged. A blob too short for a section
// ends the list before that section.
struct board_state_span {
    const char* name;
    size_t begin = 0;
    size_t end = 0;
};
std::vector<board_state_span> board_state_spans(const pgm_board& b, const uint8_t* data, size_t length);

// Where a field lies in the first section of the name given, from that section's start. In
// the timers section the active list is taken as one temporary timer.
state_field_place board_state_field(const pgm_board& b, const char* section, const char* field,
                                    size_t occurrence = 0);

// Each section's own layout digest, in blob order: a layout recorded this way names the
// section that changed.
struct board_state_section_digest {
    const char* name;
    uint32_t digest = 0;
};
std::vector<board_state_section_digest> board_state_section_digests(const pgm_board& b);
