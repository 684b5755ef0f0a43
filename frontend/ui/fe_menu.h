// The menu framework: immediate-mode pages on a stack of page ids, each drawn and operated
// in one call per main-loop iteration; the header, rows and footer they are built of, the
// confirm and message dialogs, the toast line and the menu stack. Everything runs on the
// main thread inside the per-frame overlay.
//
// The framework knows pages by id only, and no action: what each page draws and how the
// overlay runs it is the page table in pages/, the confirm dialog is handed what "Yes" does
// by the page layer that runs it, and it calls nothing above this folder. It stands on the
// frontend's foundation only (files and log, settings, profiles, the adapter records).
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <functional>

#include <SDL.h>

#include "frontend/base/fe_adapter.h"
#include "frontend/base/fe_files.h"
#include "frontend/base/fe_profile.h"
#include "frontend/base/fe_settings.h"

// Menu page ids. They are named here, beneath the actions, so that an action can open a
// page; the page table in pages/ holds a row for each, in this order.
enum fe_page : int32_t {
    page_main,
    page_pause,
    page_display,
    page_audio,
    page_controls,
    page_players,
    page_hotkeys,
    page_gameplay,
    page_gadgets,
    page_extras,
    page_about,
    page_save_state,
    page_load_state,
    page_rom_browser,
    page_confirm,
    page_message,
    page_capture,
    page_gadget_place,
    page_select_version,
    page_rom_config,
    fe_page_count  // not a page: one past the last id, so the count follows the list
};
constexpr int32_t fe_menu_stack_max = 16;

// The navigation inputs of one main-loop iteration, read by the menu pages.
struct fe_menu_input {
    int32_t up, down, left, right;
    int32_t accept, back, page_up, page_down;
    int32_t action;  // 0 none, 1 Tab or controller Y, 2 Delete or controller X
    int32_t mouse_x, mouse_y;
    int32_t mouse_moved, mouse_clicked;
    int32_t mouse_wheel;
};

struct fe_menu_state {
    int32_t stack[fe_menu_stack_max];
    int32_t depth;
    int32_t cursor[fe_page_count];
    int32_t scroll[fe_page_count];
    float highlight_y;
    int32_t highlight_moving;  // the last draw left the highlight short of its row
    uint64_t opened_at;
};

struct fe_dialog_state {
    int32_t action;
    int32_t param;
    char question[256];
    char title[64];
    char text[fe_path_max];  // also a path a confirm action waits with, whole
};

struct fe_toast_state {
    char text[160];
    uint64_t expires_at;
};

// Where the rows of the page on top go, set by its header; and what its rows have drawn.
struct fe_menu_layout {
    int32_t page;  // the page the header was drawn for; its rows and footer use its memory
    int32_t row_index;
    char help_text[256];
    int32_t list_top, row_height, list_left, list_width, list_bottom, visible_rows;
    // A row sought by its label (set by whoever asks, kept across draws): the index of the
    // first row of the page drawn last that bears it, -1 when none did. Tests find rows so,
    // never by a position a new row would move.
    const char* sought_label = nullptr;
    int32_t sought_row = -1;
};

// The part of the frontend's state block the framework keeps and reads: the renderer and
// clock it draws and animates with, the menu stack and input, the layout, dialog and toast,
// and what its header and highlights show of the game (the titles, the accent setting and
// profile). The state block of the layers above extends it, so a framework call takes that
// block as it is.
struct fe_ui_state {
    fe_game_adapter* adapter;  // the version in use
    const fe_game_suite* suite;
    SDL_Renderer* renderer;
    uint64_t perf_freq;
    uint64_t (*counter)();  // the performance counter; tests put their own clock here
    fe_menu_input menu_input;

    int32_t ui_unit;
    int32_t ui_width, ui_height;  // the output the unit was taken from
    fe_menu_layout layout;
    fe_menu_state menu;
    fe_dialog_state dialog;
    fe_toast_state toast;

    fe_settings settings;
    fe_profile profile;
};

// The UI unit of a W x H output: at least 45, else 100 for 1280 x 760 and in proportion.
int32_t fe_ui_unit(int32_t width, int32_t height);
// A dialog panel's width: the width asked for, held a margin inside the output.
int32_t fe_panel_width(const fe_ui_state& ui, int32_t width);
// The accent colour word in use: the setting's palette entry, or for "Per profile" the
// applied profile's accent name when it is one of the palette's exactly, else Azure.
uint32_t fe_accent(const fe_ui_state& ui);

// ---- Menu stack ----

// The top page id (page_main when the stack is empty).
int32_t fe_menu_top(const fe_ui_state& ui);
// The stack becomes [page_main].
void fe_menu_set_main(fe_ui_state& ui);
void fe_menu_push(fe_ui_state& ui, int32_t page);
void fe_menu_pop(fe_ui_state& ui);
void fe_menu_reset_animation(fe_ui_state& ui);
// The header still fades in or the highlight still glides to its row: the next draw differs.
bool fe_menu_animating(const fe_ui_state& ui);

// ---- Header, rows and footer ----

void fe_menu_header(fe_ui_state& ui, const char* title, const char* subtitle);
// One row; true when it is activated in this iteration. With `delta`, -1 or +1 for
// left or right on the selected row, else 0.
bool fe_menu_row(fe_ui_state& ui, const char* label, const char* value, int32_t* delta, const char* help);
bool fe_menu_row_enabled(fe_ui_state& ui, const char* label, const char* value, bool enabled, int32_t* delta,
                         const char* help);
void fe_menu_footer(fe_ui_state& ui);

// ---- Toast and dialogs ----

void fe_toast(fe_ui_state& ui, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The toast is up now (it goes when its time runs out).
bool fe_toast_showing(const fe_ui_state& ui);
// Fills the message dialog's title and text and logs them; whoever calls it shows the page.
void fe_message_set(fe_ui_state& ui, const char* title, const char* format, va_list args)
    __attribute__((format(printf, 3, 0)));
// Asks the question with "Yes" and "No"; the action and its parameter wait in the dialog
// for what the page layer hands fe_page_confirm.
void fe_confirm(fe_ui_state& ui, int32_t action, int32_t param, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
// What "Yes" does with the waiting action and parameter, called after the dialog is popped.
using fe_confirm_runner = std::function<void(int32_t action, int32_t param)>;
void fe_page_confirm(fe_ui_state& ui, const fe_confirm_runner& run);
void fe_page_message(fe_ui_state& ui);

// The bytes of the first `length` bytes of `line` that the message dialog draws on one line
// of at most `max_width` pixels at `size`: cut before the last space, '/' or '\\' that
// makes it fit, else byte by byte, never inside a UTF-8 sequence; at least one character.
int32_t fe_wrap_take(const char* line, int32_t length, int32_t max_width, int32_t size);
