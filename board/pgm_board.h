// The emulated board as one object: every device and memory held by value, the scheduler with
// the two CPU exec units and the board's eight permanent timers, the frame loop, the sound
// blocks and the NVRAM image. The CPUs reach the memory maps through callbacks that find the
// board through `pgm_board::current`, so only one board runs at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/exec_unit.h"
#include "board/romset/romset_load.h"
#include "core/sched_time.h"
#include "core/scheduler.h"
#include "rtc/serial_rtc.h"
#include "core/state_io.h"
#include "cpu/m68000/m68000.h"
#include "cpu/z80/z80.h"
#include "sound/ics2115/ics2115.h"
#include "video/pgm_video.h"

// Ids of the board's permanent timers, in creation order, and of the sound-latch writes.
// A frame is 264 lines of 64 us (16.896 ms); the first 40 lines are blanking.
//
// | id     | callback             | period                   | what it does, and why                                          |
// |--------|----------------------|--------------------------|----------------------------------------------------------------|
// | 10     | audio_timer          | 20 ms, periodic          | renders the sound chip up to now, so sound is made even while  |
// |        |                      |                          | the Z80 leaves the chip alone, and takes up a new output rate  |
// | 11     | scanline_timer       | one line                 | holds the 68000's interrupt level 4 on line 0; re-arms itself  |
// | 12     | rtc_tick_cb          | 1 s, periodic            | the clock chip's second                                        |
// | 13     | frame_end_cb         | one frame                | composes the picture, prepares the next sprite list, holds     |
// |        |                      |                          | level 6 and ends `run_frame`; the only timer that ends a frame |
// | 14     | vblank_end_cb        | 2.56 ms after 13         | empty: it does nothing; it stays because the state blob        |
// |        |                      |                          | carries its record                                             |
// | 15     | line40_timer         | one frame, at line 40    | only re-arms itself; it stays because the state blob           |
// |        |                      |                          | carries its record                                             |
// | 16, 17 | ics_timer0_cb, _1_cb | set by the sound program | the sound chip's two timers                                    |
// | 20-22  | soundlatchN_w_cb     | posted for now           | a 68000 write to a sound latch, delivered in the scheduler's   |
// |        |                      |                          | order so the Z80 reads the byte no earlier than it was written |
inline constexpr uint32_t board_timer_audio = 10;
inline constexpr uint32_t board_timer_scanline = 11;
inline constexpr uint32_t board_timer_rtc = 12;
inline constexpr uint32_t board_timer_frame_end = 13;
inline constexpr uint32_t board_timer_vblank_end = 14;
inline constexpr uint32_t board_timer_line40 = 15;
inline constexpr uint32_t board_timer_ics0 = 16;
inline constexpr uint32_t board_timer_ics1 = 17;
inline constexpr uint32_t board_timer_latch1 = 20;
inline constexpr uint32_t board_timer_latch2 = 21;
inline constexpr uint32_t board_timer_latch3 = 22;

inline constexpr uint32_t board_main_clock = 20'000'000;
inline constexpr uint32_t board_sound_clock = 8'467'200;
inline constexpr uint32_t board_ics_clock = 33'868'800;
inline constexpr size_t board_nvram_size = 0x20000;
// A frame is 264 lines of 64 us: 59.1856... frames a second.
inline constexpr int32_t board_frame_lines = 264;
inline constexpr int64_t board_line_attos = 64'000'000'000'000LL;
inline constexpr int64_t board_frame_attos = 16'896'000'000'000'000LL;
static_assert(board_frame_attos == board_frame_lines * board_line_attos, "a frame is 264 lines of 64 us");
// The periods of the audio and clock-chip timers (the table above).
inline constexpr sched_time board_audio_period{0, 20'000'000'000'000'000LL};
inline constexpr sched_time board_rtc_period{1, 0};
inline constexpr double board_frame_rate_hz = double(sched_attos_per_second) / double(board_frame_attos);
// The rate the sound chip reports from its reset (32 voices of 32 clocks a sample, 33075 Hz)
// and at which the game runs its sound, and the samples that make one frame's worth of it.
inline constexpr uint32_t board_sample_rate = board_ics_clock / (32 * 32);
inline constexpr double board_samples_per_frame = board_sample_rate / board_frame_rate_hz;
// The attoseconds of one sample at a rate, rounded up.
inline constexpr int64_t board_sample_period(uint32_t rate) { return sched_ceil_div(sched_attos_per_second, rate); }

struct board_sample_cursor {
    int32_t seconds = 0;
    uint32_t index = 0;   // sample within that second
};

struct pgm_board {
    // The board every registered callback acts on.
    static pgm_board* current;

    uint8_t restoring = 0;
    std::vector<float> audio_out;
    // The sound chip's two channels before they are mixed into audio_out; kept from one render
    // to the next, so a render neither allocates nor clears them.
    std::vector<float> render_left, render_right;
    void (*frame_hook)(pgm_board* board, void* user) = nullptr;
    void* frame_hook_user = nullptr;
    pgm_video video;
    uint8_t render_enabled = 1;
    rom_image rom;
    scheduler sched;
    m68000_device maincpu;
    z80_device soundcpu;
    exec_unit maincpu_unit;
    exec_unit soundcpu_unit;
    ics2115 ics;
    serial_rtc rtc;
    uint16_t main_ram[65536] = {};
    uint16_t video_ram[16384] = {};
    uint16_t palette_ram[2304] = {};
    uint16_t video_regs[32768] = {};
    uint8_t z80_ram[65536] = {};
    uint8_t latches[3] = {};
    uint32_t input_bits = 0;
    uint8_t dip = 0xFF;
    uint32_t sample_rate = 0;
    int64_t sample_period = 0;
    board_sample_cursor sample_cursor{};   // how far the sound chip has been rendered
    uint64_t samples_total = 0;
    uint32_t pending_rate = 0;
    sched_timer* tm_audio = nullptr;
    sched_timer* tm_ics0 = nullptr;
    sched_timer* tm_ics1 = nullptr;
    sched_timer* tm_rtc = nullptr;
    int64_t frame_period = 0;
    int64_t line_period = 0;
    int64_t pixel_period = 0;
    int64_t vblank_period = 0;
    sched_time frame_start{};
    sched_time vblank_end_time{};
    sched_timer* tm_frame_end = nullptr;
    sched_timer* tm_vblank_end = nullptr;
    sched_timer* tm_line40 = nullptr;
    sched_timer* tm_scanline = nullptr;
    uint8_t first_line = 1;
    uint64_t frame_count = 0;
    uint8_t frame_done = 0;
    // Why the board cannot run on (empty while it can): `run_frame` then returns at once.
    std::string fault;
    std::vector<sched_timer*> timers;

    pgm_board();
    ~pgm_board();
    pgm_board(const pgm_board&) = delete;
    pgm_board& operator=(const pgm_board&) = delete;

    bool load_roms(int32_t version, const char* path, std::string& message);
    // Power-on; main RAM from `image` when it holds exactly 0x20000 bytes.
    void start(const void* image, size_t length);
    void configure();
    void reset();
    // Runs to the next frame end. A board on which no frame end is due reports it in `fault`
    // and returns instead of running for ever.
    void run_frame();
    void frame_end();
    void save_nvram(std::vector<uint8_t>* out) const;
    void sync_audio();
    void save_state(std::vector<uint8_t>* out) const;
    bool load_state(const void* data, size_t length);
    // The digest of the blob's layout: every section's fields, names and widths in order.
    uint32_t state_layout_digest() const;

    // Delay from now until frame line `line` (scanline + 40, mod 264), pixel `pixel`:
    // always the next time that position comes, never the present moment.
    sched_time delay_until(int32_t line, int32_t pixel) const;
    // Scanline of a time, counted from the first visible line.
    int32_t vpos_at(sched_time t) const;

    // 68000 map.
    static uint16_t main_r(void* user, uint32_t address, uint16_t mask);
    static void main_w(void* user, uint32_t address, uint16_t data, uint16_t mask);
    // The 68000's pages: where main_r and main_w only return or store a word of memory.
    void map_main_pages();
    uint16_t read_p1p2() const;
    uint16_t read_system() const;
    uint16_t interrupt_acknowledge(uint32_t level);

    // Z80 ports.
    static uint8_t z80_io_r(void* user, uint16_t port);
    static void z80_io_w(void* user, uint16_t port, uint8_t data);

    static void frame_end_cb(void* user, uint32_t param);
};

// Timer and device glue; each acts on `pgm_board::current`.
void audio_timer(void* user, uint32_t param);
void scanline_timer(void* user, uint32_t param);
void line40_timer(void* user, uint32_t param);
void rtc_tick_cb(void* user, uint32_t param);
void vblank_end_cb(void* user, uint32_t param);
void ics_timer0_cb(void* user, uint32_t param);
void ics_timer1_cb(void* user, uint32_t param);
void ics_irq_cb(void* user, uint32_t state);
void ics_rate_cb(void* user, uint32_t rate);
void soundlatch1_w_cb(void* user, uint32_t param);
void soundlatch2_w_cb(void* user, uint32_t param);
void soundlatch3_w_cb(void* user, uint32_t param);
uint8_t z80_ram_r_cb(void* user, uint16_t address);
void z80_ram_w_cb(void* user, uint16_t address, uint8_t data);
void m68k_run_cb(void* user);
void m68k_set_input_cb(void* user, int32_t line, int32_t asserted);
void m68k_reset_cb(void* user);
void z80_run_cb(void* user);
void z80_set_input_cb(void* user, int32_t line, int32_t asserted);
void z80_reset_cb(void* user);
// The setter of a sound-latch timer id (20-22), null for any other; `*user_out` = current.
sched_timer_callback sync_callback_by_id(uint32_t id, void** user_out);

// Board state blob.
inline constexpr uint32_t board_state_magic = 0x50474D44;   // "DMGP"
inline constexpr uint32_t board_state_version = 1;
// The 68000's section stores a state number, which means a state only in the order of the
// rows the blob was written under: the digest of that order (m68k_state_order_digest) is
// recorded here, and a test holds the two equal.
inline constexpr uint32_t board_state_m68k_state_order = 0x7637FD4E;
// Likewise the digest of the sections' declarations (pgm_board::state_layout_digest): field
// names, widths and order. A test holds it equal to the declarations' own.
inline constexpr uint32_t board_state_layout_digest = 0x43D0BCAA;

// The header's layout tag, made from the two digests: a layout no earlier build wrote gets a
// tag of its own without anyone choosing one, and a blob of another layout is refused rather
// than read as this one.
constexpr uint32_t board_state_tag_of(uint32_t state_order, uint32_t layout_digest)
{
    uint32_t tag = 2166136261u;
    for (const uint32_t word : {state_order, layout_digest})
        for (int i = 0; i < 4; ++i) tag = (tag ^ ((word >> (8 * i)) & 0xFF)) * 16777619u;
    return tag;
}

// Tags chosen by hand before tags were made from the digests, each with the digests of the
// layout it names. Blobs saved under one carry it, and the board still writes it while its
// layout is that one, so those blobs load and today's bytes stay what they were.
struct board_state_named_layout {
    uint32_t tag;
    uint32_t state_order;
    uint32_t layout_digest;
};
inline constexpr board_state_named_layout board_state_named_layouts[] = {
    {0xA88899AE, 0x7637FD4E, 0x43D0BCAA},
};

// The tag the board writes: the name its layout was given by hand, if it has one, or else the
// one made from its digests.
constexpr uint32_t board_state_tag_for(uint32_t state_order, uint32_t layout_digest)
{
    for (const board_state_named_layout& named : board_state_named_layouts)
        if (named.state_order == state_order && named.layout_digest == layout_digest) return named.tag;
    return board_state_tag_of(state_order, layout_digest);
}
inline constexpr uint32_t board_state_layout_tag =
    board_state_tag_for(board_state_m68k_state_order, board_state_layout_digest);
// The named layout whose tag a layout's own derived tag would be, or null: the board accepts
// its derived tag beside its name, so such a layout would read that layout's blobs as its own.
constexpr const board_state_named_layout* board_state_tag_taken(uint32_t state_order, uint32_t layout_digest)
{
    const uint32_t derived = board_state_tag_of(state_order, layout_digest);
    for (const board_state_named_layout& named : board_state_named_layouts)
        if (named.tag == derived && (named.state_order != state_order || named.layout_digest != layout_digest))
            return &named;
    return nullptr;
}
// Whether a header's tag names the board's layout: its tag, or the one made from its digests.
constexpr bool board_state_tag_accepted(uint32_t tag)
{
    return tag == board_state_layout_tag ||
           tag == board_state_tag_of(board_state_m68k_state_order, board_state_layout_digest);
}
inline constexpr size_t board_state_header_size = 20;
inline constexpr uint32_t board_state_max_active = 4096;
// The latest emulated time a blob may hold (over 15 years of running): far enough from the
// scheduler's never that every timer can still be armed ahead, where a frame end saturating
// to never would keep the frame loop spinning.
inline constexpr int32_t board_state_max_seconds = 500'000'000;

// Whether the blob's header names the board's version and ROM set; reads nothing else.
bool state_probe(const pgm_board* board, const void* data, size_t length);
