/*
 * Packs a saved game, its header and a small thumbnail into one checksummed byte container, and
 * takes such containers apart again after checking them. It also creates, names, orders and
 * recovers the movie files that carry a container followed by input words. Building and parsing
 * share the offset tables and the little-endian helpers, so both sides agree on where a field
 * lies. A movie is written under a recording name and gets its final name by a move that replaces
 * nothing, either when it is finished or when a later recovery finds its lock free. Several of
 * these steps pass their reason for failing through errno.
 */
#include "frontend/base/fe_state_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "frontend/base/fe_files.h"
#include "support/compression.h"
#include "support/file_system.h"

namespace {

// Exactly eight characters with no terminating NUL, so sizeof gives the byte count that is written
// and compared.
constexpr char state_magic[8] = {'F', 'E', 'S', 'T', 'A', 'T', 'E', '1'};
constexpr char movie_magic[8] = {'F', 'E', 'M', 'O', 'V', 'I', 'E', '1'};
// The version 1 header of 80 bytes, a 4-byte blob size and a 4-byte CRC, with nothing in between.
// Passing this minimum lets the parser read the magic, the version and the trailing CRC before it
// knows which layout applies.
constexpr uint64_t smallest_container = 88;
constexpr char movie_extension[] = ".femv";
// Far more movies than one second can start; past it the folder is not sane.
constexpr int32_t max_name_suffix = 10000;

// Where the header fields of each container version lie.
struct header_layout {
    // Offsets count from the start of the container. Bytes 0 to 7 hold the magic and 8 to 11 the
    // version in both layouts, which is why neither appears here.
    uint64_t id_at, id_size;
    uint64_t runtime_at, fingerprint_at, saved_at_at, frames_at, thumb_width_at, thumb_height_at;
    uint64_t size;  // the thumbnail starts here
};
// The fields lie back to back: the id at 12 takes 16 bytes, so the runtime text starts at 28, and
// its 32 bytes put the fingerprint at 60. Version 2 widens only the id, to 32 bytes, which moves
// everything after it by 16.
constexpr header_layout layout_v1 = {12, 16, 28, 60, 64, 72, 76, 78, fe_state_header_v1};
constexpr header_layout layout_v2 = {12, 32, 44, 76, 80, 88, 92, 94, fe_state_header_v2};

// Starts at the highest byte and shifts down to the first, so the bytes 34 12 (hex) give 0x1234
// whatever the host's byte order. `bytes` may be at most 8.
uint64_t get_le(const uint8_t* at, int bytes) {
    uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) value = value << 8 | at[i];
    return value;
}

// Keeps only the low `bytes` bytes of the value; callers must make sure that it fits the field.
void put_le(uint8_t* at, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

// Copies at most size - 1 bytes of the text, leaving the rest of the field zero.
void put_text(uint8_t* field, size_t size, const char* text) {
    // A null text leaves the field as it was, which in the zeroed buffer of the builder reads back
    // as an empty string.
    if (text == nullptr) return;
    const size_t length = strnlen(text, size - 1);
    std::memcpy(field, text, length);
}

// A text field read back: at most `size` bytes, NUL-terminated into `out`.
void get_text(const uint8_t* field, size_t size, char* out, size_t out_size) {
    // The field may lack a NUL, as it comes from a file, so the search for one stops at the
    // field's end.
    size_t length = strnlen(reinterpret_cast<const char*>(field), size);
    if (length >= out_size) length = out_size - 1;
    std::memcpy(out, field, length);
    out[length] = '\0';
}

// The stored id names `id` when they are equal, or when the store cut `id` at the field's size.
bool same_id(const char* stored, size_t field_size, const char* id) {
    // A 16-byte field holds at most 15 characters of text. A stored text of 15 therefore matches a
    // longer id that begins with it, while a stored text of 5 must equal the id completely.
    const size_t length = std::strlen(stored);
    if (std::strncmp(stored, id, length) != 0) return false;
    return id[length] == '\0' || length + 1 >= field_size;
}

// A null or zero-sized buffer drops the message, so callers that only want the verdict may pass
// none.
void format(char* msg, size_t msg_size, const char* text) {
    if (msg != nullptr && msg_size > 0) std::snprintf(msg, msg_size, "%s", text);
}

}  // namespace

// Works out the total size first, allocates once, then fills the parts in file order. `size` is
// written only on success, and `blob` must be readable for `blob_size` bytes unless that is 0.
uint8_t* fe_state_build(const fe_state_stamp& stamp, const uint32_t* picture, int32_t width, int32_t height,
                        const void* blob, uint64_t blob_size, uint64_t* size) {
    // Odd sides round down, so 321 gives 160; a negative or zero side gives 0 instead of wrapping
    // to a huge unsigned value.
    const uint64_t thumb_width = width > 0 ? static_cast<uint64_t>(width) / 2 : 0;
    const uint64_t thumb_height = height > 0 ? static_cast<uint64_t>(height) / 2 : 0;
    if (thumb_width > fe_state_thumb_max || thumb_height > fe_state_thumb_max || blob_size > fe_state_blob_max) {
        return nullptr;
    }
    // Two bytes per thumbnail pixel: 160 x 112 takes 35840, so the thumbnail ends at 35936. A blob
    // of 1000 bytes then makes a total of 36944, counting its size field and the CRC.
    const uint64_t thumb_end = fe_state_header_v2 + thumb_width * thumb_height * 2;
    const uint64_t total = thumb_end + 4 + blob_size + 4;
    if (total > SIZE_MAX) return nullptr;
    // Zeroed memory supplies the padding after short texts and the black thumbnail when there is
    // no picture.
    auto* out = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(total), 1));
    if (out == nullptr) return nullptr;

    const header_layout& h = layout_v2;
    std::memcpy(out, state_magic, sizeof state_magic);
    put_le(out + 8, fe_state_version, 4);
    put_text(out + h.id_at, h.id_size, stamp.game_id);
    put_text(out + h.runtime_at, 32, stamp.runtime_version);
    put_le(out + h.fingerprint_at, stamp.fingerprint, 4);
    put_le(out + h.saved_at_at, static_cast<uint64_t>(stamp.saved_at), 8);
    put_le(out + h.frames_at, stamp.frames, 4);
    put_le(out + h.thumb_width_at, thumb_width, 2);
    put_le(out + h.thumb_height_at, thumb_height, 2);

    if (picture != nullptr) {
        uint8_t* pixel = out + h.size;
        for (uint64_t y = 0; y < thumb_height; ++y) {
            // The stride is the full source width, even when it is odd. One pixel out of every 2 x
            // 2 block is taken, its top left one, without averaging.
            const uint32_t* row = picture + 2 * y * static_cast<uint64_t>(width);
            for (uint64_t x = 0; x < thumb_width; ++x, pixel += 2) {
                const uint32_t p = row[2 * x];
                const uint32_t r = p >> 16 & 0xFF, g = p >> 8 & 0xFF, b = p & 0xFF;
                // Drops the low bits of each channel to pack 5, 6 and 5 bits: 0x00FF8040 gives 31,
                // 32 and 8, which pack to 0xFC08.
                put_le(pixel, (r >> 3) << 11 | (g >> 2) << 5 | (b >> 3), 2);
            }
        }
    }
    put_le(out + thumb_end, blob_size, 4);
    if (blob_size > 0) std::memcpy(out + thumb_end + 4, blob, static_cast<size_t>(blob_size));
    // Must come last, since the checksum covers every byte before it, header and blob size
    // included.
    put_le(out + total - 4, support::crc32(out, static_cast<size_t>(total - 4)), 4);
    *size = total;
    return out;
}

// The view's pointers lead into `data`, so that buffer must outlive the view. A false result can
// still come with a filled header, when only the final size check failed; `header_read` tells the
// two cases apart.
bool fe_state_parse(const uint8_t* data, uint64_t size, const fe_state_expect& expect, fe_state_view* view,
                    char* msg, size_t msg_size) {
    *view = fe_state_view{};
    if (size < smallest_container) {
        format(msg, msg_size, "file is truncated");
        return false;
    }
    if (std::memcmp(data, state_magic, sizeof state_magic) != 0) {
        format(msg, msg_size, "not a save state");
        return false;
    }
    // The CRC is checked before any field after the magic is interpreted, so a damaged version or
    // id is reported as damage and not as a foreign file.
    if (support::crc32(data, static_cast<size_t>(size - 4)) != get_le(data + size - 4, 4)) {
        format(msg, msg_size, "file is damaged (checksum mismatch)");
        return false;
    }
    const auto version = static_cast<uint32_t>(get_le(data + 8, 4));
    if (version != 1 && version != 2) {
        if (msg != nullptr && msg_size > 0) std::snprintf(msg, msg_size, "unsupported container version %u", version);
        return false;
    }
    const header_layout& h = version == 1 ? layout_v1 : layout_v2;
    // The first size check only covered the smaller header. Version 2 needs 96 + 8 = 104 bytes
    // before its fields may be read.
    if (size < h.size + 8) {
        format(msg, msg_size, "file is truncated");
        return false;
    }

    char game_id[fe_state_id_field];
    get_text(data + h.id_at, h.id_size, game_id, sizeof game_id);
    if (!same_id(game_id, h.id_size, expect.game_id)) {
        // The id is outside text on its way to the screen and the log: no control bytes.
        char shown[fe_state_id_field];
        std::memcpy(shown, game_id, sizeof shown);
        for (char* c = shown; *c != '\0'; ++c) {
            if (static_cast<unsigned char>(*c) < 0x20 || *c == 0x7F) *c = '?';
        }
        const char* name = shown;
        // Prefers the title of a known game from the suite; without a match the cleaned id stays
        // in the message.
        for (int32_t i = 0; expect.suite != nullptr && i < expect.suite->count; ++i) {
            const fe_game_adapter& other = expect.suite->adapters[i];
            if (other.id != nullptr && same_id(game_id, h.id_size, other.id)) {
                name = other.title;
                break;
            }
        }
        if (msg != nullptr && msg_size > 0) {
            std::snprintf(msg, msg_size, "state belongs to another game or version (%s)", name);
        }
        return false;
    }
    const auto fingerprint = static_cast<uint32_t>(get_le(data + h.fingerprint_at, 4));
    if (expect.check_fingerprint && fingerprint != expect.fingerprint) {
        format(msg, msg_size, "state was made with a different ROM revision");
        return false;
    }

    const auto thumb_width = static_cast<uint16_t>(get_le(data + h.thumb_width_at, 2));
    const auto thumb_height = static_cast<uint16_t>(get_le(data + h.thumb_height_at, 2));
    // The cast makes the product 64-bit before the sides have been checked; two 16-bit values
    // would otherwise multiply as int and could overflow.
    const uint64_t thumb_end = h.size + static_cast<uint64_t>(thumb_width) * thumb_height * 2;
    // The second half keeps the 4-byte blob size, read further down, in front of the CRC. `size -
    // 4` cannot wrap, as at least 88 bytes are known to be there.
    if (thumb_width < 1 || thumb_width > fe_state_thumb_max || thumb_height < 1 || thumb_height > fe_state_thumb_max ||
        size - 4 < thumb_end + 4) {
        format(msg, msg_size, "file is damaged (thumbnail)");
        return false;
    }
    // Filled before the blob is checked, so a caller can still show when and in which game the
    // state was made if the blob's size turns out wrong.
    view->version = version;
    view->header_read = 1;
    fe_state_header& header = view->header;
    std::memcpy(header.game_id, game_id, sizeof game_id);
    get_text(data + h.runtime_at, 32, header.runtime_version, sizeof header.runtime_version);
    header.fingerprint = fingerprint;
    header.saved_at = static_cast<int64_t>(get_le(data + h.saved_at_at, 8));
    header.frames = static_cast<uint32_t>(get_le(data + h.frames_at, 4));
    header.thumb_width = thumb_width;
    header.thumb_height = thumb_height;

    const uint64_t blob_size = get_le(data + thumb_end, 4);
    // The sizes must add up exactly: extra bytes between the blob and the CRC are refused just
    // like missing ones.
    if (blob_size > fe_state_blob_max || size != thumb_end + 4 + blob_size + 4) {
        format(msg, msg_size, "file is damaged (size mismatch)");
        return false;
    }
    view->thumbnail = data + h.size;
    view->blob = data + thumb_end + 4;
    view->blob_size = blob_size;
    return true;
}

// ---- Input movies ----

fe_movie_result fe_movie_parse(const uint8_t* data, uint64_t size, fe_movie_view* view) {
    *view = fe_movie_view{};
    // The header takes 12 bytes, 8 of magic and 4 of container size, so 11 or fewer cannot hold
    // it.
    if (data == nullptr || size <= 11 || std::memcmp(data, movie_magic, sizeof movie_magic) != 0) {
        return movie_not_valid;
    }
    const uint64_t container_size = get_le(data + 8, 4);
    if (size < container_size + 12) return movie_truncated;
    view->container = data + 12;
    view->container_size = container_size;
    view->words_at = container_size + 12;
    // Rounds down to whole words: with a 100-byte container in a 221-byte file the words start at
    // 112, and the remaining 109 bytes make 27 words with one byte left over.
    view->word_count = (size - view->words_at) / 4;
    return movie_ok;
}

void fe_movie_header(uint32_t container_size, uint8_t out[12]) {
    std::memcpy(out, movie_magic, sizeof movie_magic);
    put_le(out + 8, container_size, 4);
}

FILE* fe_movie_create(const char* folder, const char* id, const std::tm& when, char* path, size_t size) {
    char time_text[32];
    // Leaves an empty string for the caller if a failure comes before any name was tried.
    if (size > 0) path[0] = '\0';
    if (std::strftime(time_text, sizeof time_text, "%Y%m%d-%H%M%S", &when) == 0) return nullptr;
    for (int32_t suffix = 1; suffix <= max_name_suffix; ++suffix) {
        char name[128];
        const int n = suffix == 1
                          ? std::snprintf(name, sizeof name, "movie-%s-%s%s", id, time_text, movie_extension)
                          : std::snprintf(name, sizeof name, "movie-%s-%s-%d%s", id, time_text, suffix, movie_extension);
        if (n < 0 || static_cast<size_t>(n) >= sizeof name) return nullptr;
        if (!fe_path_join(path, size, folder, name)) return nullptr;
        char recording[fe_path_max];
        if (!fe_movie_recording_path(path, recording, sizeof recording)) return nullptr;
        struct stat info;
        // lstat does not follow links, so even a dangling link at the movie's name counts as
        // taken. This looks at the finished name; the recording name is tested by the exclusive
        // creation below.
        if (lstat(path, &info) == 0) continue;
        // Exclusive creation: a name taken by any file, even one made a moment ago, is passed by.
        errno = 0;
        if (FILE* file = fe_fopen(recording, "wbx")) {
            // Held until the file is closed, or the process ends: what marks it as recording.
            flock(fileno(file), LOCK_EX | LOCK_NB);
            return file;
        }
        // Only a name already taken is worth another suffix; a missing folder or a refused
        // permission would fail the same way again.
        if (errno != EEXIST) return nullptr;
    }
    return nullptr;
}

bool fe_movie_recording_path(const char* path, char* out, size_t size) {
    const int n = std::snprintf(out, size, "%s%s", path, fe_movie_recording_suffix);
    return n >= 0 && static_cast<size_t>(n) < size;
}

// `path` is the movie's final name, as fe_movie_create returned it, not the name of the recording.
bool fe_movie_finish(const char* path) {
    char recording[fe_path_max];
    if (!fe_movie_recording_path(path, recording, sizeof recording)) return false;
    // A movie of that name made meanwhile by another program is not replaced, not even one
    // made between a look and the rename.
    return support::move_without_replacing(recording, path);
}

bool fe_movie_is_candidate(const char* name, const char* id) {
    char prefix[fe_dir_name_max];
    const int n = std::snprintf(prefix, sizeof prefix, "movie-%s-", id);
    if (n < 0 || static_cast<size_t>(n) >= sizeof prefix) return false;
    if (std::strncmp(name, prefix, static_cast<size_t>(n)) != 0) return false;
    // Looks at the last dot only, so a name ending in ".femv.part" is rejected as a recording.
    const char* dot = std::strrchr(name, '.');
    return dot != nullptr && std::strcmp(dot, movie_extension) == 0;
}

namespace {

bool all_digits(const char* text, size_t length) {
    if (length == 0) return false;
    for (size_t i = 0; i < length; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
    }
    return true;
}

// A movie name without its extension, split into the part that sorts as text and the count
// of its "-N" suffix (1 for none). The suffix is only taken after a whole time text
// "YYYYMMDD-HHMMSS", whose own last part is digits after a '-' too.
struct movie_key {
    const char* text;
    size_t length;
    uint64_t count;
};

// For "movie-x-YYYYMMDD-HHMMSS-2.femv" the text ends after the seconds and the count is 2. Without
// the "-2" the last dash lies inside the time text, the 15 characters before it are no whole time,
// and the entire stem is kept with count 1. The key points into `name`, which must outlive it.
movie_key key_of(const char* name) {
    const char* dot = std::strrchr(name, '.');
    const size_t stem = dot != nullptr ? static_cast<size_t>(dot - name) : std::strlen(name);
    movie_key key{name, stem, 1};
    const char* dash = nullptr;
    for (size_t i = stem; i > 0; --i) {
        if (name[i - 1] == '-') {
            dash = name + i - 1;
            break;
        }
    }
    if (dash == nullptr) return key;
    const size_t before = static_cast<size_t>(dash - name);
    const size_t digits = stem - before - 1;
    // At most nine digits are taken as a count, and the 15 characters of a time text must fit
    // before the dash, or `dash - 15` would point in front of the name.
    if (digits > 9 || !all_digits(dash + 1, digits) || before < 15) return key;
    const char* time_text = dash - 15;
    if (!all_digits(time_text, 8) || time_text[8] != '-' || !all_digits(time_text + 9, 6)) return key;
    key.length = before;
    key.count = std::strtoull(dash + 1, nullptr, 10);
    return key;
}

}  // namespace

int fe_movie_name_compare(const char* a, const char* b) {
    const movie_key ka = key_of(a), kb = key_of(b);
    const size_t common = ka.length < kb.length ? ka.length : kb.length;
    const int text = std::memcmp(ka.text, kb.text, common);
    if (text != 0) return text;
    if (ka.length != kb.length) return ka.length < kb.length ? -1 : 1;
    // Compared as numbers, so "-10" sorts after "-9", which a comparison of text would reverse.
    if (ka.count != kb.count) return ka.count < kb.count ? -1 : 1;
    return 0;
}

namespace {

// Puts a recording that stays unplayed under its movie's name, or the next free "-N" one.
bool name_recovered(const char* folder, const char* recording, const char* movie, std::string& made) {
    char path[fe_path_max];
    if (!fe_path_join(path, sizeof path, folder, movie)) return false;
    if (support::move_without_replacing(recording, path)) {
        made = movie;
        return true;
    }
    const movie_key key = key_of(movie);
    // Goes on only while the last move failed because the name was taken, so errno must survive
    // from one move to the next test. The key leaves out a suffix the name already has: a taken
    // "-2" leads to "-3", not to "-2-2".
    for (int32_t suffix = 2; errno == EEXIST && suffix <= max_name_suffix; ++suffix) {
        char name[fe_dir_name_max];
        const int n = std::snprintf(name, sizeof name, "%.*s-%d%s", static_cast<int>(key.length), key.text, suffix,
                                    movie_extension);
        if (n < 0 || static_cast<size_t>(n) >= sizeof name || !fe_path_join(path, sizeof path, folder, name)) break;
        if (support::move_without_replacing(recording, path)) {
            made = name;
            return true;
        }
    }
    return false;
}

}  // namespace

// Takes the lock of each candidate without waiting, reads it, and moves it to a movie name if its
// header holds up. Contents that do not parse leave `made` false and `problem` empty, with the
// file still in place.
std::vector<fe_recovered_movie> fe_movie_recover(const char* folder) {
    std::vector<fe_recovered_movie> found;
    fe_dir_entry* entries = nullptr;
    const int32_t count = fe_list_dir(folder, &entries);
    const size_t suffix = std::strlen(fe_movie_recording_suffix);
    for (int32_t i = 0; i < count; ++i) {
        const char* name = entries[i].name;
        const size_t length = std::strlen(name);
        if (entries[i].is_dir || length <= suffix ||
            std::strcmp(name + length - suffix, fe_movie_recording_suffix) != 0) {
            continue;
        }
        const std::string movie(name, length - suffix);
        const size_t extension = std::strlen(movie_extension);
        if (movie.size() <= extension || movie.compare(movie.size() - extension, extension, movie_extension) != 0 ||
            movie.compare(0, 6, "movie-") != 0) {
            continue;
        }
        char path[fe_path_max];
        if (!fe_path_join(path, sizeof path, folder, name)) continue;
        // Looked at before it is opened: a device's open may do something of its own.
        struct stat info;
        if (lstat(path, &info) != 0) continue;  // gone meanwhile
        if (!S_ISREG(info.st_mode)) {
            fe_recovered_movie unusable;
            unusable.name = name;
            unusable.problem = S_ISLNK(info.st_mode) ? "it is a symbolic link" : "it is not a regular file";
            found.push_back(std::move(unusable));
            continue;
        }
        // The name may have changed hands since the lstat: O_NOFOLLOW makes the open fail on a
        // link, and O_NONBLOCK keeps it from waiting on a pipe without a writer.
        const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW);
        if (fd < 0) continue;
        // A recording program holds its file's lock while it lives.
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            close(fd);
            continue;
        }
        fe_recovered_movie recovered;
        recovered.name = name;
        uint64_t size = 0;
        fe_read_result read = support::read_failure::none;
        auto* data = reinterpret_cast<uint8_t*>(fe_read_file_at_most(path, fe_movie_file_max, &size, &read));
        fe_movie_view view{};
        if (data == nullptr) {
            // Saved at once, since building the strings below may change errno.
            const int error = errno;
            recovered.problem = fe_read_result_text(read);
            if (read == support::read_failure::unreadable) recovered.problem += std::string(" (") + std::strerror(error) + ")";
        } else if (fe_movie_parse(data, size, &view) == movie_ok) {
            recovered.frames = view.word_count;
            // `recovered.name` is overwritten only when the move succeeds, so a failure leaves the
            // recording's own name in it.
            recovered.made = name_recovered(folder, path, movie.c_str(), recovered.name);
            const int error = errno;
            if (!recovered.made) {
                recovered.problem = std::string("it cannot be moved to a movie's name (") + fe_error_text(error) + ")";
            }
        }
        std::free(data);
        // Closing releases the lock, so it waits until the move is over and another program
        // recovering the same folder passes this file by meanwhile.
        close(fd);
        found.push_back(recovered);
    }
    std::free(entries);
    return found;
}

bool fe_movie_newest(const char* folder, const char* id, char* name, size_t size) {
    fe_dir_entry* entries = nullptr;
    const int32_t count = fe_list_dir(folder, &entries);
    const char* best = nullptr;
    for (int32_t i = 0; i < count; ++i) {
        const fe_dir_entry& entry = entries[i];
        if (entry.is_dir || !fe_movie_is_candidate(entry.name, id)) continue;
        if (best == nullptr || fe_movie_name_compare(entry.name, best) > 0) best = entry.name;
    }
    // `best` points into the listing, so the name is copied out before that is freed. A name too
    // long for `size` counts as not found.
    const bool found = best != nullptr && std::snprintf(name, size, "%s", best) < static_cast<int>(size);
    std::free(entries);
    return found;
}
