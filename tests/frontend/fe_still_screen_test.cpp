// The main loop over a still screen: the pause menu over the stand-in game, drawn on a
// software canvas with a clock the test moves. A pass that has nothing new to show presents
// nothing; every reason for the screen to change draws at once, and what the screen is left
// showing is what a fresh draw would show.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <SDL.h>
#include <gtest/gtest.h>

#include "frontend/fe_events.h"
#include "frontend/fe_loop.h"
#include "frontend/game/fe_devices_app.h"
#include "frontend/pages/fe_pages.h"
#include "frontend/ui/fe_menu.h"
#include "frontend/ui/fe_ui.h"
#include "shell_fixture.h"
#include "soft_canvas.h"

namespace {

using shell_test::shell_fixture;

void push_key(SDL_Scancode code) {
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.keysym.scancode = code;
    SDL_PushEvent(&event);
}

class still_screen : public shell_fixture {
protected:
    void SetUp() override {
        shell_fixture::SetUp();
        ASSERT_TRUE(canvas_.ok());
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        ASSERT_EQ(fe_font_init(canvas_.renderer()), 1);
        app().renderer = canvas_.renderer();
        app().picture_display = display_.data();
        app().settings.vsync = 1;
        app().settings.pacing = 0;
        shell_test::clock_ticks = 10000;
        load_and_start();
        app().last_counter = shell_test::clock_ticks;
        app().fps_since = shell_test::clock_ticks;
        fe_events_reset();
        fe_loop_reset();
        fe_open_menu(app(), page_pause);
    }
    void TearDown() override {
        app().renderer = nullptr;
        fe_font_free();
        SDL_QuitSubSystem(SDL_INIT_EVENTS);
        shell_fixture::TearDown();
    }
    // Whether one pass, `ms` later than the last, presented a frame.
    bool pass_draws(uint64_t ms = 20) {
        shell_test::clock_ticks += ms;
        const uint64_t before = app().fps_draws, since = app().fps_since;
        fe_loop_iteration(app());
        // The count of presented frames starts again with each second's frame-rate figure.
        return app().fps_since != since ? app().fps_draws == 1 : app().fps_draws != before;
    }
    // Passes until one draws nothing, at most `limit`; the count of those that drew.
    int32_t passes_until_still(int32_t limit = 400) {
        int32_t drawn = 0;
        while (drawn < limit && pass_draws()) ++drawn;
        return drawn;
    }
    // What a draw of the present state shows, without touching what the loop remembers.
    std::vector<uint32_t> fresh_draw() {
        fe_draw_frame(app());
        return canvas_.pixels();
    }

    soft_canvas canvas_{640, 400};
    std::vector<uint32_t> display_ = std::vector<uint32_t>(fake::width * fake::height);
};

TEST_F(still_screen, AStillPauseMenuIsNotDrawnAgain) {
    EXPECT_GT(passes_until_still(), 1) << "the menu opens with its header fading in";
    const std::vector<uint32_t> shown = canvas_.pixels();
    int32_t drawn = 0;
    for (int32_t i = 0; i < 100; ++i) drawn += pass_draws() ? 1 : 0;
    EXPECT_EQ(drawn, 0);
    EXPECT_EQ(canvas_.pixels(), shown);
    EXPECT_EQ(fresh_draw(), shown) << "the still screen is what a draw would show";
}

// Each thing that changes the screen makes it live from the pass it happens in, for as long
// as it lasts; once still again, the screen shows what a fresh draw shows.
TEST_F(still_screen, EveryReasonToChangeDrawsAtOnceAndTheScreenEndsUpToDate) {
    struct reason_case {
        const char* what;
        void (*start)(fe_app_state& app);
        int32_t live_passes;  // passes of 20 ms that must each draw, the first included
    };
    const reason_case cases[] = {
        {"a key that moves the highlight", [](fe_app_state&) { push_key(SDL_SCANCODE_DOWN); }, 4},
        {"a key that changes nothing", [](fe_app_state&) { push_key(SDL_SCANCODE_F13); }, 2},
        {"a toast", [](fe_app_state& app) { fe_toast(app, "Saved"); }, 90},
        {"a new game picture", [](fe_app_state& app) { fe_app_upload_picture(app); }, 1},
        {"a page opening", [](fe_app_state& app) { fe_menu_push(app, page_extras); }, 7},
        {"the capture countdown",
         [](fe_app_state& app) {
             fe_menu_push(app, page_capture);
             app.capture = {hotkey_menu, 1, 0, shell_test::clock_ticks - 4000, 0};  // a second left
         },
         45},
        {"the game running", [](fe_app_state& app) { fe_close_menu(app); }, 50},
    };
    for (const reason_case& c : cases) {
        SCOPED_TRACE(c.what);
        passes_until_still();
        ASSERT_FALSE(pass_draws());
        c.start(app());
        for (int32_t i = 0; i < c.live_passes; ++i) ASSERT_TRUE(pass_draws()) << "pass " << i;
        if (app().running && !app().menu_open) {
            fe_open_menu(app(), page_pause);
            // Past the next two frame-rate figures, which the game that ran changes.
            for (int32_t i = 0; i < 120; ++i) pass_draws();
        }
        passes_until_still();
        const std::vector<uint32_t> shown = canvas_.pixels();
        for (int32_t i = 0; i < 20; ++i) ASSERT_FALSE(pass_draws());
        EXPECT_EQ(fresh_draw(), shown);
    }
}

TEST_F(still_screen, AToastLeavesTheScreenWhenItsTimeEnds) {
    passes_until_still();
    const std::vector<uint32_t> without = canvas_.pixels();
    fe_toast(app(), "Screenshot saved");
    ASSERT_TRUE(pass_draws());
    EXPECT_NE(canvas_.pixels(), without);
    passes_until_still();
    EXPECT_FALSE(fe_toast_showing(app()));
    EXPECT_EQ(canvas_.pixels(), without);
}

TEST_F(still_screen, APausedGameWithoutTheMenuIsStillToo) {
    fe_close_menu(app());
    push_key(SDL_SCANCODE_P);
    ASSERT_TRUE(pass_draws());
    ASSERT_EQ(app().paused, 1);
    // The frame-rate second that holds the pause ends within these passes.
    for (int32_t i = 0; i < 100; ++i) pass_draws();
    passes_until_still();
    const std::vector<uint32_t> shown = canvas_.pixels();
    for (int32_t i = 0; i < 100; ++i) ASSERT_FALSE(pass_draws());
    EXPECT_EQ(fresh_draw(), shown);
}

// Where no frame runs forward the frame-rate gadget says why instead of a figure of 0, and
// once the game goes on the figure is that of a second it ran throughout, never one that
// counted the pause.
TEST_F(still_screen, TheFrameRateSaysPausedOrRewindingAndNeverCountsTheStop) {
    const auto shown = [this] {
        char text[96];
        EXPECT_TRUE(fe_gadget_text(app(), gadget_fps, text, sizeof text));
        return std::string(text);
    };
    fe_close_menu(app());
    for (int32_t i = 0; i < 80; ++i) pass_draws(17);
    const double running = app().game_fps;
    EXPECT_GT(running, 50.0);

    const struct {
        int32_t paused, rewinding;
        const char* text;
    } stops[] = {{1, 0, "paused"}, {0, 1, "rewinding"}, {1, 1, "paused"}};
    for (const auto& stop : stops) {
        app().paused = stop.paused;
        app().rewinding = stop.rewinding;
        EXPECT_EQ(shown(), stop.text);
    }
    app().rewinding = 0;
    app().paused = 1;
    for (int32_t i = 0; i < 100; ++i) pass_draws(20);  // two frame-rate seconds, paused
    EXPECT_EQ(app().game_fps, running);
    app().paused = 0;
    for (int32_t i = 0; i < 40; ++i) pass_draws(17);  // the second that holds the pause ends
    EXPECT_EQ(app().game_fps, running);
    for (int32_t i = 0; i < 80; ++i) pass_draws(17);  // and a whole one of play
    EXPECT_GT(app().game_fps, 50.0);
    char figure[32];
    std::snprintf(figure, sizeof figure, "%.1f fps", app().game_fps);
    EXPECT_EQ(shown(), figure);
}

}  // namespace
