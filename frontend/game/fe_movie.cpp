// The recording and playback of input movies.
#include "frontend/game/fe_movie.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <unistd.h>

#include "frontend/game/fe_devices_app.h"
#include "frontend/game/fe_state_container.h"
#include "frontend/ui/fe_menu.h"
#include "support/host_time.h"

namespace {

constexpr size_t play_message_max = 200;

// What the player is told when a movie ends, by why it ended: a recording, then a playback.
struct movie_end_words {
    fe_movie_end why;
    const char* recording;
    const char* playback;
};
constexpr movie_end_words movie_end_wordings[] = {
    {movie_end_asked, "Recording saved", "Playback finished"},
    {movie_end_rewind, "Recording saved up to the rewind: rewinding ends a recording",
     "Playback stopped by the rewind: a movie plays only forward from its start"},
    {movie_end_load, "Recording saved up to the state load: loading a state ends a recording",
     "Playback stopped by the state load: a movie plays only from its own start"},
    {movie_end_reset, "Recording saved up to the restart: restarting the game ends a recording",
     "Playback stopped by the restart: a movie plays only from its own start"},
};

constexpr bool every_end_worded() {
    if (std::size(movie_end_wordings) != 4) return false;
    for (size_t i = 0; i < std::size(movie_end_wordings); ++i) {
        if (movie_end_wordings[i].why != static_cast<fe_movie_end>(i)) return false;
    }
    return true;
}
static_assert(every_end_worded(), "each way a movie ends has its words, at its place");

// The system's reason comes first, so a long path cut to fit the toast never hides it.
void tell_write_failure(fe_app_state& app, const char* path, int error) {
    fe_toast(app, "Recording failed (%s): cannot write %s", std::strerror(error != 0 ? error : EIO), path);
}

// The recording's file goes; a write that failed on the way, or the flush at the close,
// means the file is not the whole recording, and the player is told so instead of "saved".
// The recording becomes a movie only now, whole: until then it has its own name, which no
// movie list takes; one cut short by a crash is made a movie by the next start.
void close_recording(fe_app_state& app, fe_movie_end why) {
    const bool closed = std::fflush(app.movie_file) == 0 && fsync(fileno(app.movie_file)) == 0;
    const int close_error = closed ? 0 : errno;
    // Named while the file is still open and locked, so a start meanwhile never takes it for a
    // recording cut short. Every byte is on the disk by now; the close adds nothing.
    const bool finished = closed && !app.movie_write_failed && fe_movie_finish(app.movie_path);
    const int error = app.movie_write_failed ? app.movie_write_error : closed ? errno : close_error;
    std::fclose(app.movie_file);
    app.movie_file = nullptr;
    if (finished) {
        fe_toast(app, "%s", movie_end_wordings[why].recording);
        return;
    }
    fe_log("movie %s: a write failed (%s), the recording is incomplete and kept as %s%s", app.movie_path,
           std::strerror(error != 0 ? error : EIO), app.movie_path, fe_movie_recording_suffix);
    tell_write_failure(app, app.movie_path, error);
}

// "REC name" or "PLAY name", the name cut whole characters at a time to fit.
void set_label(fe_app_state& app, const char* what, const char* name) {
    const size_t room = sizeof app.movie_label - std::strlen(what) - 2;
    std::snprintf(app.movie_label, sizeof app.movie_label, "%s %.*s", what, static_cast<int>(fe_utf8_cut(name, room)),
                  name);
}

}  // namespace

void fe_stop_movie(fe_app_state& app, fe_movie_end why) {
    if (app.movie_file != nullptr) close_recording(app, why);
    if (app.movie_data != nullptr) {
        std::free(app.movie_data);
        app.movie_data = nullptr;
        app.movie_size = 0;
        app.movie_pos = 0;
        fe_toast(app, "%s", movie_end_wordings[why].playback);
    }
    app.movie_label[0] = '\0';
}

void fe_movie_record(fe_app_state& app) {
    fe_stop_movie(app);
    uint64_t size = 0;
    uint8_t* container = fe_state_write(app, &size);
    if (container == nullptr || size > 0xFFFFFFFFu) {
        std::free(container);
        fe_toast(app, "Cannot start recording");
        return;
    }
    fe_make_dirs(app.dirs[dir_movies]);
    char path[fe_path_max];
    FILE* file = fe_movie_create(app.dirs[dir_movies], app.adapter->id, support::host_local_now(), path, sizeof path);
    if (file == nullptr) {
        const int error = errno;
        std::free(container);
        tell_write_failure(app, path, error);
        return;
    }
    uint8_t header[12];
    fe_movie_header(static_cast<uint32_t>(size), header);
    const bool written = std::fwrite(header, 1, sizeof header, file) == sizeof header &&
                         std::fwrite(container, 1, static_cast<size_t>(size), file) == size &&
                         std::fflush(file) == 0;
    const int error = written ? 0 : errno;
    std::free(container);
    if (!written) {
        // A movie without its whole starting state cannot be played: it does not stay.
        std::fclose(file);
        char recording[fe_path_max];
        if (fe_movie_recording_path(path, recording, sizeof recording)) std::remove(recording);
        fe_log("movie %s: the starting state could not be written (%s)", path, std::strerror(error != 0 ? error : EIO));
        tell_write_failure(app, path, error);
        return;
    }
    app.movie_file = file;
    app.movie_write_failed = 0;
    app.movie_write_error = 0;
    app.movie_words = 0;
    std::snprintf(app.movie_path, sizeof app.movie_path, "%s", path);
    const char* name = fe_path_basename(path);
    set_label(app, "REC", name);
    fe_toast(app, "Recording inputs to %s", name);
}

bool fe_movie_latest(fe_app_state& app, char* name, size_t size) {
    if (fe_movie_newest(app.dirs[dir_movies], app.adapter->id, name, size)) return true;
    fe_toast(app, "No recorded movies yet");
    return false;
}

void fe_movie_play(fe_app_state& app) {
    fe_stop_movie(app);
    char name[fe_dir_name_max];
    if (!fe_movie_latest(app, name, sizeof name)) return;
    char path[fe_path_max];
    uint64_t size = 0;
    fe_read_result read = support::read_failure::missing;
    auto* data = fe_path_join(path, sizeof path, app.dirs[dir_movies], name)
                     ? reinterpret_cast<uint8_t*>(fe_read_file_at_most(path, fe_movie_file_max, &size, &read))
                     : nullptr;
    if (data == nullptr && read != support::read_failure::missing) {
        fe_error_dialog(app, "Cannot play movie", "%s: %s", name, fe_read_result_text(read));
        return;
    }
    fe_movie_view view;
    const fe_movie_result parsed = fe_movie_parse(data, size, &view);
    if (parsed != movie_ok) {
        std::free(data);
        fe_toast(app, parsed == movie_truncated ? "Movie file is truncated" : "Movie file is not valid");
        return;
    }
    const fe_game_adapter& adapter = *app.adapter;
    char message[play_message_max] = {};
    uint64_t blob_size = 0;
    const uint8_t* blob = fe_state_check(app, view.container, view.container_size, nullptr, &blob_size, message,
                                         sizeof message);
    bool loaded = false;
    if (blob != nullptr && adapter.load_state == nullptr) {
        std::snprintf(message, sizeof message, "this game cannot load states");
    } else if (blob != nullptr) {
        loaded = adapter.load_state(blob, static_cast<size_t>(blob_size), message, sizeof message);
    }
    if (!loaded) {
        std::free(data);
        fe_error_dialog(app, "Cannot play movie", "%s", message);
        return;
    }
    // A cut inside a word shows the file lost its end; it still plays as far as it goes.
    if ((size - view.words_at) % 4 != 0) {
        fe_log("movie %s is truncated: %llu bytes after its last whole input word", path,
               static_cast<unsigned long long>((size - view.words_at) % 4));
        fe_toast(app, "Movie file is truncated: playing its first %llu frames",
                 static_cast<unsigned long long>(view.word_count));
    }
    app.movie_data = data;
    app.movie_size = static_cast<size_t>(size);
    app.movie_pos = static_cast<size_t>(view.words_at);
    // As at a state's load: with no game running, the history begins at the movie's start.
    if (!app.running || app.rewind.entries == nullptr) fe_rewind_restart(app);
    app.running = 1;
    fe_release_inputs(app);
    app.release_wait = 1;
    fe_app_audio_flush(app);
    set_label(app, "PLAY", name);
}

uint32_t fe_movie_next_word(fe_app_state& app) {
    if (app.movie_pos <= app.movie_size && app.movie_size - app.movie_pos >= 4) {
        const uint8_t* at = app.movie_data + app.movie_pos;
        app.movie_pos += 4;
        return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
               static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
    }
    fe_stop_movie(app);
    return 0;
}

void fe_movie_append_word(fe_app_state& app, uint32_t word) {
    const uint8_t bytes[4] = {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8),
                              static_cast<uint8_t>(word >> 16), static_cast<uint8_t>(word >> 24)};
    // Out of the buffer at once: a program killed in the middle keeps every frame it played
    // (a start makes a movie of the recording it finds cut short).
    const bool written = std::fwrite(bytes, 1, sizeof bytes, app.movie_file) == sizeof bytes &&
                         std::fflush(app.movie_file) == 0;
    if (!written && !app.movie_write_failed) {
        app.movie_write_failed = 1;
        app.movie_write_error = errno;
        fe_log("movie %s: an input word could not be written (%s)", app.movie_path, std::strerror(errno));
    }
    // A movie longer than a reader takes would be one nobody can play: it ends here.
    if (++app.movie_words >= fe_movie_words_max) {
        fe_log("movie %s: the longest movie is recorded; the recording ends", app.movie_path);
        fe_stop_movie(app);
    }
}
