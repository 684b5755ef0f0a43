// The focus on an X display where no window manager runs, in a real window over the stand-in
// game: another client takes the focus (as `xdotool windowfocus` on the root window does), the
// game pauses, and a controller still leaves the pause and plays. Run under a virtual X display
// by CTest (no window manager there); skipped on any other video driver.
#include <cstring>

#include <SDL.h>
#include <gtest/gtest.h>

#include "frontend/devices/fe_window_system.h"
#include "frontend/fe_events.h"
#include "frontend/fe_loop.h"
#include "frontend/game/fe_devices_app.h"
#include "frontend/ui/fe_ui.h"
#include "shell_fixture.h"

bool x_focus_root();

namespace {

constexpr uint32_t p1_button_a = 1u << 4;  // the stand-in game's input, on the controller's A

class bare_display : public shell_test::shell_fixture {
protected:
    void SetUp() override {
        shell_fixture::SetUp();
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
        if (std::strcmp(SDL_GetCurrentVideoDriver(), "x11") != 0) GTEST_SKIP() << "not on an X display";
        fe_app_state& a = app();
        a.window = SDL_CreateWindow("focus", 0, 0, 640, 480, SDL_WINDOW_SHOWN);
        ASSERT_NE(a.window, nullptr) << SDL_GetError();
        a.renderer = SDL_CreateRenderer(a.window, -1, SDL_RENDERER_SOFTWARE);
        ASSERT_NE(a.renderer, nullptr) << SDL_GetError();
        ASSERT_EQ(fe_font_init(a.renderer), 1);
        a.counter = SDL_GetPerformanceCounter;
        a.perf_freq = SDL_GetPerformanceFrequency();
        a.last_counter = a.counter();
        a.settings.pause_on_focus_loss = 1;
        a.settings.vsync = 1;
        const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                                    SDL_CONTROLLER_BUTTON_MAX, 0);
        ASSERT_GE(index, 0) << SDL_GetError();
        fe_app_open_controllers(a);
        ASSERT_EQ(a.controller_count, 1);
        pad_ = SDL_GameControllerGetJoystick(a.controllers[0]);
        fe_events_reset();
        fe_loop_reset();
        load_and_start();
    }
    void TearDown() override {
        fe_app_state& a = app();
        fe_app_close_controllers(a);
        while (SDL_NumJoysticks() > 0) SDL_JoystickDetachVirtual(0);
        fe_font_free();
        if (a.renderer != nullptr) SDL_DestroyRenderer(a.renderer);
        if (a.window != nullptr) SDL_DestroyWindow(a.window);
        a.renderer = nullptr;
        a.window = nullptr;
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER);
        shell_fixture::TearDown();
    }
    // Loop passes until `done` holds, for at most two seconds.
    template <typename Done> bool iterate_until(Done done) {
        for (const uint32_t until = SDL_GetTicks() + 2000; SDL_GetTicks() < until;) {
            fe_loop_iteration(app());
            if (done()) return true;
            SDL_Delay(5);
        }
        return false;
    }
    void button(SDL_GameControllerButton which, bool down) { SDL_JoystickSetVirtualButton(pad_, which, down); }
    SDL_Joystick* pad_ = nullptr;
};

TEST_F(bare_display, AFocusAnotherClientTakesLeavesThePadsAlive) {
    SDL_SetWindowInputFocus(app().window);
    ASSERT_TRUE(iterate_until([&] { return SDL_GetKeyboardFocus() == app().window; })) << "the window never had the focus";
    EXPECT_TRUE(fe_window_system_unmanaged(app().window)) << "the virtual display runs no window manager";

    ASSERT_TRUE(x_focus_root());
    ASSERT_TRUE(iterate_until([&] { return app().menu_open != 0; })) << "the game did not pause";
    EXPECT_EQ(SDL_GetKeyboardFocus(), nullptr);

    // B leaves the pause menu; then A plays.
    button(SDL_CONTROLLER_BUTTON_B, true);
    EXPECT_TRUE(iterate_until([&] { return app().menu_open == 0; })) << "the pad could not leave the pause";
    button(SDL_CONTROLLER_BUTTON_B, false);
    ASSERT_TRUE(iterate_until([&] { return app().release_wait == 0; }));
    button(SDL_CONTROLLER_BUTTON_A, true);
    EXPECT_TRUE(iterate_until([&] { return (fake::last_inputs() & p1_button_a) != 0; })) << "the pad plays no more";
    button(SDL_CONTROLLER_BUTTON_A, false);
}

}  // namespace
