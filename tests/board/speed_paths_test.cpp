// The board's shortcuts beside the general paths they stand in for: the Z80 reading and
// writing its RAM in place against the same program through the memory callbacks, the
// 68000's pages against the board's callbacks at the same addresses, and the tile cells kept
// over a rewrite with the same word against a picture drawn with every cell redrawn.

#include <gtest/gtest.h>

#include <algorithm>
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

uint16_t word_for(uint32_t address) { return static_cast<uint16_t>((address * 0x9E3779B1u) >> 13); }

TEST(speed_paths, the_68000_pages_read_and_write_what_the_callbacks_do)
{
    auto through_callbacks = board_rig::make_board(0);
    auto in_place = board_rig::make_board(0);
    m68000_device& cpu = in_place->maincpu;
    // The test image's program ROM fills 16 whole pages and ends 8 KB into the next one;
    // main RAM shows at every 128 KB of 0x800000-0x8FFFFF. Nothing else has a page.
    for (uint32_t n = 0; n < m68000_device::page_count; ++n) {
        const bool rom = n < 0x10, ram = n >= 0x80 && n <= 0x8F;
        EXPECT_EQ(cpu.read_pages[n] != nullptr, rom || ram) << "page " << n;
        EXPECT_EQ(cpu.write_pages[n] != nullptr, ram) << "page " << n;
    }
    // Every word of every written page, by word and by either lane, on both boards.
    for (uint32_t n = 0; n < m68000_device::page_count; ++n) {
        if (!cpu.write_pages[n]) continue;
        for (uint32_t a = n << 16; a < (n + 1) << 16; a += 2) {
            const uint16_t v = word_for(a);
            const uint16_t byte = static_cast<uint16_t>((v & 0xFF) * 0x0101);
            const uint32_t lane = v & 1;
            pgm_board::current = through_callbacks.get();
            switch (a >> 1 & 3) {
            case 0:
                through_callbacks->maincpu.data_view.write_word(a, v);
                ASSERT_TRUE(cpu.write_in_place(a, v));
                break;
            case 1:
                through_callbacks->maincpu.data_view.write_byte(a | lane, byte);
                ASSERT_TRUE(cpu.write_byte_in_place(a | lane, byte));
                break;
            default:
                break;   // left as it was, which a page must not change either
            }
        }
    }
    EXPECT_EQ(board_rig::blob_of(*through_callbacks), board_rig::blob_of(*in_place));
    // Every word of every read page, as a word and as either byte.
    pgm_board::current = in_place.get();
    for (uint32_t n = 0; n < m68000_device::page_count; ++n) {
        if (!cpu.read_pages[n]) continue;
        for (uint32_t a = n << 16; a < (n + 1) << 16; a += 2) {
            ASSERT_TRUE(cpu.read_in_place(a));
            ASSERT_EQ(cpu.data_in, cpu.data_view.read_word(a)) << std::hex << a;
            for (const uint32_t b : {a, a | 1}) {
                ASSERT_TRUE(cpu.read_byte_in_place(b));
                ASSERT_EQ(cpu.data_in, cpu.data_view.read_byte(b)) << std::hex << b;
            }
        }
    }
    EXPECT_NE(in_place->main_ram[0x1234], 0);   // the reads saw written memory
}

// The bus callbacks of a board, counted on their way to the board's own.
struct counted_bus {
    static std::vector<std::pair<bool, uint32_t>> calls;   // write?, address
    static uint16_t read(void* user, uint32_t address, uint16_t mask)
    {
        calls.emplace_back(false, address);
        return pgm_board::main_r(user, address, mask);
    }
    static void write(void* user, uint32_t address, uint16_t data, uint16_t mask)
    {
        calls.emplace_back(true, address);
        pgm_board::main_w(user, address, data, mask);
    }
};
std::vector<std::pair<bool, uint32_t>> counted_bus::calls;

TEST(speed_paths, the_68000_calls_out_exactly_where_it_has_no_page)
{
    auto b = board_rig::make_board(0);
    // From power-on: the reset vectors and the program in ROM, its data in RAM and beyond.
    rom_image image = board_rig::image(0);
    const uint16_t program[] = {
        0x303C, 0x1234,           // MOVE.W #$1234,D0
        0x33C0, 0x0080, 0x0010,   // MOVE.W D0,$800010.L     main RAM
        0x3239, 0x0082, 0x0010,   // MOVE.W $820010.L,D1     its mirror
        0x13C0, 0x0080, 0x0013,   // MOVE.B D0,$800013.L
        0x3439, 0x0010, 0x2000,   // MOVE.W $102000.L,D2     past the ROM image, in its last page
        0x33C0, 0x00A0, 0x0002,   // MOVE.W D0,$A00002.L     palette entry 1
        0x3639, 0x00C0, 0x8004,   // MOVE.W $C08004.L,D3     the system inputs
        0x60FE,                   // BRA.S *
    };
    image.maincpu[0] = 0x0080;   // stack at 0x810000
    image.maincpu[1] = 0x1000;
    image.maincpu[2] = 0x0000;   // program at 0x400
    image.maincpu[3] = 0x0400;
    std::copy(std::begin(program), std::end(program), image.maincpu.begin() + 0x200);
    b->rom = image;
    b->start(nullptr, 0);
    b->maincpu.bus.read = counted_bus::read;
    b->maincpu.bus.write = counted_bus::write;
    counted_bus::calls.clear();
    const uint32_t colour_before = b->video.palette[1];
    pgm_board::current = b.get();
    b->maincpu.cycles_left = 400;
    b->maincpu.run();

    // Each access without a page, and after it the rest of its instruction (here the final
    // prefetch), which the core finishes through the callbacks.
    const std::vector<std::pair<bool, uint32_t>> outside = {
        {false, 0x102000}, {false, 0x41E}, {true, 0xA00002}, {false, 0x424}, {false, 0xC08004}, {false, 0x42A}};
    EXPECT_EQ(counted_bus::calls, outside);
    EXPECT_EQ(b->maincpu.regs[1], 0x1234u);
    EXPECT_EQ(b->main_ram[8], 0x1234);
    EXPECT_EQ(b->main_ram[9] & 0xFF, 0x34);
    EXPECT_EQ(b->maincpu.regs[2], 0u);
    EXPECT_EQ(b->palette_ram[1], 0x1234);
    EXPECT_NE(b->video.palette[1], colour_before);   // the colour table followed
    EXPECT_EQ(b->maincpu.regs[3] & 0xFFFF, b->read_system());
    EXPECT_EQ(b->maincpu.instr_pc, 0x400u + 2 * (std::size(program) - 1));   // at the loop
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
