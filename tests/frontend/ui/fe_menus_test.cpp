// The menus over the stand-in game, drawn on a software canvas with a clock the test moves:
// navigation, the stack, the dialogs, the toast, the overlay's rules and the gadget places.
#include <cstring>
#include <string>
#include <vector>

#include <SDL.h>
#include <gtest/gtest.h>

#include "frontend/fe_main.h"
#include "frontend/game/fe_devices_app.h"
#include "frontend/ui/fe_menu.h"
#include "frontend/pages/fe_pages.h"
#include "frontend/ui/fe_ui.h"
#include "menu_rows.h"
#include "shell_fixture.h"
#include "soft_canvas.h"

namespace {

using shell_test::shell_fixture;

// Drives the menus one drawn frame at a time: a test opens or pushes pages, passes one frame's
// input to frame(), then checks the menu state, the log or the canvas pixels. The fixture joins
// the shared application state to a software canvas and the font, and time passes just when a test
// adds to the shared clock. Layout values such as the row count are read after a frame has been
// drawn.
class menus : public shell_fixture {
protected:
    // The base set-up has to run first because it creates the state that app() dereferences. The
    // canvas is checked before the font is initialised with its renderer.
    void SetUp() override {
        shell_fixture::SetUp();
        ASSERT_TRUE(canvas_.ok());
        ASSERT_EQ(fe_font_init(canvas_.renderer()), 1);
        app().renderer = canvas_.renderer();
        app().feature_on[fe_feature_save_states] = 1;
        app().feature_on[fe_feature_gadgets] = 1;
        app().feature_on[fe_feature_input_display] = 1;
        // The base fixture sets 1000 ticks per second, so the clock starts at 10 seconds and one
        // tick is a millisecond in the timing tests below.
        shell_test::clock_ticks = 10000;
    }
    // Runs in the reverse order of SetUp. The font is freed while canvas_ still exists, since
    // GoogleTest calls TearDown before it destroys the fixture's members.
    void TearDown() override {
        app().renderer = nullptr;
        fe_font_free();
        shell_fixture::TearDown();
    }
    // One iteration's drawing with these navigation inputs.
    void frame(fe_menu_input input = {}) {
        // Replaces the whole input, so a key or click lasts for one frame and a plain frame() has
        // nothing pressed.
        app().menu_input = input;
        fe_draw_frame(app());
    }
    // Takes a pointer to a member so that one helper serves every navigation key. The braces zero
    // all other fields, leaving exactly one key pressed.
    static fe_menu_input key(int32_t fe_menu_input::*member) {
        fe_menu_input input{};
        input.*member = 1;
        return input;
    }
    int32_t top() const { return fe_menu_top(*app_); }
    // This size gives a layout unit of 100, so the pixel positions written out in the tests equal
    // percentages of the unit: 150% of it is 150 pixels.
    soft_canvas canvas_{1280, 760};
};

// The unit is 100 at 1280x760 and scales with the tighter side. 1280x1520 stays at 100 because of
// its width, while 575x760 would give 44 (575 * 100 / 1280) and is raised to 45.
TEST(MenuLayout, TheUnitFollowsTheSmallerSideAndNeverFallsBelow45) {
    const struct {
        int32_t w, h, unit;
    } cases[] = {{1280, 760, 100}, {2560, 1520, 200}, {1280, 1520, 100}, {575, 760, 45},
                 {1280, 341, 45},  {640, 380, 50},    {200, 100, 45}};
    for (const auto& c : cases) EXPECT_EQ(fe_ui_unit(c.w, c.h), c.unit) << c.w << "x" << c.h;
}

TEST_F(menus, UpOnTheFirstRowWrapsAndPageKeysStopAtTheEnds) {
    fe_open_menu(app(), page_pause);  // no game: twelve rows as a suite with save states
    app().running = 1;
    frame();
    // The count comes from the frame just drawn, so drawing has to precede this read.
    const int32_t rows = app().layout.row_index;
    ASSERT_EQ(rows, 12);
    EXPECT_EQ(app().menu.cursor[page_pause], 0);
    frame(key(&fe_menu_input::up));
    EXPECT_EQ(app().menu.cursor[page_pause], rows - 1);
    frame(key(&fe_menu_input::down));
    EXPECT_EQ(app().menu.cursor[page_pause], 0);
    // Pressed twice so that the end is reached and then pushed against: a wrapping page key would
    // not rest on row 11. The page-up pair does the same at row 0.
    frame(key(&fe_menu_input::page_down));
    frame(key(&fe_menu_input::page_down));
    EXPECT_EQ(app().menu.cursor[page_pause], rows - 1);  // stops, does not wrap
    frame(key(&fe_menu_input::page_up));
    frame(key(&fe_menu_input::page_up));
    EXPECT_EQ(app().menu.cursor[page_pause], 0);
}

// The cursor starts on the last row, index 11, on a canvas too short for all twelve. With eight
// visible rows, for example, the scroll would be 4, showing rows 4 to 11.
TEST_F(menus, APageWithMoreRowsThanFitScrollsToKeepTheCursorVisible) {
    canvas_.clear(0);
    fe_open_menu(app(), page_pause);
    app().running = 1;
    app().menu.cursor[page_pause] = 11;
    SDL_Renderer* small = nullptr;
    soft_canvas short_canvas(1280, 500);  // room for fewer than twelve rows
    ASSERT_TRUE(short_canvas.ok());
    small = short_canvas.renderer();
    // The font is initialised against one renderer, so it is freed and set up again whenever the
    // test changes canvas.
    fe_font_free();
    ASSERT_EQ(fe_font_init(small), 1);
    app().renderer = small;
    frame();
    const fe_menu_layout& layout = app().layout;
    ASSERT_LT(layout.visible_rows, 12);
    EXPECT_EQ(app().menu.scroll[page_pause], 12 - layout.visible_rows);
    EXPECT_EQ(layout.row_index, 12);  // rows outside the window still count
    // short_canvas is destroyed when this body ends, before TearDown runs, so the state and the
    // font must be back on the fixture's canvas by then.
    app().renderer = canvas_.renderer();
    fe_font_free();
    ASSERT_EQ(fe_font_init(canvas_.renderer()), 1);
}

TEST_F(menus, APushOntoAFullStackIsIgnoredAndAnEmptyStackFallsBackToItsFloor) {
    fe_open_menu(app(), page_main);
    // Starts at 1 because opening the main menu already took the first place; the loop fills the
    // rest exactly.
    for (int i = 1; i < fe_menu_stack_max; ++i) fe_menu_push(app(), page_about);
    ASSERT_EQ(app().menu.depth, fe_menu_stack_max);
    fe_menu_push(app(), page_extras);
    EXPECT_EQ(app().menu.depth, fe_menu_stack_max);
    EXPECT_EQ(top(), page_about);
    // The ignored push leaves the top page alone, yet the highlight position reads -1 afterwards.
    EXPECT_EQ(app().menu.highlight_y, -1.0f);

    // Without a game the last page's Back shows the main menu again.
    fe_open_menu(app(), page_about);
    frame(key(&fe_menu_input::back));
    EXPECT_EQ(app().menu_open, 1);
    EXPECT_EQ(app().menu.depth, 1);
    EXPECT_EQ(top(), page_main);

    // With one the menu closes.
    load_and_start();
    fe_open_menu(app(), page_about);
    frame(key(&fe_menu_input::back));
    EXPECT_EQ(app().menu_open, 0);
}

// Row 0 is Yes and row 1 is No. The three rounds cover accepting the default No, cancelling with
// Back while Yes is selected, and accepting Yes, which alone requests the quit and stops the run.
TEST_F(menus, TheConfirmDialogOpensOnNoAndOnlyYesActs) {
    load_and_start();
    fe_open_menu(app(), page_pause);
    // The arguments are formatted into the question, and the finished sentence is what reaches the
    // log.
    fe_confirm(app(), confirm_exit, 0, "Exit to the desktop? %s", "Unsaved progress will be lost.");
    EXPECT_EQ(app().menu.cursor[page_confirm], 1);
    EXPECT_NE(log_text().find("Exit to the desktop? Unsaved progress will be lost."), std::string::npos);
    frame(key(&fe_menu_input::accept));  // "No"
    EXPECT_EQ(app().quit_requested, 0);
    EXPECT_EQ(top(), page_pause);

    fe_confirm(app(), confirm_exit, 0, "Exit?");
    frame(key(&fe_menu_input::left));
    EXPECT_EQ(app().menu.cursor[page_confirm], 0);
    frame(key(&fe_menu_input::back));  // cancel, whatever is selected
    EXPECT_EQ(app().quit_requested, 0);
    EXPECT_EQ(app().running, 1);

    fe_confirm(app(), confirm_exit, 0, "Exit?");
    frame(key(&fe_menu_input::left));
    frame(key(&fe_menu_input::accept));
    EXPECT_EQ(app().quit_requested, 1);
    EXPECT_EQ(app().running, 0);
}

// At unit 100 the rows start at y 146 and are 48 high, so y 160 falls in the first row. The same
// click is sent with and without the dialog, which shows that the dialog, not a missed position,
// stopped it in the first case.
TEST_F(menus, AClickOnAnOverlayDoesNotReachTheRowBeneath) {
    load_and_start();
    fe_menu_input click{};
    click.mouse_x = 100;  // over the pause menu's first row, "Resume", outside the dialog
    click.mouse_y = 160;
    click.mouse_clicked = 1;
    click.mouse_moved = 1;

    fe_open_menu(app(), page_pause);
    fe_confirm(app(), confirm_restart, 0, "Restart?");
    frame(click);
    EXPECT_EQ(app().menu_open, 1);
    // Still the pause page with the dialog on top: the click neither resumed the game nor
    // dismissed the dialog.
    EXPECT_EQ(app().menu.depth, 2);

    fe_menu_pop(app());
    frame(click);  // the same click without the dialog resumes the game
    EXPECT_EQ(app().menu_open, 0);
}

// Each page is drawn over a dark and then a light game picture, and one pixel is compared. If it
// differs, the game is visible behind the page; if it is equal, the page hides it.
TEST_F(menus, OnlyThePauseAndSlotPagesAndTheDialogsOverThemLetTheGameShowBeside) {
    load_and_start();
    app().settings.border = 0;
    app().settings.rotation = 0;
    app().game_texture = SDL_CreateTexture(canvas_.renderer(), SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                           fake::width, fake::height);
    ASSERT_NE(app().game_texture, nullptr) << SDL_GetError();
    std::vector<uint32_t> display(fake::width * fake::height);
    app().picture_display = display.data();
    // A point inside the picture, right of the menu's dark half and below every page's own
    // picture box: it follows the game only where the game is drawn behind the page.
    const auto drawn_over = [&](uint32_t level) {
        // Multiplying by 0x010101 copies the level into red, green and blue: 40 becomes 0x282828
        // and 220 becomes 0xDCDCDC. picture_ is the buffer the state's picture_xrgb points to, so
        // filling it changes the game's picture.
        for (uint32_t& pixel : picture_) pixel = level * 0x010101u;
        app().picture_effects.lut_dirty = 1;
        fe_app_upload_picture(app());
        frame();
        return canvas_.rgb(1100, 680);
    };
    // A beneath of -1 means the page is opened alone; otherwise that page is opened first and the
    // tested one is pushed over it. This matters for dialogs, whose result depends on what they
    // cover.
    const struct {
        int32_t beneath, page;
        bool game_shows;
    } cases[] = {
        {-1, page_pause, true},           {-1, page_save_state, true},     {-1, page_load_state, true},
        {page_pause, page_confirm, true}, {page_pause, page_message, true}, {-1, page_main, false},
        {-1, page_display, false},        {-1, page_extras, false},        {-1, page_about, false},
        {-1, page_gadgets, false},        {page_controls, page_capture, false},
    };
    for (const auto& c : cases) {
        fe_open_menu(app(), c.beneath >= 0 ? c.beneath : c.page);
        if (c.beneath >= 0) fe_menu_push(app(), c.page);
        app().capture.started_at = shell_test::clock_ticks;  // the prompt stays up while sampled
        const uint32_t dark = drawn_over(40), light = drawn_over(220);
        EXPECT_EQ(top(), c.page) << c.page;
        EXPECT_EQ(dark != light, c.game_shows) << c.page;
    }
    // Textures belong to their renderer, so they are destroyed here while the canvas is alive, and
    // the pointer is cleared so that nothing later uses it.
    fe_app_destroy_effect_textures(app());
    SDL_DestroyTexture(app().game_texture);
    app().game_texture = nullptr;
}

// The pointer rests on the third row, y 242 to 289, throughout. Without the moved flag the cursor
// stays at 0, so a mouse lying still does not take the selection away from the keyboard.
TEST_F(menus, TheMouseSelectsARowOnlyWhenItMovesAndAClickActivatesIt) {
    load_and_start();
    fe_open_menu(app(), page_pause);
    fe_menu_input hover{};
    hover.mouse_x = 100;
    hover.mouse_y = 146 + 48 * 2 + 10;  // the third row
    frame(hover);
    EXPECT_EQ(app().menu.cursor[page_pause], 0);
    hover.mouse_moved = 1;
    frame(hover);
    EXPECT_EQ(app().menu.cursor[page_pause], 2);
    hover.mouse_clicked = 1;
    frame(hover);  // "Save State"
    EXPECT_EQ(top(), page_save_state);
    // Opening the slot page marks the cached slot list as stale; the next drawn frame of a slot
    // page clears the mark.
    EXPECT_EQ(app().slot_cache_dirty, 1);
}

// fe_wrap_take returns how many bytes of the text go on the next line, given the byte length, the
// width to fill and the text size.
TEST(MessageWrap, LongWordsAreCutByCharacterAndPathsBeforeASeparator) {
    // Sixty two-byte characters: the cut always lands between two of them.
    std::string word;
    // These two bytes are one accented letter in UTF-8, so an odd byte count would mean a
    // character was split.
    for (int i = 0; i < 60; ++i) word += "\xC3\xA9";
    for (int32_t width : {37, 100, 151, 400}) {
        const int32_t n = fe_wrap_take(word.c_str(), static_cast<int32_t>(word.size()), width, 20);
        // Together the three checks pin down the longest fitting prefix: whole characters, no
        // wider than the limit, and too wide with one more character.
        EXPECT_EQ(n % 2, 0) << width;
        EXPECT_LE(fe_text_width(word.substr(0, n).c_str(), 20), width);
        EXPECT_GT(fe_text_width(word.substr(0, n + 2).c_str(), 20), width);
    }
    // Taking nothing would leave a caller that loops over the rest of the text without progress.
    EXPECT_EQ(fe_wrap_take(word.c_str(), 120, 1, 20), 2);  // at least one whole character

    const std::string path = "/home/player/games/arcade/sets/stormquill.zip";
    // The limit is 5 pixels more than the folder part needs, so the cut comes before the last
    // slash, after 30 bytes, and the separator opens the next line.
    const int32_t fits = fe_text_width("/home/player/games/arcade/sets", 20);
    EXPECT_EQ(fe_wrap_take(path.c_str(), static_cast<int32_t>(path.size()), fits + 5, 20),
              static_cast<int32_t>(std::strlen("/home/player/games/arcade/sets")));
    const std::string words = "one two three";
    // The cut comes after "two", at 7 bytes; the space after it is not counted. With ample width
    // all 13 bytes are taken.
    EXPECT_EQ(fe_wrap_take(words.c_str(), 13, fe_text_width("one two", 20), 20), 7);
    EXPECT_EQ(fe_wrap_take(words.c_str(), 13, 10000, 20), 13);
}

// The title keeps its 62 plain letters and drops the accented character whole, since byte 62 alone
// would be half of it. The 900-byte text is cut to 699.
TEST_F(menus, TheMessageDialogIsLoggedAndItsTextsAreCutToTheirBuffers) {
    std::string title(100, 't');
    title[62] = '\xC3';
    title[63] = '\xA9';  // a two-byte character across the last place
    std::string text(900, 'x');
    fe_error_dialog(app(), title.c_str(), "%s", text.c_str());
    EXPECT_EQ(std::strlen(app().dialog.title), 62u);
    EXPECT_EQ(std::strlen(app().dialog.text), 699u);
    EXPECT_EQ(app().menu_open, 1);
    EXPECT_EQ(top(), page_message);
    // The log joins title and text with a colon, and uses the title as already cut.
    std::string cut_line(62, 't');
    cut_line.append(": xxx");
    EXPECT_NE(log_text().find(cut_line), std::string::npos);
    frame(key(&fe_menu_input::accept));
    EXPECT_EQ(top(), page_main);  // no game: the floor
    EXPECT_EQ(app().menu.depth, 1);
}

// The first toast still shows at 1999 ms. The second starts there, so at 3499 ms on the first
// one's clock it is 1500 ms old and visible, and after 501 more, at 2001 ms, it is gone.
TEST_F(menus, AToastShowsForTwoSecondsAndASecondOneRestartsTheTime) {
    load_and_start();
    // The accent line along the toast's bottom edge sits u·43% above the bottom.
    const auto shown = [&] {
        int count = 0;
        // Samples 80 pixels around the middle of the line at y 718 and asks for more than half in
        // the accent colour, so a few covered pixels do not matter.
        for (int x = 600; x < 680; ++x) count += canvas_.rgb(x, 760 - 40 - 2) == 0x409CFF;
        return count > 40;
    };
    fe_toast(app(), "Slot %d", 3);
    EXPECT_NE(log_text().find("Slot 3"), std::string::npos);
    shell_test::clock_ticks += 1999;
    frame();
    EXPECT_TRUE(shown());
    fe_toast(app(), "Slot %d", 4);
    shell_test::clock_ticks += 1500;
    frame();
    EXPECT_TRUE(shown());
    shell_test::clock_ticks += 501;
    frame();
    EXPECT_FALSE(shown());
}

// Rows 0, 2 and 3 are Start Game, Continue and Load State. Accepting them without a set must
// neither start a game nor leave the page, and Back must not close the menu, as there is no game
// to return to.
TEST_F(menus, WithoutASetTheMainMenuDisablesWhatNeedsOneAndSaysWhy) {
    std::snprintf(app().rom_message, sizeof app().rom_message, "No ROM set for this version.");
    fe_open_menu(app(), page_main);
    frame();
    // Start Game, Select Version, Continue, Load State, ROM Configuration and the seven others.
    EXPECT_EQ(app().layout.row_index, 13);
    for (int32_t row : {0, 2, 3}) {
        app().menu.cursor[page_main] = row;
        frame(key(&fe_menu_input::accept));
        EXPECT_EQ(app().running, 0);
        EXPECT_EQ(top(), page_main) << row;
    }
    frame(key(&fe_menu_input::back));
    EXPECT_EQ(app().menu_open, 1);
    EXPECT_EQ(app().menu.depth, 1);
    // "ROM not ready" in its warm red at (W/2, u·150%).
    int warm = 0;
    // Counts pixels within a colour range instead of comparing exact values, because smoothed
    // glyph edges blend with the background.
    for (int y = 150; y < 150 + 34; ++y) {
        for (int x = 640; x < 800; ++x) {
            const uint32_t c = canvas_.rgb(x, y);
            warm += (c >> 16) > 200 && (c >> 8 & 255) > 110 && (c >> 8 & 255) < 180 && (c & 255) < 150;
        }
    }
    EXPECT_GT(warm, 50);

    // With a set, Start Game starts and closes the menu.
    ASSERT_EQ(fe_load_rom(app(), make_set("set.zip").c_str()), 1);
    // The loop above left the cursor on row 3, so it is put back on Start Game.
    app().menu.cursor[page_main] = 0;
    frame(key(&fe_menu_input::accept));
    EXPECT_EQ(app().running, 1);
    EXPECT_EQ(app().menu_open, 0);
}

// The data folder is new for each test, so no slot has a file. The load page has eleven rows and
// the save page ten, because the autosave can be loaded but is not offered as a place to save.
TEST_F(menus, TheSlotPagesListEmptySlotsAndTheLoadPageDisablesThem) {
    load_and_start();
    fe_open_menu(app(), page_pause);
    fe_menu_push(app(), page_load_state);
    app().slot_cache_dirty = 1;
    frame();
    EXPECT_EQ(app().slot_cache_dirty, 0);
    EXPECT_EQ(app().layout.row_index, 11);  // the autosave and ten slots
    frame(key(&fe_menu_input::accept));
    EXPECT_EQ(top(), page_load_state);  // an empty slot cannot be loaded
    frame(key(&fe_menu_input::back));
    fe_menu_push(app(), page_save_state);
    frame();
    EXPECT_EQ(app().layout.row_index, 10);
}

// From 500, Accept raises the limit to 512 and Left then lowers it to 496. For the on/off row the
// direction does not matter: Right flips the value whatever it was, so the test compares with the
// value read before.
TEST_F(menus, ExtrasTogglesFlipOnEitherArrowAndTheLimitStaysInRange) {
    load_and_start();
    app().feature_on[fe_feature_rewind] = 1;
    app().settings.rewind = 1;
    app().settings.rewind_mb = 500;
    fe_open_menu(app(), page_extras);
    frame();
    ASSERT_TRUE(menu_rows::select(app(), "Rewind Memory Limit"));
    frame(key(&fe_menu_input::accept));
    EXPECT_EQ(app().settings.rewind_mb, 512);
    frame(key(&fe_menu_input::left));
    EXPECT_EQ(app().settings.rewind_mb, 496);
    const int32_t autosave = app().settings.autosave_exit;
    ASSERT_TRUE(menu_rows::select(app(), "Autosave on Exit"));
    frame(key(&fe_menu_input::right));
    EXPECT_EQ(app().settings.autosave_exit, !autosave);
    frame(key(&fe_menu_input::back));
    // Read from disk after Back, so this checks the settings file and not just the value in
    // memory.
    EXPECT_NE(data_.read("settings.ini").find("autosave_exit"), std::string::npos);
}

// The prompt lasts 5000 ms from the start time stored in the capture. It is still up at 4900 ms,
// and the frame drawn at exactly 5000 returns to the page beneath.
TEST_F(menus, TheCapturePromptCountsDownAndClosesAtZero) {
    fe_open_menu(app(), page_hotkeys);
    fe_menu_push(app(), page_capture);
    app().capture = {hotkey_menu, 1, 0, shell_test::clock_ticks, 0};
    shell_test::clock_ticks += 4900;
    frame();
    EXPECT_EQ(top(), page_capture);
    shell_test::clock_ticks += 100;
    frame();
    EXPECT_EQ(top(), page_hotkeys);
}

// Escape has two meanings in the capture prompt. For the pause hotkey it closes the prompt and
// keeps the old key; for the menu hotkey it is itself stored as the new key.
TEST_F(menus, EscapeIsStoredWhileTheMenuKeyIsCapturedAndCancelsOtherwise) {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
    // Events left in SDL's queue would otherwise be handled in the same iteration as the pushed
    // key.
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    const auto press_escape = [&] {
        SDL_Event event{};
        event.type = SDL_KEYDOWN;
        event.key.keysym.scancode = SDL_SCANCODE_ESCAPE;
        SDL_PushEvent(&event);
        // A whole loop iteration is needed here, since frame() draws from menu_input and does not
        // put a key event through the queue.
        fe_loop_iteration(app());
    };
    fe_open_menu(app(), page_hotkeys);
    fe_menu_push(app(), page_capture);
    app().capture = {hotkey_pause, 1, 0, shell_test::clock_ticks, 0};
    // Hotkeys follow the game inputs in the one bindings array, hence the fe_max_inputs offset.
    const fe_binding pause = app().bindings[fe_max_inputs + hotkey_pause];
    press_escape();
    EXPECT_EQ(top(), page_hotkeys);
    EXPECT_EQ(app().bindings[fe_max_inputs + hotkey_pause].key, pause.key);

    // Set to another key first, so that finding Escape afterwards proves it was stored.
    app().bindings[fe_max_inputs + hotkey_menu].key = SDL_SCANCODE_M;
    fe_menu_push(app(), page_capture);
    app().capture = {hotkey_menu, 1, 0, shell_test::clock_ticks, 0};
    press_escape();
    EXPECT_EQ(top(), page_hotkeys);
    EXPECT_EQ(app().bindings[fe_max_inputs + hotkey_menu].key, SDL_SCANCODE_ESCAPE);
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
}

// Six accents are chosen by remainder, so 7 means 1 and 6 means 0. A valid profile's name
// overrides the setting when it matches exactly: "jade" leaves accent 0 in force, while "Jade"
// gives the colour of setting 3.
TEST_F(menus, AccentsComeFromTheSettingOrAnExactProfileName) {
    app().settings.accent = 3;
    EXPECT_EQ(fe_accent(app()), 0xFF84CE40u);
    app().settings.accent = 7;  // taken modulo six
    EXPECT_EQ(fe_accent(app()), 0xFF2EB0FFu);
    // The colour bytes are in the reverse order of those read from the canvas: FF9C40 here matches
    // the toast line's 409CFF.
    app().settings.accent = 6;
    EXPECT_EQ(fe_accent(app()), 0xFFFF9C40u);
    app().profile.valid = 1;
    std::snprintf(app().profile.accent, sizeof app().profile.accent, "jade");
    EXPECT_EQ(fe_accent(app()), 0xFFFF9C40u);
    std::snprintf(app().profile.accent, sizeof app().profile.accent, "Jade");
    EXPECT_EQ(fe_accent(app()), 0xFF84CE40u);
}

// Positions 0 to 3 are the corners and 4 and 5 the top and bottom centres; others wrap, so 7 acts
// as 1 and -1 as 5. Place 1 with offset 400 gives x = 1280 - 90 - 16 + 400 = 1574, so a gadget may
// be moved off the screen. Offsets of 2^30 are held to 400 across and -300 upwards.
TEST(GadgetPlaces, AnchorsKeepTheirMarginAndOffsetsAreHeldToTheirRanges) {
    const int32_t u = 100, W = 1280, H = 760, w = 90, h = 40, m = 16;
    const struct {
        int32_t position, offset_x, offset_y, x, y;
    } cases[] = {
        {0, 0, 0, m, m},
        {1, 0, 0, W - w - m, m},
        {2, 0, 0, m, H - h - m},
        {3, 0, 0, W - w - m, H - h - m},
        {4, 0, 0, (W - w) / 2, m},
        {5, 0, 0, (W - w) / 2, H - h - m},
        {7, 0, 0, W - w - m, m},             // modulo six
        {-1, 0, 0, (W - w) / 2, H - h - m},  // a negative place too
        {1, 400, -8, W - w - m + 400, m - 8},
        {0, 1 << 30, -(1 << 30), m + 400, m - 300},  // huge offsets are clamped
    };
    for (const auto& c : cases) {
        const fe_gadget_place place{1, c.position, 0, c.offset_x, c.offset_y};
        int32_t x = 0, y = 0;
        fe_gadget_origin(place, u, W, H, w, h, &x, &y);
        EXPECT_EQ(x, c.x) << c.position << " " << c.offset_x;
        EXPECT_EQ(y, c.y) << c.position << " " << c.offset_y;
    }
    EXPECT_EQ(fe_gadget_text_size(100, 0), 18);
    EXPECT_EQ(fe_gadget_text_size(100, 1), 24);
    EXPECT_EQ(fe_gadget_text_size(100, 7), 34);
}

// The box is the text width plus one text size, so half of it, 9 pixels, pads each side. The
// sample 8 pixels in from the left edge therefore meets the background and no glyph, while samples
// 2 pixels outside either edge must stay black.
TEST_F(menus, TheFpsGadgetTouchesTheTopRightMarginAndGadgetsHideUnderTheMenu) {
    load_and_start();
    app().settings.border = 0;
    // The other gadgets are switched off so that none can colour the sampled pixels.
    for (fe_gadget_place& place : app().settings.gadgets) place.enabled = 0;
    app().settings.gadgets[0] = {1, 1, 0, 0, 0};
    app().game_fps = 59.9;
    frame();
    const int32_t f = 18;
    const int32_t w = fe_text_width("59.9 fps", f) + f;
    // The box is 0xAA0E0A08 over the black of no picture: a dark but not black pixel.
    const uint32_t inside = canvas_.rgb(1280 - 16 - w + 8, 16 + 10);
    EXPECT_NE(inside, 0u);
    EXPECT_EQ(canvas_.rgb(1280 - 16 + 2, 16 + 10), 0u);
    EXPECT_EQ(canvas_.rgb(1280 - 16 - w - 2, 16 + 10), 0u);
    fe_open_menu(app(), page_pause);
    frame();
    EXPECT_EQ(canvas_.rgb(1280 - 16 - w + 8, 16 + 10), 0u);  // the dark panel stops at 55 %; no gadget
}

// The cursor starts on the first gadget's row, where an arrow flips its enabled flag and Accept
// opens the placement page. capture.gadget carries the chosen gadget's index to that page.
TEST_F(menus, TheGadgetsPageFlipsAPlaceAndThePlacementPageMovesIt) {
    fe_open_menu(app(), page_gadgets);
    frame();
    EXPECT_EQ(app().layout.row_index, 3 + fake::version(0).gadget_count);
    const int32_t before = app().settings.gadgets[0].enabled;
    frame(key(&fe_menu_input::right));
    EXPECT_EQ(app().settings.gadgets[0].enabled, !before);
    frame(key(&fe_menu_input::accept));
    ASSERT_EQ(top(), page_gadget_place);
    EXPECT_EQ(app().capture.gadget, 0);
    ASSERT_TRUE(menu_rows::select(app(), "Position"));
    // Set to the last of the six places, so one step has to wrap to 0.
    app().settings.gadgets[0].position = 5;
    frame(key(&fe_menu_input::accept));
    EXPECT_EQ(app().settings.gadgets[0].position, 0);  // wraps
    ASSERT_TRUE(menu_rows::select(app(), "Offset X"));
    // Starts just below the limit of 400, so one step lands on it.
    app().settings.gadgets[0].offset_x = 396;
    frame(key(&fe_menu_input::accept));
    EXPECT_EQ(app().settings.gadgets[0].offset_x, 400);
    frame(key(&fe_menu_input::back));
    EXPECT_EQ(top(), page_gadgets);
}

}  // namespace
