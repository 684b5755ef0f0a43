// What a player meets in the frontend's own drawing, at window sizes from the smallest the
// program allows (320 x 240) up: every text inside the box it belongs to, gadgets and
// indicators that never cover each other, and a mouse that chooses rows. The pictures are
// drawn on a software canvas over the stand-in game; a text's pixels are found as the
// difference between a frame with it and the same frame without it.
#include <climits>
#include <memory>
#include <string>
#include <vector>

#include <SDL.h>
#include <gtest/gtest.h>

#include "frontend/fe_main.h"
#include "frontend/game/fe_bindings.h"
#include "frontend/ui/fe_menu.h"
#include "frontend/pages/fe_pages.h"
#include "frontend/pages/fe_pointer.h"
#include "frontend/ui/fe_ui.h"
#include "menu_rows.h"
#include "shell_fixture.h"
#include "soft_canvas.h"

namespace {

struct window_size {
    int32_t w, h;
};
// The program's smallest window, the default window of the upright game and its turn, and
// common desktop and handheld sizes.
const window_size sizes[] = {{320, 240},  {448, 597},  {597, 448},  {640, 480},
                             {1200, 760}, {1280, 800}, {1920, 1080}};

std::string name(window_size size) { return std::to_string(size.w) + "x" + std::to_string(size.h); }

// The smallest rectangle holding some pixels; empty until the first one.
struct extent {
    int32_t x0 = INT_MAX, y0 = INT_MAX, x1 = -1, y1 = -1;  // inclusive
    bool empty() const { return x1 < 0; }
    void add(int32_t x, int32_t y) {
        x0 = x < x0 ? x : x0;
        y0 = y < y0 ? y : y0;
        x1 = x > x1 ? x : x1;
        y1 = y > y1 ? y : y1;
    }
};

using picture = std::vector<uint32_t>;

class player_view : public shell_test::shell_fixture {
protected:
    void SetUp() override {
        shell_fixture::SetUp();
        app().feature_on[fe_feature_save_states] = 1;
        app().feature_on[fe_feature_gadgets] = 1;
        app().feature_on[fe_feature_input_display] = 1;
        shell_test::clock_ticks = 10000;
    }
    void TearDown() override {
        app().renderer = nullptr;
        fe_font_free();
        shell_fixture::TearDown();
    }
    // From now on the frames go to a canvas of this size.
    void resize(window_size size) {
        app().renderer = nullptr;
        fe_font_free();
        canvas_ = std::make_unique<soft_canvas>(size.w, size.h);
        ASSERT_TRUE(canvas_->ok());
        ASSERT_EQ(fe_font_init(canvas_->renderer()), 1);
        app().renderer = canvas_->renderer();
        size_ = size;
    }
    // The page as it stands once its header has faded in, its cursor is in view and the
    // highlight sits on it.
    picture settled() {
        shell_test::clock_ticks += 1000;
        for (int i = 0; i < 2; ++i) {
            app().menu.highlight_y = -1;
            app().menu_input = fe_menu_input{};
            app().menu_input.mouse_x = -1;
            fe_draw_frame(app());
        }
        return canvas_->pixels();
    }
    // Where two pictures differ inside the band of rows [y0, y1).
    extent difference(const picture& a, const picture& b, int32_t y0 = 0, int32_t y1 = INT_MAX) const {
        extent e;
        for (int32_t y = y0 < 0 ? 0 : y0; y < size_.h && y < y1; ++y) {
            for (int32_t x = 0; x < size_.w; ++x) {
                const size_t i = static_cast<size_t>(y) * size_.w + x;
                if (a[i] != b[i]) e.add(x, y);
            }
        }
        return e;
    }
    // The pixels in the band whose red exceeds the threshold: text, not the backdrop, panels,
    // highlights or the page dimmed under a dialog.
    extent bright(const picture& p, int32_t y0, int32_t y1, int32_t x0 = 0, uint32_t threshold = 0x48) const {
        extent e;
        for (int32_t y = y0 < 0 ? 0 : y0; y < size_.h && y < y1; ++y) {
            for (int32_t x = x0; x < size_.w; ++x) {
                if ((p[static_cast<size_t>(y) * size_.w + x] >> 16 & 255) > threshold) e.add(x, y);
            }
        }
        return e;
    }
    int32_t pct(int32_t n) const { return app_->ui_unit * n / 100; }
    int32_t row_top(int32_t row) const {
        const fe_menu_layout& layout = app_->layout;
        return layout.list_top + (row - app_->menu.scroll[layout.page]) * layout.row_height;
    }

    std::unique_ptr<soft_canvas> canvas_;
    window_size size_{};
};

TEST_F(player_view, ACutTextKeepsWholeCharactersAndEndsInDotsInsideItsWidth) {
    resize({400, 60});
    std::string accented;
    for (int i = 0; i < 40; ++i) accented += "\xC3\xA9";
    const std::string texts[] = {"Settings, save states, screenshots, movies and the log live here.", accented,
                                 "/home/player/.local/share/Thornquiver/Stormquill Kel-Um-Rin/"};
    for (const std::string& text : texts) {
        for (int32_t width : {24, 60, 151, 300}) {
            const size_t fit = fe_text_fit_bytes(text.c_str(), text.size(), 20, width);
            EXPECT_LE(fe_text_width_bytes(text.c_str(), fit, 20), width);
            EXPECT_NE(static_cast<unsigned char>(text[fit]) & 0xC0, 0x80) << "cut inside a character";
            canvas_->clear(0xFF000000);
            const picture blank = canvas_->pixels();
            const int32_t drawn = fe_draw_text_fit(canvas_->renderer(), text.c_str(), 50, 10, 20, 0xFFFFFFFF,
                                                   align_left, width);
            const extent ink = difference(canvas_->pixels(), blank);
            ASSERT_FALSE(ink.empty()) << text << " in " << width;
            EXPECT_LE(drawn, width);
            EXPECT_GE(ink.x0, 50 - 1) << text << " in " << width;
            EXPECT_LE(ink.x1, 50 + width) << text << " in " << width;
        }
    }
    // A text that fits is drawn whole, without dots.
    EXPECT_EQ(fe_draw_text_fit(canvas_->renderer(), "Slot 3", 0, 0, 20, 0xFFFFFFFF, align_left, 300),
              fe_text_width("Slot 3", 20));
}

TEST_F(player_view, TheFooterHelpNeverRunsIntoTheKeyHints) {
    for (const window_size size : sizes) {
        resize(size);
        fe_open_menu(app(), page_display);
        ASSERT_TRUE(menu_rows::select(app(), "Filtering"));  // which has no help line
        const picture without = settled();
        ASSERT_TRUE(menu_rows::select(app(), "Frame Pacing"));  // with the longest one
        const picture with = settled();
        const int32_t y0 = size.h - pct(52);
        const extent help = difference(with, without, y0);
        const extent hints = bright(without, y0, size.h);
        ASSERT_FALSE(help.empty()) << name(size);
        ASSERT_FALSE(hints.empty()) << name(size);
        EXPECT_GE(help.x0, pct(40) - 1) << name(size);
        EXPECT_LT(help.x1, hints.x0) << name(size) << ": the help runs into the key hints";
        EXPECT_LE(hints.x1, size.w - pct(40)) << name(size);
    }
}

TEST_F(player_view, ALongRowValueNeverRunsOverItsLabel) {
    for (const window_size size : sizes) {
        resize(size);
        fe_open_menu(app(), page_extras);
        const int32_t row = menu_rows::row_of(app(), "Data Folder");  // shown disabled
        ASSERT_GE(row, 0) << "the Extras page has no Data Folder row";
        app().menu.cursor[page_extras] = row;
        std::snprintf(app().dirs[dir_data], fe_path_max, "%s", "");
        const picture label_only = settled();
        std::snprintf(app().dirs[dir_data], fe_path_max, "%s",
                      "/home/a-player-with-a-long-name/.local/share/Thornquiver/Stormquill Kel-Um-Rin/");
        const picture with_value = settled();
        const fe_menu_layout& layout = app().layout;
        const int32_t top = row_top(row), bottom = top + layout.row_height - pct(6);
        const extent value = difference(with_value, label_only, top, bottom);
        const extent label = bright(label_only, top, bottom, layout.list_left);
        ASSERT_FALSE(value.empty()) << name(size);
        ASSERT_FALSE(label.empty()) << name(size);
        EXPECT_GT(value.x0, label.x1) << name(size) << ": the value runs over the label";
        EXPECT_LE(value.x1, layout.list_left + layout.list_width) << name(size);
    }
}

TEST_F(player_view, TheRomMessageWrapsInsideTheSidePanel) {
    for (const window_size size : sizes) {
        resize(size);
        app().rom_message[0] = '\0';
        fe_open_menu(app(), page_main);
        const picture without = settled();
        std::snprintf(app().rom_message, sizeof app().rom_message,
                      "No ROM set for Kel-Um-Rin. Open ROM Configuration and pick sqk9.zip.\n"
                      "Missing: pgm_p01s.u20, pgm_t01s.rom, pgm_m01s.rom, kel_v100.u8, kel_t0100.u8, "
                      "kel_a0100.u5, kel_b0100.u9, kel_m0100.u3.\nChoose it under Main Menu, ROM Configuration.");
        const picture with = settled();
        const extent message = difference(with, without);
        const fe_menu_layout& layout = app().layout;
        const int32_t side_left = layout.list_left + layout.list_width;
        ASSERT_FALSE(message.empty()) << name(size);
        EXPECT_GE(message.x0, side_left) << name(size) << ": over the list";
        EXPECT_LE(message.x1, size.w - pct(48)) << name(size) << ": past the panel's right edge";
        EXPECT_GE(message.y0, pct(150)) << name(size);
        EXPECT_LE(message.y1, layout.list_bottom) << name(size);
        if (size.w >= 1200) {
            // Wide windows hold the whole message: its three parts take several lines.
            EXPECT_GT(message.y1 - pct(190), 3 * fe_text_line_height(pct(18))) << name(size);
        }
    }
}

TEST_F(player_view, ToastsAndDialogsStayInsideTheWindow) {
    const char* const long_toast =
        "Cannot save state: /home/a-player-with-a-long-name/.local/share/Thornquiver/Stormquill Kel-Um-Rin/"
        "states/sqk9-slot03.fest (No space left on device)";
    for (const window_size size : sizes) {
        resize(size);
        fe_open_menu(app(), page_main);
        app().toast.text[0] = '\0';
        const picture plain = settled();
        fe_toast(app(), "%s", long_toast);
        const extent toast = difference(settled(), plain);
        ASSERT_FALSE(toast.empty()) << name(size);
        EXPECT_GE(toast.x0, pct(16)) << name(size) << ": the toast leaves the window";
        EXPECT_LE(toast.x1, size.w - pct(16)) << name(size) << ": the toast leaves the window";
        app().toast.text[0] = '\0';

        // The dialogs' texts stay a panel's margin and padding inside the window.
        fe_confirm(app(), confirm_reset_all, 0, "Reset all settings and controls to defaults? Save states are kept.");
        const picture confirm = settled();
        const int32_t question_top = (size.h - pct(250)) / 2 + pct(56);
        const extent question =
            bright(confirm, question_top, question_top + 2 * fe_text_line_height(pct(22)), 0, 0x80);
        ASSERT_FALSE(question.empty()) << name(size);
        EXPECT_GE(question.x0, pct(16) + pct(36) - 1) << name(size);
        EXPECT_LE(question.x1, size.w - pct(16) - pct(36)) << name(size);
        fe_menu_pop(app());

        fe_error_dialog(app(), "Cannot load state",
                        "The file /home/a-player-with-a-long-name/.local/share/Thornquiver/states/sqk9-slot03.fest "
                        "holds a state of another version of the game, which this one cannot read.");
        const picture message = settled();
        const int32_t panel_top = (size.h - pct(380)) / 2;  // its coloured stripe is u·4% high
        const extent text = bright(message, panel_top + pct(4) + 1, panel_top + pct(380), 0, 0x80);
        ASSERT_FALSE(text.empty()) << name(size);
        EXPECT_GE(text.x0, pct(16) + pct(36) - 1) << name(size);
        EXPECT_LE(text.x1, size.w - pct(16) - pct(36)) << name(size);
        fe_menu_pop(app());

        // The question a captured key raises when another binding already uses it.
        fe_open_menu(app(), page_controls);
        fe_menu_push(app(), page_capture);
        app().capture = fe_capture_state{};
        app().capture.index = 4;  // the stand-in game's P1 Button A
        app().clash = fe_capture_clash{1, SDL_SCANCODE_F5, fe_max_inputs + hotkey_quick_save, 0, clash_cancel};
        const picture clash = settled();
        const int32_t clash_top = (size.h - pct(250)) / 2;
        const extent clash_text = bright(clash, clash_top + pct(4) + 1, clash_top + pct(250), 0, 0x80);
        ASSERT_FALSE(clash_text.empty()) << name(size);
        EXPECT_GE(clash_text.x0, pct(16) + pct(36) - 1) << name(size) << ": the clash question leaves its panel";
        EXPECT_LE(clash_text.x1, size.w - pct(16) - pct(36)) << name(size) << ": the clash question leaves its panel";
        app().clash = fe_capture_clash{};
        fe_menu_pop(app());
    }
}


// The box colour of a gadget drawn once over black, and twice where two boxes overlap.
struct box_colours {
    uint32_t once, twice;
};
box_colours gadget_box_colours() {
    soft_canvas scratch(40, 20);
    scratch.clear(0xFF000000);
    fe_fill_rect(scratch.renderer(), 0, 0, 30, 20, 0xAA0E0A08);
    fe_fill_rect(scratch.renderer(), 10, 0, 30, 20, 0xAA0E0A08);
    return {scratch.at(5, 10), scratch.at(20, 10)};
}

TEST_F(player_view, DefaultGadgetsAndTheRewindSignNeverCoverEachOther) {
    const box_colours box = gadget_box_colours();
    ASSERT_NE(box.once, box.twice);
    load_and_start();
    app().settings.border = 0;
    app().game_fps = 59.9;
    app().frame_ms_avg = 16.68;
    app().last_input = 0x5;
    const fe_settings defaults = app().settings;
    for (const window_size size : sizes) {
        resize(size);
        // Every gadget on, each at its default place.
        for (fe_gadget_place& place : app().settings.gadgets) place.enabled = 1;
        for (int32_t i = 0; i < fe_gadget_place_count; ++i) {
            EXPECT_EQ(app().settings.gadgets[i].position, defaults.gadgets[i].position);
        }
        app().rewinding = 0;
        fe_draw_frame(app());
        const picture gadgets = canvas_->pixels();
        // Where two boxes overlap, a block of pixels is blended twice.
        int32_t twice = 0;
        for (int32_t y = 1; y + 1 < size.h; ++y) {
            for (int32_t x = 1; x + 1 < size.w; ++x) {
                bool block = true;
                for (int32_t dy = -1; dy <= 1 && block; ++dy) {
                    for (int32_t dx = -1; dx <= 1 && block; ++dx) {
                        block = gadgets[static_cast<size_t>(y + dy) * size.w + x + dx] == box.twice;
                    }
                }
                twice += block;
            }
        }
        EXPECT_EQ(twice, 0) << name(size) << ": two gadgets overlap";

        // The frame-rate gadget reads "rewinding" meanwhile, which is no part of the sign:
        // the sign is found among the other gadgets.
        app().settings.gadgets[gadget_fps].enabled = 0;
        fe_draw_frame(app());
        const picture others = canvas_->pixels();
        app().rewinding = 1;
        fe_draw_frame(app());
        const picture rewind = canvas_->pixels();
        app().settings.gadgets[gadget_fps].enabled = 1;
        int32_t sign = 0, covered = 0;
        for (size_t i = 0; i < rewind.size(); ++i) {
            if (rewind[i] == others[i]) continue;
            ++sign;
            covered += (others[i] & 0xFFFFFF) != 0;
        }
        EXPECT_GT(sign, 0) << name(size);
        EXPECT_EQ(covered, 0) << name(size) << ": \"<< REWIND\" covers a gadget";
    }
}

TEST_F(player_view, TheRewindSignGoesWhenTheMenuOrThePauseStopsTheGame) {
    resize({448, 597});
    load_and_start();
    app().rewinding = 1;  // as stepping back with the key held leaves it
    fe_draw_frame(app());
    const picture stepping = canvas_->pixels();
    app().rewinding = 0;
    fe_draw_frame(app());
    EXPECT_FALSE(difference(stepping, canvas_->pixels()).empty());  // the sign shows while stepping

    // Escape with the key still held: the menu opens; the key is let go under it.
    app().rewinding = 1;
    fe_open_menu(app(), page_pause);
    const picture menu = settled();
    app().rewinding = 0;
    EXPECT_TRUE(difference(menu, settled()).empty()) << "\"<< REWIND\" over the pause menu";
    fe_close_menu(app());

    // The pause hotkey while stepping back.
    app().paused = 1;
    app().rewinding = 1;
    fe_draw_frame(app());
    const picture paused = canvas_->pixels();
    app().rewinding = 0;
    fe_draw_frame(app());
    EXPECT_TRUE(difference(paused, canvas_->pixels()).empty()) << "\"<< REWIND\" beside \"PAUSED\"";
}

// One synthesized event, then one whole main-loop iteration that reads it.
void push(SDL_Event event) {
    ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
}

SDL_Event mouse_motion(int32_t x, int32_t y) {
    SDL_Event event{};
    event.type = SDL_MOUSEMOTION;
    event.motion.x = x;
    event.motion.y = y;
    return event;
}

SDL_Event mouse_button(uint8_t button, int32_t x, int32_t y) {
    SDL_Event event{};
    event.type = SDL_MOUSEBUTTONDOWN;
    event.button.button = button;
    event.button.state = SDL_PRESSED;
    event.button.x = x;
    event.button.y = y;
    return event;
}

SDL_Event mouse_wheel(int32_t steps) {
    SDL_Event event{};
    event.type = SDL_MOUSEWHEEL;
    event.wheel.y = steps;
    event.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    return event;
}

TEST_F(player_view, TheMouseHoversClicksGoesBackAndScrollsAtEverySizeRotationAndScale) {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS), 0) << SDL_GetError();
    // A display scale makes the renderer's output larger than the window's points; a render
    // target of that size stands in for it here.
    const struct {
        window_size window;
        int32_t rotation;
        int32_t scale_percent;
    } cases[] = {{{448, 597}, 3, 100}, {{597, 448}, 0, 100}, {{320, 240}, 1, 100},
                 {{1280, 800}, 2, 100}, {{640, 400}, 3, 200}, {{448, 597}, 3, 150}};
    for (const auto& c : cases) {
        const std::string what = name(c.window) + " turned " + std::to_string(c.rotation) + " at " +
                                 std::to_string(c.scale_percent) + "%";
        SDL_Window* window = SDL_CreateWindow("mouse", 0, 0, c.window.w, c.window.h, 0);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
        ASSERT_NE(renderer, nullptr) << SDL_GetError();
        const window_size output{c.window.w * c.scale_percent / 100, c.window.h * c.scale_percent / 100};
        SDL_Texture* target = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET,
                                                output.w, output.h);
        ASSERT_NE(target, nullptr) << SDL_GetError();
        if (c.scale_percent != 100) {
            ASSERT_EQ(SDL_SetRenderTarget(renderer, target), 0) << SDL_GetError();
        }
        fe_font_free();
        ASSERT_EQ(fe_font_init(renderer), 1);
        app().window = window;
        app().renderer = renderer;
        app().settings.rotation = c.rotation;
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);

        fe_open_menu(app(), page_main);
        app().menu.cursor[page_main] = 0;
        app().menu.scroll[page_main] = 0;
        fe_loop_iteration(app());  // lays the page out
        const fe_menu_layout& layout = app().layout;
        // Renderer pixels to window points.
        const auto point_x = [&](int32_t x) { return x * c.window.w / output.w; };
        const auto point_y = [&](int32_t row) {
            return (row_top(row) + (layout.row_height - pct(6)) / 2) * c.window.h / output.h;
        };

        // A motion SDL reports where the pointer stood still (a window appearing under it)
        // moves nothing; the pointer moved onto "ROM Configuration", on the highlight's left
        // end, and stopped there in one motion selects it.
        push(mouse_motion(point_x(layout.list_left - pct(6)), point_y(2)));
        fe_loop_iteration(app());
        EXPECT_EQ(app().menu.cursor[page_main], 0) << what << ": a still pointer";
        SDL_WarpMouseInWindow(window, point_x(layout.list_left - pct(6)), point_y(4));
        fe_loop_iteration(app());
        EXPECT_EQ(app().menu.cursor[page_main], 4) << what << ": hover";
        // A click on "Display Settings" without a motion before it.
        push(mouse_button(SDL_BUTTON_LEFT, point_x(layout.list_left + pct(40)), point_y(5)));
        fe_loop_iteration(app());
        EXPECT_EQ(fe_menu_top(app()), page_display) << what << ": click";
        push(mouse_button(SDL_BUTTON_RIGHT, point_x(layout.list_left + pct(40)), point_y(5)));
        fe_loop_iteration(app());
        EXPECT_EQ(fe_menu_top(app()), page_main) << what << ": right click goes back";
        const int32_t cursor = app().menu.cursor[page_main];
        push(mouse_wheel(-2));  // two steps towards the player
        fe_loop_iteration(app());
        EXPECT_EQ(app().menu.cursor[page_main], cursor + 2) << what << ": wheel";

        fe_close_menu(app());
        app().window = nullptr;
        app().renderer = nullptr;
        fe_font_free();
        SDL_DestroyTexture(target);
        SDL_DestroyRenderer(renderer);
        SDL_DestroyWindow(window);
    }
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
}

}  // namespace

namespace {

// The pointer over the game's picture: every case of the rule, at the edge of the rest too.
TEST(pointer_over_the_game, ItHidesOverTheShownGameAndNeverOverAMenu) {
    const double rest = fe_pointer_rest_ms;
    const struct {
        bool game_shown, fullscreen, over, moved;
        double rested_ms;
        bool hidden;
    } cases[] = {
        // A menu, or no game: the pointer stays, however long it rests.
        {false, false, true, false, 10 * rest, false},
        {false, true, true, false, 10 * rest, false},
        // Fullscreen: gone at once, back when it moves, gone again once it rests.
        {true, true, true, false, 0, true},
        {true, true, false, false, 0, true},
        {true, true, true, true, rest - 1, false},
        {true, true, false, true, rest, true},
        // A window: only over the picture, and only once it has rested.
        {true, false, true, false, rest - 1, false},
        {true, false, true, false, rest, true},
        {true, false, true, true, rest, true},
        {true, false, false, false, 10 * rest, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fe_pointer_hidden(c.game_shown, c.fullscreen, c.over, c.moved, c.rested_ms), c.hidden)
            << c.game_shown << c.fullscreen << c.over << c.moved << " " << c.rested_ms;
    }
}

}  // namespace
