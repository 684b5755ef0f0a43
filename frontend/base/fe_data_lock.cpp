// One program at a time owns a data folder: the system's lock on its frontend.lock.
#include "frontend/base/fe_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

int data_folder_lock = -1;  // the lock file's descriptor while this program holds the folder

fe_lock_outcome lock_outcome(fe_lock_result result, const char* problem, int error = 0) {
    fe_lock_outcome outcome{};
    outcome.result = result;
    if (error != 0) {
        std::snprintf(outcome.problem, sizeof outcome.problem, "%s: %s", problem, std::strerror(error));
    } else {
        std::snprintf(outcome.problem, sizeof outcome.problem, "%s", problem);
    }
    return outcome;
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
                outcome = lock_outcome(fe_lock_unusable, fe_node_kind(info.st_mode));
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
            outcome = errno == ELOOP ? lock_outcome(fe_lock_unusable, fe_node_kind(S_IFLNK))
                                     : lock_outcome(fe_lock_unusable, "it cannot be opened", errno);
            return -1;
        }
        if (fstat(fd, &info) != 0) {
            outcome = lock_outcome(fe_lock_unusable, "it cannot be looked at", errno);
        } else if (!S_ISREG(info.st_mode)) {
            outcome = lock_outcome(fe_lock_unusable, fe_node_kind(info.st_mode));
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
