// The 68000's view of the board: program ROM, main RAM, video memories, the sound latches and
// sound-CPU control, the clock chip's serial bit, inputs and DIP switches, a big-endian window
// onto the Z80's RAM, and the interrupt acknowledge paced by the E clock.
//
// The page column says how the 68000 reaches a range: "read" and "both" ranges it reads (and
// writes) in place through the pages map_main_pages gives it, without calling main_r or
// main_w; "no" ranges always call out.
//
// | start  | end    | what                                    | width     | page | side effects                                                     |
// |--------|--------|-----------------------------------------|-----------|------|------------------------------------------------------------------|
// | 000000 | 3FFFFF | program ROM                             | word      | read | read only; words past the ROM read 0 (the ROM's whole 64 KB      |
// |        |        |                                         |           |      | pages are paged; the one it ends inside calls out)               |
// | 800000 | 8FFFFF | main RAM, 128 KB mirrored               | byte/word | both | none                                                             |
// | 900000 | 903FFF | background tilemap, 4 KB mirrored       | word      | no   | a byte write stores both lanes; a changed word marks its tile    |
// | 904000 | 906FFF | text tilemap, 8 KB mirrored             | word      | no   | as the background tilemap                                        |
// | 907000 | 907FFF | line scroll and the rest of video RAM   | byte/word | no   | none                                                             |
// | A00000 | A011FF | palette RAM, 2304 words                 | byte/word | no   | the entry's colour is made again                                 |
// | B00000 | B0FFFF | video registers                         | byte/word | no   | none; read at composition                                        |
// | C00002 | C00003 | sound latch 1                           | low byte  | no   | read: the latch; write: posted for the Z80 (timer 20), NMI pulse |
// | C00004 | C00005 | sound latch 2                           | low byte  | no   | write: posted for the Z80 (timer 21)                             |
// | C00006 | C00007 | clock chip serial bit                   | low byte  | no   | write: a protocol step; read: the data bit                       |
// | C00008 | C00009 | sound CPU control                       | word      | no   | 0x5050: sound rendered to now, ICS2115 reset, Z80 reset and run; |
// |        |        |                                         |           |      | any other value halts the Z80; reads 0                           |
// | C0000C | C0000D | sound latch 3                           | low byte  | no   | write: posted for the Z80 (timer 22)                             |
// | C08000 | C08007 | P1/P2, 0xFFFF, system, DIP bank         | word      | no   | read only (board/input_word.h)                                   |
// | C10000 | C1FFFF | Z80 RAM, big-endian window              | byte/word | no   | none; the Z80 sees the same bytes                                |
// | FFFFF2 | FFFFFF | interrupt acknowledge (CPU space)       | byte      | no   | the vector waits for the E clock; a slice too short retries      |
//
// 900000-907FFF repeats through 9FFFFF. Every other address reads 0 and ignores writes.
#include "board/pgm_board.h"

#include <algorithm>

#include "board/input_word.h"

namespace {

void masked_store(uint16_t& cell, uint16_t data, uint16_t mask)
{
    cell = static_cast<uint16_t>((cell & ~mask) | (data & mask));
}

constexpr uint16_t lower_lane = 0x00FF;

}  // namespace

uint16_t pgm_board::read_p1p2() const { return input_word::p1p2_word(input_bits); }

uint16_t pgm_board::read_system() const { return input_word::system_word(input_bits); }

uint16_t pgm_board::interrupt_acknowledge(uint32_t level)
{
    const uint64_t now = maincpu_unit.total_cycles +
                         static_cast<uint64_t>(static_cast<int64_t>(maincpu_unit.cycles_running) -
                                               maincpu.cycles_left);
    // The next E-clock edge at least four cycles away; a retried acknowledge keeps its mark.
    if (maincpu.eclock_mark < now) {
        const uint64_t rem = now % 10;
        maincpu.eclock_mark = now - rem + (rem > 6 ? 20 : 10);
    }
    const uint64_t wait = maincpu.eclock_mark > now ? maincpu.eclock_mark - now : 0;
    if (static_cast<int64_t>(maincpu.cycles_left) > static_cast<int64_t>(wait)) {
        maincpu.cycles_left -= static_cast<int32_t>(wait + 1);
        return static_cast<uint16_t>(0x18 | level);
    }
    // The slice cannot cover the wait: the CPU redoes the read in its next slice.
    if (maincpu.cycles_left > 0) maincpu.cycles_left = 0;
    maincpu.retry = 1;
    return 0;
}

uint16_t pgm_board::main_r(void*, uint32_t address, uint16_t mask)
{
    pgm_board& b = *current;
    // The 68000 reads the program ROM and main RAM in its pages (map_main_pages), so what
    // comes here is nearly always a register. The sound latches, with the clock chip's bit
    // among them, come first: a game waiting for the sound CPU polls them in a loop.
    const uint32_t a = address & 0xFFFFFF;
    if ((address & 0x1FFFFF0) == 0xC00000) {
        switch ((a >> 1) & 7) {
        case 0x1: return b.latches[0];
        case 0x2: return b.latches[1];
        case 0x3: return (mask & lower_lane) ? static_cast<uint16_t>(b.rtc.read_bit() & 0xFF) : 0;
        case 0x6: return b.latches[2];
        default: return 0;
        }
    }
    if (address & 0x1000000) {
        if (a >= 0xFFFFF2 && (mask & 0xFF)) return b.interrupt_acknowledge((a - 0xFFFFF0) >> 1);
        return 0;
    }
    // The rest by its megabyte, so that a polled register (the inputs) is a jump and a
    // comparison or two away rather than a walk past every range below it.
    switch (a >> 20) {
    case 0x0:
    case 0x1:
    case 0x2:
    case 0x3: {
        const size_t w = a >> 1;
        return w < b.rom.maincpu.size() ? b.rom.maincpu[w] : 0;
    }
    case 0x8: return b.main_ram[(a >> 1) & 0xFFFF];
    case 0x9: {
        const uint32_t w = a >> 1;
        if (!(a & 0x4000)) return b.video_ram[w & 0x7FF];
        if ((w & 0x3FFF) > 0x37FF) return b.video_ram[w & 0x3FFF];
        return b.video_ram[0x2000 + (w & 0xFFF)];
    }
    case 0xA: return a <= 0xA011FF ? b.palette_ram[(a - 0xA00000) >> 1] : 0;
    case 0xB: return a <= 0xB0FFFF ? b.video_regs[(a - 0xB00000) >> 1] : 0;
    case 0xC:
        if (a >= 0xC08000 && a <= 0xC08007) {
            switch (a & 6) {
            case 0: return b.read_p1p2();
            case 2: return 0xFFFF;
            case 4: return b.read_system();
            default: return b.dip;
            }
        }
        if (a >= 0xC10000 && a <= 0xC1FFFF) {
            const uint32_t z = a - 0xC10000;
            return static_cast<uint16_t>((b.z80_ram[z] << 8) | b.z80_ram[z + 1]);
        }
        return 0;
    default: return 0;
    }
}

void pgm_board::main_w(void*, uint32_t address, uint16_t data, uint16_t mask)
{
    pgm_board& b = *current;
    const uint32_t a = address & 0xFFFFFF;
    if (a >= 0x800000 && a <= 0x8FFFFF) {
        masked_store(b.main_ram[(a >> 1) & 0xFFFF], data, mask);
        return;
    }
    if (a >= 0x900000 && a <= 0x9FFFFF) {
        const uint32_t w = a >> 1;
        // The tilemap areas take the whole bus word; a byte write stores both replicated lanes.
        // A tile rewritten with the word it holds keeps its drawn cells: the game writes its
        // whole text block every frame, nearly all of it unchanged.
        if (!(a & 0x4000)) {
            uint16_t& cell = b.video_ram[w & 0x7FF];
            if (cell == data) return;
            cell = data;
            b.video.bg_tilemap->mark_dirty((a >> 2) & 0x3FF);
        } else if ((w & 0x3FFF) <= 0x37FF) {
            uint16_t& cell = b.video_ram[0x2000 + (w & 0xFFF)];
            if (cell == data) return;
            cell = data;
            b.video.text_tilemap->mark_dirty((a >> 2) & 0x7FF);
        } else {
            masked_store(b.video_ram[w & 0x3FFF], data, mask);
        }
        return;
    }
    if (a >= 0xA00000 && a <= 0xA011FF) {
        const uint32_t i = (a - 0xA00000) >> 1;
        masked_store(b.palette_ram[i], data, mask);
        b.video.update_palette_entry(i);
        return;
    }
    if (a >= 0xB00000 && a <= 0xB0FFFF) {
        masked_store(b.video_regs[(a - 0xB00000) >> 1], data, mask);
        return;
    }
    if (a >= 0xC00000 && a <= 0xC0000F) {
        const bool lower = (mask & lower_lane) != 0;
        switch (a & 0xE) {
        case 0x2:
            if (!lower) return;
            // The byte is in place when the NMI reaches the Z80 at the same time.
            scheduler_post_now(&b.sched, soundlatch1_w_cb, &b, data & 0xFF, board_timer_latch1);
            exec_unit_set_line(&b.soundcpu_unit, exec_line_nmi, line_assert);
            exec_unit_set_line(&b.soundcpu_unit, exec_line_nmi, line_clear);
            return;
        case 0x4:
            if (lower) scheduler_post_now(&b.sched, soundlatch2_w_cb, &b, data & 0xFF, board_timer_latch2);
            return;
        case 0x6:
            if (lower) b.rtc.write_bit(static_cast<uint8_t>(data & 0xFF));
            return;
        case 0x8:
            if (data == 0x5050) {
                b.sync_audio();
                b.ics.reset();
                exec_unit_set_line(&b.soundcpu_unit, exec_line_halt, line_clear);
                exec_unit_set_line(&b.soundcpu_unit, exec_line_reset, line_assert);
                exec_unit_set_line(&b.soundcpu_unit, exec_line_reset, line_clear);
            } else {
                exec_unit_set_line(&b.soundcpu_unit, exec_line_halt, line_assert);
            }
            return;
        case 0xC:
            if (lower) scheduler_post_now(&b.sched, soundlatch3_w_cb, &b, data & 0xFF, board_timer_latch3);
            return;
        default:
            return;
        }
    }
    if (a >= 0xC10000 && a <= 0xC1FFFF) {
        const uint32_t z = a - 0xC10000;
        if (mask & 0xFF00) b.z80_ram[z] = static_cast<uint8_t>(data >> 8);
        if (mask & lower_lane) b.z80_ram[z + 1] = static_cast<uint8_t>(data & 0xFF);
    }
}

// The 68000 reads and writes these pages in place and calls main_r and main_w only for the
// rest, so a page stands exactly where those two would do nothing but return or store a word
// of memory: the program ROM's whole pages, read only (main_w ignores writes there; the page
// the image ends inside reads 0 past its end and stays with main_r), and main RAM with its
// mirrors every 128 KB up to 0x8FFFFF, both ways. Anything in these ranges that must ever see
// an access (a watch on an address, a protected range, a wait state) has to clear its page
// here, or the core will never call out for it. The 68000's idle fast path reads these pages
// too: it holds because nothing but the 68000 writes main RAM while its slice runs, so a
// device that ever writes it from inside that slice must set `maincpu.idle_waits` to 0.
void pgm_board::map_main_pages()
{
    constexpr size_t words = m68000_device::page_words;
    maincpu.clear_pages();
    const size_t rom_pages = std::min<size_t>(rom.maincpu.size() / words, 0x400000 >> m68000_device::page_shift);
    for (size_t n = 0; n < rom_pages; ++n) maincpu.read_pages[n] = rom.maincpu.data() + n * words;
    for (size_t n = 0x800000 >> m68000_device::page_shift; n <= (0x8FFFFF >> m68000_device::page_shift); ++n) {
        uint16_t* const mirror = main_ram + (n & 1) * words;
        maincpu.read_pages[n] = mirror;
        maincpu.write_pages[n] = mirror;
    }
}
