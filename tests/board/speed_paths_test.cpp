// The board's shortcuts beside the general paths they stand in for: the Z80 reading and
// writing its RAM in place against the same program through the memory callbacks, and the
// tile cells kept over a rewrite with the same word against a picture drawn with every cell
// redrawn.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "core/state_io.h"
#include "cpu/z80/z80.h"
#include "tests/board/board_rig.h"
#include "video/pgm_video.h"

namespace {

struct z80_machine {
    std::array<uint8_t, 65536> ram{};
    z80_device cpu;

    explicit z80_machine(bool in_place)
    {
        // Copies a block, sets and reads a bit through an index register, pushes and pops,
        // reads and writes by absolute address and through HL, and loops on: every kind of
        // memory access a Z80 makes, over data that changes as it runs.
        const uint8_t program[] = {
            0x31, 0x00, 0xF0,               // ld sp,0xf000
            0x21, 0x00, 0x20,               // ld hl,0x2000
            0x11, 0x00, 0x30,               // loop: ld de,0x3000
            0x01, 0x10, 0x00,               // ld bc,0x0010
            0xED, 0xB0,                     // ldir
            0xDD, 0x21, 0x00, 0x30,         // ld ix,0x3000
            0xDD, 0xCB, 0x02, 0xC6,         // set 0,(ix+2)
            0xDD, 0x7E, 0x02,               // ld a,(ix+2)
            0x34,                           // inc (hl)
            0xE5, 0xC1,                     // push hl / pop bc
            0x3A, 0x00, 0x30,               // ld a,(0x3000)
            0x32, 0x05, 0x30,               // ld (0x3005),a
            0x86,                           // add a,(hl)
            0x77,                           // ld (hl),a
            0x23,                           // inc hl
            0xC3, 0x06, 0x00,               // jp loop
        };
        std::copy(std::begin(program), std::end(program), ram.begin());
        for (uint32_t i = 0; i < 0x400; ++i) ram[0x2000 + i] = static_cast<uint8_t>(i * 29 + 7);
        cpu.mem_read = [](void* user, uint16_t a) { return static_cast<z80_machine*>(user)->ram[a]; };
        cpu.mem_write = [](void* user, uint16_t a, uint8_t d) { static_cast<z80_machine*>(user)->ram[a] = d; };
        cpu.user = this;
        if (in_place) cpu.memory = ram.data();
        cpu.init();
    }
};

TEST(speed_paths, the_z80_in_place_on_its_ram_runs_as_through_the_callbacks)
{
    z80_machine through_callbacks(false);
    z80_machine in_place(true);
    // Uneven slices, so that runs end inside different instructions.
    for (int32_t slice : {1, 7, 100, 1000, 4, 20000, 13, 50000}) {
        for (z80_machine* m : {&through_callbacks, &in_place}) {
            m->cpu.icount = slice;
            m->cpu.run();
        }
        std::vector<uint8_t> a, b;
        z80_save_state(through_callbacks.cpu, a);
        z80_save_state(in_place.cpu, b);
        ASSERT_EQ(a, b) << "after a slice of " << slice;
        ASSERT_EQ(through_callbacks.cpu.icount, in_place.cpu.icount);
        ASSERT_EQ(through_callbacks.ram, in_place.ram);
    }
    // The program did run: the loop moved HL well past its start.
    EXPECT_GT(in_place.cpu.hl.w.l, 0x2010);
}

std::vector<uint16_t> picture_of(const pgm_video& video)
{
    std::vector<uint16_t> pens;
    for (int32_t y = 0; y < pgm_video::screen_height; ++y)
        pens.insert(pens.end(), video.frame.row(y), video.frame.row(y) + pgm_video::screen_width);
    return pens;
}

TEST(speed_paths, tiles_rewritten_with_their_words_draw_as_if_every_cell_were_redrawn)
{
    auto b = board_rig::make_board(0);
    // Both layers' cells over the screen: code and attribute words, a byte store among them.
    const auto fill = [&](uint32_t seed) {
        for (uint32_t t = 0; t < 64 * 16; ++t) {
            board_rig::write_word(*b, 0x900000 + 4 * t, static_cast<uint16_t>((t * 7 + seed) & 0x3F));
            board_rig::write_word(*b, 0x900002 + 4 * t, static_cast<uint16_t>((t + seed) % 5 << 1));
        }
        for (uint32_t t = 0; t < 64 * 32; ++t) {
            board_rig::write_word(*b, 0x904000 + 4 * t, static_cast<uint16_t>((t * 13 + seed) & 0xFF));
            board_rig::write_word(*b, 0x904002 + 4 * t, static_cast<uint16_t>((t / 3 + seed) % 7 << 1));
        }
        board_rig::write_byte(*b, 0x904000 + 4 * (seed % 64), static_cast<uint8_t>(seed));
    };
    fill(1);
    b->video.render_frame();
    const std::vector<uint16_t> first = picture_of(b->video);
    // The same words again, then another set written over the same cells.
    fill(1);
    b->video.render_frame();
    EXPECT_EQ(picture_of(b->video), first);
    fill(2);
    b->video.render_frame();
    const std::vector<uint16_t> kept = picture_of(b->video);
    EXPECT_NE(kept, first);
    b->video.bg_tilemap->all_dirty = 1;
    b->video.text_tilemap->all_dirty = 1;
    b->video.render_frame();
    EXPECT_EQ(kept, picture_of(b->video));
}

}  // namespace
