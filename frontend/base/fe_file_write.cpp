// Files replaced whole or not at all, and a file set aside under a ".bad" name while its
// successor takes its own.
#include "frontend/base/fe_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/file_system.h"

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
            std::snprintf(kept, kept_size, "%s", bad);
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
