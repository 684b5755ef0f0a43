/*
 * Finds a game's optional JSON profile, reads it and lays its values over the adapter's own, then
 * settles which features are on. fe_profile_apply drives it all: it picks a file, has
 * fe_profile_load read and parse it, and touches the adapter only when the result is valid and its
 * id does not contradict the game's. The readers share one cursor and stop at its first error,
 * whose position gives the line number in the message. Numbers that become int32 wait in
 * raw_numbers until the whole text has parsed and check has judged their range. Whatever goes
 * wrong with a profile, the adapter's values stand and the features are still decided.
 */
#include "frontend/base/fe_profile.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

namespace {

// The first error wins: a caller that fails again while backing out cannot replace the message
// that names the real cause.
void fail(fe_json_cursor* cursor, const char* message) {
    if (cursor->failed) return;
    cursor->failed = 1;
    std::snprintf(cursor->message, sizeof cursor->message, "%s", message);
}

bool at_end(const fe_json_cursor* cursor) { return cursor->pos >= cursor->end; }

void skip_whitespace(fe_json_cursor* cursor) {
    // strchr also finds the terminator of its list, so without the last test a NUL byte in the
    // file would pass as whitespace.
    while (!at_end(cursor) && std::strchr(" \t\n\v\f\r", *cursor->pos) != nullptr && *cursor->pos != '\0') {
        ++cursor->pos;
    }
}

// Moves the cursor only on a match, so callers can try one character after another at the same
// place.
bool take(fe_json_cursor* cursor, char c) {
    if (at_end(cursor) || *cursor->pos != c) return false;
    ++cursor->pos;
    return true;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;  // not rejected: counts as a zero digit
}

// Sign, digits, fraction and exponent; nothing else (no hexadecimal, inf or nan).
bool read_number(fe_json_cursor* cursor, double* value) {
    const char* p = cursor->pos;
    const char* end = cursor->end;
    if (p < end && (*p == '-' || *p == '+')) ++p;
    // Digits on both sides of the point count together, so "5." and ".5" are numbers while "." and
    // "-" are not.
    size_t digits = 0;
    while (p < end && is_digit(*p)) ++p, ++digits;
    if (p < end && *p == '.') {
        ++p;
        while (p < end && is_digit(*p)) ++p, ++digits;
    }
    if (digits == 0) {
        fail(cursor, "expected a number");
        return false;
    }
    if (p < end && (*p == 'e' || *p == 'E')) {
        const char* exponent = p + 1;
        if (exponent < end && (*exponent == '-' || *exponent == '+')) ++exponent;
        // The exponent is taken only when a digit follows; in "2e" the number ends after the 2 and
        // the caller then stumbles over the 'e'.
        if (exponent < end && is_digit(*exponent)) {
            p = exponent;
            while (p < end && is_digit(*p)) ++p;
        }
    }
    // strtod needs a terminator and would itself accept more than was scanned: of "0x10" only the
    // "0" is copied, and the 'x' stays for the caller to refuse.
    const std::string text(cursor->pos, p);
    *value = std::strtod(text.c_str(), nullptr);  // overflow gives infinity, checked by the callers
    cursor->pos = p;
    return true;
}

// The bytes left are compared first, so memcmp never reads past the end of the text.
bool starts_with(const fe_json_cursor* cursor, const char* literal) {
    const size_t length = std::strlen(literal);
    return static_cast<size_t>(cursor->end - cursor->pos) >= length && std::memcmp(cursor->pos, literal, length) == 0;
}

// true, false or null as 1, 0 or -1.
bool read_switch(fe_json_cursor* cursor, int32_t* value) {
    struct literal { const char* text; int32_t value; };
    // Only the beginning is matched; in "trueish" the rest stays at the cursor and fails as a
    // missing ',' or '}'. null gives the same -1 that clear_profile sets for a switch the profile
    // does not mention.
    for (const literal& l : {literal{"true", 1}, literal{"false", 0}, literal{"null", -1}}) {
        if (starts_with(cursor, l.text)) {
            cursor->pos += std::strlen(l.text);
            *value = l.value;
            return true;
        }
    }
    fail(cursor, "expected true or false");
    return false;
}

// Takes the opening quote itself, because fe_json_read_string starts after it. A text too long for
// `out` is cut, not refused.
bool read_string_value(fe_json_cursor* cursor, char* out, size_t size) {
    if (!take(cursor, '"')) {
        fail(cursor, "expected a string");
        return false;
    }
    fe_json_read_string(cursor, out, size);
    return !cursor->failed;
}

// Walks the members of an object whose '{' is next, calling member(key) with the cursor
// at each value; member returns false after an error.
template <typename member_reader>
bool read_object(fe_json_cursor* cursor, member_reader member) {
    if (!take(cursor, '{')) {
        fail(cursor, "expected an object");
        return false;
    }
    skip_whitespace(cursor);
    if (take(cursor, '}')) return true;
    for (;;) {
        skip_whitespace(cursor);
        // A longer key is cut to 63 bytes but read to its closing quote, so the cursor stays in
        // step and the key simply matches none of the known, much shorter names.
        char key[64];
        if (!read_string_value(cursor, key, sizeof key)) return false;
        skip_whitespace(cursor);
        if (!take(cursor, ':')) {
            fail(cursor, "expected ':'");
            return false;
        }
        skip_whitespace(cursor);
        // Both are tested because a member that skips its value returns true regardless and
        // reports an error only through the cursor.
        if (!member(key) || cursor->failed) return false;
        skip_whitespace(cursor);
        // After a comma another key must follow, so {"players": 2,} is refused with "expected a
        // string".
        if (take(cursor, ',')) continue;
        if (take(cursor, '}')) return true;
        fail(cursor, "expected ',' or '}'");
        return false;
    }
}

// Converting a double outside int32's range is undefined, so each cast in check comes after this
// test. The bounds lie one beyond the range and are excluded because the cast drops the fraction:
// 2147483647.5 still becomes 2147483647.
bool fits_int32(double value) { return std::isfinite(value) && value > -2147483649.0 && value < 2147483648.0; }

// Numbers kept as read until the checks, which refuse what no int32 can hold.
struct raw_numbers {
    // The starting values mean "not given": 0 players makes no claim, and a rotation of -1 is
    // passed over when the profile is applied.
    double players = 0;
    double rotation = -1;
    double year = 0;
    bool year_is_number = false;
};

bool read_display(fe_json_cursor* cursor, fe_profile* profile, raw_numbers& raw) {
    return read_object(cursor, [&](const char* key) {
        if (std::strcmp(key, "rotation") == 0) return read_number(cursor, &raw.rotation);
        if (std::strcmp(key, "integer_scale") == 0) return read_switch(cursor, &profile->integer_scale);
        if (std::strcmp(key, "aspect") == 0) {
            // The aspect may be written as a ratio in a string or as a plain number; once the
            // quote is taken, the rest must be the string form.
            if (take(cursor, '"')) {
                char text[32];
                fe_json_read_string(cursor, text, sizeof text);
                if (cursor->failed) return false;
                double width = 0, height = 0;
                // Written as !(x > 0) so that a NaN, which sscanf accepts as a number, is refused
                // along with zero and negative values.
                if (std::sscanf(text, "%lf:%lf", &width, &height) != 2 || !(width > 0) || !(height > 0)) {
                    fail(cursor, "display.aspect must look like \"4:3\"");
                    return false;
                }
                // "4:3" gives 1.333; the upper limit is left to check, which sees both forms
                // alike.
                profile->aspect = width / height;
                return true;
            }
            return read_number(cursor, &profile->aspect);
        }
        fe_json_skip_value(cursor, 0);
        return true;
    });
}

bool read_member(fe_json_cursor* cursor, const char* key, fe_profile* profile, raw_numbers& raw) {
    // Each field carries its own size, so one loop serves buffers of different lengths and each
    // text is cut to its own.
    struct text_field { const char* key; char* field; size_t size; };
    const text_field texts[] = {
        {"id", profile->id, sizeof profile->id},
        {"title", profile->title, sizeof profile->title},
        {"subtitle", profile->subtitle, sizeof profile->subtitle},
        {"manufacturer", profile->manufacturer, sizeof profile->manufacturer},
        {"rom_hint", profile->rom_hint, sizeof profile->rom_hint},
    };
    for (const text_field& t : texts) {
        if (std::strcmp(key, t.key) == 0) return read_string_value(cursor, t.field, t.size);
    }
    if (std::strcmp(key, "year") == 0) {
        // A year in quotes is kept as written, so it may be any text; a bare number goes through
        // the range check and is then printed into the same field.
        if (take(cursor, '"')) {
            fe_json_read_string(cursor, profile->year, sizeof profile->year);
            return !cursor->failed;
        }
        // A flag of its own, since the number's starting value of 0 could also have been read from
        // the file.
        raw.year_is_number = true;
        return read_number(cursor, &raw.year);
    }
    if (std::strcmp(key, "players") == 0) return read_number(cursor, &raw.players);
    if (std::strcmp(key, "display") == 0) return read_display(cursor, profile, raw);
    if (std::strcmp(key, "features") == 0) {
        return read_object(cursor, [&](const char* name) {
            for (int i = 0; i < fe_feature_count; ++i) {
                if (std::strcmp(name, fe_feature_name(i)) == 0) return read_switch(cursor, &profile->features[i]);
            }
            // Unknown names are passed over but still have to be well-formed, here as in the other
            // objects.
            fe_json_skip_value(cursor, 0);
            return true;
        });
    }
    if (std::strcmp(key, "theme") == 0) {
        return read_object(cursor, [&](const char* name) {
            if (std::strcmp(name, "accent") == 0) return read_string_value(cursor, profile->accent, sizeof profile->accent);
            fe_json_skip_value(cursor, 0);
            return true;
        });
    }
    fe_json_skip_value(cursor, 0);
    return true;
}

void clear_profile(fe_profile* profile) {
    std::memset(profile, 0, sizeof *profile);
    // Zero would be a real answer for these, no rotation or a switch turned off, so "not said" is
    // -1. For the aspect and the player count, the zero from memset already means that.
    profile->rotation = -1;
    profile->integer_scale = -1;
    for (int32_t& feature : profile->features) feature = -1;
}

// The checks after a clean parse; the reason on failure.
const char* check(fe_profile* profile, const raw_numbers& raw) {
    if (!fits_int32(raw.players)) return "players must be 1-8";
    profile->players = static_cast<int32_t>(raw.players);
    // As unsigned, a negative count becomes huge, so one comparison covers both ends: -1 turns
    // into 4294967295. Zero passes and stands for a profile that gives no count.
    if (static_cast<uint32_t>(profile->players) > 8) return "players must be 1-8";
    if (!std::isfinite(profile->aspect) || profile->aspect < 0 || profile->aspect > 4) {
        return "display.aspect is out of range";
    }
    if (!fits_int32(raw.rotation)) return "display.rotation is out of range";
    // Only the range is checked here; whether the angle is a quarter turn is decided when the
    // profile is applied, where a wrong one is ignored without losing the rest.
    profile->rotation = static_cast<int32_t>(raw.rotation);
    if (raw.year_is_number) {
        if (!fits_int32(raw.year)) return "year is out of range";
        std::snprintf(profile->year, sizeof profile->year, "%d", static_cast<int32_t>(raw.year));
    }
    return nullptr;
}

void set_message(fe_profile* profile, const std::string& message) {
    std::snprintf(profile->message, sizeof profile->message, "%s", message.c_str());
    // snprintf cuts by bytes and may split a UTF-8 sequence, so the end is set again where
    // fe_utf8_cut puts it.
    profile->message[fe_utf8_cut(profile->message, sizeof profile->message - 1)] = '\0';
}

// Saving, checking and loading are needed together; rewind and input movies depend on the same
// three, so an adapter lacking one of them loses all three features.
bool has_states(const fe_game_adapter* adapter) {
    return adapter->save_state && adapter->check_state && adapter->load_state;
}
bool has_nvram(const fe_game_adapter* adapter) { return adapter->get_nvram && adapter->set_nvram; }
bool always(const fe_game_adapter*) { return true; }
bool never(const fe_game_adapter*) { return false; }

// One row for each feature: the name is both the JSON key and the word shown in the log and the
// summary, and `supported` asks the adapter whether the feature can work at all.
struct feature_row {
    fe_feature id;
    const char* name;  // the key under "features"
    bool (*supported)(const fe_game_adapter* adapter);
};

// In fe_feature order.
constexpr feature_row features[] = {
    {fe_feature_save_states, "save_states", has_states},   {fe_feature_rewind, "rewind", has_states},
    {fe_feature_nvram, "nvram", has_nvram},                {fe_feature_input_movies, "input_movies", has_states},
    {fe_feature_gadgets, "gadgets", always},               {fe_feature_input_display, "input_display", always},
    {fe_feature_screenshots, "screenshots", always},       {fe_feature_widescreen, "widescreen", never},
};
static_assert(std::size(features) == fe_feature_count, "every feature has a row");
// Rows are looked up by index alone, so a row out of place would give a feature another one's name
// and test; the assertion below stops the build instead.
constexpr bool rows_in_order() {
    for (size_t i = 0; i < std::size(features); ++i) {
        if (features[i].id != static_cast<fe_feature>(i)) return false;
    }
    return true;
}
static_assert(rows_in_order(), "the rows are in fe_feature order");

bool supported(const fe_game_adapter* adapter, int feature) { return features[feature].supported(adapter); }

// The first existing profile file: the given one, else the search folders in order.
bool choose_file(const fe_profile_context& context, const char* file, const char* file_name, char* chosen) {
    // A given file that does not exist is no error: the search goes on as if none had been given.
    if (file != nullptr && file[0] != '\0' && fe_is_file(file)) {
        std::snprintf(chosen, fe_path_max, "%s", file);
        return true;
    }
    char folder[fe_path_max];
    char candidate[fe_path_max];
    // Leaves the path it tried in `candidate`, which is what gets copied when it returns true; a
    // path that would be cut is not tried.
    const auto exists = [&](const char* in) {
        return fe_path_join(candidate, sizeof candidate, in, file_name) && fe_is_file(candidate);
    };
    // The data folder comes first, so a profile there takes precedence over one of the same name
    // under base_dir.
    if (fe_path_join(folder, sizeof folder, context.data_dir, "profiles") && exists(folder)) {
        std::memcpy(chosen, candidate, fe_path_max);
        return true;
    }
    if (context.base_dir != nullptr) {
        if (fe_path_join(folder, sizeof folder, context.base_dir, "profiles") && exists(folder)) {
            std::memcpy(chosen, candidate, fe_path_max);
            return true;
        }
        const char* set_name = context.suite ? context.suite->set_name : context.adapter->id;
        // base_dir is used without a separator of its own, so it has to end in one: "/opt/x/bin/"
        // leads to "/opt/x/bin/../share/<set name>/profiles".
        const int length = std::snprintf(folder, sizeof folder, "%s../share/%s/profiles", context.base_dir, set_name);
        if (length > 0 && static_cast<size_t>(length) < sizeof folder && exists(folder)) {
            std::memcpy(chosen, candidate, fe_path_max);
            return true;
        }
    }
    return false;
}

void apply_to_adapter(const fe_profile& profile, fe_game_adapter* adapter) {
    if (profile.title[0]) adapter->title = profile.title;
    if (profile.subtitle[0]) adapter->subtitle = profile.subtitle;
    // Only the hint's last component is a file name; any folder part could lead elsewhere.
    const char* hint = fe_path_basename(profile.rom_hint);
    // "roms/x.zip" gives "x.zip"; a hint ending in '/' has an empty last part and changes nothing.
    if (hint[0] && std::strcmp(hint, ".") != 0 && std::strcmp(hint, "..") != 0) adapter->rom_name = hint;
    if (profile.aspect > 0) adapter->aspect = profile.aspect;
    if (profile.players > 0 && profile.players != adapter->players) {
        fe_log("profile asks for %d players; the adapter defines %d (adapter wins)", profile.players, adapter->players);
    }
    if (profile.rotation >= 0) {
        if (profile.rotation % 90 == 0) {
            // The adapter counts quarter turns from 0 to 3, and the mask wraps larger angles: 450
            // / 90 is 5, and 5 & 3 is 1, the same as 90 degrees.
            adapter->rotation = (profile.rotation / 90) & 3;
        } else {
            fe_log("profile rotation %d is not a multiple of 90; ignored", profile.rotation);
        }
    }
}

}  // namespace

// Starts just after the opening quote and ends just after the closing one. With a null `out` it
// only walks the text, which is how skipped strings and keys are passed.
void fe_json_read_string(fe_json_cursor* cursor, char* out, size_t size) {
    size_t stored = 0;
    const bool storing = out != nullptr && size != 0;
    const auto store = [&](char c) {
        // One byte is held back for the terminator; what no longer fits is dropped while reading
        // goes on to the closing quote.
        if (storing && stored + 1 < size) out[stored++] = c;
    };
    for (;;) {
        if (at_end(cursor)) {
            fail(cursor, "unterminated string");
            break;
        }
        const char c = *cursor->pos++;
        if (c == '"') break;
        if (c != '\\') {
            store(c);
            continue;
        }
        if (at_end(cursor)) {
            fail(cursor, "unterminated string");
            break;
        }
        const char escaped = *cursor->pos++;
        if (escaped == 'n') {
            store('\n');
        } else if (escaped == 't') {
            store('\t');
        } else if (escaped == 'r') {
            store('\r');
        } else if (escaped == 'u') {
            unsigned code = 0;
            for (int i = 0; i < 4 && !at_end(cursor); ++i) code = code * 16 + hex_value(*cursor->pos++);
            store(code <= 127 ? static_cast<char>(code) : '?');
        } else {
            store(escaped);
        }
    }
    // Terminated after an error too, so the buffer always holds a string.
    if (storing) out[stored] = '\0';
}

// Moves past one value of any kind, holding it to the same syntax as the values that are read. It
// returns nothing, so callers look at the cursor's failed flag.
void fe_json_skip_value(fe_json_cursor* cursor, int depth) {
    if (cursor->failed) return;
    if (at_end(cursor)) {
        fail(cursor, "unexpected end");
        return;
    }
    const char c = *cursor->pos;
    if (c == '"') {
        ++cursor->pos;
        fe_json_read_string(cursor, nullptr, 0);
        return;
    }
    if (c == '{' || c == '[') {
        const char closing = c == '{' ? '}' : ']';
        ++cursor->pos;
        skip_whitespace(cursor);
        if (take(cursor, closing)) return;
        // Bounds the recursion, so a file of nothing but '[' cannot use up the stack: 32 filled
        // levels pass and a 33rd fails, unless it is empty and was closed just above.
        if (depth + 1 >= 33) {
            fail(cursor, "nesting too deep");
            return;
        }
        for (;;) {
            skip_whitespace(cursor);
            // Objects and arrays share the loop; only an object has a key and a colon before each
            // value.
            if (c == '{') {
                if (!take(cursor, '"')) {
                    fail(cursor, "expected a string");
                    return;
                }
                fe_json_read_string(cursor, nullptr, 0);
                if (cursor->failed) return;
                skip_whitespace(cursor);
                if (!take(cursor, ':')) {
                    fail(cursor, "expected ':'");
                    return;
                }
                skip_whitespace(cursor);
            }
            fe_json_skip_value(cursor, depth + 1);
            if (cursor->failed) return;
            skip_whitespace(cursor);
            if (take(cursor, ',')) continue;
            if (take(cursor, closing)) return;
            fail(cursor, "expected ',' or a closing bracket");
            return;
        }
    }
    const size_t left = static_cast<size_t>(cursor->end - cursor->pos);
    if (left >= 4) {
        if (starts_with(cursor, "true") || starts_with(cursor, "null")) {
            cursor->pos += 4;
            return;
        }
        if (left > 4 && starts_with(cursor, "false")) {
            cursor->pos += 5;
            return;
        }
    }
    // Whatever is left must be a number, and read_number reports anything else. The value is
    // dropped, so its size does not matter.
    double ignored;
    read_number(cursor, &ignored);
}

const char* fe_feature_name(int index) {
    return index >= 0 && index < fe_feature_count ? features[index].name : "?";
}

// Works on `length` bytes and needs no terminator. On failure the profile is left cleared, with
// only its message set.
int32_t fe_profile_parse(fe_profile* profile, const char* text, size_t length) {
    // Built aside and handed over whole: a rejected profile leaves nothing half-read behind.
    fe_profile parsed;
    clear_profile(&parsed);
    raw_numbers raw;
    fe_json_cursor cursor{text, text + length, 0, ""};

    skip_whitespace(&cursor);
    if (read_object(&cursor, [&](const char* key) { return read_member(&cursor, key, &parsed, raw); })) {
        skip_whitespace(&cursor);
        // Anything but whitespace after the closing brace is an error, so two objects in a row are
        // refused.
        if (!at_end(&cursor)) fail(&cursor, "trailing data after the profile object");
    }
    if (cursor.failed) {
        int line = 1;
        for (const char* p = text; p < cursor.pos && p < cursor.end; ++p) line += *p == '\n';
        clear_profile(profile);
        set_message(profile, "line " + std::to_string(line) + ": " + cursor.message);
        return 0;
    }
    if (const char* reason = check(&parsed, raw)) {
        clear_profile(profile);
        set_message(profile, reason);
        return 0;
    }
    // Set only here, after both the parse and the checks; the rest of the code trusts a profile's
    // values by this flag.
    parsed.valid = 1;
    *profile = parsed;
    return 1;
}

int32_t fe_profile_load(fe_profile* profile, const char* path) {
    uint64_t length = 0;
    fe_read_result read = support::read_failure::none;
    char* text = fe_read_file_at_most(path, fe_profile_file_max, &length, &read);
    if (text == nullptr) {
        clear_profile(profile);
        // A missing file is reported by its path alone; other failures add the reason the file
        // layer gives.
        set_message(profile, std::string("cannot read ") + path +
                                 (read == support::read_failure::missing ? "" : std::string(": ") + fe_read_result_text(read)));
        return 0;
    }
    const int32_t parsed = fe_profile_parse(profile, text, static_cast<size_t>(length));
    std::free(text);
    // Set after parsing, because a successful parse overwrites the whole profile, including its
    // path.
    if (parsed) std::snprintf(profile->path, sizeof profile->path, "%s", path);
    return parsed;
}

void fe_profile_apply(const fe_profile_context& context, const char* file) {
    fe_profile* profile = context.profile;
    fe_game_adapter* adapter = context.adapter;
    clear_profile(profile);

    // The file is looked up by profile_id where the adapter has one, while the id inside the file
    // is compared with the adapter's own id further down.
    const char* name = adapter->profile_id ? adapter->profile_id : adapter->id;
    char file_name[96];
    std::snprintf(file_name, sizeof file_name, "%s.json", name);

    char chosen[fe_path_max];
    if (choose_file(context, file, file_name, chosen)) {
        if (fe_profile_load(profile, chosen)) {
            fe_log("profile: %s", chosen);
        } else {
            // Logged before the profile is cleared, as clearing also wipes the message.
            fe_log("profile %s rejected: %s (using adapter defaults)", chosen, profile->message);
            clear_profile(profile);
        }
    } else {
        fe_log("profile: none found for '%s' (using adapter defaults)", name);
    }

    // A profile without an id is accepted for whichever game found it; only a different id is
    // refused.
    if (profile->valid && profile->id[0] && std::strcmp(profile->id, adapter->id) != 0) {
        fe_log("profile id '%s' does not match game '%s'; ignoring it", profile->id, adapter->id);
        clear_profile(profile);
    }
    if (profile->valid) apply_to_adapter(*profile, adapter);

    char* summary = context.feature_summary;
    summary[0] = '\0';
    for (int i = 0; i < fe_feature_count; ++i) {
        // Without a valid profile every feature counts as not mentioned.
        const int32_t requested = profile->valid ? profile->features[i] : -1;
        const bool can = supported(adapter, i);
        const char* result;
        if (can) {
            // A supported feature is on unless the profile says false, so silence and null both
            // leave it on.
            context.feature_on[i] = requested == 0 ? 0 : 1;
            result = requested == 0 ? "off" : "on";
        } else {
            context.feature_on[i] = 0;
            // "unsupported" is kept for a feature the profile asked for and cannot have; otherwise
            // it is merely "n/a".
            result = requested == 1 ? "unsupported" : "n/a";
        }
        const char* asked = requested == 1 ? "yes" : (requested == 0 ? "no" : "-");
        fe_log("feature %-14s requested=%s supported=%s -> %s", fe_feature_name(i), asked, can ? "yes" : "no", result);
        const size_t used = std::strlen(summary);
        // Once the summary is longer than this, further features are left out of it, though each
        // is still decided and logged.
        if (used <= 359) {
            std::snprintf(summary + used, fe_feature_summary_max - used, "%s%s: %s", i == 0 ? "" : ",  ",
                          fe_feature_name(i), result);
        }
    }
}
