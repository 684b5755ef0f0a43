// Hashes of the sound chip's samples, to hold a build's rendering against another's sample by
// sample:
//
//     sample_hashes game0 3000 build/test_game/sqk9.zip    the test game through the adapter:
//                                                           each frame's mixed output and the
//                                                           chip's state section after it
//     sample_hashes voices 20000                            the chip alone, its 32 voices set
//                                                           up again and again at random:
//                                                           left, right and the state section
//
// The random voices go where the sound program's seldom do: every format, forward and
// bidirectional loops and none, envelopes rising, falling, looping and reflecting, on 8-bit
// samples running away, stop writes and fades, voice mode, fewer active voices, banks wholly,
// partly or not at all in the ROM, and blocks of every length. It uses only what the chip and
// the adapter have long offered, so that the same source builds against an older tree. Prints
// one `name: value unit` line per frame, or per 16 blocks.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/common/game_run.h"
#include "sound/ics2115/ics2115.h"

namespace {

using game_run::fnv1a;
using game_run::fnv_basis;

uint64_t state_hash(uint64_t h, const ics2115& chip)
{
    std::vector<uint8_t> blob;
    ics2115_save_state(chip, blob);
    return fnv1a(h, blob.data(), blob.size());
}

void print_hash(const char* name, int n, uint64_t hash)
{
    std::printf("%s_%05d: %016llx hash\n", name, n, static_cast<unsigned long long>(hash));
}

int game(int version, int frames, const char* set)
{
    const char* name = version == 0 ? "game0_frame" : "game1_frame";
    return game_run::play("sample_hashes", version, frames, set, [&](int f) {
        const std::vector<float>& out = pgm_adapter::board->audio_out;
        const uint64_t h = fnv1a(fnv_basis, out.data(), out.size() * sizeof(float));
        print_hash(name, f, state_hash(h, pgm_adapter::board->ics));
    });
}

// A fixed sequence from a fixed seed (xorshift64*).
struct random_source {
    uint64_t state = 0x9E3779B97F4A7C15ull;
    uint32_t next()
    {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return static_cast<uint32_t>((state * 0x2545F4914F6CDD1Dull) >> 32);
    }
    uint32_t below(uint32_t n) { return next() % n; }
    bool one_in(uint32_t n) { return below(n) == 0; }
};

struct chip_driver {
    ics2115& chip;
    random_source& rng;

    void write(uint8_t reg, uint16_t value) { ics2115_write_word(chip, reg, value); }
    void write_hi(uint8_t reg, uint8_t value) { ics2115_write_high(chip, reg, value); }
    void write_lo(uint8_t reg, uint8_t value) { ics2115_write_low(chip, reg, value); }
    void write_address(uint8_t reg, uint32_t value) { ics2115_write_address(chip, reg, value); }

    // A byte offset in the bank: mostly well inside it, sometimes at either end.
    uint32_t offset()
    {
        switch (rng.below(8)) {
        case 0: return rng.below(64);
        case 1: return 0xFFFFF - rng.below(64);
        default: return rng.below(0x100000);
        }
    }

    uint16_t frequency()
    {
        switch (rng.below(6)) {
        case 0: return static_cast<uint16_t>(rng.below(64) * 2);  // slow, zero included
        case 1: return static_cast<uint16_t>(1024 + (rng.below(512) * 2));
        case 2: return static_cast<uint16_t>(rng.next() & 0xFFFE);  // any
        default: return static_cast<uint16_t>(256 + rng.below(2048) * 2);
        }
    }

    void set_up_voice(uint8_t n)
    {
        write_lo(0x4F, n);
        static constexpr uint8_t formats[] = {0x00, 0x01, 0x04, 0x05};
        static constexpr uint8_t loops[] = {0x00, 0x08, 0x18, 0x48, 0x58, 0x40};
        const uint8_t wave_flags = static_cast<uint8_t>(formats[rng.below(4)] | loops[rng.below(6)] |
                                                        (rng.one_in(4) ? 0x20 : 0));
        const uint32_t loop_start = offset();
        const uint32_t loop_length = rng.one_in(4) ? rng.below(16) : rng.below(0x4000);
        const uint32_t loop_end = rng.one_in(16) ? offset() : loop_start + loop_length;
        const uint32_t start = rng.one_in(3) ? offset() : loop_start + rng.below(loop_length + 1);
        write(0x01, frequency());
        write_address(0x02, loop_start << 12);
        write_address(0x04, loop_end << 12);
        write_address(0x0A, start << 12 | (rng.next() & 0xFF8));
        write(0x09, static_cast<uint16_t>(rng.next()));
        // Rates of every range; the fast ones move the volume index at every sample.
        write_hi(0x06, static_cast<uint8_t>(rng.next()));
        const uint8_t env_start = static_cast<uint8_t>(rng.next());
        write_lo(0x07, env_start);
        write_lo(0x08, rng.one_in(3) ? static_cast<uint8_t>(rng.next())
                                     : static_cast<uint8_t>(env_start + rng.below(256 - env_start)));
        write_hi(0x0C, static_cast<uint8_t>(rng.next()));
        // Whole banks, the ROM's last and partial one, and banks past the ROM's end.
        write_hi(0x11, static_cast<uint8_t>(rng.below(5)));
        static constexpr uint8_t env_modes[] = {0x01, 0x00, 0x40, 0x08, 0x48, 0x18, 0x58, 0x02};
        write_hi(0x0D, static_cast<uint8_t>(env_modes[rng.below(8)] | (rng.one_in(4) ? 0x20 : 0)));
        write_hi(0x00, wave_flags);
        write_hi(0x10, 0x00);
    }

    void stir()
    {
        if (rng.one_in(3)) set_up_voice(static_cast<uint8_t>(rng.below(32)));
        if (rng.one_in(12)) {
            write_lo(0x4F, static_cast<uint8_t>(rng.below(32)));
            write_hi(0x10, 0x0F);
        }
        if (rng.one_in(40)) write_hi(0x12, rng.one_in(4) ? 1 : 0);
        if (rng.one_in(60)) write_hi(0x0E, static_cast<uint8_t>(rng.one_in(2) ? 31 : rng.below(32)));
        if (rng.one_in(4)) {
            chip.write_port(1, 0x0F);  // acknowledges a voice's interrupts
            chip.read_port(3);
        }
    }
};

// Smooth waves with some noise, so that interpolation, fractions and every byte value count.
std::vector<uint8_t> sample_rom(uint32_t size)
{
    std::vector<uint8_t> rom(size);
    random_source rng;
    uint32_t phase = 0;
    for (uint32_t i = 0; i < size; ++i) {
        phase += 0x01000000u + (i >> 8 & 0xFF) * 0x00100000u;
        const uint32_t wave = (phase >> 24) ^ ((phase & 0x80000000u) ? 0xFF : 0);
        rom[i] = static_cast<uint8_t>(wave + (rng.next() & 7));
    }
    return rom;
}

int voices(int blocks)
{
    // Banks 0-2 whole, bank 3 half in the ROM, bank 4 past its end.
    const std::vector<uint8_t> rom = sample_rom(0x380000);
    ics2115 chip;
    chip.start(33'868'800, rom.data(), static_cast<uint32_t>(rom.size()), nullptr, nullptr);
    chip.reset();
    random_source rng;
    chip_driver driver{chip, rng};
    for (uint8_t n = 0; n < 32; ++n) driver.set_up_voice(n);
    std::vector<float> left(4096);
    std::vector<float> right(4096);
    uint64_t h = fnv_basis;
    for (int b = 0; b < blocks; ++b) {
        driver.stir();
        const uint32_t count = rng.one_in(8) ? rng.below(4) : 1 + rng.below(rng.one_in(4) ? 4096 : 700);
        chip.render(left.data(), right.data(), count);
        h = fnv1a(h, left.data(), count * sizeof(float));
        h = fnv1a(h, right.data(), count * sizeof(float));
        if (b % 16 == 15) {
            print_hash("voices_blocks", b / 16, state_hash(h, chip));
            h = fnv_basis;
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const int n = argc > 2 ? std::atoi(argv[2]) : 0;
    if (argc == 3 && std::strcmp(argv[1], "voices") == 0 && n > 0) return voices(n);
    if (argc == 4 && (std::strcmp(argv[1], "game0") == 0 || std::strcmp(argv[1], "game1") == 0) && n > 0)
        return game(argv[1][4] - '0', n, argv[3]);
    std::fprintf(stderr, "usage: sample_hashes voices BLOCKS | sample_hashes game0|game1 FRAMES SET\n");
    return 2;
}
