// The save-state container ("FESTATE1") and the input-movie file ("FEMOVIE1") as bytes: the
// writer, the checkers and the movie names. Nothing here touches SDL, the adapter or the
// running game; every reader takes the whole file in memory and checks all of it, with 64-bit
// size arithmetic, before it reports anything usable, so a file can be refused with nothing
// changed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "frontend/base/fe_adapter.h"

constexpr uint32_t fe_state_version = 2;  // the version written; 1 is still read
constexpr uint64_t fe_state_header_v1 = 80;
constexpr uint64_t fe_state_header_v2 = 96;
constexpr uint32_t fe_state_thumb_max = 1024;  // largest thumbnail side a reader accepts
constexpr size_t fe_state_id_field = 32;
// The board's blob is about 310 KiB; a blob past this is none the program wrote, and
// neither a file's reader nor the writer goes past it.
constexpr uint64_t fe_state_blob_max = 16u << 20;
// The largest container: the header, the largest thumbnail, the blob with its size and CRC.
constexpr uint64_t fe_state_file_max =
    fe_state_header_v2 + uint64_t{fe_state_thumb_max} * fe_state_thumb_max * 2 + 4 + fe_state_blob_max + 4;
// A movie holds one container and at most this many input words (over six days of play).
constexpr uint64_t fe_movie_words_max = 1u << 25;
constexpr uint64_t fe_movie_file_max = 12 + fe_state_file_max + 4 * fe_movie_words_max;

// What a container records of its moment; the texts are NUL-terminated.
struct fe_state_header {
    char game_id[fe_state_id_field];
    char runtime_version[32];
    uint32_t fingerprint;
    int64_t saved_at;  // seconds since 1970-01-01 UTC
    uint32_t frames;
    uint16_t thumb_width;
    uint16_t thumb_height;
};

// Who saves: the identity and the moment written into a new container's header.
struct fe_state_stamp {
    const char* game_id;
    const char* runtime_version;  // null: none
    uint32_t fingerprint;
    int64_t saved_at;
    uint32_t frames;
};

// A container of the blob with a half-size thumbnail of the 0x00RRGGBB picture (null: a black
// thumbnail), in a new malloc'd buffer the caller frees; null when the blob is too large for
// the format or memory runs out.
uint8_t* fe_state_build(const fe_state_stamp& stamp, const uint32_t* picture, int32_t width, int32_t height,
                        const void* blob, uint64_t blob_size, uint64_t* size);

// What a container must match to be loaded by the version in use.
struct fe_state_expect {
    const char* game_id;
    int32_t check_fingerprint;  // the adapter has a fingerprint operation
    uint32_t fingerprint;
    const fe_game_suite* suite;  // names the other version in the message; may be null
};

// Where the parts of a checked container lie in its bytes.
struct fe_state_view {
    uint32_t version;
    int32_t header_read;  // the header fields below are filled (the thumbnail's sizes passed)
    fe_state_header header;
    const uint8_t* thumbnail;  // thumb_width x thumb_height RGB565 words, little-endian
    const uint8_t* blob;
    uint64_t blob_size;
};

// Checks a container in the documented order (size, magic, CRC-32, version, identity,
// thumbnail, sizes); true with `view` filled, else false with the reason in `msg`.
bool fe_state_parse(const uint8_t* data, uint64_t size, const fe_state_expect& expect, fe_state_view* view,
                    char* msg, size_t msg_size);

// ---- Input movies ----

enum fe_movie_result : int32_t {
    movie_ok,
    movie_not_valid,  // "Movie file is not valid"
    movie_truncated,  // "Movie file is truncated"
};

struct fe_movie_view {
    const uint8_t* container;
    uint64_t container_size;
    uint64_t words_at;    // offset of the first input word
    uint64_t word_count;  // whole words; fewer than 4 bytes after the last are ignored
};

// Checks a movie file's header and that the container it announces lies inside the file.
// The container itself is for fe_state_parse.
fe_movie_result fe_movie_parse(const uint8_t* data, uint64_t size, fe_movie_view* view);

// The 12-byte header that opens a movie holding a container of `container_size` bytes.
void fe_movie_header(uint32_t container_size, uint8_t out[12]);

// Creates a new movie's recording file for the local time `when` in the folder. The movie's
// name "movie-<id>-YYYYMMDD-HHMMSS.femv" goes into `path`, with "-2", "-3" ... before the
// extension while that name or its recording is taken, so no earlier movie is ever replaced;
// the file created is that name with fe_movie_recording_suffix after it, which no movie list
// takes, so a recording cut short never stands where the movies are found; the file is locked
// while it is open, so a later start tells a live recording from a dead one. Null when no free
// name fits or the file cannot be created (`path` then holds the last name tried).
FILE* fe_movie_create(const char* folder, const char* id, const std::tm& when, char* path, size_t size);
constexpr char fe_movie_recording_suffix[] = ".part";
// The recording file of the movie at `path` (that path with the suffix after it); false when
// it does not fit `size`.
bool fe_movie_recording_path(const char* path, char* out, size_t size);
// Puts a finished recording in its place under the movie's name; false (nothing replaced,
// the recording kept) when that fails.
bool fe_movie_finish(const char* path);

// A recording whose program is gone (killed, crashed) made a movie of what it recorded.
struct fe_recovered_movie {
    std::string name;     // the movie's name in the folder, or the recording's when it stays
    uint64_t frames = 0;  // whole input words it plays
    bool made = false;    // false: it holds no whole starting state, or it could not be moved
    // Not made for another reason than its content: what is wrong with the file ("it is not a
    // regular file" ...); empty when the recording holds no whole starting state.
    std::string problem;
};
// Every recording file in the folder that no running program holds (a recording program locks
// its file until it ends) becomes the movie it was to be, under its name, or with "-2", "-3"
// ... when that is taken (none is replaced). One entry per recording met. Only a regular file
// at a recording's name is ever opened: a link, pipe or device there is left as it is, and
// named with what it is.
std::vector<fe_recovered_movie> fe_movie_recover(const char* folder);

// Whether a file name is a movie of the version with this id.
bool fe_movie_is_candidate(const char* name, const char* id);
// Orders two candidates of one version by age: > 0 when `a` is the newer. The time text
// sorts as it counts; a "-N" suffix after it counts up from the plain name.
int fe_movie_name_compare(const char* a, const char* b);
// The newest movie of the version in the folder; false when there is none or the folder
// cannot be listed.
bool fe_movie_newest(const char* folder, const char* id, char* name, size_t size);
