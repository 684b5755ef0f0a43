// What the frontend reads for the game's two versions: settings.ini, the profile JSON, the
// command line, and at start a movie's recording cut short.
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>

// SDL declares the program's entry with C linkage; the port's own declaration may follow it,
// not precede it.
#include "frontend/fe_command_line.h"
#include "port/pgm_adapter.h"
#include "frontend/base/fe_profile.h"
#include "frontend/base/fe_settings.h"
#include "frontend/base/fe_settings_table.h"
#include "frontend/base/fe_state_file.h"
#include "tests/fuzz/fuzz_checks.h"

namespace fuzz_checks {

namespace {

using bytes = std::vector<uint8_t>;

// One static suite for the whole process, so the pointers to it that a settings context carries
// stay good for as long as a record does.
const fe_game_suite& game_suite()
{
    static const fe_game_suite suite{"sqk9", "Stormquill", "", pgm_adapter_records(), pgm_adapter_record_count};
    return suite;
}

// Everything settings.ini holds, zeroed first so that two records compare byte for byte.
struct settings_record {
    fe_ini ini{};
    fe_settings settings;
    fe_binding bindings[fe_binding_count];
    int32_t slot;
    char rom_paths[fe_max_versions][fe_path_max];
    char rom_path[fe_path_max];
    char browse_dir[fe_path_max];
    std::string path;

    // memset reaches any padding between the members as well, which same_values compares along
    // with them; setting the members one by one could leave stray bytes that look like a
    // difference.
    settings_record()
    {
        std::memset(&settings, 0, sizeof settings);
        std::memset(bindings, 0, sizeof bindings);
        slot = 0;
        std::memset(rom_paths, 0, sizeof rom_paths);
        std::memset(rom_path, 0, sizeof rom_path);
        std::memset(browse_dir, 0, sizeof browse_dir);
    }
    ~settings_record() { fe_ini_clear(&ini); }

    // The context points into this record, path.c_str() included, so it goes stale when path is
    // assigned or the record dies. Ask for a new one for each load or save, as check_settings
    // does.
    fe_settings_context context()
    {
        return {&ini, &settings, bindings, &slot, rom_paths, rom_path, browse_dir,
                &game_suite(), &game_suite().adapters[0], 0, path.c_str()};
    }

    // Compares whole buffers, so bytes after a text's NUL count too: a tail left by a longer
    // earlier text would show as a difference. The ini entries and the path stay out, since the
    // two records work on different files.
    bool same_values(const settings_record& o) const
    {
        return std::memcmp(&settings, &o.settings, sizeof settings) == 0 &&
               std::memcmp(bindings, o.bindings, sizeof bindings) == 0 && slot == o.slot &&
               std::memcmp(rom_paths, o.rom_paths, sizeof rom_paths) == 0 &&
               std::memcmp(rom_path, o.rom_path, sizeof rom_path) == 0 &&
               std::memcmp(browse_dir, o.browse_dir, sizeof browse_dir) == 0;
    }
};

// A file that cannot be opened gives the same empty result as an empty one, so callers that care
// must know beforehand that the file was written.
bytes file_bytes(const std::string& path)
{
    bytes out;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        uint8_t buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.insert(out.end(), buffer, buffer + n);
        std::fclose(f);
    }
    return out;
}

// What loads, saves; what was saved loads back to the same values and saves the same file.
verdict check_settings(const uint8_t* data, size_t size)
{
    // The first record takes the input, the second takes what the first one saved. Both sit on the
    // heap because each holds fe_max_versions + 2 path buffers of fe_path_max characters.
    auto first = std::make_unique<settings_record>();
    auto second = std::make_unique<settings_record>();
    // A file set aside stays as .bad, and the names for those run out after a thousand.
    const std::string folder = fresh_folder("settings");
    first->path = folder + "/settings.ini";
    second->path = folder + "/saved.ini";
    if (!write_file(first->path, data, size)) return "cannot write the settings file";
    if (!fe_settings_load(first->context())) return "a settings file that fits the cap is not read";

    const fe_ini& ini = first->ini;
    for (int32_t i = 0; i < ini.count; ++i) {
        const fe_ini_entry& e = ini.entries[i];
        if (e.kept_line) continue;
        // Duplicates are found through the lookup instead of by comparing entries with each other:
        // of two entries with one section and key, the lookup can answer with only one, so the
        // comparison fails when the loop reaches the other.
        if (fe_ini_get(&ini, e.section, e.key) != e.value) return "one (section, key) pair is stored twice";
    }

    // Changed only after the load, so that the save goes to saved.ini and the input file stays as
    // it was written.
    first->path = second->path;
    if (!fe_settings_save(first->context())) return "the loaded settings cannot be saved";
    // Kept in memory as the reference for the second save at the end of this check.
    const bytes saved = file_bytes(second->path);
    if (!fe_settings_load(second->context())) return "the saved settings file is not read";
    if (second->ini.set_aside) return "the saved settings file would be set aside at the next save";
    if (!second->same_values(*first)) return "the saved settings load back to other values";
    second->path = folder + "/saved_again.ini";
    if (!fe_settings_save(second->context())) return "the reloaded settings cannot be saved";
    // The input itself is not the reference, because a first save may lay the text out
    // differently. From then on the file has to stay fixed: saved.ini and saved_again.ini must
    // agree byte for byte.
    if (file_bytes(second->path) != saved) return "saving the reloaded settings writes another file";
    return {};
}

std::vector<bytes> settings_seeds()
{
    // Besides ordinary values, the text has comments, a section nobody knows and a line without an
    // equals sign, so the fuzzer starts with examples of what a loader has to keep or pass over.
    // The second seed is an empty file.
    const std::string text =
        "; settings\n"
        "[display]\nfullscreen=1\nwindow_scale=3\nscanlines=40\nbrightness=-5\nrotation=90\n"
        "[audio]\nvolume=80\nlatency_ms=64\ndevice=Built-in Audio\n"
        "[ui]\nslot=4\nversion=sqk9_ember_crest\naccent=2\n"
        "[paths]\nrom_sqk9_kelumrin=/home/player/roms/sqk9.zip\nbrowse_dir=/home/player/roms\n"
        "[input]\np1_up=82,-1,101\np1_button_1=29,224,0\n"
        "[hotkeys]\nmenu=41,-1,-1\n"
        "[dips]\nbank0=0x00F3\n"
        "[gadgets]\nfps=1,2,1,-20,15\n"
        "# an unknown section\n[extra]\nkey = value with spaces\nbroken line\n";
    return {bytes(text.begin(), text.end()), {}};
}

// The profile as a record whose bytes all come from the parser, whatever the record held.
std::unique_ptr<fe_profile> parsed_profile(const uint8_t* data, size_t size, uint8_t fill, int32_t& result)
{
    auto p = std::make_unique<fe_profile>();
    // The fill goes in after construction, so that any byte the parser leaves alone still shows
    // it. This needs a record that can be treated as plain bytes.
    std::memset(p.get(), fill, sizeof *p);
    result = fe_profile_parse(p.get(), reinterpret_cast<const char*>(data), size);
    return p;
}

verdict check_profile(const uint8_t* data, size_t size)
{
    int32_t result = 0, again = 0;
    // 0xA5 and 0x5A differ in every bit, so a byte that the parser does not set cannot come out
    // equal in both records.
    const auto p = parsed_profile(data, size, 0xA5, result);
    const auto q = parsed_profile(data, size, 0x5A, again);
    // The whole record is compared, padding included, and for rejected input as well as accepted;
    // the parser therefore has to clear the record before it fills in fields.
    if (result != again || std::memcmp(p.get(), q.get(), sizeof *p) != 0)
        return "the parsed record keeps bytes of what it held before";
    if (!terminated(p->message) || !terminated(p->id) || !terminated(p->title) || !terminated(p->subtitle) ||
        !terminated(p->manufacturer) || !terminated(p->year) || !terminated(p->rom_hint) || !terminated(p->accent))
        return "a text of the record is not terminated";
    if (!result) {
        if (p->valid) return "a rejected profile is marked valid";
        if (!p->message[0]) return "a rejected profile gives no reason";
        // Rejected, a record holds nothing but its message: as an empty text leaves it.
        int32_t empty_result = 0;
        // An empty text parsed over a zeroed record is the model of a rejected one, and it must be
        // rejected itself. Only the bytes before message are compared, since the reasons may
        // differ; a field declared after message would escape this test.
        const auto cleared = parsed_profile(nullptr, 0, 0, empty_result);
        if (empty_result || std::memcmp(p.get(), cleared.get(), offsetof(fe_profile, message)) != 0)
            return "a rejected profile keeps something it read";
        return {};
    }
    if (p->valid != 1) return "an accepted profile is not marked valid";
    // The isfinite test is needed beside the range: a NaN is neither below 0 nor above 4 and would
    // pass the two comparisons.
    if (!std::isfinite(p->aspect) || p->aspect < 0 || p->aspect > 4) return "an accepted aspect is out of range";
    if (p->players < 0 || p->players > 8) return "an accepted player count is out of range";
    if (p->integer_scale < -1 || p->integer_scale > 1) return "an accepted integer_scale is not a switch";
    for (int32_t f : p->features)
        if (f < -1 || f > 1) return "an accepted feature is not a switch";
    return {};
}

std::vector<bytes> profile_seeds()
{
    const std::string text = R"({
  "id": "sqk9_kelumrin",
  "title": "Stormquill XI",
  "subtitle": "World \u0041 \"Master\"",
  "manufacturer": "Maker",
  "year": 2002,
  "rom_hint": "roms/sqk9.zip",
  "players": 4,
  "display": {"aspect": "4:3", "rotation": 90, "integer_scale": true},
  "theme": {"accent": "#40A0FF"},
  "features": {"save_states": true, "rewind": false, "widescreen": null},
  "unknown": [1, 2.5e3, null, {"nested": [true]}]
})";
    return {bytes(text.begin(), text.end()), bytes{'{', '}'}};
}

// ---- The command line ----

// The arguments after the program's name: the input split at its NUL bytes.
struct argument_list {
    // Stands in for argv[0], so the texts from the input begin at index 1.
    std::vector<std::string> texts{"sqk9"};
    std::vector<char*> argv;

    argument_list(const uint8_t* data, size_t size)
    {
        const char* text = reinterpret_cast<const char*>(data);
        // The bound is <= so that a NUL at the very end yields a last empty argument: "a\0" has
        // size 2, gives "a", moves start to 2, and then gives "". An input of size 0 gives no
        // argument at all.
        for (size_t start = 0; size > 0 && start <= size;) {
            const void* nul = std::memchr(text + start, '\0', size - start);
            const size_t stop = nul ? static_cast<size_t>(static_cast<const char*>(nul) - text) : size;
            texts.emplace_back(text + start, stop - start);
            start = stop + 1;
        }
        // The pointers are taken only once the list is complete, because a growing vector moves
        // its strings and a short string's characters may move with it. Copying this struct would
        // leave the copy's argv pointing at the original's texts.
        for (std::string& t : texts) argv.push_back(t.data());
        argv.push_back(nullptr);
    }
    // Counts the program's name but not the null pointer that closes argv, which is why it asks
    // texts and not argv.
    int argc() const { return static_cast<int>(texts.size()); }
};

std::unique_ptr<fe_options> parsed_options(argument_list& args, bool has_suite, uint8_t fill)
{
    auto options = std::make_unique<fe_options>();
    std::memset(options.get(), fill, sizeof *options);
    fe_parse_options(args.argc(), args.argv.data(), has_suite, options.get());
    // Must follow the parse: the parser sets every byte of the record, as the check without a
    // suite demands, so mistakes noted before it would be lost.
    if (has_suite)
        fe_note_version_mistakes(&game_suite(), args.argc(), args.argv.data(), game_suite().adapters[0], options.get());
    return options;
}

// Whether a path holds one argument whole, or nothing: never a cut of one.
bool whole_argument_or_empty(const argument_list& args, const char* path)
{
    if (path[0] == '\0') return true;
    // Starts at 1 because the program's name is no argument of the user's. A path too long for its
    // buffer has to come out empty, since a shortened one would match no argument and could name
    // another file.
    for (size_t i = 1; i < args.texts.size(); ++i)
        if (args.texts[i] == path) return true;
    return false;
}

// The record is the parser's alone, its texts terminated, its paths whole arguments, at most
// one line per argument, each a command-line line.
verdict check_command_line(const uint8_t* data, size_t size)
{
    argument_list args(data, size);
    // The same arguments are parsed with and without a suite, as the parser is told which case it
    // is in and both have to keep the same rules.
    for (bool has_suite : {true, false}) {
        const auto o = parsed_options(args, has_suite, 0xA5);
        // The second record is a temporary that lives until the end of the full condition, so its
        // pointer is good for the comparison.
        if (std::memcmp(o.get(), parsed_options(args, has_suite, 0x5A).get(), sizeof *o) != 0)
            return "the parsed options keep bytes of what the record held before";
        if (!terminated(o->rom_path) || !terminated(o->profile_path) || !terminated(o->state_path) ||
            !terminated(o->screenshot))
            return "a path of the options is not terminated";
        // Goes over every line of the array and not just the first mistake_count, so unused lines
        // need their NUL as well.
        for (const auto& line : o->mistakes)
            if (!terminated(line)) return "a mistake line is not terminated";
        if (!whole_argument_or_empty(args, o->rom_path) || !whole_argument_or_empty(args, o->profile_path) ||
            !whole_argument_or_empty(args, o->state_path) || !whole_argument_or_empty(args, o->screenshot))
            return "a path of the options is not one of the arguments";
        // Each argument may cause at most one line, listed or not. With three arguments argc is 4,
        // so the two counts together may reach 3.
        if (o->mistake_count < 0 || o->mistake_count > fe_option_mistakes_max || o->mistakes_unlisted < 0 ||
            o->mistake_count + o->mistakes_unlisted > args.argc() - 1)
            return "the count of mistakes is out of range";
        // 14 is the length of the prefix with its final space, so only the start of the line is
        // compared.
        for (int32_t i = 0; i < o->mistake_count; ++i)
            if (std::strncmp(o->mistakes[i], "command line: ", 14) != 0) return "a mistake line is not one";
        // The three plain switches are joined with OR, so one bad value shows in the result: 0, 1
        // and 2 give 3, and clearing the lowest bit leaves 2. Negative values are caught the same
        // way. fullscreen may also be -1 and is tested apart.
        if (o->fullscreen < -1 || o->fullscreen > 1 || ((o->portable | o->no_menu | o->help) & ~1) != 0)
            return "a switch of the options is out of range";
        for (size_t r = 0; r < fe_option_row_count; ++r) {
            const fe_option_row& row = fe_option_rows[r];
            // Rows tied to no setting have no range to be held to, and must be passed over before
            // the lookup by name.
            if (row.setting == nullptr) continue;
            const fe_setting_row* setting = fe_setting_row_of(row.setting);
            // row.given is a pointer to a member of fe_options, so one loop reads whichever field
            // the row describes. A field still at fe_option_unset was not given and is let through
            // below.
            const int32_t value = (*o).*row.given;
            if (value != fe_option_unset && (value < setting->low || value > setting->high))
                return "an option's setting is outside its setting's range";
        }
    }
    // Outside the loop because the choice does not depend on has_suite. Even with an unknown
    // version name or none, the result must be usable as an index into the suite's adapters.
    const int32_t version = fe_choose_version(&game_suite(), args.argc(), args.argv.data());
    if (version < 0 || version >= game_suite().count) return "the chosen version is not one of the suite";
    return {};
}

bytes joined_arguments(std::initializer_list<std::string> args)
{
    bytes out;
    for (const std::string& a : args) {
        // The loop variable refers to the list's own elements, so its address tells the first one
        // apart. NULs go between arguments only, matching how argument_list splits; one after the
        // last would add an empty argument.
        if (&a != args.begin()) out.push_back(0);
        out.insert(out.end(), a.begin(), a.end());
    }
    return out;
}

std::vector<bytes> command_line_seeds()
{
    // The first seed is well formed. The second collects mistakes: 4294967616 is 2^32 + 320, which
    // would pass for 320 if cut to 32 bits, and the last --version has no value. The third gives a
    // path of fe_path_max characters, which leaves no room for a NUL in a buffer of that size. The
    // last is an empty command line.
    return {
        joined_arguments({"--rom", "/home/player/roms/sqk9.zip", "--scale", "3", "--window", "1280x800", "--rotate",
                          "1", "--version", "sqk9_ember_crest", "--state", "states/a.fest", "--frames", "60",
                          "--no-menu", "--screenshot", "out.png", "--profile", "p.json", "--portable", "--fullscreen",
                          "--windowed"}),
        joined_arguments({"b.zip", "c.zip", "--bogus", "--scale", "99", "--rotate", "-7", "--window",
                          "4294967616x240", "--frames", "x", "--version", "none", "--version"}),
        joined_arguments({"--screenshot", std::string(fe_path_max, 's'), "-h"}),
        {},
    };
}

// ---- A recording cut short ----

using folder_bytes = std::map<std::string, bytes>;

folder_bytes folder_contents(const std::string& folder)
{
    // Sorted by name, so two folders compare equal whatever order the directory lists them in. A
    // folder that cannot be read comes out empty.
    folder_bytes out;
    std::error_code ignored;
    for (const auto& file : std::filesystem::directory_iterator(folder, ignored))
        out[file.path().filename().string()] = file_bytes(file.path().string());
    return out;
}

// At the next start, a recording no program holds gives one entry back; one whose movie header
// holds becomes exactly one movie of its bytes and frame count, under its own name or the next
// free one; one that does not leaves the folder byte for byte; no movie there before changes.
verdict check_recovery(const uint8_t* data, size_t size)
{
    const std::string movie = "movie-sqk9_kelumrin-20240617-101500.femv";
    const std::string recording = movie + fe_movie_recording_suffix;
    fe_movie_view view{};
    // The parser decides which outcome to expect, so the check holds recovery to the same
    // judgement of what a movie is.
    const bool parses = fe_movie_parse(data, size, &view) == movie_ok;
    // Once with the movie's own name free, once with it taken by an earlier movie.
    for (bool taken : {false, true}) {
        // Made anew for each round, because recovery in the first round may already have turned
        // the recording into a movie.
        const std::string folder = fresh_folder("movies");
        folder_bytes before{{"movie-sqk9_kelumrin-20240617-101400.femv", {'o', 'l', 'd'}},
                            {recording, bytes(data, data + size)}};
        // With its own name in use, the recording must go to the name with -2, and the bytes of
        // this earlier movie must survive.
        if (taken) before[movie] = {'t', 'a', 'k', 'e', 'n'};
        for (const auto& [name, content] : before)
            if (!write_file(folder + "/" + name, content.data(), content.size())) return "cannot write the folder";

        const std::vector<fe_recovered_movie> found = fe_movie_recover(folder.c_str());
        // An entry is due even for a recording that cannot be recovered; its made flag then says
        // that no movie came of it.
        if (found.size() != 1) return "not one entry back for one recording";
        const folder_bytes after = folder_contents(folder);
        if (!parses) {
            if (found[0].made) return "a recording that does not parse is said to be a movie";
            if (after != before) return "a recording that does not parse changes the folder";
            continue;
        }
        const std::string name = taken ? "movie-sqk9_kelumrin-20240617-101500-2.femv" : movie;
        if (!found[0].made || found[0].name != name) return "a recording that parses is not the next free movie";
        if (found[0].frames != view.word_count) return "the recovered movie's frame count is not its own";
        folder_bytes expected = before;
        // The recording's name must be gone and the movie must hold the input whole, including any
        // bytes after the last full word, which the frame count leaves out. Comparing the full
        // maps also catches stray files.
        expected.erase(recording);
        expected[name] = bytes(data, data + size);
        if (after != expected) return "the folder holds other than the movies before and the recovered one";
    }
    return {};
}

std::vector<bytes> recovery_seeds()
{
    std::vector<bytes> seeds;
    // For 3 words the seed has a 12-byte header, 8 bytes of container and 4 * 3 + 2 = 14 bytes of
    // input: three whole words and half of a fourth. For 0 words only the half word follows.
    for (uint32_t words : {0u, 3u}) {
        bytes movie(12);
        const bytes container = {'F', 'E', 'S', 'T', 1, 2, 3, 4};
        fe_movie_header(static_cast<uint32_t>(container.size()), movie.data());
        movie.insert(movie.end(), container.begin(), container.end());
        for (uint32_t i = 0; i < 4 * words + 2; ++i) movie.push_back(static_cast<uint8_t>(i));  // a word cut short
        seeds.push_back(movie);
    }
    bytes truncated(12);
    // Announces a container of 1000 bytes, yet the file ends right after its header. The empty
    // seed that follows lacks even the header.
    fe_movie_header(1000, truncated.data());
    seeds.push_back(truncated);
    seeds.push_back({});
    return seeds;
}

}  // namespace

// find_target matches PGM_FUZZ_TARGET against these names, so a renamed target needs the same
// change where the build sets that macro.
void add_frontend_targets(std::vector<target>& out)
{
    out.push_back({"settings_ini", check_settings, settings_seeds});
    out.push_back({"profile_json", check_profile, profile_seeds});
    out.push_back({"command_line", check_command_line, command_line_seeds});
    out.push_back({"movie_recovery", check_recovery, recovery_seeds});
}

}  // namespace fuzz_checks
