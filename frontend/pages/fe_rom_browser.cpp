// The ROM browser: walks folders and the drives to the ROM set of the version being set up,
// as a ZIP archive or as a folder of unzipped files, and hands the choice to fe_rom_chosen.
#include <cstdlib>
#include <cstring>

#include "frontend/ui/fe_menu.h"
#include "frontend/pages/fe_settings_pages.h"

namespace {

// Keeps one listing, of a folder or of the drives, in app.browser and draws it as menu rows on
// each pass. A pass that finds no listing makes one first. enter_folder and show_drives each free
// the old listing before storing the next and put the cursor back on the top row. A chosen file or
// folder goes to fe_rom_chosen, while Back frees the listing, saves the settings and pops the
// page.
void copy_path(char* out, const char* path) {
    const size_t length = std::strlen(path);
    const size_t n = length < fe_path_max - 1 ? length : fe_path_max - 1;
    std::memmove(out, path, n);
    out[n] = '\0';
}

void cannot_open(fe_app_state& app, const char* path) { fe_toast(app, "Cannot open %s", path); }

void reset_rows(fe_app_state& app) {
    app.menu.cursor[page_rom_browser] = 0;
    app.menu.scroll[page_rom_browser] = 0;
}

// A failed listing still counts as made, so the page does not retry (and toast) every frame.
void enter_folder(fe_app_state& app, const char* path) {
    fe_browser_state& browser = app.browser;
    char folder[fe_path_max];
    // Trimming needs a writable copy. With '/' as separator "/roms//" becomes "/roms", while "/"
    // keeps its one character because the loop stops at length 1.
    copy_path(folder, path);
    size_t length = std::strlen(folder);
    while (length > 1 && folder[length - 1] == fe_path_separator()) folder[--length] = '\0';
    fe_rom_browser_free(app);
    std::memcpy(browser.folder, folder, length + 1);
    browser.count = fe_list_dir(browser.folder, &browser.entries);
    // A negative count means the listing failed. Zero entries and a null pointer keep the drawing
    // loop from reading anything.
    if (browser.count < 0) {
        browser.count = 0;
        browser.entries = nullptr;
        cannot_open(app, browser.folder);
    }
    browser.listed = 1;
    reset_rows(app);
}

// Unlike enter_folder this shows no toast on failure and leaves browser.folder as it was. The
// locations flag makes entry_path take a name as a full path and hides the rows that use the
// current folder.
void show_drives(fe_app_state& app) {
    fe_browser_state& browser = app.browser;
    fe_rom_browser_free(app);
    browser.count = fe_list_drives(&browser.entries);
    if (browser.count < 0) {
        browser.count = 0;
        browser.entries = nullptr;
    }
    browser.locations = 1;
    browser.listed = 1;
    reset_rows(app);
}

// The remembered folder, else the current set's folder, else home; the drives without a home.
void open_browser(fe_app_state& app) {
    char start[fe_path_max];
    if (app.browser.folder[0] != '\0' && fe_is_dir(app.browser.folder)) {
        copy_path(start, app.browser.folder);
    } else {
        fe_path_dirname(app.rom_path, start, sizeof start);
        if ((start[0] == '\0' || !fe_is_dir(start)) && !fe_home_dir(start, sizeof start)) {
            show_drives(app);
            return;
        }
    }
    enter_folder(app, start);
}

// The path of a listed name; false (with a toast) when it does not fit a path buffer.
bool entry_path(fe_app_state& app, const char* name, char* out) {
    if (app.browser.locations) {
        copy_path(out, name);
        return true;
    }
    if (fe_path_join(out, fe_path_max, app.browser.folder, name)) return true;
    cannot_open(app, out);
    return false;
}

}  // namespace

// The length test comes first because the pointer steps back four bytes from the end. In "a.ZIP"
// it lands on the dot at index 1, and letters are lowered by hand, so the locale has no say.
bool fe_is_zip_name(const char* name) {
    const size_t length = std::strlen(name);
    if (length <= 3) return false;
    const char* end = name + length - 4;
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return end[0] == '.' && lower(end[1]) == 'z' && lower(end[2]) == 'i' && lower(end[3]) == 'p';
}

void fe_page_rom_browser(fe_app_state& app) {
    fe_browser_state& browser = app.browser;
    if (!browser.listed) open_browser(app);
    const fe_game_adapter& target = fe_rom_target_adapter(app);
    const char* rom_name = target.rom_name != nullptr ? target.rom_name : "";
    char header[160];
    if (app.suite != nullptr) {
        std::snprintf(header, sizeof header, "ROM: %s", target.title);
    } else {
        std::snprintf(header, sizeof header, "ROM Selection");
    }
    fe_menu_header(app, header, browser.locations ? "Drives and locations" : browser.folder);

    if (fe_menu_row(app, browser.locations ? "(locations)" : ".. (parent folder)", nullptr, nullptr,
                    "Go up one level.")) {
        // An empty parent, or one equal to the folder itself, means the top is reached, so the
        // drives come next. Among the drives this row changes nothing.
        if (!browser.locations) {
            char parent[fe_path_max];
            fe_path_dirname(browser.folder, parent, sizeof parent);
            if (parent[0] != '\0' && std::strcmp(parent, browser.folder) != 0) {
                enter_folder(app, parent);
            } else {
                show_drives(app);
            }
        }
        fe_menu_footer(app);
        return;
    }

    // The listing stays as it is while its rows are drawn: what a row asks for is done after
    // the footer.
    enum class pending { none, enter, choose } action = pending::none;
    // Filled whenever action leaves none. It is a copy, so it outlives the entries that
    // enter_folder frees.
    char path[fe_path_max];
    if (!browser.locations) {
        char rom_file[fe_path_max];
        // The row exists only while the expected file is in this folder. Its path may serve as
        // help from a local buffer because the menu copies help text.
        if (rom_name[0] != '\0' && fe_path_join(rom_file, sizeof rom_file, browser.folder, rom_name) &&
            fe_is_file(rom_file) &&
            fe_menu_row(app, "Use this folder's ROM", rom_name, nullptr, rom_file)) {
            copy_path(path, rom_file);
            action = pending::choose;
        }
        if (fe_menu_row(app, "Use this folder", "unzipped set", nullptr,
                        "Use the ROM files in this folder (an unzipped set).")) {
            copy_path(path, browser.folder);
            action = pending::choose;
        }
    }
    if (fe_menu_row(app, "Show", browser.show_all ? "All files" : "ZIP archives", nullptr,
                    "Toggle between ZIP archives only and every file.")) {
        // The flipped filter already applies to the loop below in this same pass.
        browser.show_all = !browser.show_all;
    }
    for (int32_t i = 0; i < browser.count; ++i) {
        const fe_dir_entry& entry = browser.entries[i];
        const bool zip = !entry.is_dir && fe_is_zip_name(entry.name);
        // A skipped entry takes no row, so row numbers count only what is shown. Folders pass in
        // both modes.
        if (!entry.is_dir && !zip && !browser.show_all) continue;
        // A drive root already ends in a separator.
        const size_t length = std::strlen(entry.name);
        const bool mark = entry.is_dir && (length == 0 || entry.name[length - 1] != fe_path_separator());
        char label[fe_dir_name_max + 2];
        std::snprintf(label, sizeof label, "%s%s", entry.name, mark ? "/" : "");
        // The first match wins: an archive with the expected name reads "expected name", not
        // "zip".
        const char* value = entry.is_dir                             ? "folder"
                            : std::strcmp(entry.name, rom_name) == 0 ? "expected name"
                            : zip                                    ? "zip"
                                                                     : nullptr;
        // The path is built only for an activated row. If it does not fit, action keeps its value
        // and nothing is opened.
        if (fe_menu_row(app, label, value, nullptr, nullptr) && entry_path(app, entry.name, path)) {
            action = entry.is_dir ? pending::enter : pending::choose;
        }
    }
    fe_menu_footer(app);

    // Back is tested before action, so it wins over a row activated in the same pass.
    if (app.menu_input.back) {
        fe_rom_browser_free(app);
        fe_app_settings_save(app);
        fe_menu_pop(app);
        return;
    }
    if (action == pending::enter) enter_folder(app, path);
    if (action == pending::choose) fe_rom_chosen(app, path);
}
