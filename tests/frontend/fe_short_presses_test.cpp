// What reaches the game of presses that do not last: a tap between two frames, and the
// buttons of the quick-menu combination, through the events of a loop pass and the frame step
// over the stand-in game, with a virtual controller and a clock the test moves.
#include <filesystem>
#include <string>
#include <vector>

#include <SDL.h>
#include <gtest/gtest.h>

#include "frontend/base/fe_state_file.h"
#include "frontend/fe_events.h"
#include "frontend/game/fe_devices_app.h"
#include "frontend/game/fe_movie.h"
#include "shell_fixture.h"
#include "state_files.h"

namespace {

using shell_test::clock_ticks;
using state_files::bytes;
using state_files::read;

// The stand-in game's inputs and their default bindings.
constexpr uint32_t p1_button_a = 1u << 4, p1_start = 1u << 7, coin1 = 1u << 16;
constexpr SDL_Scancode button_a_key = SDL_SCANCODE_Z, coin_key = SDL_SCANCODE_5;
constexpr int32_t coin_pulse_frames = 5;
constexpr uint64_t frame_ms = 16;

uint32_t word_at(const bytes& file, uint64_t at) {
    return file[at] | file[at + 1] << 8 | file[at + 2] << 16 | static_cast<uint32_t>(file[at + 3]) << 24;
}

class short_presses : public shell_test::shell_fixture {
protected:
    void SetUp() override {
        shell_fixture::SetUp();
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS), 0) << SDL_GetError();
        const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                                    SDL_CONTROLLER_BUTTON_MAX, 0);
        ASSERT_GE(index, 0) << SDL_GetError();
        fe_app_open_controllers(app());
        ASSERT_EQ(app().controller_count, 1);
        pad_ = SDL_GameControllerGetJoystick(app().controllers[0]);
        load_and_start();
        SDL_PumpEvents();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        fe_events_reset();
        app().release_wait = 0;
    }
    void TearDown() override {
        fe_app_close_controllers(app());
        while (SDL_NumJoysticks() > 0) SDL_JoystickDetachVirtual(0);
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS);
        shell_fixture::TearDown();
    }
    // One loop pass: the events, then a frame unless a menu opened.
    uint32_t pass() {
        fe_poll_events(app());
        if (app().menu_open) return 0;
        fe_run_frame(app());
        return fake::last_inputs();
    }
    // The controller's button as the hardware moves it; SDL reports it at its next pump.
    void button(SDL_GameControllerButton which, bool down) {
        SDL_JoystickSetVirtualButton(pad_, which, down ? 1 : 0);
        SDL_PumpEvents();
    }
    void push_key(SDL_Scancode code, uint32_t type) {
        SDL_Event event{};
        event.type = type;
        event.key.keysym.scancode = code;
        SDL_PushEvent(&event);
    }
    void push_button(SDL_GameControllerButton which, uint32_t type) {
        SDL_Event event{};
        event.type = type;
        event.cbutton.which = SDL_JoystickInstanceID(pad_);
        event.cbutton.button = static_cast<uint8_t>(which);
        SDL_PushEvent(&event);
    }
    SDL_Joystick* pad_ = nullptr;
};

// Whichever button of Back + Start comes first is held back for 100 ms: the combination
// made within that time puts nothing into the game, and a button alone still gets there,
// at most that much later (and a frame's wait).
TEST_F(short_presses, TheMenuCombinationPutsNothingIntoTheGame) {
    struct step {
        uint64_t at_ms;
        SDL_GameControllerButton button;
        bool down;
    };
    constexpr auto back = SDL_CONTROLLER_BUTTON_BACK, start = SDL_CONTROLLER_BUTTON_START;
    constexpr int64_t never = -1;
    const struct {
        const char* what;
        int32_t combo;
        std::vector<step> steps;
        bool menu;
        int64_t coin_by, start_by;  // the latest time each may first reach the game; never
    } cases[] = {
        {"Back, then Start within the window", 0, {{0, back, true}, {48, start, true}}, true, never, never},
        {"Start, then Back within the window", 0, {{0, start, true}, {96, back, true}}, true, never, never},
        {"both in one pass", 0, {{32, back, true}, {32, start, true}}, true, never, never},
        {"Back, then Start past the window", 0, {{0, back, true}, {208, start, true}}, true, 116, never},
        {"Back alone, tapped", 0, {{0, back, true}, {20, back, false}}, false, 36, never},
        {"Back alone, held", 0, {{0, back, true}}, false, 116, never},
        {"Start alone, held", 0, {{16, start, true}}, false, never, 132},
        {"Start alone, let go after the window", 0, {{16, start, true}, {160, start, false}}, false, never, 132},
        {"Start let go, then Back", 0, {{0, start, true}, {40, start, false}, {64, back, true}}, false, 180, 56},
        {"Back under another combination", 1, {{0, back, true}}, false, 0, never},
        {"Start under another combination", 2, {{0, start, true}, {16, start, false}}, false, never, 16},
        {"Back under the stick buttons' combination", 3, {{0, back, true}}, false, 0, never},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fe_close_menu(app());
        app().settings.menu_combo = c.combo;
        app().release_wait = 0;
        fe_release_inputs(app());
        for (int32_t& held : app().prev_held) held = 0;
        int64_t coin_at = never, start_at = never;
        size_t next = 0;
        for (uint64_t t = 0; t <= 320 && !app().menu_open; t += frame_ms) {
            clock_ticks = 100000 + t;
            for (; next < c.steps.size() && c.steps[next].at_ms <= t; ++next)
                button(c.steps[next].button, c.steps[next].down);
            const uint32_t word = pass();
            if ((word & coin1) && coin_at == never) coin_at = static_cast<int64_t>(t);
            if ((word & p1_start) && start_at == never) start_at = static_cast<int64_t>(t);
            // A button still down once it reached the game stays with it.
            if (start_at != never && SDL_JoystickGetButton(pad_, start) && !app().menu_open) {
                EXPECT_NE(word & p1_start, 0u) << "at " << t;
            }
        }
        EXPECT_EQ(app().menu_open != 0, c.menu);
        if (c.coin_by == never) EXPECT_EQ(coin_at, never) << "a coin went in";
        else EXPECT_TRUE(coin_at != never && coin_at <= c.coin_by) << "coin at " << coin_at;
        if (c.start_by == never) EXPECT_EQ(start_at, never) << "Start was pressed in the game";
        else EXPECT_TRUE(start_at != never && start_at <= c.start_by) << "start at " << start_at;
        button(back, false);
        button(start, false);
        fe_poll_events(app());
    }
}

// A key or button pressed and let go between two frames is held for the frame after; a pulse
// input fires once, for its frames; and a recording keeps the words the game got.
TEST_F(short_presses, ATapBetweenTwoFramesReachesTheGameAndTheRecording) {
    std::snprintf(app().dirs[dir_movies], fe_path_max, "%s", data_.at("movies").c_str());
    ASSERT_TRUE(fe_make_dirs(app().dirs[dir_movies]));
    fe_movie_record(app());
    ASSERT_NE(app().movie_file, nullptr);
    std::vector<uint32_t> got;
    const auto frames = [&](int32_t count) {
        std::vector<uint32_t> words;
        for (int32_t i = 0; i < count; ++i) {
            clock_ticks += frame_ms;
            words.push_back(pass());
            got.push_back(words.back());
        }
        return words;
    };
    frames(2);
    const struct {
        const char* what;
        bool pad;
        int32_t code;
        uint32_t mask;
        int32_t held_frames;
    } cases[] = {
        {"a key", false, button_a_key, p1_button_a, 1},
        {"a controller button", true, SDL_CONTROLLER_BUTTON_A, p1_button_a, 1},
        {"a pulse input's key", false, coin_key, coin1, coin_pulse_frames},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.pad) {
            push_button(static_cast<SDL_GameControllerButton>(c.code), SDL_CONTROLLERBUTTONDOWN);
            push_button(static_cast<SDL_GameControllerButton>(c.code), SDL_CONTROLLERBUTTONUP);
        } else {
            push_key(static_cast<SDL_Scancode>(c.code), SDL_KEYDOWN);
            push_key(static_cast<SDL_Scancode>(c.code), SDL_KEYUP);
        }
        const std::vector<uint32_t> words = frames(coin_pulse_frames + 3);
        int32_t held = 0, rises = 0;
        for (size_t i = 0; i < words.size(); ++i) {
            held += (words[i] & c.mask) != 0;
            rises += (words[i] & c.mask) != 0 && (i == 0 || (words[i - 1] & c.mask) == 0);
        }
        EXPECT_NE(words[0] & c.mask, 0u) << "the frame after the tap has it";
        EXPECT_EQ(held, c.held_frames);
        EXPECT_EQ(rises, 1);
        for (uint32_t word : words) EXPECT_EQ(word & ~c.mask, 0u) << "nothing else";
    }
    fe_stop_movie(app());
    std::string movie;
    for (const auto& entry : std::filesystem::directory_iterator(app().dirs[dir_movies]))
        if (entry.path().extension() == ".femv") movie = entry.path().string();
    const bytes file = read(movie);
    fe_movie_view view{};
    ASSERT_EQ(fe_movie_parse(file.data(), file.size(), &view), movie_ok) << movie;
    ASSERT_EQ(view.word_count, got.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(word_at(file, view.words_at + 4 * i), got[i]) << i;
}

}  // namespace
