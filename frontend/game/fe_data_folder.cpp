// The data folder as one program's: its lock, the log of this session and the one before,
// and the tidying a start does after a run that was cut short (a save's temporary, a
// recording that never ended). A second program on the same folder takes nothing of the
// first's: it keeps its settings and NVRAM to itself and logs to a file of its own.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frontend/devices/fe_screenshot.h"
#include "frontend/game/fe_app.h"
#include "frontend/game/fe_states.h"
#include "frontend/ui/fe_menu.h"

namespace {

// " (process N)" for a holder the system named, else nothing.
struct holder_words {
    explicit holder_words(long pid) {
        if (pid > 0) std::snprintf(text, sizeof text, " (process %ld)", pid);
    }
    char text[48] = "";
};

// Second programs at once on one folder; past this they log to the standard error stream only.
constexpr int32_t guest_logs_max = 9;
constexpr char log_before_name[] = "frontend.1.log";

// What the atomic writer replaces in each folder a start tidies, so what a save cut short
// there can have left beside it; "%s" is a version's id. Nothing else there is the program's
// (in portable mode the data folder is the program's own, where players keep other files).
struct swept_names {
    int32_t dir;  // dir_states: each version's slot folder in it
    const char* const* formats;
    size_t count;
};

const char* const nvram_names[] = {fe_nvram_name_format};
const swept_names swept[] = {
    {dir_nvram, nvram_names, 1},
    {dir_screenshots, fe_screenshot_name_formats, 2},
    {dir_states, fe_slot_name_formats, 2},
};

bool written_by_program(const fe_app_state& app, const swept_names& names, const char* name) {
    const int32_t versions = app.suite != nullptr ? app.suite->count : 1;
    for (int32_t v = 0; v < versions; ++v) {
        const char* id = app.suite != nullptr ? app.suite->adapters[v].id : app.adapter->id;
        for (size_t f = 0; f < names.count; ++f) {
            if (fe_name_fits_format(name, names.formats[f], id)) return true;
        }
    }
    return false;
}

void tidy_temporaries(const fe_app_state& app) {
    // settings.ini is the data folder's one file the writer replaces.
    const char* settings = fe_path_basename(app.dirs[dir_settings]);
    int32_t removed = fe_remove_dead_temporaries(app.dirs[dir_data],
                                                 [&](const char* name) { return std::strcmp(name, settings) == 0; });
    for (const swept_names& names : swept) {
        const auto owned = [&](const char* name) { return written_by_program(app, names, name); };
        if (names.dir != dir_states) {
            removed += fe_remove_dead_temporaries(app.dirs[names.dir], owned);
            continue;
        }
        // Each version and ROM revision keeps its slots in a folder of its own under states/.
        fe_dir_entry* entries = nullptr;
        const int32_t count = fe_list_dir(app.dirs[dir_states], &entries);
        for (int32_t i = 0; i < count; ++i) {
            char folder[fe_path_max];
            if (entries[i].is_dir && fe_path_join(folder, sizeof folder, app.dirs[dir_states], entries[i].name)) {
                removed += fe_remove_dead_temporaries(folder, owned);
            }
        }
        std::free(entries);
    }
    if (removed > 0) fe_log("removed %d temporary file(s) left by saves that were cut short", removed);
}

// The session before is what a crash report needs; only the folder's holder may move it, as
// nobody else is writing it then. The move is made only between regular files: a link at
// either name stays a link, and a pipe or device at the name before is never replaced. False
// when a log that was there could not be moved for what stands at the name before.
bool keep_log_before(const fe_app_state& app) {
    char previous[fe_path_max];
    if (!fe_path_join(previous, sizeof previous, app.dirs[dir_data], log_before_name)) return true;
    struct stat log, before;
    if (lstat(app.dirs[dir_log], &log) != 0 || !S_ISREG(log.st_mode)) return true;
    if (lstat(previous, &before) == 0 && !S_ISREG(before.st_mode)) return false;
    std::rename(app.dirs[dir_log], previous);
    return true;
}

void recover_recordings(fe_app_state& app) {
    for (const fe_recovered_movie& movie : fe_movie_recover(app.dirs[dir_movies])) {
        if (!movie.made && !movie.problem.empty()) {
            fe_log("movie recording %s cannot be made a movie (%s); left as it is", movie.name.c_str(),
                   movie.problem.c_str());
            continue;
        }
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
    app.data_lock = fe_data_folder_lock(app.dirs[dir_data]);
    // Something at the lock's name that cannot be locked may stand where a running holder's
    // file was, so that copy takes nothing either. Only a file system without locks (or a
    // folder where no file can be made) leaves each copy the folder's own, as it keeps its
    // settings then.
    app.data_guest = app.data_lock.result == fe_lock_elsewhere || app.data_lock.result == fe_lock_unusable ? 1 : 0;
    // The first name that is not a file, kept to be said in the log once one is open.
    char skipped[fe_dir_name_max] = "";
    const char* skipped_why = nullptr;
    if (!app.data_guest) {
        app.data_log_in_use = app.data_lock.result == fe_lock_held && fe_log_in_use(app.dirs[dir_log]) ? 1 : 0;
        const bool kept = keep_log_before(app);
        if (fe_log_open(app.dirs[dir_log], &skipped_why)) {
            if (!kept) {
                fe_log("%s in the data folder is not a regular file: the log of the session before was not moved "
                       "there and is replaced by this one",
                       log_before_name);
            }
            return;
        }
        // Only something that is no file at the log's name moves the log elsewhere; a folder
        // where no file can be made has no other name either.
        if (skipped_why == nullptr) return;
        std::snprintf(skipped, sizeof skipped, "%s", fe_path_basename(app.dirs[dir_log]));
    }
    char log[fe_path_max] = "";
    for (int32_t n = 2; n <= guest_logs_max; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "frontend-%d.log", n);
        const char* refused = nullptr;
        if (fe_path_join(log, sizeof log, app.dirs[dir_data], name) && fe_log_open(log, &refused)) break;
        if (refused != nullptr && skipped[0] == '\0') {
            std::snprintf(skipped, sizeof skipped, "%s", name);
            skipped_why = refused;
        }
        log[0] = '\0';
    }
    std::snprintf(app.dirs[dir_log], fe_path_max, "%s", log);
    if (skipped[0] != '\0' && log[0] != '\0') {
        fe_log("%s in the data folder is not used as the log (%s): this run logs to %s", skipped, skipped_why, log);
    }
}

void fe_tidy_data_folder(fe_app_state& app) {
    const fe_lock_outcome& lock = app.data_lock;
    const char* log = app.dirs[dir_log][0] != '\0' ? app.dirs[dir_log] : "no file";
    switch (lock.result) {
    case fe_lock_held:
        if (app.data_log_in_use) {
            fe_log("another copy of the program still runs on the data folder %s, though %s was free (it was "
                   "removed under that copy): this one holds the folder now, and the other saves no settings and "
                   "no NVRAM from its next save on; its log goes on as frontend.1.log",
                   app.dirs[dir_data], fe_lock_file_name);
            fe_toast(app, "Another copy was running without its lock: this one keeps the settings and NVRAM");
        }
        break;
    case fe_lock_unsupported:
        fe_log("%s in the data folder %s cannot be locked (%s): a second copy started on this folder is not noticed",
               fe_lock_file_name, app.dirs[dir_data], lock.problem);
        break;
    case fe_lock_elsewhere: {
        fe_log("another copy of the program%s is using the data folder %s: this one saves no settings and no NVRAM, "
               "and logs to %s",
               holder_words(lock.holder).text, app.dirs[dir_data], log);
        fe_toast(app, "Another copy is running: settings and NVRAM changed here are not saved");
        return;
    }
    case fe_lock_unusable:
        fe_log("%s in the data folder %s cannot be used (%s): as another copy may hold the folder, this one saves no "
               "settings and no NVRAM, and logs to %s",
               fe_lock_file_name, app.dirs[dir_data], lock.problem, log);
        fe_toast(app, "%s cannot be used (%s): settings and NVRAM changed here are not saved", fe_lock_file_name,
                 lock.problem);
        return;
    }
    tidy_temporaries(app);
    recover_recordings(app);
}

bool fe_data_folder_still_held(fe_app_state& app) {
    if (app.data_guest) return false;
    // No lock to be had (each copy keeps its own), or none taken (a state made without a start).
    if (app.data_lock.result != fe_lock_held || !fe_data_folder_held()) return true;
    bool retaken = false;
    const fe_lock_outcome now = fe_data_folder_recheck(app.dirs[dir_data], &retaken);
    if (now.result == fe_lock_held) {
        app.data_lock_lost_said = 0;
        if (retaken) {
            fe_log("%s in the data folder %s was removed or replaced while this copy held the folder; it is "
                   "locked again",
                   fe_lock_file_name, app.dirs[dir_data]);
        }
        return true;
    }
    if (now.result != fe_lock_elsewhere) {
        // A program started now cannot hold the folder either: this one keeps it.
        if (!app.data_lock_lost_said) {
            fe_log("%s in the data folder %s was replaced while this copy held the folder by what cannot be locked "
                   "(%s): a copy started now saves nothing, so this one keeps saving",
                   fe_lock_file_name, app.dirs[dir_data], now.problem);
        }
        app.data_lock_lost_said = 1;
        return true;
    }
    app.data_guest = 1;
    app.data_lock = now;
    fe_log("%s in the data folder %s was removed while this copy held the folder, and another copy of the "
           "program%s holds it now: from now on this one saves no settings and no NVRAM",
           fe_lock_file_name, app.dirs[dir_data], holder_words(now.holder).text);
    fe_toast(app, "Another copy now holds the data folder: settings and NVRAM changed here are not saved");
    return false;
}
