// Frames per second of the whole board run through the adapter, headless, and the share of
// the time spent in each CPU, the sound chip and the video chip, for two loads on synthetic
// sets. The board's test program: the 68000 runs interrupt handlers, an idle loop polling
// latch 3 and a command to the Z80 every 16 frames, the Z80 the sound test program it
// releases with one voice playing, and the picture is made heavier than the program's own:
// a full text layer and 64 sprites. The test game (lines starting "game_"): the C program
// built into the zipped set of the first version, with the players pressing their buttons
// and moving, so its tones, scores, scrolling and sprites all work.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/common/game_run.h"
#include "port/pgm_adapter.h"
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


struct measured {
    double total = 0;
    double picture = 0;
    uint64_t samples = 0;
};

// Runs the loaded board for the given frames with its run and timer callbacks timed.
// Frames `first` .. `first + frames - 1`. With `share_devices` each device's callback is
// wrapped in a clock read, which costs several per cent of the frame: the speed figures come
// from a run without them, the shares from one with them.
measured run_frames(const fe_game_adapter& a, int first, int frames, uint32_t (*inputs)(int),
                    bool share_devices)
{
    pgm_board& b = *pgm_adapter::board;
    for (double& part : spent) part = 0;
    if (share_devices) {
        b.maincpu_unit.run_cb = timed_run<cpu68k, m68k_run_cb>;
        b.soundcpu_unit.run_cb = timed_run<cpuz80, z80_run_cb>;
        b.tm_audio->callback = timed_timer<sound, audio_timer>;
        b.tm_frame_end->callback = timed_timer<video, pgm_board::frame_end_cb>;
    }
    std::vector<int16_t> audio(2 * 4096);
    std::vector<uint32_t> picture(448 * 224);
    // The picture a window shows once per frame, through levels that change nothing; headless,
    // the frontend makes none.
    uint8_t levels[256];
    for (int i = 0; i < 256; ++i) levels[i] = static_cast<uint8_t>(i);
    measured m;
    const auto t0 = clock_type::now();
    for (int k = first; k < first + frames; ++k) {
        if (inputs != nullptr) a.set_inputs(inputs(k));
        uint32_t handed = 0;
        a.run_frame(audio.data(), &handed, nullptr, 0);
        m.samples += handed;
        const auto p0 = clock_type::now();
        a.picture_shown(levels, picture.data(), 448, 0, false);
        m.picture += std::chrono::duration<double>(clock_type::now() - p0).count();
    }
    m.total = std::chrono::duration<double>(clock_type::now() - t0).count();
    b.maincpu_unit.run_cb = m68k_run_cb;
    b.soundcpu_unit.run_cb = z80_run_cb;
    b.tm_audio->callback = audio_timer;
    b.tm_frame_end->callback = pgm_board::frame_end_cb;
    return m;
}

void print(const char* prefix, const char* fps_name, int frames, const measured& plain, const measured& shared)
{
    const double fps = frames / plain.total;
    std::printf("%s%s: %.1f frames/s\n", prefix, fps_name, fps);
    std::printf("%srealtime_ratio: %.2f x\n", prefix, fps / board_frame_rate_hz);
    std::printf("%srun_frame_fps: %.1f frames/s\n", prefix, frames / (plain.total - plain.picture));
    const double total = shared.total;
    std::printf("%stime_68000: %.1f %%\n", prefix, 100.0 * spent[cpu68k] / total);
    std::printf("%stime_z80: %.1f %%\n", prefix, 100.0 * spent[cpuz80] / total);
    std::printf("%stime_sound: %.1f %%\n", prefix, 100.0 * spent[sound] / total);
    std::printf("%stime_video: %.1f %%\n", prefix, 100.0 * spent[video] / total);
    std::printf("%stime_picture_fetch: %.1f %%\n", prefix, 100.0 * shared.picture / total);
    std::printf("%stime_other: %.1f %%\n", prefix,
                100.0 * (total - spent[cpu68k] - spent[cpuz80] - spent[sound] - spent[video] - shared.picture) / total);
    std::printf("%saudio_per_frame: %.2f samples\n", prefix, static_cast<double>(plain.samples) / frames);
}

int bench_test_program(int frames)
{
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
    uint32_t handed = 0;
    // The program lays out its picture, releases the Z80 and, at the first vertical blank,
    // sends the command that starts the voice; then the scene is filled out.
    for (int k = 0; k < 2; ++k) a.run_frame(audio.data(), &handed, nullptr, 0);
    set_scene(b);
    const measured plain = run_frames(a, 0, frames, nullptr, false);
    const measured shared = run_frames(a, frames, frames, nullptr, true);
    // The program's vertical-blank count (main RAM long 0x81F000): a stalled program would
    // make the figures meaningless.
    const uint32_t vblanks = uint32_t{b.main_ram[0xF800]} << 16 | b.main_ram[0xF801];
    if (vblanks < static_cast<uint32_t>(2 * frames)) {
        std::fprintf(stderr, "bench_board: the 68000 program counted %u vertical blanks in %d frames\n", vblanks,
                     2 * frames + 2);
        return 1;
    }
    std::printf("frames: %d frames\n", frames);
    print("", "board_fps", frames, plain, shared);
    a.unload();
    return 0;
}

int bench_game(int frames)
{
    const std::string set = PGM_TEST_GAME_SET;
    if (set.empty()) {
        std::printf("# no game_ lines: the test game needs the 68000 cross compiler (gcc-m68k-linux-gnu)\n");
        return 0;
    }
    const fe_game_adapter& a = pgm_adapter_records()[0];
    char msg[512] = "";
    if (!a.load_rom(set.c_str(), msg, sizeof msg)) {
        std::fprintf(stderr, "bench_board: %s\n", msg);
        return 1;
    }
    const measured plain = run_frames(a, 0, frames, game_run::inputs, false);
    const measured shared = run_frames(a, frames, frames, game_run::inputs, true);
    // The game's score (BCD tens at 0x81B436): the presses must have reached it.
    const pgm_board& b = *pgm_adapter::board;
    const uint32_t score = uint32_t{b.main_ram[0xDA1B]} << 16 | b.main_ram[0xDA1C];
    if (score == 0) {
        std::fprintf(stderr, "bench_board: the test game scored nothing in %d frames\n", frames);
        return 1;
    }
    print("game_", "fps", frames, plain, shared);
    a.unload();
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const int frames = argc > 1 ? std::atoi(argv[1]) : 1200;
    if (frames < 1) return 2;
    const int status = bench_test_program(frames);
    return status != 0 ? status : bench_game(frames);
}
