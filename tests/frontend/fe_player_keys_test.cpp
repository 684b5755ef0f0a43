// What a player meets at the keys and around the ROM set: the set's path is remembered so it
// is found from any folder, a captured key that another binding uses asks before it is kept,
// a game input never fires a hotkey that writes over a slot, hotkeys that cannot act say
// why, a set dropped during play asks at once, and the small texts say what is true.
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include <SDL.h>
#include <gtest/gtest.h>

#include "argv_list.h"
#include "frontend/fe_main.h"
#include "frontend/game/fe_bindings.h"
#include "frontend/game/fe_states.h"
#include "frontend/ui/fe_ui.h"
#include "pages_fixture.h"
#include "shell_run_fixture.h"
#include "working_folder.h"

namespace {

// ---- The remembered ROM path ----

std::string real_path(const std::string& path) {
    // With a null buffer realpath allocates the result, which must be freed here. It returns null
    // for a path that does not exist, and the text is then empty.
    char* real = realpath(path.c_str(), nullptr);
    std::string text = real != nullptr ? real : "";
    std::free(real);
    return text;
}

// The first run gets a path that only makes sense from its own folder. The second gets no path and
// starts elsewhere, so it can succeed only if the stored path is absolute.
TEST_F(shell_run, ASetGivenByARelativePathIsFoundAgainFromAnotherFolder) {
    ASSERT_TRUE(fe_make_dirs(folder_.at("sets").c_str()));
    ASSERT_TRUE(fe_make_dirs(folder_.at("elsewhere").c_str()));
    folder_.write("sets/good.zip", fake::rom_magic(0));
    // The temporary folder may itself lie behind a symbolic link, so the expected path is built
    // from its resolved form. The detour "sets/../sets" must be gone from it.
    const std::string stored = real_path(folder_.path()) + "/sets/good.zip";
    {
        working_folder in(folder_.path());
        argv_list run({"--rom", "sets/../sets/good.zip", "--no-menu", "--frames", "2"});
        ASSERT_EQ(fe_run_suite(&fake::suite(), run.argc(), run.argv()), 0);
    }
    // The newline at the end makes the match cover the whole value, so a longer path cannot pass.
    EXPECT_NE(data_file("settings.ini").find("rom_fake_first = " + stored + "\n"), std::string::npos)
        << data_file("settings.ini");

    working_folder in(folder_.at("elsewhere"));
    argv_list plain({"--no-menu", "--frames", "2"});
    EXPECT_EQ(fe_run_suite(&fake::suite(), plain.argc(), plain.argv()), 0);
    EXPECT_NE(data_file("frontend.log").find("ROM loaded: " + stored), std::string::npos) << data_file("frontend.log");
}

TEST(absolute_paths, AFoldersPartIsResolvedAndTheNameKept) {
    temp_folder folder;
    ASSERT_TRUE(fe_make_dirs(folder.at("a/b").c_str()));
    const std::string root = real_path(folder.path());
    working_folder in(folder.at("a"));
    // Only the folder part has to exist. From folder a, "./b/../set.zip" resolves its folder to a
    // itself and then gets the name set.zip back, though no such file is there.
    const struct {
        const char* path;
        std::string absolute;
    } cases[] = {
        {"b/set.zip", root + "/a/b/set.zip"},   // the file need not exist
        {"./b/../set.zip", root + "/a/set.zip"},
        {"set.zip", root + "/a/set.zip"},
        {"b/", root + "/a/b"},                   // an unzipped set's folder
        {"..", root},
        {"/already/absolute.zip", "/already/absolute.zip"},
    };
    for (const auto& c : cases) {
        char out[fe_path_max] = "untouched";
        ASSERT_EQ(fe_path_absolute(c.path, out, sizeof out), 1) << c.path;
        EXPECT_EQ(std::string(out), c.absolute) << c.path;
    }
    char out[fe_path_max] = "untouched";
    // An unresolvable folder gives 0 and leaves the output buffer as it was, so a caller still
    // holds its earlier text.
    EXPECT_EQ(fe_path_absolute("missing/set.zip", out, sizeof out), 0);
    EXPECT_STREQ(out, "untouched");
}

// ---- Keys, captures and hotkeys, through the main loop ----

constexpr uint32_t azure = 0x409CFF;
// These index app().bindings directly. The hotkeys share that array and start at fe_max_inputs.
constexpr int32_t p1_button_a = 4, p2_button_a = 12;  // the stand-in game's input places

// Feeds the main loop real SDL events and checks the page on top, the bindings, the toast and the
// drawn pixels. A test queues events with push_key, then calls iterate once to have them all
// handled in order. Tests that need no events use the inherited frame and on_row instead, which
// hand a menu input straight to the page.
class player_keys : public pages_test::pages {
protected:
    void SetUp() override {
        pages::SetUp();
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
        // The event queue belongs to the process, so events left by an earlier test would
        // otherwise be handled by this one's first iteration.
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        app().settings.vsync = 1;
        app().feature_on[fe_feature_save_states] = 1;
        app().feature_on[fe_feature_rewind] = 1;
        app().feature_on[fe_feature_gadgets] = 1;
        std::snprintf(app().dirs[dir_movies], fe_path_max, "%s", data_.at("movies").c_str());
        ASSERT_TRUE(fe_make_dirs(app().dirs[dir_states]));
        ASSERT_TRUE(fe_make_dirs(app().dirs[dir_movies]));
    }
    void TearDown() override {
        SDL_QuitSubSystem(SDL_INIT_EVENTS);
        pages::TearDown();
    }
    void iterate() {
        // The last reading is set to the test clock's present one, so an iteration never sees time
        // left over from setup or from a test that moved the clock.
        app().last_counter = shell_test::clock_ticks;
        fe_loop_iteration(app());
    }
    void push_key(SDL_Scancode code, uint16_t mod = KMOD_NONE, uint32_t type = SDL_KEYDOWN) {
        // Only the scancode and modifiers are filled in and the keycode stays zero, so these tests
        // cover handling by key position. SDL copies the event into its queue, so a local one is
        // enough.
        SDL_Event event{};
        event.type = type;
        event.key.keysym.scancode = code;
        event.key.keysym.mod = mod;
        SDL_PushEvent(&event);
    }
    // Alt held, Return pressed, Alt let go: as a keyboard reports it.
    void push_alt_return() {
        // Each event carries the modifiers as they stand after it, which is why the release of Alt
        // has none while both Return events still show it.
        push_key(SDL_SCANCODE_LALT, KMOD_LALT);
        push_key(SDL_SCANCODE_RETURN, KMOD_LALT);
        push_key(SDL_SCANCODE_RETURN, KMOD_LALT, SDL_KEYUP);
        push_key(SDL_SCANCODE_LALT, KMOD_NONE, SDL_KEYUP);
    }
    // Puts the shell in the state it has while waiting for a new binding: the list page below, the
    // capture page on top. Field 0 is the key and field 2 the controller code. Both records are
    // cleared so that no clash from an earlier capture remains, and the start time comes from the
    // test clock because a capture can time out.
    void capture(int32_t index, int32_t hotkey, int32_t field) {
        fe_open_menu(app(), hotkey ? page_hotkeys : page_controls);
        fe_menu_push(app(), page_capture);
        app().capture = fe_capture_state{};
        app().clash = fe_capture_clash{};
        app().capture.index = index;
        app().capture.hotkey = hotkey;
        app().capture.field = field;
        app().capture.started_at = shell_test::clock_ticks;
    }
    // Returned by reference, so a test can rebind a hotkey by assigning to it.
    fe_binding& hotkey(int32_t which) { return app().bindings[fe_max_inputs + which]; }
    std::string slot_file(int32_t slot) {
        char path[fe_path_max];
        fe_state_slot_path(app(), slot, path, sizeof path);
        return path;
    }
    // Pixels of the colour near the bottom centre, where the toast's accent line runs.
    int32_t toast_line_pixels() {
        // Covers 5 rows (715 to 719) of 400 pixels, 2000 at most. Tests ask for more than 100,
        // which leaves room for a line that is partly faded or shorter.
        int32_t n = 0;
        for (int32_t y = 760 - 40 - 5; y < 760 - 40; ++y) {
            for (int32_t x = 440; x < 840; ++x) n += canvas_.rgb(x, y) == azure;
        }
        return n;
    }
};

// The clash prompt's three buttons, at u = 100: Swap, Keep both, Cancel.
constexpr int32_t button_y = 420;
// Indexed by the clash_ choice values, so the order here has to follow theirs.
constexpr int32_t button_x[3] = {340, 560, 780};

// A shared key would let a game input overwrite a saved slot, so Keep both is not on offer here
// and the only ways out are to swap or to cancel.
TEST_F(player_keys, AKeyThatAHotkeyWritingOverASlotUsesIsNotSharedByAGameInput) {
    const fe_binding p1_before = app().bindings[p1_button_a];
    capture(p1_button_a, 0, 0);
    push_key(SDL_SCANCODE_F5);  // Quick Save's key
    iterate();
    // The question is asked on the capture page itself, so that page is still on top while both
    // bindings wait for the answer.
    ASSERT_EQ(top(), page_capture);
    EXPECT_EQ(app().bindings[p1_button_a].key, p1_before.key);  // nothing changes before the choice
    frame();
    EXPECT_EQ(canvas_.rgb(button_x[1], button_y), 0x1E202Au) << "Keep both is greyed out";
    EXPECT_EQ(canvas_.rgb(button_x[2], button_y), azure) << "Cancel is chosen first";
    // One step left from Cancel lands on Swap, two places away, because a disabled button cannot
    // be selected.
    frame(key(&fe_menu_input::left));  // skips the greyed button
    EXPECT_EQ(canvas_.rgb(button_x[0], button_y), azure);
    frame(key(&fe_menu_input::accept));
    EXPECT_EQ(top(), page_controls);
    EXPECT_EQ(app().bindings[p1_button_a].key, SDL_SCANCODE_F5);
    // The hotkey takes over the input's former key, so neither is left without one.
    EXPECT_EQ(hotkey(hotkey_quick_save).key, p1_before.key);  // swapped
}

TEST_F(player_keys, AKeyAnotherInputUsesAsksToSwapKeepBothOrCancel) {
    // Both keys are read from the bindings instead of being written down, so the test holds
    // whatever the defaults are.
    const int32_t p2_key = app().bindings[p2_button_a].key;
    const int32_t p1_key = app().bindings[p1_button_a].key;
    const struct {
        const char* what;
        int32_t choose;  // the button clicked, or -1 for Escape
        int32_t p1_after, p2_after;
    } cases[] = {
        {"swap", clash_swap, p2_key, p1_key},
        {"keep both", clash_keep_both, p2_key, p2_key},
        {"cancel", clash_cancel, p1_key, p2_key},
        {"escape", -1, p1_key, p2_key},
    };
    for (const auto& c : cases) {
        // Every case changes at least what it is meant to, so both bindings are put back before
        // the next one.
        app().bindings[p1_button_a].key = p1_key;
        app().bindings[p2_button_a].key = p2_key;
        capture(p1_button_a, 0, 0);
        push_key(static_cast<SDL_Scancode>(p2_key));
        iterate();
        ASSERT_EQ(top(), page_capture) << c.what;
        shell_test::clock_ticks += 6000;  // no timeout while the player chooses
        frame();
        ASSERT_EQ(top(), page_capture) << c.what;
        EXPECT_EQ(canvas_.rgb(button_x[1], button_y), 0x2C303Eu) << c.what;  // Keep both can be chosen
        // Escape has to come through the event queue like any key, whereas a click is placed in
        // the menu input and taken up by the next drawn frame.
        if (c.choose < 0) {
            push_key(SDL_SCANCODE_ESCAPE);
            iterate();
        } else {
            fe_menu_input click{};
            click.mouse_x = button_x[c.choose];
            click.mouse_y = button_y;
            click.mouse_clicked = 1;
            app().menu_input = click;
            fe_draw_frame(app());
        }
        EXPECT_EQ(top(), page_controls) << c.what;
        EXPECT_EQ(app().bindings[p1_button_a].key, c.p1_after) << c.what;
        EXPECT_EQ(app().bindings[p2_button_a].key, c.p2_after) << c.what;
    }
    // The two players' A buttons are one controller code on two controllers: no question.
    capture(p1_button_a, 0, 2);
    SDL_Event button{};
    button.type = SDL_CONTROLLERBUTTONDOWN;
    // Player 1 is given the very code player 2 already has. The capture closes after this one
    // iteration, which shows that codes are compared within one player's controller only.
    button.cbutton.button = static_cast<uint8_t>(app().bindings[p2_button_a].pad_code);
    SDL_PushEvent(&button);
    iterate();
    EXPECT_EQ(top(), page_controls);
}

// A settings file bypasses the capture prompt, so a clash can still arrive this way. It is then
// logged once, and the refusal happens when the key is pressed. In the line written below, 62 is
// the scancode of F5, -1 an empty second key and 0 the controller code.
TEST_F(player_keys, AGameInputOnAQuickSaveKeyFromSettingsNeverWritesTheSlot) {
    data_.write("settings.ini", "[input]\np1_b1 = 62,-1,0\n");  // P1 Button A on F5
    ASSERT_EQ(fe_settings_load(fe_app_settings_context(app())), 1);
    EXPECT_EQ(fe_report_binding_clashes(app()), 1);
    EXPECT_NE(log_text().find("bindings: F5 is both P1 Button A and Quick Save"), std::string::npos) << log_text();
    load_and_start();
    fe_close_menu(app());
    push_key(SDL_SCANCODE_F5);
    iterate();
    // The slot file must not exist at all: the hotkey is refused before anything is written, not
    // undone afterwards.
    EXPECT_FALSE(fe_is_file(slot_file(1).c_str()));
    EXPECT_STREQ(app().toast.text, "F5 is also P1 Button A: Quick Save stays off for it. Change it under Controls");
    EXPECT_GT(toast_line_pixels(), 100);

    // The hotkey on a key of its own still saves.
    hotkey(hotkey_quick_save).key = SDL_SCANCODE_F8;
    push_key(SDL_SCANCODE_F8);
    iterate();
    EXPECT_TRUE(fe_is_file(slot_file(1).c_str()));
}

// Each case switches one feature and presses the hotkey that depends on it. A missing feature is
// reported ahead of a setting that is off, as the two rewind cases show: both have the setting
// off, but only the first tells the player to turn it on.
TEST_F(player_keys, AHotkeyThatCannotActSaysWhyAndWhere) {
    load_and_start();
    fe_close_menu(app());
    const struct {
        const char* what;
        int32_t feature;
        int32_t feature_on;  // the feature the game offers; rewind's own setting stays off
        SDL_Scancode press;
        const char* toast;
    } cases[] = {
        {"rewind off", fe_feature_rewind, 1, SDL_SCANCODE_BACKSPACE, "Rewind is off: turn it on under Extras > Rewind"},
        {"rewind unsupported", fe_feature_rewind, 0, SDL_SCANCODE_BACKSPACE, "Rewind is not available for this game"},
        {"quick save unsupported", fe_feature_save_states, 0, SDL_SCANCODE_F5,
         "Save states are not available for this game"},
        {"quick load unsupported", fe_feature_save_states, 0, SDL_SCANCODE_F9,
         "Save states are not available for this game"},
        {"fps without gadgets", fe_feature_gadgets, 0, SDL_SCANCODE_F10, "Gadgets are not available for this game"},
    };
    for (const auto& c : cases) {
        app().feature_on[c.feature] = c.feature_on;
        app().settings.rewind = 0;
        // Cleared for each case, since quick save and quick load expect the same words and an old
        // toast would let the second pass.
        app().toast = fe_toast_state{};
        push_key(c.press);
        iterate();
        EXPECT_STREQ(app().toast.text, c.toast) << c.what;
        EXPECT_GT(toast_line_pixels(), 100) << c.what;
        EXPECT_FALSE(fe_is_file(slot_file(1).c_str())) << c.what;
        // Switched back on so that the next case differs from the normal state in its own feature
        // only.
        app().feature_on[c.feature] = 1;
    }
}

// Alt+Return toggles fullscreen and nothing else, whatever page is up: the row, the button
// or the capture under it does not take its Return.
TEST_F(player_keys, AltReturnOnlyTogglesFullscreenOnAListPage) {
    load_and_start();
    open(page_pause);
    // The cursor is on the row that would close the menu, so a Return that leaked through would be
    // noticed at once.
    ASSERT_EQ(app().menu.cursor[page_pause], 0);  // Resume
    frame();
    push_alt_return();
    iterate();
    EXPECT_EQ(app().settings.fullscreen, 1);
    EXPECT_TRUE(app().menu_open) << "the game was resumed";
    EXPECT_EQ(top(), page_pause);
    push_alt_return();
    iterate();
    EXPECT_EQ(app().settings.fullscreen, 0);
    EXPECT_EQ(top(), page_pause);
    // Guards against passing by ignoring Return altogether.
    push_key(SDL_SCANCODE_RETURN);  // a plain Return still answers
    iterate();
    EXPECT_FALSE(app().menu_open);
}

TEST_F(player_keys, AltReturnOnlyTogglesFullscreenOnAQuestion) {
    load_and_start();
    open(page_pause);
    fe_confirm(app(), confirm_exit, 0, "Exit?");
    frame();
    // Both answers are tried because a leaked Return shows differently: on Yes it would end the
    // program, on No it would close the question.
    for (int32_t cursor : {0, 1}) {  // Yes, then No, selected
        app().menu.cursor[page_confirm] = cursor;
        push_alt_return();
        iterate();
        EXPECT_EQ(top(), page_confirm) << cursor;
        EXPECT_TRUE(app().running) << cursor;
        EXPECT_FALSE(app().quit_requested) << cursor;
    }
    EXPECT_EQ(app().settings.fullscreen, 0);  // toggled twice
}

TEST_F(player_keys, AltReturnOnlyTogglesFullscreenInABindingCapture) {
    const int32_t before = app().bindings[p1_button_a].key;
    capture(p1_button_a, 0, 0);
    // The capture sees Alt go down and up here as well, yet must not take it, because Return was
    // pressed in between.
    push_alt_return();
    iterate();
    EXPECT_EQ(app().settings.fullscreen, 1);
    EXPECT_EQ(top(), page_capture);
    EXPECT_EQ(app().bindings[p1_button_a].key, before);
    // Alt alone is a key a game input may have: it is taken when it is let go.
    push_key(SDL_SCANCODE_LALT, KMOD_LALT);
    // Pressing Alt alone settles nothing, since a Return may still follow. Only the release
    // decides that Alt itself was meant.
    iterate();
    EXPECT_EQ(top(), page_capture);
    push_key(SDL_SCANCODE_LALT, KMOD_NONE, SDL_KEYUP);
    iterate();
    EXPECT_EQ(top(), page_controls);
    EXPECT_EQ(app().bindings[p1_button_a].key, SDL_SCANCODE_LALT);
    // So is a key pressed while Alt is held, Alt being no part of a binding.
    capture(p1_button_a, 0, 0);
    push_key(SDL_SCANCODE_RALT, KMOD_RALT);
    push_key(SDL_SCANCODE_F8, KMOD_RALT);
    // F8 is taken on its press and closes the capture. Alt is still held at that point and is not
    // recorded with it.
    iterate();
    EXPECT_EQ(top(), page_controls);
    EXPECT_EQ(app().bindings[p1_button_a].key, SDL_SCANCODE_F8);
    EXPECT_EQ(app().settings.fullscreen, 1);
}

// The capture waits for a controller button, so a key cannot be its answer. Escape ends it and
// leaves both the key and the controller code of the hotkey as they were.
TEST_F(player_keys, EscapeCancelsAControllerCaptureForTheQuickMenu) {
    const fe_binding before = hotkey(hotkey_menu);
    capture(hotkey_menu, 1, 2);
    push_key(SDL_SCANCODE_ESCAPE);
    iterate();
    EXPECT_EQ(top(), page_hotkeys);
    EXPECT_EQ(hotkey(hotkey_menu).pad_code, before.pad_code);
    EXPECT_EQ(hotkey(hotkey_menu).key, before.key);
}

TEST_F(player_keys, ASetDroppedDuringPlayAsksAtOnce) {
    load_and_start();
    fe_close_menu(app());
    const std::string other = make_set("other.zip", 0);
    SDL_Event drop{};
    drop.type = SDL_DROPFILE;
    // Whoever handles a drop event releases the name with SDL_free, so it has to come from SDL's
    // own allocator.
    drop.drop.file = SDL_strdup(other.c_str());
    SDL_PushEvent(&drop);
    iterate();
    ASSERT_EQ(app().menu_open, 1);
    EXPECT_EQ(top(), page_confirm);
    EXPECT_STREQ(app().dialog.question, "Switch to other.zip? The current game will end.");
    // The dialog's "No" button, selected, in the accent colour.
    EXPECT_EQ(canvas_.rgb(640 + 20 + 10, (760 - 250) / 2 + 250 - 56 - 36 + 28), azure);
    // Left moves from the preselected No to Yes and Return accepts it. Both are handled in order
    // within one iteration.
    push_key(SDL_SCANCODE_LEFT);
    push_key(SDL_SCANCODE_RETURN);
    iterate();
    EXPECT_EQ(std::string(app().rom_path), other);
}

TEST_F(player_keys, EveryWayASetIsFoundOrLoadedKeepsItsAbsolutePath) {
    ASSERT_TRUE(fe_make_dirs(data_.at("cwd").c_str()));
    data_.write("cwd/fake_first.zip", fake::rom_magic(0));
    data_.write("cwd/fake_second.zip", fake::rom_magic(1));
    // Resolved once here, because every expected path below is compared as text.
    const std::string cwd = real_path(data_.at("cwd"));
    working_folder in(cwd);

    // A relative path remembered by an older run still loads from its folder, and is kept whole.
    char path[fe_path_max] = "fake_first.zip";
    // The buffer carries the remembered path in and the path found out, so what it holds before
    // the call matters.
    ASSERT_EQ(fe_rom_locate(app(), "fake_first.zip", path), 1);
    ASSERT_EQ(fe_load_rom(app(), path), 1);
    EXPECT_EQ(std::string(app().rom_path), cwd + "/fake_first.zip");

    // Found by its name in the working folder.
    path[0] = '\0';
    // With an empty buffer nothing is remembered, and the set can be found only by its default
    // name.
    ASSERT_EQ(fe_rom_locate(app(), "fake_second.zip", path), 1);
    EXPECT_EQ(std::string(path), cwd + "/fake_second.zip");

    // Chosen in the browser for the other version.
    app().rom_target = 1;
    fe_menu_push(app(), page_rom_browser);
    // The browser's choice is relative too, and it has to end up absolute both in the record and
    // in the saved settings.
    fe_rom_chosen(app(), "fake_second.zip");
    EXPECT_EQ(std::string(app().rom_paths[1]), cwd + "/fake_second.zip");
    fe_app_settings_save(app());
    EXPECT_NE(data_.read("settings.ini").find("rom_fake_second = " + cwd + "/fake_second.zip\n"), std::string::npos);
}

// ---- Small texts ----

TEST_F(player_keys, AnUnusableSlotIsNotCalledSavedWhenOverwritten) {
    load_and_start();
    data_.write("states/unusable.fest", "not a state");
    // The slot's real name is known only to fe_state_slot_path, which gives a full path, while the
    // fixture writes relative to its data folder. Writing under a plain name and renaming bridges
    // the two.
    ASSERT_EQ(std::rename(data_.at("states/unusable.fest").c_str(), slot_file(1).c_str()), 0);
    open(page_save_state);
    // The save page has no autosave row, so its row 0 is slot 1. On the load page row 0 is the
    // autosave and slot 1 comes second.
    on_row(0, key(&fe_menu_input::accept));
    ASSERT_EQ(top(), page_confirm);
    EXPECT_STREQ(app().dialog.question, "Overwrite slot 1 (its file is unusable)?");
}

// The row's text carries a star for the current slot. The question needs the plain name, so it
// cannot simply reuse what the row shows.
TEST_F(player_keys, TheLoadQuestionNamesTheSlotWithoutTheCurrentSlotsMark) {
    load_and_start();
    // Slot 0 holds the autosave. Both slots need a file, or accepting their rows would have no
    // state to ask about.
    ASSERT_EQ(fe_state_save_slot(app(), 0), 1);
    ASSERT_EQ(fe_state_save_slot(app(), 1), 1);
    app().slot = 1;  // its row reads "Slot 1  *"
    // The page draws from cached slot information, which has to be read again after the saves
    // above.
    app().slot_cache_dirty = 1;
    const struct {
        int32_t row;
        const char* question;
    } cases[] = {
        {0, "Load Autosave? Unsaved progress will be lost."},
        {1, "Load Slot 1? Unsaved progress will be lost."},
    };
    for (const auto& c : cases) {
        open(page_load_state);
        on_row(c.row, key(&fe_menu_input::accept));
        ASSERT_EQ(top(), page_confirm) << c.question;
        EXPECT_STREQ(app().dialog.question, c.question);
        // Closes the page and its question, so the next case opens from the same starting point.
        fe_close_menu(app());
    }
}

// The hint is put together from the binding's three fields: key, second key and controller code,
// with -1 for an empty one. A key and a button are joined by a slash. The second key R stands in
// when the first is empty, and with nothing bound the hint says where to set one.
TEST_F(player_keys, TheRewindHintNamesWhatIsBoundToTheHotkeyNow) {
    // SDL's number for the left shoulder button.
    constexpr int32_t lb = 9;
    const struct {
        fe_binding binding;
        const char* help;
    } cases[] = {
        {{SDL_SCANCODE_BACKSPACE, -1, -1}, "Hold the Rewind hotkey (Backspace) to step back in time."},
        {{SDL_SCANCODE_BACKSPACE, -1, lb}, "Hold the Rewind hotkey (Backspace / LB) to step back in time."},
        {{-1, SDL_SCANCODE_R, lb}, "Hold the Rewind hotkey (R / LB) to step back in time."},
        {{-1, -1, lb}, "Hold the Rewind hotkey (LB) to step back in time."},
        {{-1, -1, -1}, "No key or button is bound to the Rewind hotkey: set one under Controls > Hotkeys."},
    };
    // The hint is the same whether or not the game supports rewind, so each binding is tried both
    // ways.
    for (const int32_t supported : {1, 0}) {
        app().feature_on[fe_feature_rewind] = supported;
        for (const auto& c : cases) {
            app().bindings[fe_max_inputs + hotkey_rewind] = c.binding;
            open(page_extras);
            // An empty input only places the cursor and draws the page, which is what fills in the
            // help text.
            on_row(0, fe_menu_input{});  // "Rewind" comes first
            EXPECT_STREQ(app().layout.help_text, c.help) << (supported ? "supported" : "unsupported");
            fe_close_menu(app());
        }
    }
}

TEST_F(player_keys, WindowSizeSaysWhatTheScaleIsOf) {
    // The help describes the initial window size, so it must not change when the shell is in
    // fullscreen.
    for (const int32_t fullscreen : {0, 1}) {
        app().settings.fullscreen = fullscreen;
        open(page_display);
        on_row(1, fe_menu_input{});  // after "Mode"
        EXPECT_STREQ(app().layout.help_text, "Initial window size as a multiple of the native height.");
        fe_close_menu(app());
    }
}

// Where no fullscreen was granted and the window covers the display instead, Mode says so.
TEST_F(player_keys, ModeSaysWhenFullscreenIsABorderlessWindow) {
    // Where the Mode row's value begins: its leftmost bright pixel right of the label.
    const auto value_begins = [&]() {
        open(page_display);
        // With the cursor on row 1 the Mode row above it is drawn unselected, so the scan below
        // meets its text in the ordinary colours.
        on_row(1, fe_menu_input{});
        const fe_menu_layout& l = app().layout;
        // Starting a third of the way in passes over the label. The columns are scanned from the
        // left, and the first one with a bright pixel is where the value begins.
        for (int32_t x = l.list_left + l.list_width / 3; x < l.list_left + l.list_width; ++x) {
            for (int32_t y = l.list_top; y < l.list_top + l.row_height; ++y) {
                const uint32_t c = canvas_.rgb(x, y);
                if ((c >> 16 & 255) > 0x80 || (c >> 8 & 255) > 0x80 || (c & 255) > 0x80) return x;
            }
        }
        // Tells a row without any value apart from a real column; the assertions below reject it.
        return -1;
    };
    app().settings.fullscreen = 1;
    app().window_covering = 0;
    const int32_t granted = value_begins();
    app().window_covering = 1;
    const int32_t covering = value_begins();
    ASSERT_GT(granted, 0);
    ASSERT_GT(covering, 0);
    // Measured at the text size the value is expected to have. The value ends at a fixed right
    // edge, so a suffix 150 pixels wide would make it begin 150 pixels further left.
    const int32_t longer = fe_text_width(" (borderless window)", app().ui_unit * 22 / 100);
    EXPECT_NEAR(granted - covering, longer, 4);
}

TEST_F(player_keys, AVersionsStateIsFreshAfterItsSetIsChosen) {
    open(page_rom_config);
    // Reads the status while no set is chosen, so a result that is already cached has to be
    // replaced after the choice.
    fe_rom_status_refresh(app());
    on_row(0, key(&fe_menu_input::accept));
    ASSERT_EQ(top(), page_rom_browser);
    fe_rom_chosen(app(), make_set("first.zip", 0).c_str());
    ASSERT_EQ(top(), page_rom_config);
    on_row(0, fe_menu_input{});
    EXPECT_STREQ(app().layout.help_text, data_.at("first.zip").c_str());
    EXPECT_EQ(app().rom_status[0], 1);
}

TEST_F(player_keys, TheAudioFormatWithoutADeviceSaysSo) {
    char text[96];
    app().audio.device = 0;
    // The device and its rate are both zero, so the text has only the game's own rate to show.
    app().audio.spec.freq = 0;
    fe_audio_format_text(app(), text, sizeof text);
    EXPECT_STREQ(text, "33075 Hz -> no output device");
}

TEST_F(player_keys, PlayLatestMovieWithoutAMovieDoesNotAskToGiveUpTheGame) {
    load_and_start();
    open(page_extras);
    int32_t play_row = -1;
    // Finds the row by its help text, so rows added or moved on the page do not break the test.
    // Each row has to be drawn, because the help text belongs to the row under the cursor.
    for (int32_t row = 0; row < rows() && play_row < 0; ++row) {
        app().menu.cursor[page_extras] = row;
        frame();
        if (std::strcmp(app().layout.help_text, "Loads the movie's starting point and replays its inputs.") == 0) {
            play_row = row;
        }
    }
    ASSERT_GE(play_row, 0);
    on_row(play_row, key(&fe_menu_input::accept));
    // Staying on this page shows that no confirmation was opened: with no movie to play there is
    // nothing to give up the game for.
    EXPECT_EQ(top(), page_extras);
    EXPECT_STREQ(app().toast.text, "No recorded movies yet");
}

// Needs a real window, since the size is read back from SDL. The video subsystem is started for
// this test alone.
TEST_F(player_keys, ARotationTurnsTheWindowAtOnce) {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    app().settings.window_scale = 2;
    app().settings.rotation = 0;
    // At scale 2 the height is 2 * 224 = 448, and 597 is that height times 4/3. A quarter turn
    // swaps the two.
    app().window = SDL_CreateWindow("rotation", 0, 0, 597, 448, 0);
    ASSERT_NE(app().window, nullptr) << SDL_GetError();
    open(page_display);
    on_row(7, key(&fe_menu_input::right));  // Rotation: 0 -> 90
    int w = 0, h = 0;
    SDL_GetWindowSize(app().window, &w, &h);
    EXPECT_EQ(w, 448);
    EXPECT_EQ(h, 597);
    SDL_DestroyWindow(app().window);
    // Cleared at once, so that the teardown that follows does not meet a destroyed window.
    app().window = nullptr;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

}  // namespace
