/*
 * Keeps settings in an ordered store of INI entries and moves them between that store, the
 * settings file and the live records. A load sets defaults, parses the file into a separate store,
 * merges that over the live one and then reads typed values out. A save puts the live values into
 * the store, drops unused lines if the text would be too long, and replaces the file. The entry
 * array holds the order of lines and a hash index finds keys in it, so the two must change
 * together. The set_aside flag tells a later save that the old file has to survive as .bad.
 */
#include "frontend/base/fe_settings.h"

#include "frontend/base/fe_settings_table.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// Maps a section and key pair, joined by index_key, to a position in the store's entry array.
// Positions are stored rather than pointers because append may move the array when it grows.
struct fe_ini_index {
    std::unordered_map<std::string, int32_t> entries;
};

namespace {

// parse skips a line equal to this text and fe_ini_format writes it afresh. If the wording
// changes, the header of an existing file no longer matches, so it is kept as a user's line and
// written again below the new one.
constexpr const char* header_line =
    "# Settings written by the frontend. Safe to edit while the game is closed.";

// Needs size to be at least 1, since the terminating NUL takes one byte. With size 4 and the five
// bytes of "ab€", keep starts at 3, which is inside the three-byte sign, and steps back to 2, so
// the result is "ab".
void copy_cut(char* out, size_t size, const char* text, size_t length) {
    // Cut on a character boundary: a field never ends in half a UTF-8 sequence.
    size_t keep = length < size ? length : size - 1;
    // When text was cut, text[keep] is the first byte left out. If that is a continuation byte
    // (10xxxxxx), the character began earlier, so the cut moves back to its lead byte and drops
    // the character whole.
    if (keep < length) {
        while (keep > 0 && (static_cast<unsigned char>(text[keep]) & 0xC0) == 0x80) --keep;
    }
    std::memcpy(out, text, keep);
    out[keep] = '\0';
}

void copy_cut(char* out, size_t size, const char* text) { copy_cut(out, size, text, std::strlen(text)); }

// A key or value as a read of its written line gives it back: cut to its field, then
// trimmed. A cut can end in a blank, which the next read would drop, and then a save of what
// was read would differ from the save it was read from.
void copy_as_read(char* out, size_t size, const char* text) {
    // The cut comes before the trim, so a blank that the cut leaves at the end is removed as well.
    copy_cut(out, size, text);
    fe_trim(out);
}

// The file format has no escapes, so a line break inside a text would be read back as the start of
// another line.
bool has_line_break(const char* text) { return std::strpbrk(text, "\r\n") != nullptr; }

// The pair as the store holds it: each part cut to its maximum, joined by a NUL.
std::string index_key(const char* section, const char* key) {
    // The key is trimmed and the section is not, exactly as append stores them. If the two
    // differed, a stored entry could not be found under its own name. The NUL between the parts
    // keeps "a" + "bc" apart from "ab" + "c".
    char cut_section[fe_ini_section_max];
    char cut_key[fe_ini_key_max];
    copy_cut(cut_section, sizeof cut_section, section);
    copy_as_read(cut_key, sizeof cut_key, key);
    std::string joined(cut_section);
    joined.push_back('\0');
    joined.append(cut_key);
    return joined;
}

// Returns a pointer into the entry array, valid until the next append, fit or clear. Kept lines
// are not in the index and so are not found here. A store with no index yet has no keyed entries.
fe_ini_entry* find(const fe_ini* ini, const char* section, const char* key) {
    if (ini->index == nullptr) return nullptr;
    const auto found = ini->index->entries.find(index_key(section, key));
    return found == ini->index->entries.end() ? nullptr : &ini->entries[found->second];
}

// Returns a malloc'd copy that the caller frees, or null when memory runs out. The size must not
// exceed fe_ini_value_max, because the text is cut in a local buffer of that length first.
char* dup_cut(const char* text, size_t size, bool as_read) {
    char cut[fe_ini_value_max];
    if (as_read) {
        copy_as_read(cut, size, text);
    } else {
        copy_cut(cut, size, text);
    }
    const size_t length = std::strlen(cut);
    char* copy = static_cast<char*>(std::malloc(length + 1));
    if (copy != nullptr) std::memcpy(copy, cut, length + 1);
    return copy;
}

// A new entry with its texts; null (store unchanged) when anything cannot be allocated.
fe_ini_entry* append(fe_ini* ini, const char* section, const char* key, const char* value, int32_t kept_line) {
    // The array starts at 64 entries and doubles. A failed realloc leaves the old block in place,
    // and the new pointer and capacity are recorded at once, so the store stays consistent even if
    // a later step here fails.
    if (ini->count == ini->capacity) {
        const int32_t capacity = ini->capacity == 0 ? 64 : ini->capacity * 2;
        if (capacity <= ini->capacity) return nullptr;
        void* grown = std::realloc(ini->entries, static_cast<size_t>(capacity) * sizeof(fe_ini_entry));
        if (grown == nullptr) return nullptr;
        ini->entries = static_cast<fe_ini_entry*>(grown);
        ini->capacity = capacity;
    }
    // A section is read back untrimmed, from between its brackets.
    fe_ini_entry entry{dup_cut(section, fe_ini_section_max, false), dup_cut(key, fe_ini_key_max, true),
                       dup_cut(value, fe_ini_value_max, true), kept_line, 0};
    // The three texts are allocated independently and checked together; free accepts null, so the
    // failure path below can release them without asking which one failed.
    bool stored = entry.section != nullptr && entry.key != nullptr && entry.value != nullptr;
    // Keyed entries enter the index under the position they are about to take, which is the
    // present count. emplace does not replace an existing key, so callers must know that the pair
    // is new: set_entry looks first, and the merge in fe_ini_load copies pairs that are already
    // unique.
    if (stored && !kept_line) {
        try {
            if (ini->index == nullptr) ini->index = new fe_ini_index;
            ini->index->entries.emplace(index_key(section, key), ini->count);
        } catch (const std::bad_alloc&) {
            stored = false;
        }
    }
    if (!stored) {
        std::free(entry.section);
        std::free(entry.key);
        std::free(entry.value);
        return nullptr;
    }
    // The count rises last, so an entry becomes part of the store only once its texts and index
    // row exist.
    ini->entries[ini->count] = entry;
    return &ini->entries[ini->count++];
}

// Changes the value where the entry stands, or appends a new one, so a known key keeps its place
// in the file. Returns null when memory runs out, with the old value intact. The owned mark is
// left to the caller.
fe_ini_entry* set_entry(fe_ini* ini, const char* section, const char* key, const char* value) {
    fe_ini_entry* entry = find(ini, section, key);
    if (entry == nullptr) return append(ini, section, key, value, 0);
    char cut[fe_ini_value_max];
    copy_as_read(cut, sizeof cut, value);
    const size_t length = std::strlen(cut);
    // The length of the present text stands for the room in its buffer, since the real size is not
    // recorded. "1280" can become "640" in place, but going back to "1280" allocates again. The
    // new buffer is obtained before the old one is freed, so a failure loses nothing.
    if (length > std::strlen(entry->value)) {
        char* grown = static_cast<char*>(std::malloc(length + 1));
        if (grown == nullptr) return nullptr;
        std::free(entry->value);
        entry->value = grown;
    }
    std::memcpy(entry->value, cut, length + 1);
    return entry;
}

// A kept line goes back as the user wrote it, whatever its length.
bool keep_line(fe_ini* ini, const char* section, const char* line) {
    // append would cut the line to fe_ini_value_max, so the entry is made with an empty value and
    // then given a full-length copy.
    fe_ini_entry* entry = append(ini, section, "", "", 1);
    if (entry == nullptr) return false;
    const size_t length = std::strlen(line);
    char* whole = static_cast<char*>(std::malloc(length + 1));
    if (whole == nullptr) {
        // The entry stays, empty: the store is whole and the load reports the failure.
        return false;
    }
    std::memcpy(whole, line, length + 1);
    std::free(entry->value);
    entry->value = whole;
    return true;
}

// The first thing of the file the store cannot hold as it was written: the line and why.
struct parse_loss {
    size_t line = 0;  // 1-based; 0: nothing lost
    const char* reason = "";
    // Later calls are ignored once a line is recorded, so the log names the earliest loss and the
    // caller needs no check of its own.
    void note(size_t at, const char* why) {
        if (line == 0) {
            line = at;
            reason = why;
        }
    }
};

// Parses the text into `ini`; false when the store could not grow. Every line is taken as
// far as the store can hold it; what it cannot hold as written is noted in `loss`.
bool parse(fe_ini* ini, const char* text, size_t length, parse_loss& loss) {
    char section[fe_ini_section_max] = "";
    std::string line;
    size_t start = 0;
    size_t number = 0;
    while (start < length) {
        ++number;
        // The last line may lack a newline; it then runs to the end of the text, and start moves
        // past length, which ends the loop.
        const char* feed = static_cast<const char*>(std::memchr(text + start, '\n', length - start));
        const size_t stop = feed ? static_cast<size_t>(feed - text) : length;
        line.assign(text + start, stop - start);
        start = stop + 1;
        // A NUL cannot stand in a line of text; the rest of the line is still taken.
        if (line.find('\0') != std::string::npos) {
            loss.note(number, "it holds a NUL byte");
            line.erase(std::remove(line.begin(), line.end(), '\0'), line.end());
        }
        // The trim works in place on the string's buffer and does not tell the string its new
        // length, so size is set again from the terminator. This relies on the NUL bytes having
        // been removed above, or the line would end at the first of them.
        fe_trim(line.data());
        line.resize(std::strlen(line.c_str()));

        if (line.empty()) continue;
        // The first ']' closes the name, so for "[video]" close is 6 and the name has close - 1 =
        // 5 characters. A line that opens with '[' but has no ']' is not a header and is treated
        // below as a key or a kept line.
        if (line[0] == '[' && line.find(']') != std::string::npos) {
            const size_t close = line.find(']');
            if (close - 1 >= fe_ini_section_max) loss.note(number, "its section name is too long");
            if (line.find_first_not_of(" \t", close + 1) != std::string::npos) {
                loss.note(number, "text follows its section header");
            }
            // Stays in force for the lines that follow, until the next header. The name is taken
            // from between the brackets with its blanks.
            copy_cut(section, sizeof section, line.c_str() + 1, close - 1);
            continue;
        }
        const size_t equals = line.find('=');
        // The comment marks are tested along with the missing '=', so "#scale = 2" is kept as
        // written and does not become a key named "#scale".
        if (line[0] == '#' || line[0] == ';' || equals == std::string::npos) {
            // The header is ours and is written afresh; any other line the user wrote stays.
            if (section[0] == '\0' && line == header_line) continue;
            if (!keep_line(ini, section, line.c_str())) return false;
            continue;
        }
        // The split is at the first '=', so a value may itself contain that sign: "a = b=c" gives
        // key "a" and value "b=c".
        std::string key = line.substr(0, equals);
        fe_trim(key.data());
        key.resize(std::strlen(key.c_str()));
        std::string value = line.substr(equals + 1);
        fe_trim(value.data());
        value.resize(std::strlen(value.c_str()));
        // The maximum counts the terminating NUL, so a text of exactly that length already loses
        // its last byte and is noted.
        if (key.size() >= fe_ini_key_max) loss.note(number, "its key is too long");
        if (value.size() >= fe_ini_value_max) loss.note(number, "its value is too long");
        // Must come before set_entry, after which the key would be found in any case. For a
        // repeated key the last value wins, in the place of the first.
        if (find(ini, section, key.c_str()) != nullptr) loss.note(number, "its key was given before");
        if (set_entry(ini, section, key.c_str(), value.c_str()) == nullptr) return false;
    }
    return true;
}

int32_t clamp(int32_t value, int32_t low, int32_t high) {
    return value < low ? low : (value > high ? high : value);
}

// "%d,%d,...": decimal numbers, each after optional blanks, separated by bare commas.
// Returns how many numbers were read before the text stopped matching.
int parse_int_list(const char* text, int32_t* values, int wanted) {
    // strtoll skips blanks before a number but the comma must follow it directly: "1, 2" gives two
    // numbers, while "1 ,2" stops after one. Base 10 means "0x10" reads as 0 and stops at the x.
    // Numbers beyond 32 bits become the nearest limit, and values past the returned count are not
    // written.
    int parsed = 0;
    const char* cursor = text;
    while (parsed < wanted) {
        if (parsed > 0) {
            if (*cursor != ',') break;
            ++cursor;
        }
        errno = 0;
        char* stop = nullptr;
        const long long number = std::strtoll(cursor, &stop, 10);
        if (stop == cursor) break;
        values[parsed++] = static_cast<int32_t>(number < INT32_MIN ? INT32_MIN
                                                                    : (number > INT32_MAX ? INT32_MAX : number));
        cursor = stop;
    }
    return parsed;
}

// Starting position for each place, built-in gadgets first and the adapter's after them, in the
// order gadget_name uses. Each number lies in the 0 to 5 that clamp_gadget allows.
constexpr int32_t default_gadget_positions[fe_gadget_place_count] = {1, 0, 3, 2, 0, 4, 5, 2, 0, 4, 5};

// A missing list counts as empty and a negative count as 0. The upper limit matters because
// bindings from fe_max_inputs onwards belong to the hotkeys.
int input_count(const fe_game_adapter* adapter) {
    return adapter->inputs == nullptr ? 0 : clamp(adapter->input_count, 0, fe_max_inputs);
}

int gadget_count(const fe_game_adapter* adapter) {
    return adapter->gadgets == nullptr ? 0 : clamp(adapter->gadget_count, 0, fe_max_gadgets);
}

uint32_t dip_bank_count(const fe_game_adapter* adapter) {
    return adapter->dip_banks < fe_max_dip_banks ? adapter->dip_banks : fe_max_dip_banks;
}

// A place counts built-in gadgets first, then the adapter's. It must be below
// fe_builtin_gadget_count + gadget_count(adapter), as no bound is checked here.
const char* gadget_name(const fe_game_adapter* adapter, int place) {
    return place < fe_builtin_gadget_count ? fe_builtin_gadget_names[place]
                                           : adapter->gadgets[place - fe_builtin_gadget_count].name;
}

// Versions in a suite get a section each, such as "gameplay." followed by the id, so their DIP
// switches do not overwrite one another. A lone adapter uses plain "gameplay".
void gameplay_section_of(const fe_settings_context& context, const fe_game_adapter* version, char* out,
                         size_t size) {
    if (context.suite != nullptr) {
        std::snprintf(out, size, "%s.%s", "gameplay", version->id);
    } else {
        std::snprintf(out, size, "%s", "gameplay");
    }
}

void gameplay_section(const fe_settings_context& context, char* out, size_t size) {
    gameplay_section_of(context, context.adapter, out, size);
}

// Marks an entry so that fe_ini_fit will not leave it out; a key the store lacks is passed over
// and not created.
void own(fe_ini* ini, const char* section, const char* key) {
    if (fe_ini_entry* entry = find(ini, section, key)) entry->owned = 1;
}

// What a version writes when it runs is the program's own whichever version runs now, so the
// cap's fitting never leaves out another version's DIP switches, bindings or gadget places.
void own_every_version(fe_ini* ini, const fe_settings_context& context) {
    // Entries come out of a load with no owned mark, and a save sets only the running version's
    // keys, so the other versions' entries have to be marked here. The names must be built just as
    // fe_settings_save builds them, or the marks miss.
    const int32_t versions = context.suite != nullptr ? std::min<int32_t>(context.suite->count, fe_max_versions) : 1;
    for (int32_t v = 0; v < versions; ++v) {
        const fe_game_adapter* version = context.suite != nullptr ? &context.suite->adapters[v] : context.adapter;
        char section[fe_ini_section_max];
        gameplay_section_of(context, version, section, sizeof section);
        for (uint32_t i = 0; i < dip_bank_count(version); ++i) {
            char key[16];
            std::snprintf(key, sizeof key, "dsw%u", i + 1);
            own(ini, section, key);
        }
        for (int i = 0; i < input_count(version); ++i) own(ini, "input", version->inputs[i].name);
        for (int i = 0; i < fe_builtin_gadget_count + gadget_count(version); ++i) {
            own(ini, "gadgets", gadget_name(version, i));
        }
    }
}

void default_dips(uint16_t* banks, const fe_game_adapter* adapter) {
    // Bits that no switch describes stay 1. A switch then replaces just the bits of its mask: with
    // mask 0x000C and default 0x0008, 0xFFFF becomes 0xFFF3 and then 0xFFFB. A switch whose bank
    // is outside the array is skipped.
    for (uint32_t b = 0; b < fe_max_dip_banks; ++b) banks[b] = 0xFFFF;
    const int count = adapter->dips == nullptr ? 0 : adapter->dip_count;
    for (int i = 0; i < count; ++i) {
        const fe_dip_desc& dip = adapter->dips[i];
        if (dip.bank < 0 || dip.bank >= static_cast<int32_t>(fe_max_dip_banks)) continue;
        banks[dip.bank] = static_cast<uint16_t>((banks[dip.bank] & ~dip.mask) | (dip.default_value & dip.mask));
    }
}

void format_binding(char* out, size_t size, const fe_binding& binding) {
    std::snprintf(out, size, "%d,%d,%d", binding.key, binding.alt_key, binding.pad_code);
}

// All three numbers are needed; with fewer, or with no such key, the binding keeps what it held,
// which in a load is the default. Text after the third number is ignored.
void read_binding(const fe_ini* ini, const char* section, const char* key, fe_binding& binding) {
    const char* text = fe_ini_get(ini, section, key);
    int32_t numbers[3];
    if (text != nullptr && parse_int_list(text, numbers, 3) == 3) binding = {numbers[0], numbers[1], numbers[2]};
}

void clamp_gadget(fe_gadget_place& place) {
    place.enabled = place.enabled != 0 ? 1 : 0;
    place.position = clamp(place.position, 0, 5);
    place.size = clamp(place.size, 0, 2);
    place.offset_x = clamp(place.offset_x, -400, 400);
    place.offset_y = clamp(place.offset_y, -300, 300);
}

}  // namespace

const char* const fe_builtin_gadget_names[fe_builtin_gadget_count] = {"fps", "frame_time", "input_display"};

// Frees what the store owns and resets all its fields, set_aside included, so the store can be
// used again at once. An empty store is accepted, as free and delete both take null.
void fe_ini_clear(fe_ini* ini) {
    for (int32_t i = 0; i < ini->count; ++i) {
        std::free(ini->entries[i].section);
        std::free(ini->entries[i].key);
        std::free(ini->entries[i].value);
    }
    std::free(ini->entries);
    delete ini->index;
    *ini = fe_ini{};
}

// The text belongs to the store. It lasts until that value is set again, the entry is left out by
// fe_ini_fit, or the store is cleared or loaded; adding other keys does not move it.
const char* fe_ini_get(const fe_ini* ini, const char* section, const char* key) {
    const fe_ini_entry* entry = find(ini, section, key);
    return entry ? entry->value : nullptr;
}

// Returns 0 with the store unchanged for a line break or when memory runs out. A text that is too
// long is not refused but cut to its field. Success marks the entry as the program's own, which
// protects it in fe_ini_fit.
int32_t fe_ini_set(fe_ini* ini, const char* section, const char* key, const char* value) {
    if (has_line_break(section) || has_line_break(key) || has_line_break(value)) {
        fe_log("settings: [%s] %s not stored: its value holds a line break (keeping the old value)",
               section, key);
        return 0;
    }
    fe_ini_entry* entry = set_entry(ini, section, key, value);
    if (entry == nullptr) return 0;
    entry->owned = 1;
    return 1;
}

// Base 0 takes "0x10" as 16 and "010" as 8, which lets the DIP banks be written in hex. Text after
// the number is ignored, so "12abc" gives 12. With no number at all it returns false and leaves
// the value untouched.
bool fe_parse_int(const char* text, int32_t* value) {
    errno = 0;
    char* stop = nullptr;
    const long long number = std::strtoll(text, &stop, 0);
    if (stop == text) return false;
    *value = static_cast<int32_t>(number < INT32_MIN ? INT32_MIN : (number > INT32_MAX ? INT32_MAX : number));
    return true;
}

// The fallback covers a missing key, an empty value and text that does not start with a number. A
// number too large for 32 bits is not a failure; it comes back as the nearest limit.
int32_t fe_ini_get_int(const fe_ini* ini, const char* section, const char* key, int32_t fallback) {
    const char* text = fe_ini_get(ini, section, key);
    int32_t value = fallback;
    if (text == nullptr || text[0] == '\0' || !fe_parse_int(text, &value)) return fallback;
    return value;
}

int32_t fe_ini_set_int(fe_ini* ini, const char* section, const char* key, int32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    return fe_ini_set(ini, section, key, text);
}

// Returns 1 only when the file was read, parsed and merged; a missing file gives 0 as well. On 0
// the live entries are unchanged, but set_aside may have been raised so that the next save
// preserves the file.
int32_t fe_ini_load(fe_ini* ini, const char* path) {
    uint64_t length = 0;
    fe_read_result read = support::read_failure::none;
    char* text = fe_read_file_at_most(path, fe_ini_file_max, &length, &read);
    if (read == support::read_failure::too_large) {
        uint64_t size = 0;
        fe_file_size(path, &size);
        fe_log("settings: %s is larger than 1 MiB (%llu bytes); not read, the defaults apply and the file "
               "is set aside as .bad before the next save",
               path, static_cast<unsigned long long>(size));
        ini->set_aside = 1;
        return 0;
    }
    if (text == nullptr) {
        // What is there but was not read is the user's: it is never replaced unseen.
        if (read != support::read_failure::missing) {
            fe_log("settings: %s not read (%s: %s); the defaults apply and the file is set aside as .bad "
                   "before the next save",
                   path, fe_read_result_text(read), read == support::read_failure::unreadable ? std::strerror(errno) : "");
            ini->set_aside = 1;
        }
        return 0;
    }
    // Parsed aside first, so a store that cannot grow leaves the live one as it was.
    fe_ini parsed{};
    parse_loss loss;
    bool complete;
    try {
        complete = parse(&parsed, text, static_cast<size_t>(length), loss);
    } catch (const std::bad_alloc&) {
        complete = false;
    }
    std::free(text);
    if (complete && loss.line != 0) {
        // Every line is used as far as it can be; the file as written is kept before a save.
        fe_log("settings: %s line %zu cannot be written back as it is (%s); the file is kept as .bad "
               "before the next save",
               path, loss.line, loss.reason);
        parsed.set_aside = 1;
    }
    if (complete) {
        // Merged into a copy, so the live store is replaced only once everything fits.
        fe_ini merged{};
        // Either flag is enough: an earlier file that could not be read must still be preserved
        // after a later load succeeds.
        merged.set_aside = ini->set_aside | parsed.set_aside;
        // Live entries go in first, in their order, and are already unique, so append suffices.
        // The parsed ones follow through set_entry, so the file's value replaces a live one in
        // place and new keys go to the end. The owned marks are not carried over.
        for (int32_t i = 0; complete && i < ini->count; ++i) {
            const fe_ini_entry& entry = ini->entries[i];
            // A kept line is copied whole, as it was kept, whatever its length.
            complete = entry.kept_line ? keep_line(&merged, entry.section, entry.value)
                                       : append(&merged, entry.section, entry.key, entry.value, 0) != nullptr;
        }
        for (int32_t i = 0; complete && i < parsed.count; ++i) {
            const fe_ini_entry& entry = parsed.entries[i];
            complete = entry.kept_line ? keep_line(&merged, entry.section, entry.value)
                                       : set_entry(&merged, entry.section, entry.key, entry.value) != nullptr;
        }
        if (complete) {
            // The assignment after this hands over the pointers themselves, so merged must not be
            // cleared afterwards. The old contents are freed first because nothing else refers to
            // them.
            fe_ini_clear(ini);
            *ini = merged;
        } else {
            fe_ini_clear(&merged);
        }
    }
    fe_ini_clear(&parsed);
    return complete ? 1 : 0;
}

// Builds the whole file text, which parse can read back into the same entries. Returns false when
// memory runs out, and the text may then be partly filled.
bool fe_ini_format(const fe_ini* ini, std::string& text) {
    try {
        text.clear();
        text.reserve(static_cast<size_t>(ini->count) * 160 + 4096);
        text += header_line;
        text += '\n';
        // Lines kept from before the first section header go back there.
        for (int32_t i = 0; i < ini->count; ++i) {
            const fe_ini_entry& entry = ini->entries[i];
            if (entry.kept_line && entry.section[0] == '\0') text.append(entry.value).append("\n");
        }
        // Those lines do not place the empty section: its keys go where its first key was.
        const auto places_section = [](const fe_ini_entry& entry) {
            return !(entry.kept_line && entry.section[0] == '\0');
        };
        // Each section's entries in store order, the sections in the order they first appear.
        std::vector<std::vector<int32_t>> sections;
        // The views point at the entries' own section texts, which stay put because the store is
        // not changed here. The mapped number is the section's place in the list above, so entries
        // of one section that lie apart in the store are gathered under one header.
        std::unordered_map<std::string_view, size_t> section_of;
        for (int32_t i = 0; i < ini->count; ++i) {
            if (!places_section(ini->entries[i])) continue;
            const auto [at, fresh] = section_of.try_emplace(ini->entries[i].section, sections.size());
            if (fresh) sections.emplace_back();
            sections[at->second].push_back(i);
        }
        for (const std::vector<int32_t>& members : sections) {
            // Keys without a section are written under "[]", which parse reads back as an empty
            // section name. Without that header they would fall into whichever section came
            // before.
            text.append("\n[").append(ini->entries[members.front()].section).append("]\n");
            for (int32_t i : members) {
                const fe_ini_entry& entry = ini->entries[i];
                if (entry.kept_line) {
                    text.append(entry.value).append("\n");
                } else {
                    text.append(entry.key).append(" = ").append(entry.value).append("\n");
                }
            }
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// Returns how many entries were left out, 0 when the text already fits, or -1 with the store
// unchanged when memory runs out. Owned entries stay even if they alone exceed the limit. Pointers
// to entries are no longer valid once something was removed.
int32_t fe_ini_fit(fe_ini* ini, size_t limit) {
    std::string text;
    if (!fe_ini_format(ini, text)) return -1;
    // Each line left out takes its bytes with it; a section left empty takes its header too,
    // so the text ends at most this long.
    size_t size = text.size();
    std::vector<bool> left_out;
    int32_t count = 0;
    try {
        left_out.assign(static_cast<size_t>(ini->count), false);
        // Walks from the end, so the latest lines go first, and stops as soon as the text fits.
        for (int32_t i = ini->count - 1; i >= 0 && size > limit; --i) {
            const fe_ini_entry& entry = ini->entries[i];
            if (entry.owned) continue;
            // Counts the bytes fe_ini_format writes: the value and its newline, plus the key and "
            // = " for a keyed entry. For "vsync = 1" that is 1 + 1 + 5 + 3 = 10.
            size -= std::strlen(entry.value) + 1 + (entry.kept_line ? 0 : std::strlen(entry.key) + 3);
            left_out[static_cast<size_t>(i)] = true;
            ++count;
        }
        if (count == 0) return 0;
        // The index of what stays is built first, so the store changes only once it all fits.
        auto index = std::make_unique<fe_ini_index>();
        // Numbers the survivors in the same order as the compaction below, so each index row
        // matches the position its entry will move to.
        int32_t kept = 0;
        for (int32_t i = 0; i < ini->count; ++i) {
            if (left_out[static_cast<size_t>(i)]) continue;
            const fe_ini_entry& entry = ini->entries[i];
            if (!entry.kept_line) index->entries.emplace(index_key(entry.section, entry.key), kept);
            ++kept;
        }
        // Nothing from here on allocates, so the change cannot stop halfway. The target position
        // is never ahead of the one being read, so no entry is overwritten before it has been
        // moved or freed.
        int32_t to = 0;
        for (int32_t i = 0; i < ini->count; ++i) {
            fe_ini_entry& entry = ini->entries[i];
            if (left_out[static_cast<size_t>(i)]) {
                std::free(entry.section);
                std::free(entry.key);
                std::free(entry.value);
            } else {
                ini->entries[to++] = entry;
            }
        }
        ini->count = to;
        delete ini->index;
        ini->index = index.release();
    } catch (const std::bad_alloc&) {
        return -1;
    }
    return count;
}

// Writes the store as it stands, with no size cap and no regard to set_aside; fe_settings_save
// handles both.
int32_t fe_ini_save(const fe_ini* ini, const char* path) {
    std::string text;
    if (!fe_ini_format(ini, text)) return 0;
    return fe_write_file_atomic(path, text.data(), text.size());
}

// Sets the plain settings from the table of rows, then the DIP banks from the adapter, then the
// gadgets: switched off, at their starting position, size 1 and no offset.
void fe_settings_defaults(fe_settings* settings, const fe_game_adapter* adapter, bool has_suite) {
    *settings = fe_settings{};
    for (const fe_setting_row& row : fe_setting_rows()) settings->*row.field = fe_setting_default(row, adapter, has_suite);
    default_dips(settings->dips, adapter);
    for (int i = 0; i < fe_gadget_place_count; ++i) {
        settings->gadgets[i] = {0, default_gadget_positions[i], 1, 0, 0};
    }
}

// Works from the store already in memory, without reading the file. The adapter's defaults are set
// first and serve as the fallback, so a version with no saved banks gets its own defaults and
// nothing left from another version.
void fe_load_dips(const fe_settings_context& context) {
    uint16_t* banks = context.settings->dips;
    default_dips(banks, context.adapter);
    char section[fe_ini_section_max];
    gameplay_section(context, section, sizeof section);
    for (uint32_t i = 0; i < dip_bank_count(context.adapter); ++i) {
        char key[16];
        std::snprintf(key, sizeof key, "dsw%u", i + 1);
        banks[i] = static_cast<uint16_t>(fe_ini_get_int(context.ini, section, key, banks[i]) & 0xFFFF);
    }
}

// Defaults go in before the file is read, so a 0 result still leaves usable settings and bindings.
// Each later read uses the present value as its fallback, which makes that order necessary.
int32_t fe_settings_load(const fe_settings_context& context) {
    fe_settings& settings = *context.settings;
    const fe_game_adapter* adapter = context.adapter;
    fe_settings_defaults(&settings, adapter, context.suite != nullptr);
    for (int i = 0; i < input_count(adapter); ++i) {
        context.bindings[i] = {adapter->inputs[i].key, adapter->inputs[i].alt_key, adapter->inputs[i].pad_button};
    }
    // Hotkeys start at the fixed offset fe_max_inputs, not after the last input, so their place
    // does not depend on how many inputs a version has.
    for (int i = 0; i < fe_hotkey_count; ++i) context.bindings[fe_max_inputs + i] = fe_hotkeys[i].binding;

    if (!fe_ini_load(context.ini, context.settings_path)) return 0;
    const fe_ini* ini = context.ini;

    if (context.suite != nullptr) {
        for (int32_t i = 0; i < context.suite->count && i < fe_max_versions; ++i) {
            char key[fe_ini_key_max];
            std::snprintf(key, sizeof key, "rom_%s", context.suite->adapters[i].id);
            if (const char* path = fe_ini_get(ini, "paths", key)) copy_cut(context.rom_paths[i], fe_path_max, path);
        }
        // The running version's path is taken from the list just filled. With a variant outside
        // the suite, rom_path keeps what the caller had in it.
        if (context.variant >= 0 && context.variant < context.suite->count) {
            std::memcpy(context.rom_path, context.rom_paths[context.variant], fe_path_max);
        }
    } else if (const char* path = fe_ini_get(ini, "paths", "rom")) {
        copy_cut(context.rom_path, fe_path_max, path);
    }
    if (const char* folder = fe_ini_get(ini, "paths", "browse_dir")) copy_cut(context.browse_dir, fe_path_max, folder);

    for (const fe_setting_row& row : fe_setting_rows()) {
        settings.*row.field = fe_ini_get_int(ini, row.section, row.key, settings.*row.field);
    }
    // A slot outside 1 to 10 goes back to 1 and not to the nearest end, so 11 gives 1.
    const int32_t slot = fe_ini_get_int(ini, "ui", "slot", 1);
    *context.slot = slot >= 1 && slot <= 10 ? slot : 1;
    if (const char* device = fe_ini_get(ini, "audio", "device")) copy_cut(settings.device, sizeof settings.device, device);

    for (int i = 0; i < input_count(adapter); ++i) read_binding(ini, "input", adapter->inputs[i].name, context.bindings[i]);
    for (int i = 0; i < fe_hotkey_count; ++i) {
        read_binding(ini, "hotkeys", fe_hotkeys[i].name, context.bindings[fe_max_inputs + i]);
    }
    fe_load_dips(context);

    for (int i = 0; i < fe_builtin_gadget_count + gadget_count(adapter); ++i) {
        const char* text = fe_ini_get(ini, "gadgets", gadget_name(adapter, i));
        if (text == nullptr) continue;
        fe_gadget_place& place = settings.gadgets[i];
        int32_t numbers[5];
        // The order of these fields must match the format string in fe_settings_save. A short list
        // is used as far as it goes: "1,4" enables the gadget at position 4 and leaves its size
        // and offsets at the defaults.
        int32_t* fields[5] = {&place.enabled, &place.position, &place.size, &place.offset_x, &place.offset_y};
        const int parsed = parse_int_list(text, numbers, 5);
        for (int f = 0; f < parsed; ++f) *fields[f] = numbers[f];
    }

    // Ranges are enforced after all reading, since the file may hold any number. Rows not marked
    // as clamped keep the number as it was read.
    for (const fe_setting_row& row : fe_setting_rows()) {
        if (row.clamped) settings.*row.field = clamp(settings.*row.field, row.low, row.high);
    }
    for (fe_gadget_place& place : settings.gadgets) clamp_gadget(place);
    return 1;
}

// Copies the live values into the store, trims the store to the size cap and replaces the file.
// Returns 1 on success; on failure it returns 0 with errno set and set_aside still in force, so a
// later save tries again to keep the old file.
int32_t fe_settings_save(const fe_settings_context& context) {
    fe_ini* ini = context.ini;
    const fe_settings& settings = *context.settings;
    const fe_game_adapter* adapter = context.adapter;
    char text[fe_ini_value_max];

    if (context.suite != nullptr) {
        // rom_path is the one in use, so it goes back into the list first; otherwise the loop
        // below would store the older path for the running version.
        if (context.variant >= 0 && context.variant < context.suite->count) {
            std::memcpy(context.rom_paths[context.variant], context.rom_path, fe_path_max);
        }
        for (int32_t i = 0; i < context.suite->count && i < fe_max_versions; ++i) {
            char key[fe_ini_key_max];
            std::snprintf(key, sizeof key, "rom_%s", context.suite->adapters[i].id);
            fe_ini_set(ini, "paths", key, context.rom_paths[i]);
        }
        fe_ini_set(ini, "ui", "version", adapter->id);
    } else {
        fe_ini_set(ini, "paths", "rom", context.rom_path);
    }
    fe_ini_set(ini, "paths", "browse_dir", context.browse_dir);

    // Each section's numbers go together, then the keys of that section no row holds.
    const std::span<const fe_setting_row> rows = fe_setting_rows();
    // Rows of one section must stand next to each other in the table. The last row of a run, where
    // the next section name differs or the table ends, is the point where that section's extra
    // keys are set. Without an "audio" or "ui" row those extras would not be set.
    for (size_t i = 0; i < rows.size(); ++i) {
        const fe_setting_row& row = rows[i];
        fe_ini_set_int(ini, row.section, row.key, settings.*row.field);
        if (i + 1 < rows.size() && std::strcmp(rows[i + 1].section, row.section) == 0) continue;
        if (std::strcmp(row.section, "audio") == 0) fe_ini_set(ini, "audio", "device", settings.device);
        if (std::strcmp(row.section, "ui") == 0) fe_ini_set_int(ini, "ui", "slot", *context.slot);
    }
    for (int i = 0; i < input_count(adapter); ++i) {
        format_binding(text, sizeof text, context.bindings[i]);
        fe_ini_set(ini, "input", adapter->inputs[i].name, text);
    }
    for (int i = 0; i < fe_hotkey_count; ++i) {
        format_binding(text, sizeof text, context.bindings[fe_max_inputs + i]);
        fe_ini_set(ini, "hotkeys", fe_hotkeys[i].name, text);
    }
    char section[fe_ini_section_max];
    gameplay_section(context, section, sizeof section);
    for (uint32_t i = 0; i < dip_bank_count(adapter); ++i) {
        char key[16];
        std::snprintf(key, sizeof key, "dsw%u", i + 1);
        // The 0x prefix makes fe_parse_int read the number as hex, so 0xFFFB comes back as the
        // same bank value.
        std::snprintf(text, sizeof text, "0x%04X", settings.dips[i]);
        fe_ini_set(ini, section, key, text);
    }
    for (int i = 0; i < fe_builtin_gadget_count + gadget_count(adapter); ++i) {
        const fe_gadget_place& place = settings.gadgets[i];
        std::snprintf(text, sizeof text, "%d,%d,%d,%d,%d", place.enabled, place.position, place.size,
                      place.offset_x, place.offset_y);
        fe_ini_set(ini, "gadgets", gadget_name(adapter, i), text);
    }

    // The next start must read back what is written here, so the file stays within the
    // reader's cap: what the program does not use goes, from the end, and the file as it was
    // is kept as ".bad" (the program's own values are a few kilobytes, far under the cap).
    own_every_version(ini, context);
    // Runs after all keys are set and marked, since an unmarked entry may be dropped, and before
    // the text is built, so that the file matches the trimmed store.
    const int32_t left_out = fe_ini_fit(ini, fe_ini_file_max);
    if (left_out < 0) {
        fe_log("could not write settings to %s (%s)", context.settings_path, std::strerror(ENOMEM));
        errno = ENOMEM;
        return 0;
    }
    if (left_out > 0) {
        fe_log("settings: %d lines the program does not use are left out of %s, so that it stays within 1 MiB; "
               "the file as it is is kept as .bad as the fresh one replaces it",
               left_out, context.settings_path);
        // The dropped lines are gone from the store even if the write below fails; the raised flag
        // lasts until a save succeeds, so the file that still holds them is preserved.
        ini->set_aside = 1;
    }
    // A file that was not read, or not whole, keeps its bytes as ".bad" as the fresh one
    // replaces it; the name shows the one or the other all along.
    std::string written;
    if (!fe_ini_format(ini, written)) {
        fe_log("could not write settings to %s (%s)", context.settings_path, std::strerror(ENOMEM));
        errno = ENOMEM;
        return 0;
    }
    char kept[fe_path_max] = "";
    // Both calls get the finished text, so running out of memory while formatting cannot touch the
    // file. The kept name is filled in by the first call alone and is otherwise empty.
    const bool saved = ini->set_aside ? fe_replace_keeping_bad(context.settings_path, written.data(), written.size(), kept)
                                      : fe_write_file_atomic(context.settings_path, written.data(), written.size());
    if (!saved) {
        // Saved at once and put back before returning, because logging and the file test may
        // change errno while the caller needs the error of the write.
        const int error = errno;
        fe_log("could not write settings to %s (%s)%s", context.settings_path, fe_error_text(error),
               fe_is_file(context.settings_path) ? "; the file there is left as it was" : "");
        errno = error;
        return 0;
    }
    if (ini->set_aside && kept[0] != '\0') fe_log("settings: %s kept as %s", context.settings_path, kept);
    // Cleared only after a successful write, so the next save does not set aside the file this one
    // produced.
    ini->set_aside = 0;
    return 1;
}
