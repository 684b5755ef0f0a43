// The command line. Each option is one row, which the parser walks and `--help` prints in
// the order listed; an argument that is not taken as given gets a line saying what was done
// instead, and the program still starts.
#include "frontend/fe_command_line.h"

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "frontend/base/fe_settings_table.h"

// Turns the argument list into an fe_options record by looking each argument up in one table of
// rows. fe_parse_options resets the record, then hands options with a value to apply_value and
// flags to apply_flag; whatever they can't take as given becomes a line in the record through
// note_mistake. Those lines wait there until fe_report_command_line logs them, since parsing
// itself writes no output. "--version" is handled apart, by functions that scan argv again with
// the suite at hand. fe_adjust_settings finally copies the values of rows that name a setting into
// the app's settings, skipping those still fe_option_unset.
const fe_option_row fe_option_rows[] = {
    {"--rom", nullptr, "PATH", opt_rom, "ROM archive", option_note_rom_name, false},
    {"--fullscreen", nullptr, nullptr, opt_fullscreen, "start fullscreen", option_note_none, false,
     &fe_options::fullscreen, &fe_settings::fullscreen, 1},
    {"--windowed", nullptr, nullptr, opt_windowed, "start in a window", option_note_none, false,
     &fe_options::fullscreen, &fe_settings::fullscreen, 0},
    {"--scale", nullptr, "N", opt_scale, "window size multiple", option_note_none, false, &fe_options::scale,
     &fe_settings::window_scale},
    {"--window", nullptr, "WxH", opt_window, "exact window size (e.g. 1280x800 to preview Steam Deck)",
     option_note_none, false},
    {"--portable", nullptr, nullptr, opt_portable, "keep settings and saves beside the executable", option_note_none,
     false},
    {"--state", nullptr, "FILE", opt_state, "load a save-state file at start", option_note_none, false},
    {"--no-menu", nullptr, nullptr, opt_no_menu, "start the game immediately", option_note_none, false},
    {"--rotate", nullptr, "N", opt_rotate, "picture rotation in quarter turns (0-3; default: original)",
     option_note_none, false, &fe_options::rotation, &fe_settings::rotation},
    {"--frames", nullptr, "N", opt_frames, "quit after N frames (automated checks)", option_note_none, false},
    {"--screenshot", nullptr, "FILE", opt_screenshot, "write a PNG of the last frame at exit", option_note_none,
     false},
    {"--profile", nullptr, "FILE", opt_profile, "use this game profile (JSON) instead of profiles/<id>.json",
     option_note_none, false},
    {"--version", nullptr, "ID", opt_version, "start with this version:", option_note_version_ids, true},
    {"--help", "-h", nullptr, opt_help, nullptr, option_note_none, false},
};
// The header declares the array without its length, so code that includes only the header needs
// this count to walk it.
const size_t fe_option_row_count = std::size(fe_option_rows);

namespace {

// Arguments are quoted cut to this many bytes, so the line still says what was done instead.
constexpr int quoted_max = 120;

// The attribute lets the compiler check each call's arguments against its format: the format is
// parameter 2 and its values start at 3. It stands on a declaration of its own because GCC does
// not accept it in this position on a definition.
void note_mistake(fe_options* options, const char* format, ...) __attribute__((format(printf, 2, 3)));
void note_mistake(fe_options* options, const char* format, ...) {
    // The record holds a fixed number of lines. Once they are used up only the count grows, and
    // fe_report_command_line logs that count as one closing line.
    if (options->mistake_count >= fe_option_mistakes_max) {
        ++options->mistakes_unlisted;
        return;
    }
    char* line = options->mistakes[options->mistake_count++];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, fe_option_mistake_max, format, args);
    va_end(args);
    // vsnprintf cuts by bytes, which can split a multibyte character at the end of a long line, so
    // the line is ended again at the place fe_utf8_cut gives.
    line[fe_utf8_cut(line, fe_option_mistake_max - 1)] = '\0';
}

// The number at the start of the text, as atoi reads it but held to the range of int32_t;
// true when the whole text is that number.
bool leading_number(const char* text, int32_t* value) {
    char* end = nullptr;
    // strtoll sets errno on overflow but never clears it, so an old error would otherwise make a
    // good number look bad.
    errno = 0;
    const long long number = std::strtoll(text, &end, 10);
    *value = number < INT32_MIN ? INT32_MIN : number > INT32_MAX ? INT32_MAX : static_cast<int32_t>(number);
    // The value is stored even when this is false, and callers use it: "12abc" gives 12 and false,
    // "abc" gives 0 and false, and a number too long for long long gives the nearest int32_t limit
    // and false.
    return end != text && *end == '\0' && errno == 0;
}

// "WIDTHxHEIGHT" as "%dx%d" reads it, but false for a number past int32_t, which "%d" would
// wrap into some other size.
bool window_size(const char* text, int32_t* width, int32_t* height) {
    char* end = nullptr;
    errno = 0;
    const long long w = std::strtoll(text, &end, 10);
    // The separator is a lower-case x directly after the width, so "1280X800" and "1280 x800" both
    // fail here. The outputs are written only once both numbers have passed.
    if (end == text || *end != 'x' || errno != 0 || w < INT32_MIN || w > INT32_MAX) return false;
    const char* rest = end + 1;
    const long long h = std::strtoll(rest, &end, 10);
    // Text after the height is not looked at, as with "%dx%d": "1280x800abc" still reads as 1280
    // by 800, while "1280x" fails because no digits follow.
    if (end == rest || errno != 0 || h < INT32_MIN || h > INT32_MAX) return false;
    *width = static_cast<int32_t>(w);
    *height = static_cast<int32_t>(h);
    return true;
}

// A path is taken whole or not at all: a cut one names some other file, which the program
// would then read or write over.
void take_path(fe_options* options, char* path, const char* option, const char* value) {
    const size_t length = std::strlen(value);
    // fe_path_max counts the terminator, so the longest path taken is one byte shorter, which is
    // the limit the message names. A path that is too long leaves the one already in the record
    // untouched.
    if (length < fe_path_max) {
        std::memcpy(path, value, length + 1);
        return;
    }
    // A ROM path given without an option arrives with an empty option name, and the space after
    // the name is then left out too.
    note_mistake(options, "command line: %s%s%.*s is longer than %zu bytes; ignored", option,
                 option[0] != '\0' ? " " : "", quoted_max, value, fe_path_max - 1);
}

// Stores one option's value, or a usable substitute along with a line about it. The value is read
// as a number up front for every kind, but only the scale, rotate and frames cases use the result.
// `setting` is null for rows that name no setting, so only cases whose row names one may read its
// range.
void apply_value(fe_options* options, const fe_option_row& row, const char* value) {
    int32_t number = 0;
    const bool whole = leading_number(value, &number);
    const char* name = row.name;
    // The range of the setting the option sets is that setting's own.
    const fe_setting_row* setting = row.setting != nullptr ? fe_setting_row_of(row.setting) : nullptr;
    // There is no default case, so a compiler that warns about unhandled enum values can point
    // here when a kind is added.
    switch (row.kind) {
    case opt_rom: take_path(options, options->rom_path, name, value); break;
    case opt_scale:
        // Three outcomes: a whole number in range is taken; one below the range stores nothing, so
        // the field stays as it was; anything else is held to the upper limit. With a range of
        // 1-8, "20" would give 8 and "3x" would give 3, both with a line.
        if (whole && number >= setting->low && number <= setting->high) {
            options->scale = number;
        } else if (number < setting->low) {
            note_mistake(options, "command line: --scale %.*s is not a scale of %d-%d; the window scale from the "
                         "settings is kept", quoted_max, value, setting->low, setting->high);
        } else {
            options->scale = number < setting->high ? number : setting->high;
            note_mistake(options, "command line: --scale %.*s is not a scale of %d-%d; using %d", quoted_max, value,
                         setting->low, setting->high, options->scale);
        }
        break;
    case opt_window:
        // window_size leaves its outputs alone when it fails, so the zeros are needed to drop a
        // size from an earlier --window.
        if (!window_size(value, &options->window_width, &options->window_height)) {
            options->window_width = 0;
            options->window_height = 0;
        }
        if (options->window_width < 320 || options->window_height < 240) {
            note_mistake(options, "command line: --window %.*s is not a size of at least 320x240 (WIDTHxHEIGHT); "
                         "the window size follows the scale", quoted_max, value);
        }
        break;
    case opt_profile: take_path(options, options->profile_path, name, value); break;
    case opt_state: take_path(options, options->state_path, name, value); break;
    case opt_rotate: {
        // The count of distinct rotations, used to wrap larger numbers: for 0-3 it is 4, so 5
        // becomes 0 + 5 % 4 = 1. Numbers below the range are not wrapped, as % would give a
        // negative remainder.
        const int32_t turns = setting->high - setting->low + 1;
        char range[32] = "";
        // The range is quoted only for a whole number. For "2x" the trouble is the text and not
        // the size, so the line says just that it is no number of quarter turns, and 2 is used.
        if (whole) std::snprintf(range, sizeof range, " of %d-%d", setting->low, setting->high);
        if (whole && number >= setting->low && number <= setting->high) {
            options->rotation = number;
        } else if (number < setting->low) {
            note_mistake(options, "command line: --rotate %.*s is not a number of quarter turns%s; the rotation "
                         "from the settings is kept", quoted_max, value, range);
        } else {
            // A whole number past the range still turns the picture as far as it says.
            options->rotation = setting->low + (number - setting->low) % turns;
            note_mistake(options, "command line: --rotate %.*s is not a number of quarter turns%s; using %d",
                         quoted_max, value, range, options->rotation);
        }
        break;
    }
    case opt_frames:
        // Stored before it is judged, so a later --frames replaces an earlier one even when it
        // gets a line: "60x" stores 60 and "abc" stores 0.
        options->frames = number;
        if (whole && number >= 1) break;
        if (number < 1) {
            note_mistake(options, "command line: --frames %.*s is not a count of frames; the program runs until it "
                         "is closed", quoted_max, value);
        } else {
            note_mistake(options, "command line: --frames %.*s is not a count of frames; using %d", quoted_max, value,
                         number);
        }
        break;
    case opt_screenshot: take_path(options, options->screenshot, name, value); break;
    // Flags, and "--version", which is judged where the suite is known.
    case opt_fullscreen:
    case opt_windowed:
    case opt_portable:
    case opt_no_menu:
    case opt_version:
    case opt_help: break;
    }
}

void apply_flag(fe_options* options, const fe_option_row& row) {
    // Rows that set a setting need no case below: --fullscreen and --windowed write 1 and 0 to the
    // same field, so the later of the two wins.
    if (row.given != nullptr) {
        options->*row.given = row.flag_value;
        return;
    }
    switch (row.kind) {
    case opt_portable: options->portable = 1; break;
    case opt_no_menu: options->no_menu = 1; break;
    case opt_help: options->help = 1; break;
    // Options that take a value, and the flags that set a setting (above).
    case opt_rom:
    case opt_fullscreen:
    case opt_windowed:
    case opt_scale:
    case opt_window:
    case opt_state:
    case opt_rotate:
    case opt_frames:
    case opt_screenshot:
    case opt_profile:
    case opt_version: break;
    }
}

const fe_option_row* find_option(const char* arg) {
    for (const fe_option_row& row : fe_option_rows) {
        // Only the exact spelling matches: "--scale=3" finds no row and is reported as not an
        // option. Most rows have a null alias, which strcmp must not be given.
        if (std::strcmp(arg, row.name) == 0 || (row.alias != nullptr && std::strcmp(arg, row.alias) == 0)) return &row;
    }
    return nullptr;
}

}  // namespace

void fe_parse_options(int argc, char** argv, bool has_suite, fe_options* options) {
    *options = fe_options{};
    // Zero is a real value for these fields, such as windowed, so they need a mark of their own
    // for "not given". This must come after the reset above and before any argument is applied.
    for (const fe_option_row& row : fe_option_rows) {
        if (row.given != nullptr) options->*row.given = fe_option_unset;
    }
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        const bool has_value = i + 1 < argc;
        const fe_option_row* row = find_option(arg);
        if (row != nullptr && row->kind == opt_version) {
            if (!has_value) return;  // judged with the suite
            // With a suite the ID is stepped over; otherwise the next turn of the loop would see
            // it as a bare argument and could take it for the ROM path.
            if (has_suite) ++i;  // its ID was used to choose the version
        } else if (row != nullptr && row->value_name != nullptr && has_value) {
            // The next argument is the value whatever it looks like, so "--rom --help" names a ROM
            // called "--help".
            apply_value(options, *row, argv[++i]);
        } else if (row != nullptr && row->value_name != nullptr) {
            note_mistake(options, "command line: %s needs a %s after it; ignored", arg, row->value_name);
        } else if (row != nullptr) {
            apply_flag(options, *row);
            // Nothing after --help is read, so later arguments are neither applied nor reported.
            if (row->kind == opt_help) return;
        } else if (arg[0] == '-') {
            note_mistake(options, "command line: %.*s is not an option; ignored", quoted_max, arg);
        } else if (options->rom_path[0] == '\0') {
            // The first bare argument is the ROM path. An empty one also lands here and leaves the
            // path empty, so a later argument can still give it.
            take_path(options, options->rom_path, "", arg);
        } else {
            note_mistake(options, "command line: %.*s ignored: the ROM set is already given", quoted_max, arg);
        }
    }
}

void fe_note_version_mistakes(const fe_game_suite* suite, int argc, char** argv, const fe_game_adapter& starting,
                              fe_options* options) {
    if (suite == nullptr) return;
    char known[fe_option_mistake_max] = "";
    for (int32_t v = 0; v < suite->count; ++v) {
        const size_t used = std::strlen(known);
        // snprintf always ends the text inside the buffer, so `used` stays below its size and the
        // subtraction cannot wrap; a list of ids that is too long is cut.
        std::snprintf(known + used, sizeof known - used, "%s%s", v > 0 ? " " : "", suite->adapters[v].id);
    }
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") != 0) continue;
        if (i + 1 >= argc) {
            note_mistake(options, "command line: --version needs an ID (known: %s); starting %s (%s)", known,
                         starting.title, starting.id);
            continue;
        }
        // Steps past the ID, so that it is not itself examined as an option.
        const char* id = argv[++i];
        bool named = false;
        for (int32_t v = 0; v < suite->count; ++v) named = named || std::strcmp(id, suite->adapters[v].id) == 0;
        if (!named) {
            note_mistake(options, "command line: --version %.*s names no version (known: %s); starting %s (%s)",
                         quoted_max, id, known, starting.title, starting.id);
        }
    }
}

// Call it once per record: the lines for --version and --profile are added to `options` here,
// after the parser's own, and a second call would add and log them again. app.adapter must already
// be set.
void fe_report_command_line(const fe_app_state& app, int argc, char** argv, fe_options& options) {
    fe_note_version_mistakes(app.suite, argc, argv, *app.adapter, &options);
    if (options.profile_path[0] != '\0' && !fe_is_file(options.profile_path)) {
        note_mistake(&options, "command line: --profile %.*s is not a file; the profile is looked for in the usual "
                     "places instead", quoted_max, options.profile_path);
    }
    // The line goes through "%s" because it quotes the user's arguments, and a percent sign in one
    // would otherwise be read as a format.
    for (int32_t i = 0; i < options.mistake_count; ++i) fe_log("%s", options.mistakes[i]);
    if (options.mistakes_unlisted > 0) {
        fe_log("command line: %d more arguments not taken as given", options.mistakes_unlisted);
    }
}

void fe_print_help(const fe_app_state& app, const char* program, FILE* out) {
    std::fprintf(out, "%s\n", program);
    for (const fe_option_row& row : fe_option_rows) {
        // This also protects the id list below: the version row is suite_only, so app.suite is not
        // null when its note is printed.
        if (row.help == nullptr || (row.suite_only && app.suite == nullptr)) continue;
        char usage[40];
        std::snprintf(usage, sizeof usage, "%s%s%s", row.name, row.value_name != nullptr ? " " : "",
                      row.value_name != nullptr ? row.value_name : "");
        // The widest usage, "--screenshot FILE", is 17 characters. With two spaces before and one
        // after, the help texts start at column 20, which the continuation line of the version row
        // matches with its spaces.
        std::fprintf(out, "  %-17s %s", usage, row.help);
        if (row.note == option_note_rom_name) std::fprintf(out, " (%s)", app.adapter->rom_name);
        if (row.note == option_note_version_ids) {
            for (int32_t i = 0; i < app.suite->count; ++i) std::fprintf(out, " %s", app.suite->adapters[i].id);
            std::fprintf(out, "\n                    (--rom then sets that version's ROM)");
        }
        std::fprintf(out, "\n");
    }
}

// Needs a suite that is not null. An ID no version has leaves the choice so far as it is, so a
// known ID followed by an unknown one still starts the known version.
int32_t fe_choose_version(const fe_game_suite* suite, int argc, char** argv) {
    int32_t variant = 0;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--version") != 0) continue;
        for (int32_t v = 0; v < suite->count; ++v) {
            if (std::strcmp(argv[i + 1], suite->adapters[v].id) == 0) variant = v;
        }
    }
    return variant;
}

bool fe_version_option_given(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        // A last "--version" with no ID after it counts here too, while fe_choose_version passes
        // over it.
        if (std::strcmp(argv[i], "--version") == 0) return true;
    }
    return false;
}

void fe_adjust_settings(fe_app_state& app, const fe_options& options) {
    if (!app.feature_on[fe_feature_rewind]) fe_app_set_setting(app, &fe_settings::rewind, 0);
    if (app.slot < 1 || app.slot > 10) app.slot = 1;
    for (const fe_option_row& row : fe_option_rows) {
        // `given` may be followed only where the row names a setting, so the null test has to come
        // first; a row added with one of the two must have both.
        if (row.setting != nullptr && options.*row.given != fe_option_unset) {
            fe_app_set_setting(app, row.setting, options.*row.given);
        }
    }
}
