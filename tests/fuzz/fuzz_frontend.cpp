// settings.ini and the profile JSON, as the frontend reads them for the game's two versions.
#include <cmath>
#include <cstring>
#include <memory>

#include "port/pgm_adapter.h"
#include "frontend/base/fe_profile.h"
#include "frontend/base/fe_settings.h"
#include "tests/fuzz/fuzz_checks.h"

namespace fuzz_checks {

namespace {

using bytes = std::vector<uint8_t>;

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

    fe_settings_context context()
    {
        return {&ini, &settings, bindings, &slot, rom_paths, rom_path, browse_dir,
                &game_suite(), &game_suite().adapters[0], 0, path.c_str()};
    }

    bool same_values(const settings_record& o) const
    {
        return std::memcmp(&settings, &o.settings, sizeof settings) == 0 &&
               std::memcmp(bindings, o.bindings, sizeof bindings) == 0 && slot == o.slot &&
               std::memcmp(rom_paths, o.rom_paths, sizeof rom_paths) == 0 &&
               std::memcmp(rom_path, o.rom_path, sizeof rom_path) == 0 &&
               std::memcmp(browse_dir, o.browse_dir, sizeof browse_dir) == 0;
    }
};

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
    auto first = std::make_unique<settings_record>();
    auto second = std::make_unique<settings_record>();
    first->path = scratch_folder() + "/settings.ini";
    second->path = scratch_folder() + "/saved.ini";
    if (!write_file(first->path, data, size)) return "cannot write the settings file";
    if (!fe_settings_load(first->context())) return "a settings file that fits the cap is not read";

    const fe_ini& ini = first->ini;
    for (int32_t i = 0; i < ini.count; ++i) {
        const fe_ini_entry& e = ini.entries[i];
        if (e.kept_line) continue;
        if (fe_ini_get(&ini, e.section, e.key) != e.value) return "one (section, key) pair is stored twice";
    }

    first->path = second->path;
    if (!fe_settings_save(first->context())) return "the loaded settings cannot be saved";
    const bytes saved = file_bytes(second->path);
    if (!fe_settings_load(second->context())) return "the saved settings file is not read";
    if (!second->same_values(*first)) return "the saved settings load back to other values";
    second->path = scratch_folder() + "/saved_again.ini";
    if (!fe_settings_save(second->context())) return "the reloaded settings cannot be saved";
    if (file_bytes(second->path) != saved) return "saving the reloaded settings writes another file";
    return {};
}

std::vector<bytes> settings_seeds()
{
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
    std::memset(p.get(), fill, sizeof *p);
    result = fe_profile_parse(p.get(), reinterpret_cast<const char*>(data), size);
    return p;
}

verdict check_profile(const uint8_t* data, size_t size)
{
    int32_t result = 0, again = 0;
    const auto p = parsed_profile(data, size, 0xA5, result);
    const auto q = parsed_profile(data, size, 0x5A, again);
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
        const auto cleared = parsed_profile(nullptr, 0, 0, empty_result);
        if (empty_result || std::memcmp(p.get(), cleared.get(), offsetof(fe_profile, message)) != 0)
            return "a rejected profile keeps something it read";
        return {};
    }
    if (p->valid != 1) return "an accepted profile is not marked valid";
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

}  // namespace

void add_frontend_targets(std::vector<target>& out)
{
    out.push_back({"settings_ini", check_settings, settings_seeds});
    out.push_back({"profile_json", check_profile, profile_seeds});
}

}  // namespace fuzz_checks
