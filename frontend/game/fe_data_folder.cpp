// The data folder as one program's: its lock, the log of this session and the one before,
// and the tidying a start does after a run that was cut short (a save's temporary, a
// recording that never ended). A second program on the same folder takes nothing of the
// first's: it keeps its settings and NVRAM to itself and logs to a file of its own.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frontend/game/fe_app.h"
#include "frontend/game/fe_states.h"
#include "frontend/ui/fe_menu.h"

namespace {

// Second programs at once on one folder; past this they log to the standard error stream only.
constexpr int32_t guest_logs_max = 9;

void tidy_temporaries(const fe_app_state& app) {
    int32_t removed = 0;
    for (int32_t dir : {dir_data, dir_nvram, dir_screenshots, dir_states}) {
        removed += fe_remove_dead_temporaries(app.dirs[dir]);
    }
    // Each version and ROM revision keeps its slots in a folder of its own under states/.
    fe_dir_entry* entries = nullptr;
    const int32_t count = fe_list_dir(app.dirs[dir_states], &entries);
    for (int32_t i = 0; i < count; ++i) {
        char folder[fe_path_max];
        if (entries[i].is_dir && fe_path_join(folder, sizeof folder, app.dirs[dir_states], entries[i].name)) {
            removed += fe_remove_dead_temporaries(folder);
        }
    }
    std::free(entries);
    if (removed > 0) fe_log("removed %d temporary file(s) left by saves that were cut short", removed);
}

void recover_recordings(fe_app_state& app) {
    for (const fe_recovered_movie& movie : fe_movie_recover(app.dirs[dir_movies])) {
        if (!movie.made) {
            fe_log("movie recording %s was cut short before its starting state was written whole; left as it is",
                   movie.name.c_str());
            continue;
        }
        fe_log("movie recording cut short: kept as %s (%llu frames)", movie.name.c_str(),
               static_cast<unsigned long long>(movie.frames));
        fe_toast(app, "Recording cut short kept: %s (%llu frames)", movie.name.c_str(),
                 static_cast<unsigned long long>(movie.frames));
    }
}

}  // namespace

void fe_claim_data_folder(fe_app_state& app) {
    long holder = 0;
    app.data_guest = fe_data_folder_lock(app.dirs[dir_data], &holder) == 0 ? 1 : 0;
    app.data_holder = holder;
    if (!app.data_guest) {
        // The session before is what a crash report needs; only the folder's holder may move
        // it, as nobody else is writing it then.
        char previous[fe_path_max];
        if (fe_is_file(app.dirs[dir_log]) &&
            fe_path_join(previous, sizeof previous, app.dirs[dir_data], "frontend.1.log")) {
            std::rename(app.dirs[dir_log], previous);
        }
        fe_log_open(app.dirs[dir_log]);
        return;
    }
    char log[fe_path_max] = "";
    for (int32_t n = 2; n <= guest_logs_max; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "frontend-%d.log", n);
        if (fe_path_join(log, sizeof log, app.dirs[dir_data], name) && fe_log_open(log)) break;
        log[0] = '\0';
    }
    std::snprintf(app.dirs[dir_log], fe_path_max, "%s", log);
}

void fe_tidy_data_folder(fe_app_state& app) {
    if (app.data_guest) {
        fe_log("another copy of the program (process %ld) is using the data folder %s: this one saves no settings "
               "and no NVRAM, and logs to %s",
               app.data_holder, app.dirs[dir_data], app.dirs[dir_log][0] != '\0' ? app.dirs[dir_log] : "no file");
        fe_toast(app, "Another copy is running: settings and NVRAM changed here are not saved");
        return;
    }
    tidy_temporaries(app);
    recover_recordings(app);
}
