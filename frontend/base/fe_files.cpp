#include "frontend/base/fe_files.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

#include "support/file_system.h"
#include "support/host_time.h"

namespace {

// The log's one piece of state: it lives for the whole run, outside the application state.
FILE* log_file = nullptr;

void copy_text(char* out, size_t size, const char* text) {
    if (size == 0) return;
    std::snprintf(out, size, "%s", text);
}

}  // namespace

FILE* fe_fopen(const char* path, const char* mode) {
    if (path == nullptr || path[0] == '\0') return nullptr;
    return std::fopen(path, mode);
}

int32_t fe_path_join(char* out, size_t size, const char* folder, const char* name) {
    if (size == 0) return 0;
    int written;
    if (folder[0] == '\0') {
        written = std::snprintf(out, size, "%s", name);
    } else if (folder[std::strlen(folder) - 1] == '/') {
        written = std::snprintf(out, size, "%s%s", folder, name);
    } else {
        written = std::snprintf(out, size, "%s/%s", folder, name);
    }
    return written >= 0 && static_cast<size_t>(written) < size ? 1 : 0;
}

const char* fe_path_basename(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

void fe_path_dirname(const char* path, char* out, size_t size) {
    if (size == 0) return;
    copy_text(out, size, path);
    char* slash = std::strrchr(out, '/');
    if (slash == nullptr) {
        out[0] = '\0';
    } else if (slash == out) {
        out[1] = '\0';  // the root itself
    } else {
        *slash = '\0';
    }
}

int32_t fe_path_absolute(const char* path, char* out, size_t size) {
    if (path == nullptr || path[0] == '\0' || size == 0) return 0;
    char result[fe_path_max];
    bool fits = false;
    if (path[0] == '/') {
        fits = std::snprintf(result, sizeof result, "%s", path) < static_cast<int>(sizeof result);
    } else {
        // The system resolves the folder part, so ".." and links there mean what they mean
        // now; a name that is itself "." or ".." (or a folder with a trailing '/') is
        // resolved whole.
        char folder[fe_path_max];
        fe_path_dirname(path, folder, sizeof folder);
        const char* name = fe_path_basename(path);
        const bool whole = name[0] == '\0' || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
        char* real = realpath(whole ? path : (folder[0] != '\0' ? folder : "."), nullptr);
        if (real == nullptr) return 0;
        fits = whole ? std::snprintf(result, sizeof result, "%s", real) < static_cast<int>(sizeof result)
                     : fe_path_join(result, sizeof result, real, name) != 0;
        std::free(real);
    }
    if (!fits || std::strlen(result) >= size) return 0;
    std::memcpy(out, result, std::strlen(result) + 1);
    return 1;
}

int32_t fe_is_file(const char* path) { return support::is_file(path) ? 1 : 0; }

int32_t fe_is_dir(const char* path) { return support::is_folder(path) ? 1 : 0; }

int32_t fe_make_dirs(const char* path) {
    char chain[fe_path_max];
    if (path == nullptr || path[0] == '\0') return 0;
    // A cut path would create some other folder than the one asked for.
    if (std::snprintf(chain, sizeof chain, "%s", path) >= static_cast<int>(sizeof chain)) return 0;
    size_t length = std::strlen(chain);
    while (length > 1 && chain[length - 1] == '/') chain[--length] = '\0';
    for (size_t i = 1; i < length; ++i) {
        if (chain[i] != '/') continue;
        chain[i] = '\0';
        // A failure here is left to the final step, which decides.
        if (!support::is_folder(chain)) support::create_folder(chain);
        chain[i] = '/';
    }
    return support::is_folder(chain) || support::create_folder(chain) ? 1 : 0;
}

int32_t fe_file_size(const char* path, uint64_t* size) {
    struct stat info;
    if (path == nullptr || stat(path, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0) return 0;
    *size = static_cast<uint64_t>(info.st_size);
    return 1;
}

char* fe_read_file_at_most(const char* path, uint64_t limit, uint64_t* length, fe_read_result* result) {
    char* buffer = nullptr;
    uint64_t size = 0;
    const support::read_failure failure =
        support::read_regular_file(path, limit, [&](size_t bytes) -> uint8_t* {
            // One more for the NUL that ends the text.
            buffer = bytes < SIZE_MAX ? static_cast<char*>(std::malloc(bytes + 1)) : nullptr;
            size = bytes;
            return reinterpret_cast<uint8_t*>(buffer);
        });
    fe_read_result outcome = fe_read_ok;
    switch (failure) {
    case support::read_failure::none: break;
    case support::read_failure::missing: outcome = fe_read_missing; break;
    case support::read_failure::not_regular: outcome = fe_read_not_regular; break;
    case support::read_failure::too_large: outcome = fe_read_too_large; break;
    case support::read_failure::unreadable: outcome = fe_read_unreadable; break;
    }
    if (result != nullptr) *result = outcome;
    if (outcome != fe_read_ok) {
        const int saved = errno;
        std::free(buffer);
        errno = saved;
        return nullptr;
    }
    buffer[size] = '\0';
    if (length) *length = size;
    return buffer;
}

char* fe_read_file(const char* path, uint64_t* length) {
    return fe_read_file_at_most(path, UINT64_MAX, length, nullptr);
}

const char* fe_read_result_text(fe_read_result result) {
    switch (result) {
    case fe_read_ok: return "it was read";
    case fe_read_missing: return "it does not exist";
    case fe_read_not_regular: return "it is not a regular file";
    case fe_read_too_large: return "it is larger than such a file can be";
    case fe_read_unreadable: break;
    }
    return "it cannot be read";
}

namespace {

// Distinct temporary names within this process; the process id keeps programs apart.
std::atomic<uint32_t> temporary_serial{0};

bool write_all(int fd, const void* data, size_t length) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    size_t done = 0;
    while (done < length) {
        const ssize_t put = write(fd, bytes + done, length - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            if (put == 0) errno = EIO;
            return false;
        }
        done += static_cast<size_t>(put);
    }
    return true;
}

// The file a path names in the end: a symbolic link is followed (a relative one from its own
// folder) to where it points, even to a file not made yet, so that a replace writes there and
// the link stays. False (errno set) when the chain is too long or a name does not fit.
bool link_target(const char* path, char* out, size_t size) {
    std::string current = path;
    for (int hop = 0; hop < 40; ++hop) {
        struct stat info;
        if (lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            if (current.size() >= size) {
                errno = ENAMETOOLONG;
                return false;
            }
            std::memcpy(out, current.c_str(), current.size() + 1);
            return true;
        }
        char named[fe_path_max];
        const ssize_t got = readlink(current.c_str(), named, sizeof named);
        if (got <= 0 || static_cast<size_t>(got) >= sizeof named) {
            if (got >= 0) errno = ENAMETOOLONG;
            return false;
        }
        named[got] = '\0';
        if (named[0] == '/') {
            current = named;
        } else {
            const size_t slash = current.find_last_of('/');
            current = slash == std::string::npos ? std::string(named) : current.substr(0, slash + 1) + named;
        }
    }
    errno = ELOOP;
    return false;
}

// True when the name is free for a regular file: nothing there, or a regular file (errno
// says what else is there).
bool final_name_free(const char* path) {
    struct stat info;
    if (lstat(path, &info) != 0) return errno == ENOENT;
    if (S_ISREG(info.st_mode)) return true;
    errno = S_ISDIR(info.st_mode) ? EISDIR : fe_error_not_regular;
    return false;
}

}  // namespace

const char* fe_error_text(int error) {
    return error == fe_error_not_regular ? "not a regular file" : std::strerror(error);
}

namespace {

constexpr int bad_copies_max = 1000;

fe_replace_step_watcher replace_step_watcher = nullptr;

void reached(fe_replace_step step, const char* path) {
    if (replace_step_watcher != nullptr) replace_step_watcher(step, path);
}

// "<path>.bad" for the first copy, "<path>.bad-<n>" after it; false when the name does not fit.
bool bad_name(char* out, size_t size, const char* path, int number) {
    const int written = number == 1 ? std::snprintf(out, size, "%s.bad", path)
                                    : std::snprintf(out, size, "%s.bad-%d", path, number);
    if (written >= 0 && static_cast<size_t>(written) < size) return true;
    errno = ENAMETOOLONG;
    return false;
}

// The bytes of `from` in a new file `to`, made only where nothing stands (EEXIST otherwise)
// and flushed; nothing is left at `to` when it fails.
bool copy_exclusive(const char* from, const char* to, mode_t mode) {
    const int in = open(from, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (in < 0) return false;
    const int out = open(to, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode & 07777);
    if (out < 0) {
        const int saved = errno;
        close(in);
        errno = saved;
        return false;
    }
    bool copied = true;
    char block[65536];
    for (;;) {
        const ssize_t got = read(in, block, sizeof block);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            copied = got == 0;
            break;
        }
        if (!write_all(out, block, static_cast<size_t>(got))) {
            copied = false;
            break;
        }
    }
    if (copied && fsync(out) != 0) copied = false;
    const int saved = errno;
    if (close(out) != 0 && copied) copied = false;
    close(in);
    if (!copied) {
        unlink(to);
        errno = saved;
    }
    return copied;
}

// How the file before came to be kept.
enum class kept_by : uint8_t {
    nothing,    // it could not be kept (errno says why)
    a_name,     // it has its ".bad" name too; the new file is still to take its name
    exchange,   // the new file already holds the name, the old one only ".bad"
};

// Gives what stands at `path` a second name, "<path>.bad" or the first free numbered one,
// while `path` still names it: a hard link; where there is none to be had (a file system
// without them, another user's file), the new file `temporary` moved to the ".bad" name and
// the two names swapped in one step; else a copy of a regular file's bytes. A folder has no
// second name: it is moved, as it holds nothing the program would read. `kept` is empty when
// nothing stands at `path`.
kept_by keep_as_bad(const char* path, const char* temporary, char* kept, size_t kept_size) {
    kept[0] = '\0';
    struct stat info;
    if (lstat(path, &info) != 0) return errno == ENOENT ? kept_by::a_name : kept_by::nothing;
    char bad[fe_path_max];
    for (int number = 1; number <= bad_copies_max; ++number) {
        if (!bad_name(bad, sizeof bad, path, number)) return kept_by::nothing;
        kept_by how = kept_by::a_name;
        bool made;
        if (S_ISDIR(info.st_mode)) {
            made = support::move_without_replacing(path, bad);
        } else {
            made = link(path, bad) == 0;
            if (!made && errno != EEXIST && support::move_without_replacing(temporary, bad)) {
                // Swapped, the name never stands empty; a crash before the swap leaves the
                // new bytes at ".bad" and the old file where it was.
                made = renameat2(AT_FDCWD, bad, AT_FDCWD, path, RENAME_EXCHANGE) == 0;
                const int error = errno;
                if (made) {
                    how = kept_by::exchange;
                } else if (rename(bad, temporary) != 0) {
                    unlink(bad);
                    errno = error;
                    return kept_by::nothing;
                } else if (S_ISREG(info.st_mode)) {
                    made = copy_exclusive(path, bad, info.st_mode);
                } else {
                    made = support::move_without_replacing(path, bad);
                }
            }
        }
        if (made) {
            support::sync_folder_of(bad);
            copy_text(kept, kept_size, bad);
            return how;
        }
        if (errno != EEXIST) return kept_by::nothing;
    }
    errno = EEXIST;
    return kept_by::nothing;
}

// The one replacing writer: the bytes to a temporary of its own, flushed, then (when asked)
// what stood at the name kept as ".bad" while the name still shows it, then the temporary
// moved over the name in one step. At every moment the name shows the old file or the new.
int32_t replace_file(const char* path, const void* data, size_t length, char* kept) {
    if (path == nullptr || path[0] == '\0') {
        errno = EINVAL;
        return 0;
    }
    char target[fe_path_max];
    if (!link_target(path, target, sizeof target)) return 0;
    path = target;
    // The file replaced keeps its permission bits: a settings file made private stays private.
    struct stat replaced;
    const bool keep_mode = stat(path, &replaced) == 0 && S_ISREG(replaced.st_mode);
    // A device or a pipe named as the file is the system's or another program's, never a
    // file to be replaced (nor a folder to put a temporary in), unless it is kept aside first.
    if (kept == nullptr && !final_name_free(path)) return 0;
    char temporary[fe_path_max];
    int fd = -1;
    // A leftover of a crashed run, or another program's name: take the next serial.
    for (int attempt = 0; attempt < 1000 && fd < 0; ++attempt) {
        const int written = std::snprintf(temporary, sizeof temporary, "%s.%ld-%u.tmp", path,
                                          static_cast<long>(getpid()), temporary_serial.fetch_add(1));
        // A cut temporary name could be some other existing file; refuse rather than clobber it.
        if (written < 0 || static_cast<size_t>(written) >= sizeof temporary) {
            errno = ENAMETOOLONG;
            return 0;
        }
        fd = open(temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd < 0 && errno != EEXIST) return 0;
    }
    if (fd < 0) return 0;
    bool done = write_all(fd, data, length);
    // Set on the open file after the write, so a file the owner made read-only is still
    // replaced (the rename needs the folder's permission, not the file's) and stays read-only.
    // A file system without permission bits (a FAT stick) may refuse: the save still goes on.
    struct stat made;
    if (done && keep_mode && fstat(fd, &made) == 0 && (made.st_mode & 07777) != (replaced.st_mode & 07777)) {
        static_cast<void>(fchmod(fd, replaced.st_mode & 07777));
    }
    // On the disk before anything else changes: a full disk fails here, with nothing moved.
    if (done && fsync(fd) != 0) done = false;
    int saved = errno;
    if (close(fd) != 0 && done) {
        done = false;
        saved = errno;
    }
    if (done) reached(fe_replace_step::written, path);
    bool in_place = false;
    if (done && kept != nullptr) {
        const kept_by how = keep_as_bad(path, temporary, kept, fe_path_max);
        if (how == kept_by::nothing) {
            done = false;
            saved = errno;
        } else {
            in_place = how == kept_by::exchange;
            reached(fe_replace_step::kept, path);
        }
    }
    // Checked again at the last moment: a node put in the file's place meanwhile stays too.
    if (done && kept == nullptr && !final_name_free(path)) {
        done = false;
        saved = errno;
    }
    // Flushed to the disk before it takes the target's name, and the name made durable.
    if (done && !in_place && !support::move_replacing(temporary, path)) {
        done = false;
        saved = errno;
    }
    if (!done) {
        unlink(temporary);
        errno = saved;
        return 0;
    }
    reached(fe_replace_step::replaced, path);
    return 1;
}

}  // namespace

int32_t fe_write_file_atomic(const char* path, const void* data, size_t length) {
    return replace_file(path, data, length, nullptr);
}

int32_t fe_replace_keeping_bad(const char* path, const void* data, size_t length, char* kept) {
    char name[fe_path_max];
    return replace_file(path, data, length, kept != nullptr ? kept : name);
}

void fe_watch_replace_steps(fe_replace_step_watcher watcher) { replace_step_watcher = watcher; }

bool fe_name_fits_format(const char* name, const char* format, const char* word) {
    while (*format != '\0') {
        if (format[0] != '%' || format[1] == '%') {
            if (format[0] == '%') ++format;
            if (*name++ != *format++) return false;
            continue;
        }
        ++format;
        if (*format == 's') {
            const size_t length = word != nullptr ? std::strlen(word) : 0;
            if (length == 0 || std::strncmp(name, word, length) != 0) return false;
            name += length;
            ++format;
            continue;
        }
        size_t width = 0;
        while (*format >= '0' && *format <= '9') width = width * 10 + static_cast<size_t>(*format++ - '0');
        const char conversion = *format++;
        if (conversion != 'd' && conversion != 'u' && conversion != 'X') return false;
        const auto is_digit = [conversion](char c) {
            return (c >= '0' && c <= '9') || (conversion == 'X' && c >= 'A' && c <= 'F');
        };
        // A width is exact, as every field written with one fits it; without one, all digits.
        size_t run = 0;
        while (is_digit(name[run]) && (width == 0 || run < width)) ++run;
        if (run == 0 || (width != 0 && run != width)) return false;
        name += run;
    }
    return *name == '\0';
}

namespace {

// The process that made a temporary of the atomic writer and the length of the name of the
// file it was for, read from the temporary's name; false for any name that is not exactly
// "<file>.<pid>-<n>.tmp".
bool temporary_owner(const char* name, long* pid, size_t* file_length) {
    const size_t length = std::strlen(name);
    const size_t suffix = 4;  // ".tmp"
    if (length <= suffix || std::strcmp(name + length - suffix, ".tmp") != 0) return false;
    size_t at = length - suffix;
    const size_t serial_end = at;
    while (at > 0 && name[at - 1] >= '0' && name[at - 1] <= '9') --at;
    if (at == serial_end || at == 0 || name[at - 1] != '-') return false;
    const size_t pid_end = --at;
    while (at > 0 && name[at - 1] >= '0' && name[at - 1] <= '9') --at;
    if (at == pid_end || pid_end - at > 9 || at < 2 || name[at - 1] != '.') return false;
    *pid = std::strtol(name + at, nullptr, 10);
    *file_length = at - 1;
    return *pid > 0;
}

}  // namespace

int32_t fe_remove_dead_temporaries(const char* folder, const std::function<bool(const char* name)>& written_here) {
    std::vector<support::folder_entry> found;
    if (!support::list_folder(folder, found)) return 0;
    int32_t removed = 0;
    for (const support::folder_entry& entry : found) {
        long pid = 0;
        size_t file_length = 0;
        if (entry.is_folder || !temporary_owner(entry.name.c_str(), &pid, &file_length) || pid == getpid() ||
            !written_here(entry.name.substr(0, file_length).c_str())) {
            continue;
        }
        // Only a process that is surely gone: one alive, or one this program may not signal
        // (another user's), keeps its temporary.
        if (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
        char path[fe_path_max];
        struct stat info;
        if (!fe_path_join(path, sizeof path, folder, entry.name.c_str()) || lstat(path, &info) != 0 ||
            !S_ISREG(info.st_mode) || info.st_uid != geteuid()) {
            continue;
        }
        if (unlink(path) == 0) ++removed;
    }
    return removed;
}

int32_t fe_home_dir(char* out, size_t size) {
    std::string home;
    if (!support::home_folder(home)) return 0;
    copy_text(out, size, home.c_str());
    return 1;
}

static int32_t hand_over(const std::vector<support::folder_entry>& found, fe_dir_entry** entries) {
    std::vector<const support::folder_entry*> kept;
    for (const support::folder_entry& entry : found) {
        // A cut name would name another file, so names that do not fit are left out.
        if (entry.hidden || entry.name.size() >= fe_dir_name_max) continue;
        kept.push_back(&entry);
    }
    auto* array = static_cast<fe_dir_entry*>(std::calloc(kept.size() + 1, sizeof(fe_dir_entry)));
    if (array == nullptr) return -1;
    for (size_t i = 0; i < kept.size(); ++i) {
        std::memcpy(array[i].name, kept[i]->name.c_str(), kept[i]->name.size() + 1);
        array[i].is_dir = kept[i]->is_folder ? 1 : 0;
    }
    *entries = array;
    return static_cast<int32_t>(kept.size());
}

int32_t fe_list_dir(const char* folder, fe_dir_entry** entries) {
    std::vector<support::folder_entry> found;
    if (!support::list_folder(folder, found)) return -1;
    return hand_over(found, entries);
}

int32_t fe_list_drives(fe_dir_entry** entries) {
    std::vector<support::folder_entry> roots;
    for (const std::string& drive : support::logical_drives()) {
        support::folder_entry root;
        root.name = drive;
        root.is_folder = true;
        roots.push_back(root);
    }
    return hand_over(roots, entries);
}

int32_t fe_dir_entry_compare(const fe_dir_entry* a, const fe_dir_entry* b) {
    if (a->is_dir != b->is_dir) return a->is_dir ? -1 : 1;
    for (size_t i = 0;; ++i) {
        int left = static_cast<unsigned char>(a->name[i]);
        int right = static_cast<unsigned char>(b->name[i]);
        if (left >= 'A' && left <= 'Z') left += 'a' - 'A';
        if (right >= 'A' && right <= 'Z') right += 'a' - 'A';
        if (left != right || left == 0) return left - right;
    }
}

void fe_trim(char* text) {
    size_t start = 0;
    while (text[start] == ' ' || text[start] == '\t') ++start;
    if (start > 0) std::memmove(text, text + start, std::strlen(text + start) + 1);
    size_t length = std::strlen(text);
    while (length > 0) {
        const char c = text[length - 1];
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') break;
        text[--length] = '\0';
    }
}

char fe_path_separator() { return '/'; }

size_t fe_utf8_cut(const char* text, size_t limit) {
    const size_t length = std::strlen(text);
    if (length <= limit) return length;
    size_t cut = limit;
    // Back up while the first dropped byte continues a sequence begun before the cut.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return cut;
}

namespace {

int data_folder_lock = -1;  // the lock file's descriptor while this program holds the folder

fe_lock_outcome lock_outcome(fe_lock_result result, const char* problem, int error = 0) {
    fe_lock_outcome outcome{};
    outcome.result = result;
    if (error != 0) {
        std::snprintf(outcome.problem, sizeof outcome.problem, "%s: %s", problem, std::strerror(error));
    } else {
        copy_text(outcome.problem, sizeof outcome.problem, problem);
    }
    return outcome;
}

const char* node_kind(mode_t mode) {
    if (S_ISDIR(mode)) return "it is a folder";
    if (S_ISLNK(mode)) return "it is a symbolic link";
    return "it is not a regular file";
}

// The lock file open for reading and writing (a lock for one writer needs that), made when
// nothing is there; -1 with `outcome` saying why not. What stands at the name is looked at
// before it is opened, so a device is never opened at all; the open itself follows no link
// and is checked again, so a swap in between gains nothing.
int open_lock_file(const char* path, fe_lock_outcome& outcome) {
    constexpr int flags = O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    for (int attempt = 0; attempt < 3; ++attempt) {
        struct stat info;
        int fd;
        if (lstat(path, &info) == 0) {
            if (!S_ISREG(info.st_mode)) {
                outcome = lock_outcome(fe_lock_unusable, node_kind(info.st_mode));
                return -1;
            }
            fd = open(path, flags);
        } else if (errno == ENOENT) {
            fd = open(path, flags | O_CREAT | O_EXCL, 0666);
            if (fd < 0 && errno != EEXIST) {
                outcome = lock_outcome(fe_lock_unsupported, "it cannot be made", errno);
                return -1;
            }
        } else {
            outcome = lock_outcome(fe_lock_unusable, "it cannot be looked at", errno);
            return -1;
        }
        if (fd < 0) {
            // Gone or made meanwhile: looked at again.
            if (errno == ENOENT || errno == EEXIST) continue;
            outcome = errno == ELOOP ? lock_outcome(fe_lock_unusable, node_kind(S_IFLNK))
                                     : lock_outcome(fe_lock_unusable, "it cannot be opened", errno);
            return -1;
        }
        if (fstat(fd, &info) != 0) {
            outcome = lock_outcome(fe_lock_unusable, "it cannot be looked at", errno);
        } else if (!S_ISREG(info.st_mode)) {
            outcome = lock_outcome(fe_lock_unusable, node_kind(info.st_mode));
        } else {
            return fd;
        }
        close(fd);
        return -1;
    }
    outcome = lock_outcome(fe_lock_unusable, "it keeps changing");
    return -1;
}

}  // namespace

namespace {

// A second descriptor of the locked file, met only when its name came back to it during a
// check: closing it would drop the lock, so it stays open while the lock is held.
int data_folder_lock_spare = -1;

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The lock on what stands at `path` now, this program's own lock (if any) left as it is:
// the descriptor in `fd` when held.
fe_lock_outcome take_lock(const char* path, int& locked) {
    locked = -1;
    fe_lock_outcome outcome{};
    const int fd = open_lock_file(path, outcome);
    if (fd < 0) return outcome;
    struct stat opened;
    struct stat held;
    if (data_folder_lock >= 0 && fstat(fd, &opened) == 0 && fstat(data_folder_lock, &held) == 0 &&
        same_file(opened, held)) {
        data_folder_lock_spare = fd;
        locked = data_folder_lock;
        return lock_outcome(fe_lock_held, "");
    }
    // A record lock over the whole file, not a lock on the open file: the system keeps the
    // holder's process id with it. It belongs to the process, and closing any descriptor of
    // this file would drop it, so nothing else in the program opens the lock file.
    for (int attempt = 0; attempt < 3; ++attempt) {
        struct flock whole{};
        whole.l_type = F_WRLCK;
        whole.l_whence = SEEK_SET;
        if (fcntl(fd, F_SETLK, &whole) == 0) {
            locked = fd;
            return lock_outcome(fe_lock_held, "");
        }
        const int error = errno;
        if (error != EACCES && error != EAGAIN) {
            close(fd);
            // A file system without locks: nothing tells two programs apart there.
            if (error == ENOLCK || error == EOPNOTSUPP || error == ENOSYS) {
                return lock_outcome(fe_lock_unsupported, "the file system offers no locks", error);
            }
            return lock_outcome(fe_lock_unusable, "it cannot be locked", error);
        }
        if (fcntl(fd, F_GETLK, &whole) != 0) break;
        // Free again: the holder ended between the two calls.
        if (whole.l_type == F_UNLCK) continue;
        close(fd);
        outcome = lock_outcome(fe_lock_elsewhere, "");
        outcome.holder = whole.l_pid > 0 ? static_cast<long>(whole.l_pid) : 0;
        return outcome;
    }
    close(fd);
    return lock_outcome(fe_lock_elsewhere, "");
}

}  // namespace

fe_lock_outcome fe_data_folder_lock(const char* folder) {
    fe_data_folder_unlock();
    char path[fe_path_max];
    if (folder == nullptr || !fe_path_join(path, sizeof path, folder, fe_lock_file_name)) {
        return lock_outcome(fe_lock_unsupported, "its name does not fit", ENAMETOOLONG);
    }
    int fd = -1;
    const fe_lock_outcome outcome = take_lock(path, fd);
    data_folder_lock = fd;
    return outcome;
}

fe_lock_outcome fe_data_folder_recheck(const char* folder, bool* retaken) {
    if (retaken != nullptr) *retaken = false;
    char path[fe_path_max];
    if (data_folder_lock < 0 || folder == nullptr || !fe_path_join(path, sizeof path, folder, fe_lock_file_name)) {
        return lock_outcome(fe_lock_unsupported, "it is not held");
    }
    // Looked at by name only: opening the locked file and closing it again would drop the lock.
    struct stat name;
    struct stat held;
    if (fstat(data_folder_lock, &held) == 0 && lstat(path, &name) == 0 && same_file(name, held)) {
        return lock_outcome(fe_lock_held, "");
    }
    int fd = -1;
    const fe_lock_outcome outcome = take_lock(path, fd);
    if (fd == data_folder_lock) return outcome;  // its name came back meanwhile
    // What cannot be locked keeps every copy started now out as well: the hold stays.
    if (outcome.result == fe_lock_unusable || outcome.result == fe_lock_unsupported) return outcome;
    // The file locked before has no name any more, so its lock keeps nobody out.
    close(data_folder_lock);
    data_folder_lock = fd;
    if (retaken != nullptr) *retaken = outcome.result == fe_lock_held;
    return outcome;
}

bool fe_data_folder_held() { return data_folder_lock >= 0; }

void fe_data_folder_unlock() {
    if (data_folder_lock_spare >= 0) close(data_folder_lock_spare);
    data_folder_lock_spare = -1;
    if (data_folder_lock >= 0) close(data_folder_lock);
    data_folder_lock = -1;
}

bool fe_log_in_use(const char* path) {
    if (path == nullptr || path[0] == '\0') return false;
    // Only a regular file is opened: a device's open may do something of its own.
    struct stat named;
    if (lstat(path, &named) != 0 || !S_ISREG(named.st_mode)) return false;
    const int fd = open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;
    struct stat info;
    const bool in_use = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && flock(fd, LOCK_SH | LOCK_NB) != 0 &&
                        errno == EWOULDBLOCK;
    close(fd);
    return in_use;
}

int32_t fe_log_open(const char* path, const char** refused) {
    fe_log_close();
    if (refused != nullptr) *refused = nullptr;
    if (path == nullptr || path[0] == '\0') return 0;
    // Only a regular file at the name itself becomes the log: a link may lead to a file of the
    // user's, which the log would empty, or nowhere, where the open would make a file in another
    // folder; a pipe's open would wait for a reader, and a device's may do something of its
    // own. What stands there is looked at first, so none of those is ever opened, and the open
    // follows no link and is checked again, so a swap in between gains nothing.
    struct stat info;
    mode_t kind = 0;
    if (lstat(path, &info) == 0) {
        kind = info.st_mode;
    } else if (errno != ENOENT) {
        return 0;
    }
    int fd = -1;
    if (kind == 0 || S_ISREG(kind)) {
        fd = open(path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd < 0 && errno == ELOOP) kind = S_IFLNK;
        if (fd >= 0 && fstat(fd, &info) == 0) kind = info.st_mode;
    }
    if (kind != 0 && !S_ISREG(kind)) {
        if (fd >= 0) close(fd);
        if (refused != nullptr) *refused = node_kind(kind);
        fe_log("%s is not used as the log: %s", path, node_kind(kind));
        return 0;
    }
    if (fd < 0) return 0;
    // Locked before it is emptied: another program's live log is never cut.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 || ftruncate(fd, 0) != 0) {
        close(fd);
        return 0;
    }
    log_file = fdopen(fd, "w");
    if (log_file == nullptr) close(fd);
    return log_file != nullptr ? 1 : 0;
}

void fe_log_close() {
    if (log_file != nullptr) std::fclose(log_file);
    log_file = nullptr;
}

void fe_log_write(FILE* stream, const char* time_text, const char* message) {
    std::fprintf(stream, "[%s] %s\n", time_text, message);
}

namespace {

// `text` of `length` bytes into `out` (fe_path_max bytes), shortened as fe_log says.
void shorten_line(const char* text, size_t length, char* out) {
    if (length <= fe_path_max - 1) {
        std::memcpy(out, text, length);
        out[length] = '\0';
        return;
    }
    // What a line says last is why (a path, then what went wrong with it): a line too long
    // keeps its start and its end, and what goes is the middle, where a long path stands.
    constexpr char gap[] = "...";
    constexpr size_t tail_room = fe_path_max / 3;
    size_t tail = length - tail_room;
    while (tail < length && (static_cast<unsigned char>(text[tail]) & 0xC0) == 0x80) ++tail;
    const size_t head = fe_utf8_cut(text, fe_path_max - 1 - (sizeof gap - 1) - tail_room);
    std::memcpy(out, text, head);
    std::memcpy(out + head, gap, sizeof gap - 1);
    std::memcpy(out + head + sizeof gap - 1, text + tail, length - tail);
    out[head + sizeof gap - 1 + length - tail] = '\0';
}

}  // namespace

void fe_log(const char* format, ...) {
    // Formatted whole first (a line may quote several paths), then shortened to fit.
    char formatted[2 * fe_path_max];
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(formatted, sizeof formatted, format, args);
    va_end(args);
    char* whole = formatted;
    if (length >= static_cast<int>(sizeof formatted)) {
        whole = static_cast<char*>(std::malloc(static_cast<size_t>(length) + 1));
        if (whole != nullptr) {
            std::vsnprintf(whole, static_cast<size_t>(length) + 1, format, again);
        } else {
            whole = formatted;  // what fits, cut at its end
        }
    }
    va_end(again);
    char message[fe_path_max];
    shorten_line(whole, length < 0 ? 0 : std::strlen(whole), message);
    if (whole != formatted) std::free(whole);

    const std::tm now = support::host_local_now();
    char time_text[32];
    if (std::strftime(time_text, sizeof time_text, "%H:%M:%S", &now) == 0) time_text[0] = '\0';

    fe_log_write(stderr, time_text, message);
    if (log_file != nullptr) {
        fe_log_write(log_file, time_text, message);
        std::fflush(log_file);
    }
}
