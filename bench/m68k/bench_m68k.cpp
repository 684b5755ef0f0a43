// Runs a loop of built instructions from RAM on a flat 16 MB bus, in slices about one
// scanline long as the board's scheduler gives them, and prints the emulated speed.
//
// The loop is a block of NOPs closed by a line-A opcode whose vector points back at the
// block's start, so every pass also takes an exception (its frame walks down the stack).
// Instruction families add their states to the block as they land.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "cpu/m68000/m68000.h"

namespace {

struct flat_bus {
    std::vector<uint16_t> words = std::vector<uint16_t>(0x800000, 0);

    static uint16_t read(void* user, uint32_t address, uint16_t)
    {
        return static_cast<flat_bus*>(user)->words[(address & 0xFFFFFF) >> 1];
    }
    static void write(void* user, uint32_t address, uint16_t data, uint16_t mem_mask)
    {
        uint16_t& w = static_cast<flat_bus*>(user)->words[(address & 0xFFFFFF) >> 1];
        w = uint16_t((w & ~mem_mask) | (data & mem_mask));
    }
    void put_long(uint32_t address, uint32_t value)
    {
        words[address >> 1] = uint16_t(value >> 16);
        words[(address >> 1) + 1] = uint16_t(value);
    }
};

constexpr uint32_t loop_start = 0x400;
constexpr uint32_t loop_words = 1024;
constexpr int32_t slice_cycles = 1280;          // about one scanline at 20 MHz
constexpr int64_t emulated_cycles = 1000000000; // 50 s of the chip's time

}  // namespace

int main()
{
    flat_bus bus;
    bus.put_long(0x00, 0x00FFFF00);   // initial supervisor stack pointer
    bus.put_long(0x04, loop_start);   // initial PC
    bus.put_long(0x28, loop_start);   // line A: back to the start of the block
    for (uint32_t i = 0; i < loop_words; ++i)
        bus.words[(loop_start >> 1) + i] = 0x4E71;   // NOP
    bus.words[(loop_start >> 1) + loop_words] = 0xA000;

    m68000_device cpu;
    cpu.bus.read = flat_bus::read;
    cpu.bus.write = flat_bus::write;
    cpu.bus.user = &bus;
    cpu.start();
    cpu.reset();

    const auto begin = std::chrono::steady_clock::now();
    for (int64_t done = 0; done < emulated_cycles; done += slice_cycles) {
        cpu.cycles_left = slice_cycles;
        cpu.run();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    const double per_second = double(emulated_cycles) / seconds;
    std::printf("m68k_emulated_cycles_per_second: %.0f cycles/s\n", per_second);
    std::printf("m68k_realtime_ratio: %.1f x\n", per_second / 20e6);
    return cpu.state == st_illegal ? 1 : 0;
}
