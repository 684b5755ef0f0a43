// Game profiles: an optional JSON file per version that can retitle it, name its ROM file,
// change its aspect and rotation and switch features off. Read with the frontend's own
// small JSON reader, checked whole before anything of it is used.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frontend/base/fe_adapter.h"
#include "frontend/base/fe_files.h"

struct fe_json_cursor {
    const char* pos;  // next character
    const char* end;
    int32_t failed;
    char message[160];  // the first error's
};

// Reads the rest of a string whose opening quote has been passed, closing quote included;
// stores it in `out` (NUL-terminated, cut to size - 1) or, with out null, only skips it.
void fe_json_read_string(fe_json_cursor* cursor, char* out, size_t size);
// Skips one value of any kind; containers nest at most 32 levels below `depth` 0.
void fe_json_skip_value(fe_json_cursor* cursor, int depth);

// A profile's "features" switches; each has a row of name and support in fe_profile.cpp.
enum fe_feature : int {
    fe_feature_save_states,
    fe_feature_rewind,
    fe_feature_nvram,
    fe_feature_input_movies,
    fe_feature_gadgets,
    fe_feature_input_display,
    fe_feature_screenshots,
    fe_feature_widescreen,
    fe_feature_count
};
const char* fe_feature_name(int index);  // "?" outside the features

constexpr size_t fe_feature_summary_max = 400;
// A profile is a few hundred bytes of JSON; a file past this is refused before it is read.
constexpr uint64_t fe_profile_file_max = 1u << 20;

struct fe_profile {
    int32_t valid;
    char path[fe_path_max];
    char id[32];
    char title[96];
    char subtitle[128];
    char manufacturer[96];
    char year[16];
    char rom_hint[64];
    double aspect;          // 0: not given
    int32_t rotation;       // degrees; -1: not given
    int32_t players;        // 0: not given
    int32_t integer_scale;  // -1 not given, 0 false, 1 true
    char accent[16];
    int32_t features[fe_feature_count];  // -1 not given, 0 false, 1 true
    char message[256];                   // why the profile was rejected
};

// Parses and checks; 1 on success. On failure the record holds nothing but its message
// ("line %d: ..." for a syntax error).
int32_t fe_profile_parse(fe_profile* profile, const char* text, size_t length);
// Reads the file and parses it; on success also stores the path.
int32_t fe_profile_load(fe_profile* profile, const char* path);

struct fe_profile_context {
    fe_profile* profile;
    fe_game_adapter* adapter;    // the record in use, changed in place
    const fe_game_suite* suite;  // null for a lone adapter
    const char* data_dir;
    const char* base_dir;        // the executable's folder, ending in '/'; null when unknown
    int32_t* feature_on;         // fe_feature_count switches
    char* feature_summary;       // fe_feature_summary_max bytes
};

// Searches, loads, applies and negotiates; `file` is the "--profile" option or null.
void fe_profile_apply(const fe_profile_context& context, const char* file);
