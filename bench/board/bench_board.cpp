// Frames per second of the whole board run through the adapter, headless, and the share of
// the time spent in each CPU, the sound chip and the video chip. The set is synthetic: the
// 68000 runs the board's test program (interrupt handlers, an idle loop polling latch 3 and a
// command to the Z80 every 16 frames), the Z80 runs the sound test program it releases with
// one voice playing, and the picture is made heavier than the program's own: a full text
// layer and 64 sprites.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "board/pgm_adapter.h"
#include "board/pgm_board.h"
#include "tests/board/board_test_set.h"

namespace {

using clock_type = std::chrono::steady_clock;

double spent[4] = {};   // 68000, Z80, sound, video
enum { cpu68k, cpuz80, sound, video };

template <int Part, void (*Inner)(void*)>
void timed_run(void* user)
{
    const auto t0 = clock_type::now();
    Inner(user);
    spent[Part] += std::chrono::duration<double>(clock_type::now() - t0).count();
}

template <int Part, void (*Inner)(void*, uint32_t)>
void timed_timer(void* user, uint32_t param)
{
    const auto t0 = clock_type::now();
    Inner(user, param);
    spent[Part] += std::chrono::duration<double>(clock_type::now() - t0).count();
}

bool build_set(const std::string& folder)
{
    std::vector<uint8_t> program = board_test_set::read_file(PGM_MAIN_TEST_PROGRAM);
    if (program.empty()) {
        std::fprintf(stderr, "bench_board: no 68000 program at %s\n", PGM_MAIN_TEST_PROGRAM);
        return false;
    }
    if (program.size() & 1) program.push_back(0);
    // The ROM file holds the 68000's big-endian words low byte first.
    for (size_t i = 0; i < program.size(); i += 2) std::swap(program[i], program[i + 1]);
    std::string error;
    if (!board_test_set::write_set(0, {{"sqk9_bios.u37", program}}, folder, error)) {
        std::fprintf(stderr, "bench_board: %s\n", error.c_str());
        return false;
    }
    return true;
}

void write_word(pgm_board& b, uint32_t address, uint16_t data)
{
    pgm_board::current = &b;
    pgm_board::main_w(nullptr, address, data, 0xFFFF);
}

void set_scene(pgm_board& b)
{
    for (uint32_t i = 0; i < 2304; ++i) write_word(b, 0xA00000 + 2 * i, static_cast<uint16_t>(i * 37 & 0x7FFF));
    for (uint32_t t = 0; t < 64 * 32; ++t) write_word(b, 0x904000 + 4 * t, static_cast<uint16_t>(t & 0xFF));
    // 64 sprites of 32 x 32 pixels spread over the screen.
    for (uint32_t s = 0; s < 64; ++s) {
        const uint32_t base = 0x800000 + 10 * s;
        write_word(b, base + 0, static_cast<uint16_t>((s % 8) * 52));
        write_word(b, base + 2, static_cast<uint16_t>((s / 8) * 26));
        write_word(b, base + 4, static_cast<uint16_t>((s & 0x1F) << 8));
        write_word(b, base + 6, static_cast<uint16_t>(s * 0x100));
        write_word(b, base + 8, static_cast<uint16_t>(2 << 9 | 32));
    }
}

}  // namespace

int main(int argc, char** argv)
{
    const int frames = argc > 1 ? std::atoi(argv[1]) : 1200;
    std::string folder = (std::filesystem::temp_directory_path() / "bench-board-XXXXXX").string();
    if (!mkdtemp(folder.data())) return 1;
    struct cleanup {
        std::string path;
        ~cleanup()
        {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    } remove_folder{folder};
    if (!build_set(folder)) return 1;

    const fe_game_adapter& a = pgm_adapter_records()[0];
    char msg[512] = "";
    if (!a.load_rom(folder.c_str(), msg, sizeof msg)) {
        std::fprintf(stderr, "bench_board: %s\n", msg);
        return 1;
    }
    pgm_board& b = *pgm_adapter::board;
    std::vector<int16_t> audio(2 * 4096);
    std::vector<uint32_t> picture(448 * 224);
    uint32_t handed = 0;
    // The program lays out its picture, releases the Z80 and, at the first vertical blank,
    // sends the command that starts the voice; then the scene is filled out.
    for (int k = 0; k < 2; ++k) a.run_frame(audio.data(), &handed, nullptr, 0);
    set_scene(b);

    b.maincpu_unit.run_cb = timed_run<cpu68k, m68k_run_cb>;
    b.soundcpu_unit.run_cb = timed_run<cpuz80, z80_run_cb>;
    b.tm_audio->callback = timed_timer<sound, audio_timer>;
    b.tm_frame_end->callback = timed_timer<video, pgm_board::frame_end_cb>;

    double picture_time = 0;
    uint64_t samples = 0;
    const auto t0 = clock_type::now();
    for (int k = 0; k < frames; ++k) {
        a.run_frame(audio.data(), &handed, nullptr, 0);
        samples += handed;
        const auto p0 = clock_type::now();
        a.picture_xrgb(picture.data());
        picture_time += std::chrono::duration<double>(clock_type::now() - p0).count();
    }
    const double total = std::chrono::duration<double>(clock_type::now() - t0).count();
    // The program's vertical-blank count (main RAM long 0x81F000): a stalled program would
    // make the figures meaningless.
    const uint32_t vblanks = uint32_t{b.main_ram[0xF800]} << 16 | b.main_ram[0xF801];
    if (vblanks < static_cast<uint32_t>(frames)) {
        std::fprintf(stderr, "bench_board: the 68000 program counted %u vertical blanks in %d frames\n", vblanks,
                     frames + 2);
        return 1;
    }
    const double run_time = total - picture_time;
    const double fps = frames / total;
    std::printf("frames: %d frames\n", frames);
    std::printf("board_fps: %.1f frames/s\n", fps);
    std::printf("realtime_ratio: %.2f x\n", fps / 59.1856);
    std::printf("run_frame_fps: %.1f frames/s\n", frames / run_time);
    std::printf("time_68000: %.1f %%\n", 100.0 * spent[cpu68k] / total);
    std::printf("time_z80: %.1f %%\n", 100.0 * spent[cpuz80] / total);
    std::printf("time_sound: %.1f %%\n", 100.0 * spent[sound] / total);
    std::printf("time_video: %.1f %%\n", 100.0 * spent[video] / total);
    std::printf("time_picture_fetch: %.1f %%\n", 100.0 * picture_time / total);
    std::printf("time_other: %.1f %%\n",
                100.0 * (total - spent[cpu68k] - spent[cpuz80] - spent[sound] - spent[video] - picture_time) / total);
    std::printf("audio_per_frame: %.2f samples\n", static_cast<double>(samples) / frames);
    a.unload();
    return 0;
}
