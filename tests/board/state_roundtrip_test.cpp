// The board's own states over long real runs: at every frame end the blob is saved, loaded
// back into the board that wrote it and into another board of the same set, and each runs on
// with exactly the picture, sound and state bytes of a run that was never cut. Each device's
// reader takes the section its writer wrote. A refused load leaves the board exactly as it
// was, and a board on which no frame end can come says so instead of running for ever.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "port/pgm_adapter.h"
#include "board/board_state.h"
#include "board/pgm_board.h"
#include "support/host_time.h"
#include "tests/board/board_rig.h"

using namespace board_rig;

namespace {

using bytes = std::vector<uint8_t>;

// The sanitizer build, many times slower, runs shorter runs and cuts a fixed sample of their
// frames; the normal build cuts every frame of the full runs.
// A brand-new board takes the blob every `new_board_every` cut frames; damaged blobs are
// offered as often, half-way between.
#ifdef PGM_STATE_ROUNDTRIP_SAMPLED
constexpr int run_frames = 120;
constexpr int cut_stride = 6;
constexpr int new_board_every = 10;
#else
constexpr int run_frames = 1000;
constexpr int cut_stride = 1;
constexpr int new_board_every = 50;
#endif

// How one run's boards are made, and what the players do on each frame.
struct run_setup {
    std::function<std::unique_ptr<pgm_board>()> make;
    std::function<uint32_t(int frame)> inputs;
};

std::unique_ptr<pgm_board> board_on(const rom_image& image)
{
    support::set_host_time_source(board_rig::pinned_time);
    auto b = std::make_unique<pgm_board>();
    b->rom = image;
    b->start(nullptr, 0);
    return b;
}

// A set loaded once per process: a zip or folder of the version.
const rom_image* loaded_set(const std::string& path, int32_t version)
{
    static std::vector<std::pair<std::string, std::unique_ptr<rom_image>>> cache;
    for (const auto& [p, image] : cache)
        if (p == path) return image.get();
    auto image = std::make_unique<rom_image>();
    std::string error;
    if (!rom_load_set(version, path.c_str(), *image, error)) {
        ADD_FAILURE() << path << ": " << error;
        return nullptr;
    }
    cache.emplace_back(path, std::move(image));
    return cache.back().second.get();
}

bytes read_program(const std::string& path)
{
    bytes b = board_test_set::read_file(path);
    if (b.empty()) ADD_FAILURE() << "no program at " << path;
    return b;
}

// The parked 68000 of the board test set, with `program` in the Z80's RAM, released.
run_setup z80_program_run(const bytes& program)
{
    run_setup s;
    s.make = [program] {
        auto b = make_board(0);
        for (size_t i = 0; i < program.size(); i += 2) {
            const uint8_t low = i + 1 < program.size() ? program[i + 1] : 0;
            write_word(*b, 0xC10000 + static_cast<uint32_t>(i), static_cast<uint16_t>(program[i] << 8 | low));
        }
        write_word(*b, 0xC00008, 0x5050);
        return b;
    };
    s.inputs = [](int) { return 0u; };
    return s;
}

// Players press button A, move and insert coins at moments that drift against each other,
// so the test game scores, plays its tones and redraws what it shows.
uint32_t game_inputs(int frame)
{
    uint32_t bits = 0;
    if (frame % 23 < 3) bits |= 1u << 4;        // player 1, button A
    if (frame % 37 < 2) bits |= 1u << 12;       // player 2, button A
    if (frame % 50 < 20) bits |= 1u << 0;       // player 1, up
    if (frame % 71 < 30) bits |= 1u << 11;      // player 2, right
    if (frame % 300 == 120) bits |= 1u << 16;   // coin 1
    return bits;
}

std::vector<uint32_t> picture_of(const pgm_board& b)
{
    std::vector<uint32_t> out(static_cast<size_t>(pgm_video::screen_width) * pgm_video::screen_height);
    for (int32_t y = 0; y < pgm_video::screen_height; ++y) {
        const uint16_t* row = b.video.frame.row(y);
        for (int32_t x = 0; x < pgm_video::screen_width; ++x)
            out[static_cast<size_t>(y) * pgm_video::screen_width + x] =
                b.video.palette[row[x] % pgm_video::palette_entries] & 0xFFFFFF;
    }
    return out;
}

// What the uncut run shows after a frame: its state bytes, sound and picture.
struct frame_result {
    bytes blob;
    std::vector<float> sound;
    std::vector<uint32_t> picture;
};

frame_result result_of(const pgm_board& b) { return {blob_of(b), b.audio_out, picture_of(b)}; }

// The first way in which `b` differs from the uncut run after the same frame, or "".
std::string difference(const pgm_board& b, const frame_result& uncut)
{
    if (!b.fault.empty()) return "fault: " + b.fault;
    if (blob_of(b) != uncut.blob) return "state bytes differ";
    if (b.audio_out != uncut.sound) return "sound differs";
    if (picture_of(b) != uncut.picture) return "picture differs";
    return "";
}

// Each device's section, read alone by its reader into the devices of `scratch` (a board about
// to take the whole blob), is taken whole and written back the same. Where each lies comes
// from the board's own list of sections.
std::string sections_refused(const bytes& blob, pgm_board& scratch)
{
    struct device {
        const char* section;
        std::function<void(state_reader&)> read;
        std::function<void(bytes&)> write;
        bool met = false;
    };
    m68000_device& m68k = scratch.maincpu;
    z80_device& z80 = scratch.soundcpu;
    ics2115& ics = scratch.ics;
    serial_rtc& rtc = scratch.rtc;
    device devices[] = {
        {"m68000", [&](state_reader& in) { m68000_load_state(m68k, in); }, [&](bytes& out) { m68000_save_state(m68k, out); }},
        {"z80", [&](state_reader& in) { z80_load_state(z80, in); }, [&](bytes& out) { z80_save_state(z80, out); }},
        {"ics2115", [&](state_reader& in) { ics2115_load_state(ics, in); }, [&](bytes& out) { ics2115_save_state(ics, out); }},
        {"rtc", [&](state_reader& in) { serial_rtc_load_state(rtc, in); }, [&](bytes& out) { serial_rtc_save_state(rtc, out); }},
        {"video", [&](state_reader& in) { pgm_video_load_state(scratch.video, in); },
         [&](bytes& out) { pgm_video_save_state(scratch.video, out); }},
    };
    for (const board_state_span& s : board_state_spans(scratch, blob.data(), blob.size())) {
        for (device& d : devices) {
            if (std::strcmp(d.section, s.name) != 0) continue;
            d.met = true;
            state_reader in(blob.data(), s.end);
            in.pos = s.begin;
            d.read(in);
            if (in.failed || in.pos != s.end) return std::string(s.name) + " section refused";
            bytes again;
            d.write(again);
            if (again != bytes(blob.begin() + static_cast<ptrdiff_t>(s.begin), blob.begin() + static_cast<ptrdiff_t>(s.end)))
                return std::string(s.name) + " section written back differently";
        }
    }
    for (const device& d : devices)
        if (!d.met) return std::string("no ") + d.section + " section in the blob";
    return "";
}

// Blobs the reader must refuse, each for another reason: cut short, one byte too many, and a
// slice quantum no board configures.
std::vector<bytes> damaged(const bytes& blob)
{
    bytes short_one(blob.begin(), blob.end() - 1);
    bytes long_one = blob;
    long_one.push_back(0);
    bytes odd_quantum = blob;
    put64(odd_quantum, 33, 1'000'000);
    return {short_one, long_one, odd_quantum};
}

struct roundtrip_figures {
    int frames = 0;
    int cuts = 0;
    int refusals = 0;
};

// Runs `frames` frames on an uncut board, on a board that loads its own blob at each cut
// frame end, and on another board loaded with that blob; a brand-new board takes it now
// and then. All must run on alike.
roundtrip_figures round_trip(const run_setup& setup, int frames)
{
    roundtrip_figures figures;
    auto uncut = setup.make();
    auto cut = setup.make();
    auto other = setup.make();
    std::unique_ptr<pgm_board> brand_new;
    bool other_follows = false;
    for (int f = 0; f < frames; ++f) {
        const uint32_t inputs = setup.inputs(f);
        for (pgm_board* b : {uncut.get(), cut.get(), other.get(), brand_new.get()}) {
            if (!b || (b == other.get() && !other_follows)) continue;
            b->input_bits = inputs;
            b->run_frame();
        }
        ++figures.frames;
        const frame_result expected = result_of(*uncut);
        const std::string cut_diff = difference(*cut, expected);
        if (!cut_diff.empty()) {
            ADD_FAILURE() << "the board that loaded its own blob, frame " << f << ": " << cut_diff;
            return figures;
        }
        if (other_follows) {
            const std::string other_diff = difference(*other, expected);
            if (!other_diff.empty()) {
                ADD_FAILURE() << "the board loaded with the blob, frame " << f << ": " << other_diff;
                return figures;
            }
        }
        if (brand_new) {
            const std::string new_diff = difference(*brand_new, expected);
            if (!new_diff.empty()) {
                ADD_FAILURE() << "a new board loaded with the blob, frame " << f << ": " << new_diff;
                return figures;
            }
            brand_new.reset();
        }
        other_follows = false;
        if (f % cut_stride != 0) continue;

        // The cut board's bytes are the uncut run's, as just compared.
        const bytes& blob = expected.blob;
        ++figures.cuts;
        const std::string refused = sections_refused(blob, *other);
        if (!refused.empty()) {
            ++figures.refusals;
            ADD_FAILURE() << "frame " << f << ": " << refused;
            return figures;
        }
        if (!cut->load_state(blob.data(), blob.size())) {
            ++figures.refusals;
            ADD_FAILURE() << "frame " << f << ": the board refused its own blob";
            return figures;
        }
        if (blob_of(*cut) != blob) {
            ADD_FAILURE() << "frame " << f << ": save, load, save changed the bytes";
            return figures;
        }
        if (!other->load_state(blob.data(), blob.size())) {
            ++figures.refusals;
            ADD_FAILURE() << "frame " << f << ": another board of the set refused the blob";
            return figures;
        }
        other_follows = true;
        // The picture drawn after a load is the loaded state's, whichever board took it.
        if (picture_of(*other) != picture_of(*cut)) {
            ADD_FAILURE() << "frame " << f << ": the picture after the load depends on the board";
            return figures;
        }
        const int cut_index = figures.cuts - 1;
        if (cut_index % new_board_every == 0) {
            brand_new = setup.make();
            if (!brand_new->load_state(blob.data(), blob.size())) {
                ++figures.refusals;
                ADD_FAILURE() << "frame " << f << ": a new board refused the blob";
                return figures;
            }
        }
        if (cut_index % new_board_every == new_board_every / 2) {
            for (const bytes& bad : damaged(blob)) {
                if (cut->load_state(bad.data(), bad.size()) || blob_of(*cut) != blob) {
                    ADD_FAILURE() << "frame " << f << ": a damaged blob was taken or changed the board";
                    return figures;
                }
            }
        }
    }
    return figures;
}

void expect_clean(const roundtrip_figures& figures)
{
    EXPECT_EQ(figures.frames, run_frames);
    EXPECT_EQ(figures.refusals, 0);
    std::printf("round trips: %d frames, %d cut, %d refused\n", figures.frames, figures.cuts, figures.refusals);
}

bool have_c_programs()
{
    return !std::string(PGM_SELF_CHECK_BIOS).empty();
}
const char* const no_c_programs =
    "the 68000 cross compiler (m68k-linux-gnu-gcc, package gcc-m68k-linux-gnu) is not installed, so the "
    "68000 C programs were not built";

TEST(StateRoundTrip, TheTestGameOfEachVersionRunsOnFromEveryFrameEnd)
{
    if (!have_c_programs()) GTEST_SKIP() << no_c_programs;
    const char* const zips[2] = {"sqk9.zip", "sqkkelemc.zip"};
    for (int32_t version : {0, 1}) {
        SCOPED_TRACE(zips[version]);
        std::string zip = PGM_TEST_GAME_DIR;
        zip.append("/").append(zips[version]);
        const rom_image* image = loaded_set(zip, version);
        ASSERT_NE(image, nullptr);
        run_setup setup;
        setup.make = [image] { return board_on(*image); };
        setup.inputs = game_inputs;
        expect_clean(round_trip(setup, run_frames));
    }
}

TEST(StateRoundTrip, TheSelfCheckRunsOnFromEveryFrameEnd)
{
    if (!have_c_programs()) GTEST_SKIP() << no_c_programs;
    const bytes bios = read_program(PGM_SELF_CHECK_BIOS);
    const bytes program = read_program(PGM_SELF_CHECK_PROGRAM);
    const std::string folder = custom_set_folder(0, {{"sqk9_bios.u37", bios}, {"sqk9_v101_16m.u36", program}});
    ASSERT_FALSE(folder.empty());
    const rom_image* image = loaded_set(folder, 0);
    ASSERT_NE(image, nullptr);
    run_setup setup;
    setup.make = [image] { return board_on(*image); };
    setup.inputs = [](int) { return 0u; };
    expect_clean(round_trip(setup, run_frames));
}

// The Z80 rewrites the chip's timer-0 preset in a tight loop: the timer is re-armed inside
// the Z80's last instruction of nearly every slice, past the slice's end.
TEST(StateRoundTrip, AZ80RearmingAChipTimerInEverySliceRunsOnFromEveryFrameEnd)
{
    const bytes program = read_program(PGM_Z80_TIMER_PROGRAMS_DIR "/chip_timer_loop.bin");
    ASSERT_FALSE(program.empty());
    expect_clean(round_trip(z80_program_run(program), run_frames));
}

TEST(StateRoundTrip, AZ80ReprogrammingBothChipTimersAndTheVoicesRunsOnFromEveryFrameEnd)
{
    const bytes program = read_program(PGM_Z80_TIMER_PROGRAMS_DIR "/chip_timer_sweep.bin");
    ASSERT_FALSE(program.empty());
    auto b = z80_program_run(program).make();
    const uint32_t reset_rate = b->sample_rate;
    bool rate_moved = false;
    for (int f = 0; f < 60; ++f) {
        b->run_frame();
        rate_moved = rate_moved || b->sample_rate != reset_rate;
    }
    // The program runs as meant: the timers' interrupts are taken and the output rate moves.
    EXPECT_GT(b->z80_ram[0x1002] | b->z80_ram[0x1003] << 8, 0);
    EXPECT_TRUE(rate_moved);
    expect_clean(round_trip(z80_program_run(program), run_frames));
}

// The chip's timer is armed at the Z80's time, which a write inside the instruction that
// crossed the slice's end puts past the base time: such a blob loads, and the reach ends at
// the Z80's time plus the period.
TEST(StateRoundTrip, AChipTimerLoadsUpToAPeriodPastTheZ80sTimeAndNoFurther)
{
    const bytes program = read_program(PGM_Z80_TIMER_PROGRAMS_DIR "/chip_timer_loop.bin");
    ASSERT_FALSE(program.empty());
    const run_setup setup = z80_program_run(program);
    auto b = setup.make();
    auto probe = setup.make();
    const auto past_base = [&] {
        const sched_timer* t = b->tm_ics0;
        return t->on_active && t->expire > sched_time_add(b->sched.base_time, t->period);
    };
    int frame = 0;
    while (frame < 300 && !past_base()) {
        b->run_frame();
        ++frame;
    }
    ASSERT_TRUE(past_base()) << "no frame ended with the timer armed past the base time";
    const bytes saved = blob_of(*b);
    EXPECT_TRUE(probe->load_state(saved.data(), saved.size())) << "frame " << frame;
    const auto with_expiry = [&](sched_time expire) {
        sched_timer* t = b->tm_ics0;
        scheduler_unlink_timer(&b->sched, t);
        t->expire = expire;
        scheduler_insert_timer(&b->sched, t);
        return blob_of(*b);
    };
    const sched_time reach = sched_time_add(b->soundcpu_unit.local_time, b->tm_ics0->period);
    const bytes at_reach = with_expiry(reach);
    EXPECT_TRUE(probe->load_state(at_reach.data(), at_reach.size()));
    const bytes beyond = with_expiry(sched_time_add(reach, {0, 1}));
    EXPECT_FALSE(probe->load_state(beyond.data(), beyond.size()));
}

// A Z80 whose whole memory is prefixes runs one endless instruction; the rest of the board
// still runs and its frames still end, and the blob it leaves loads.
TEST(StateRoundTrip, AZ80LostInAnEndlessChainOfPrefixesStillLetsFramesEnd)
{
    auto b = make_board(0);
    std::fill(std::begin(b->z80_ram), std::end(b->z80_ram), uint8_t{0xDD});
    write_word(*b, 0xC00008, 0x5050);
    for (int f = 0; f < 5; ++f) b->run_frame();
    EXPECT_EQ(b->frame_count, 5u);
    EXPECT_GT(b->soundcpu_unit.total_cycles, 5u * 100'000u);
    const bytes saved = blob_of(*b);
    auto probe = make_board(0);
    EXPECT_TRUE(probe->load_state(saved.data(), saved.size()));
}

// A board whose live state the reader's checks would refuse (here a 10 ms audio period, which
// no board configures) still gets exactly that state back after a refused load.
TEST(StateRoundTrip, ARefusedLoadRestoresTheBoardEvenWhereItsChecksWouldRefuseIt)
{
    auto b = make_board(0);
    start_z80_program(*b);
    for (int f = 0; f < 3; ++f) b->run_frame();
    const sched_time ten_ms{0, 10'000'000'000'000'000LL};
    b->tm_audio->period = ten_ms;
    const bytes before = blob_of(*b);
    bytes cut_short(before.begin(), before.end() - 1);
    EXPECT_FALSE(b->load_state(cut_short.data(), cut_short.size()));
    EXPECT_EQ(blob_of(*b), before);
    EXPECT_TRUE(b->fault.empty());
    b->run_frame();
    EXPECT_TRUE(b->fault.empty()) << b->fault;
}

// With no frame end armed nothing could end the frame: the board says so and returns, the
// adapter reports it as a stopped game, and a refused load leaves it so without hanging.
TEST(StateRoundTrip, ABoardWithoutAFrameEndReportsAFaultInsteadOfRunningForEver)
{
    auto b = make_board(0);
    start_z80_program(*b);
    b->run_frame();
    const bytes good = blob_of(*b);
    sched_timer_enable(b->tm_frame_end, 0);
    const bytes before = blob_of(*b);
    const bytes bad(good.begin(), good.end() - 1);
    EXPECT_FALSE(b->load_state(bad.data(), bad.size()));
    EXPECT_EQ(blob_of(*b), before);
    const uint64_t frames = b->frame_count;
    b->run_frame();
    EXPECT_EQ(b->frame_count, frames);
    EXPECT_NE(b->fault.find("no further frame"), std::string::npos) << b->fault;
    b->run_frame();   // still stopped, still returning
    EXPECT_FALSE(b->fault.empty());
    // A good state brings it back.
    ASSERT_TRUE(b->load_state(good.data(), good.size()));
    EXPECT_TRUE(b->fault.empty());
    b->run_frame();
    EXPECT_EQ(b->frame_count, frames + 1);

    // Through the adapter the fault stops the game with the board's message.
    const fe_game_adapter& a = pgm_adapter_records()[0];
    char message[256] = "";
    ASSERT_TRUE(a.load_rom(set_folder(0).c_str(), message, sizeof message)) << message;
    std::vector<int16_t> audio(2 * 4096);
    uint32_t handed = 99;
    ASSERT_EQ(a.run_frame(audio.data(), &handed, message, sizeof message), 0);
    sched_timer_enable(pgm_adapter::board->tm_frame_end, 0);
    EXPECT_NE(a.run_frame(audio.data(), &handed, message, sizeof message), 0);
    EXPECT_EQ(handed, 0u);
    EXPECT_EQ(std::string(message), pgm_adapter::board->fault);
    // Its state would not load back, so none is handed out to overwrite a good one.
    uint64_t length = 0;
    EXPECT_EQ(a.save_state(&length), nullptr);
    a.unload();
}

}  // namespace
