// The events of one loop pass: each SDL event goes to the capture, the menu or the game's
// hotkeys, and the controller stick repeats in the menus. What each hotkey does is the row of
// its id below; the hotkeys' keys, labels and triggers are their table's (fe_hotkeys.h).
#include "frontend/fe_events.h"

#include <iterator>

#include <signal.h>

#include "frontend/devices/fe_input.h"
#include "frontend/devices/fe_window_system.h"
#include "frontend/game/fe_bindings.h"
#include "frontend/game/fe_devices_app.h"
#include "frontend/game/fe_states.h"
#include "frontend/pages/fe_pages.h"
#include "frontend/pages/fe_settings_pages.h"
#include "frontend/ui/fe_menu.h"

namespace {

// What the events remember from one pass to the next.
struct events_private {
    int32_t stick_direction;
    uint64_t stick_repeat_at;
    int32_t pointer_x, pointer_y;  // where the pointer was on the screen when last looked at
    bool pointer_known;
    bool combo_was_held;
    int32_t capture_alt;  // an Alt key pressed in a capture, taken when let go alone; 0 none
};
events_private events_state;

bool key_matches(const fe_binding& binding, int32_t scancode) {
    return (binding.key >= 0 && binding.key == scancode) || (binding.alt_key >= 0 && binding.alt_key == scancode);
}

bool button_matches(const fe_binding& binding, int32_t button) {
    return binding.pad_code >= 0 && binding.pad_code <= 99 && binding.pad_code == button;
}

void toggle_fullscreen(fe_app_state& app) {
    app.settings.fullscreen = !app.settings.fullscreen;
    fe_apply_window_mode(app);
}

// The one wording for a feature this game or its profile has switched off.
struct feature_wording {
    fe_feature feature;
    const char* name;
    const char* verb;
};
constexpr feature_wording feature_wordings[] = {
    {fe_feature_save_states, "Save states", "are"},
    {fe_feature_rewind, "Rewind", "is"},
    {fe_feature_gadgets, "Gadgets", "are"},
};

// Whether the feature is on; when it is not, the player is told so.
bool feature_available(fe_app_state& app, fe_feature feature) {
    if (app.feature_on[feature]) return true;
    for (const feature_wording& wording : feature_wordings) {
        if (wording.feature == feature) fe_toast(app, "%s %s not available for this game", wording.name, wording.verb);
    }
    return false;
}

void step_slot(fe_app_state& app, int32_t step) {
    app.slot = step < 0 ? (app.slot <= 1 ? 10 : app.slot - 1) : (app.slot >= 10 ? 1 : app.slot + 1);
    fe_toast(app, "Slot %d", app.slot);
}

void open_pause_menu(fe_app_state& app) { fe_open_menu(app, page_pause); }

void quick_save(fe_app_state& app) {
    if (feature_available(app, fe_feature_save_states)) fe_state_save_slot(app, app.slot);
}

void quick_load(fe_app_state& app) {
    if (feature_available(app, fe_feature_save_states)) fe_state_load_slot(app, app.slot);
}

void previous_slot(fe_app_state& app) { step_slot(app, -1); }
void next_slot(fe_app_state& app) { step_slot(app, 1); }
void take_screenshot(fe_app_state& app) { fe_screenshot(app); }

void switch_fullscreen(fe_app_state& app) {
    toggle_fullscreen(app);
    fe_app_settings_save(app);
}

// Rewinding itself is the frame step's, while the binding is held; a press while there is
// nothing to step back through says why.
void rewind_pressed(fe_app_state& app) {
    if (app.rewind.entries != nullptr || !feature_available(app, fe_feature_rewind)) return;
    if (!app.settings.rewind) {
        fe_toast(app, "Rewind is off: turn it on under Extras > Rewind");
    } else {
        fe_toast(app, "Rewind keeps no history: there was no memory for it");
    }
}

void toggle_pause(fe_app_state& app) {
    app.paused = !app.paused;
    fe_release_inputs(app);
    fe_app_audio_flush(app);
}

void toggle_fps(fe_app_state& app) {
    fe_gadget_place& fps = app.settings.gadgets[gadget_fps];
    fps.enabled = !fps.enabled;
    feature_available(app, fe_feature_gadgets);
}

void ask_restart(fe_app_state& app) {
    fe_open_menu(app, page_pause);
    fe_confirm(app, confirm_restart, 0, "Restart the game? Unsaved progress will be lost.");
}

struct hotkey_action {
    fe_hotkey id;
    void (*run)(fe_app_state& app);
};
constexpr hotkey_action hotkey_actions[] = {
    {hotkey_menu, open_pause_menu},        {hotkey_quick_save, quick_save},   {hotkey_quick_load, quick_load},
    {hotkey_slot_prev, previous_slot},     {hotkey_slot_next, next_slot},     {hotkey_screenshot, take_screenshot},
    {hotkey_fullscreen, switch_fullscreen}, {hotkey_rewind, rewind_pressed},  {hotkey_pause, toggle_pause},
    {hotkey_toggle_fps, toggle_fps},       {hotkey_reset, ask_restart},
};

constexpr bool every_hotkey_acts() {
    if (std::size(hotkey_actions) != static_cast<size_t>(fe_hotkey_count)) return false;
    for (int32_t i = 0; i < fe_hotkey_count; ++i) {
        if (hotkey_actions[i].id != i) return false;
    }
    return true;
}
static_assert(every_hotkey_acts(), "each hotkey has its action, at its id's place");

void game_hotkeys(fe_app_state& app, const SDL_Event& event) {
    const bool key = event.type == SDL_KEYDOWN && !event.key.repeat;
    const bool button = event.type == SDL_CONTROLLERBUTTONDOWN;
    if (!key && !button) return;
    if (key && event.key.keysym.scancode == SDL_SCANCODE_ESCAPE) {
        hotkey_actions[hotkey_menu].run(app);
        return;
    }
    const int32_t field = key ? 0 : 2;
    const int32_t code = key ? static_cast<int32_t>(event.key.keysym.scancode) : event.cbutton.button;
    // A code bound to a press hotkey and to a held one acts as the press hotkey.
    for (const fe_hotkey_trigger trigger : {hotkey_on_press, hotkey_while_held}) {
        for (const fe_hotkey_desc& row : fe_hotkeys) {
            if (row.trigger != trigger) continue;
            const fe_binding& binding = app.bindings[fe_max_inputs + row.id];
            if (!(key && key_matches(binding, code)) && !(button && button_matches(binding, code))) continue;
            // A game input's press never writes over a slot or the game in progress.
            const int32_t input = fe_hotkey_held_back(app, row.id, field, code);
            if (input >= 0) {
                char name[64];
                fe_binding_code_text(field, code, name, sizeof name);
                fe_toast(app, "%s is also %s: %s stays off for it. Change it under Controls", name,
                         fe_binding_label(app, input), row.label);
                return;
            }
            hotkey_actions[row.id].run(app);
            return;
        }
    }
}

// Whether the pointer moved on the screen since it was last looked at (at each motion, in
// the menus or not, when the window is shown and when the focus returns). SDL also reports
// a motion where the pointer stood still, when a window appears, grows or comes back under
// it: the place in the window changed then, not the place on the screen. A pointer that
// enters the window and stops there has moved.
bool pointer_moved(const fe_app_state& app) {
    int x = 0, y = 0;
    fe_pointer_on_screen(app.window, &x, &y);
    const bool moved = events_state.pointer_known && (x != events_state.pointer_x || y != events_state.pointer_y);
    events_state.pointer_known = true;
    events_state.pointer_x = x;
    events_state.pointer_y = y;
    return moved;
}

// `pointer_moved`: the event is a motion of a pointer that moved.
void menu_inputs(fe_app_state& app, const SDL_Event& event, bool pointer_moved) {
    fe_menu_input& in = app.menu_input;
    switch (event.type) {
    case SDL_KEYDOWN: {
        const SDL_Scancode code = event.key.keysym.scancode;
        const bool fresh = !event.key.repeat;
        if (fresh && (code == SDL_SCANCODE_RETURN || code == SDL_SCANCODE_SPACE || code == SDL_SCANCODE_KP_ENTER)) {
            in.accept = 1;
        } else if (fresh && (code == SDL_SCANCODE_ESCAPE || code == SDL_SCANCODE_BACKSPACE)) {
            in.back = 1;
        } else if (fresh && code == SDL_SCANCODE_TAB) {
            in.action = 1;
        } else if (fresh && code == SDL_SCANCODE_DELETE) {
            in.action = 2;
        } else if (code == SDL_SCANCODE_PAGEUP) {
            in.page_up = 1;
        } else if (code == SDL_SCANCODE_PAGEDOWN) {
            in.page_down = 1;
        } else if (code == SDL_SCANCODE_UP) {
            in.up = 1;
        } else if (code == SDL_SCANCODE_DOWN) {
            in.down = 1;
        } else if (code == SDL_SCANCODE_LEFT) {
            in.left = 1;
        } else if (code == SDL_SCANCODE_RIGHT) {
            in.right = 1;
        }
        break;
    }
    case SDL_CONTROLLERBUTTONDOWN:
        switch (event.cbutton.button) {
        case SDL_CONTROLLER_BUTTON_A: in.accept = 1; break;
        case SDL_CONTROLLER_BUTTON_B: in.back = 1; break;
        case SDL_CONTROLLER_BUTTON_Y: in.action = 1; break;
        case SDL_CONTROLLER_BUTTON_X: in.action = 2; break;
        case SDL_CONTROLLER_BUTTON_LEFTSHOULDER: in.page_up = 1; break;
        case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER: in.page_down = 1; break;
        case SDL_CONTROLLER_BUTTON_DPAD_UP: in.up = 1; break;
        case SDL_CONTROLLER_BUTTON_DPAD_DOWN: in.down = 1; break;
        case SDL_CONTROLLER_BUTTON_DPAD_LEFT: in.left = 1; break;
        case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: in.right = 1; break;
        default: break;
        }
        break;
    case SDL_MOUSEMOTION:
        in.mouse_x = event.motion.x;
        in.mouse_y = event.motion.y;
        fe_window_to_pixels(app, &in.mouse_x, &in.mouse_y);
        if (pointer_moved) in.mouse_moved = 1;
        break;
    case SDL_MOUSEBUTTONDOWN:
        in.mouse_x = event.button.x;
        in.mouse_y = event.button.y;
        fe_window_to_pixels(app, &in.mouse_x, &in.mouse_y);
        if (event.button.button == SDL_BUTTON_LEFT) in.mouse_clicked = 1;
        if (event.button.button == SDL_BUTTON_RIGHT) in.back = 1;
        break;
    case SDL_MOUSEWHEEL:
        // A flipped wheel (natural scrolling) reports its steps the other way round.
        in.mouse_wheel += event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.wheel.y : event.wheel.y;
        break;
    default: break;
    }
}

bool is_alt(int32_t code) { return code == SDL_SCANCODE_LALT || code == SDL_SCANCODE_RALT; }

void capture_binding(fe_app_state& app, const SDL_Event& event) {
    const fe_capture_state& capture = app.capture;
    const int32_t place = fe_binding_place(capture.index, capture.hotkey);
    if (place < 0 || place >= fe_binding_count) return;
    // An Alt key may be the start of Alt+Return, which is no binding: it is taken when it is
    // let go with no other key pressed in between.
    if (event.type == SDL_KEYUP && capture.field != 2 && event.key.keysym.scancode == events_state.capture_alt) {
        events_state.capture_alt = 0;
        fe_capture_take(app, event.key.keysym.scancode);
        return;
    }
    if (event.type == SDL_KEYDOWN && !event.key.repeat) {
        const int32_t code = event.key.keysym.scancode;
        events_state.capture_alt = 0;
        if (capture.field != 2 && is_alt(code)) {
            events_state.capture_alt = code;
            return;
        }
        // Escape is a key the menu hotkey may take; a controller capture has no use for it.
        const bool escape_is_answer = capture.hotkey && capture.index == hotkey_menu && capture.field != 2;
        if (code == SDL_SCANCODE_ESCAPE && !escape_is_answer) {
            fe_menu_pop(app);
            return;
        }
        if (capture.field == 2) return;
        fe_capture_take(app, code);
    } else if (capture.field == 2) {
        const int32_t code = fe_capture_pad_code(event);
        if (code < 0) return;
        fe_capture_take(app, code);
    }
}

void handle_event(fe_app_state& app, const SDL_Event& event) {
    const bool moved = event.type == SDL_MOUSEMOTION && pointer_moved(app);
    fe_input_event(app, event);
    switch (event.type) {
    case SDL_QUIT:
        // A second close while the player is asked whether to leave unsaved means yes.
        if (app.menu_open && app.menu.depth > 0 && app.menu.stack[app.menu.depth - 1] == page_confirm &&
            app.dialog.action == confirm_leave_unsaved) {
            fe_menu_pop(app);
            fe_confirm_run(app, confirm_leave_unsaved, app.dialog.param);
            return;
        }
        fe_confirm_run(app, confirm_exit, 0);
        return;
    case SDL_CONTROLLERDEVICEADDED:
    case SDL_CONTROLLERDEVICEREMOVED:
        fe_app_follow_controllers(app);
        fe_release_inputs(app);
        fe_toast(app, event.type == SDL_CONTROLLERDEVICEADDED ? "Controller connected" : "Controller disconnected");
        return;
    case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) fe_window_check_soon(app);
        if (event.window.event == SDL_WINDOWEVENT_SHOWN || event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) {
            pointer_moved(app);  // where it rests now is no move
        }
        if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
            // SDL drops controller presses while no window of its own has the focus; where no
            // window manager runs, nothing gives the focus back, and the pads would stay dead
            // in the pause below. They keep answering there.
            if (fe_window_system_unmanaged(app.window)) SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
            fe_release_inputs(app);
            if (app.running && !app.menu_open && app.settings.pause_on_focus_loss) fe_open_menu(app, page_pause);
        }
        return;
    case SDL_DROPFILE:
        if (event.drop.file != nullptr) {
            app.rom_target = app.variant;
            // During play the menu is closed: the question or the message a dropped set
            // brings must show at once, over the pause menu, not wait on a closed stack.
            if (!app.menu_open) fe_open_menu(app, app.running ? page_pause : page_main);
            if (app.menu.depth < fe_menu_stack_max) app.menu.stack[app.menu.depth++] = page_rom_browser;
            fe_menu_reset_animation(app);
            fe_rom_chosen(app, event.drop.file);
            SDL_free(event.drop.file);
        }
        return;
    default: break;
    }

    const bool capturing = app.menu_open && app.menu.depth > 0 && app.menu.stack[app.menu.depth - 1] == page_capture;
    if (!capturing || app.clash.waiting) events_state.capture_alt = 0;
    // Alt+Return toggles fullscreen and is nothing else: no row, button, question or capture
    // takes its Return.
    if (event.type == SDL_KEYDOWN && event.key.keysym.scancode == SDL_SCANCODE_RETURN &&
        (event.key.keysym.mod & KMOD_ALT)) {
        events_state.capture_alt = 0;
        toggle_fullscreen(app);
        return;
    }
    if (capturing && app.clash.waiting) {
        menu_inputs(app, event, moved);  // the prompt asks what to do with a code already in use
    } else if (capturing) {
        capture_binding(app, event);
    } else if (app.menu_open) {
        menu_inputs(app, event, moved);
    } else {
        game_hotkeys(app, event);
    }
}

// True when the held stick stepped the menu in this pass.
bool menu_stick_repeat(fe_app_state& app) {
    int32_t direction = 0;
    for (int32_t i = 0; i < app.controller_count && direction == 0; ++i) {
        SDL_GameController* controller = app.controllers[i];
        if (controller == nullptr) continue;
        const int32_t x = SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_LEFTX);
        const int32_t y = SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_LEFTY);
        if (y < -20000) direction = 1;
        else if (y > 20000) direction = 2;
        else if (x < -20000) direction = 3;
        else if (x > 20000) direction = 4;
    }
    const uint64_t now = app.counter();
    bool fire = false;
    if (direction != events_state.stick_direction) {
        fire = direction != 0;
        events_state.stick_repeat_at = now + app.perf_freq * 350 / 1000;
    } else if (direction != 0 && now >= events_state.stick_repeat_at) {
        fire = true;
        events_state.stick_repeat_at = now + app.perf_freq * 110 / 1000;
    }
    if (fire) {
        fe_menu_input& in = app.menu_input;
        int32_t* flags[5] = {nullptr, &in.up, &in.down, &in.left, &in.right};
        *flags[direction] = 1;
    }
    events_state.stick_direction = direction;
    return fire;
}

// SDL makes SIGTERM and SIGINT a request to quit; a hang-up (the terminal closed, a remote
// session dropped) would end the process at once without its saves, so it is made the same
// request, which the next pass takes.
volatile sig_atomic_t hangup_arrived = 0;
struct sigaction hangup_before {};
bool hangup_taken = false;

void on_hangup(int) {
    hangup_arrived = 1;
    // The terminal, or the pipe it was read through, is gone: a line written to the standard
    // error stream on the way out must not end the program before its saves.
    signal(SIGPIPE, SIG_IGN);
}

}  // namespace

void fe_hangups_take() {
    if (hangup_taken || sigaction(SIGHUP, nullptr, &hangup_before) != 0) return;
    // A program started to outlive its terminal (nohup) keeps ignoring them.
    if (hangup_before.sa_handler == SIG_IGN) return;
    struct sigaction taken {};
    taken.sa_handler = on_hangup;
    sigemptyset(&taken.sa_mask);
    taken.sa_flags = SA_RESTART;
    hangup_taken = sigaction(SIGHUP, &taken, nullptr) == 0;
}

void fe_hangups_give_back() {
    if (hangup_taken) sigaction(SIGHUP, &hangup_before, nullptr);
    hangup_taken = false;
    hangup_arrived = 0;
}

bool fe_poll_events(fe_app_state& app) {
    // Where the pointer rests when the program starts is no move.
    if (!events_state.pointer_known) pointer_moved(app);
    app.menu_input = fe_menu_input{};
    SDL_GetMouseState(&app.menu_input.mouse_x, &app.menu_input.mouse_y);
    fe_window_to_pixels(app, &app.menu_input.mouse_x, &app.menu_input.mouse_y);
    bool arrived = false;
    SDL_Event event{};
    if (hangup_arrived != 0) {
        hangup_arrived = 0;
        fe_log("hang-up (SIGHUP): the program ends as when its window is closed");
        event.type = SDL_QUIT;
        handle_event(app, event);
        arrived = true;
    }
    while (SDL_PollEvent(&event)) {
        handle_event(app, event);
        arrived = true;
    }
    if (app.menu_open && menu_stick_repeat(app)) arrived = true;
    // The window the system keeps may differ from the one asked for: the layout follows it.
    if (app.window_check_at != 0 && app.counter() >= app.window_check_at) {
        fe_window_follow_system(app);
        arrived = true;
    }

    const int32_t combo = fe_menu_combo_held(app);
    if (combo && app.running && !events_state.combo_was_held && !app.menu_open) {
        fe_open_menu(app, page_pause);
        arrived = true;
    }
    events_state.combo_was_held = combo != 0;
    return arrived;
}

void fe_events_reset() { events_state = events_private{}; }
