/*
 * Wraps POSIX file calls so that callers get a plain bool or a `read_failure`, with errno carrying
 * the finer reason where a call promises one. Whole-file reads share one path: `read_whole_file`
 * and the container overloads go through `read_into` to the callback form of `read_regular_file`,
 * which gets its descriptor from `open_regular_file`. Both moves finish by flushing the
 * destination's folder with `sync_folder_of`.
 */
#include "support/file_system.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace support {

bool read_path_attributes(const char* path, path_attributes& attributes) {
    // Cleared first, so a failed call cannot leave an earlier path's answer behind.
    attributes = path_attributes{};
    struct stat info;
    if (path == nullptr || path[0] == '\0' || stat(path, &info) != 0) return false;
    attributes.exists = true;
    attributes.is_folder = S_ISDIR(info.st_mode);
    attributes.size = attributes.is_folder ? 0 : static_cast<uint64_t>(info.st_size);
    return true;
}

bool is_file(const char* path) {
    path_attributes attributes;
    return read_path_attributes(path, attributes) && !attributes.is_folder;
}

bool is_folder(const char* path) {
    path_attributes attributes;
    return read_path_attributes(path, attributes) && attributes.is_folder;
}

bool create_folder(const char* path) {
    if (path == nullptr || path[0] == '\0') return false;
    if (mkdir(path, 0777) == 0) return true;
    // EEXIST is also what a plain file of that name gives, so the kind is checked before calling
    // it success.
    return errno == EEXIST && is_folder(path);
}

static bool sync_path(const char* path, int flags) {
    const int fd = open(path, flags | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = fsync(fd) == 0;
    close(fd);
    return synced;
}

bool sync_folder_of(const char* path) {
    std::string folder = path;
    const size_t slash = folder.find_last_of('/');
    // "a/b.txt" gives "a", "b.txt" gives "." and "/b.txt" gives "/", where cutting at the slash
    // would leave an empty name that cannot be opened.
    folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : folder.substr(0, slash));
    return sync_path(folder.c_str(), O_RDONLY | O_DIRECTORY);
}

bool move_replacing(const char* from, const char* to) {
    if (from == nullptr || to == nullptr || from[0] == '\0' || to[0] == '\0') return false;
    // The data must be on the disk before the name points at it, or a crash could leave
    // an empty file where the old one was.
    if (!sync_path(from, O_RDONLY)) return false;
    if (rename(from, to) != 0) return false;
    // The result is ignored: the rename has already happened, so a failed flush must not report
    // the move as undone.
    sync_folder_of(to);
    return true;
}

bool move_without_replacing(const char* from, const char* to) {
    if (from == nullptr || to == nullptr || from[0] == '\0' || to[0] == '\0') {
        errno = EINVAL;
        return false;
    }
    // The kernel checks for `to` and renames in one step, so no other process can slip a file in
    // between.
    bool moved = renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0;
    if (!moved) {
        // EINVAL means the file system lacks the flag, ENOSYS that the kernel lacks the call.
        // Other errors, EEXIST among them, are final and reach the caller in errno.
        if (errno != EINVAL && errno != ENOSYS) return false;
        // A file system without the exclusive rename: a hard link is exclusive too.
        if (link(from, to) == 0) {
            // ENOENT means the old name has already gone, which is the wanted end.
            if (unlink(from) != 0 && errno != ENOENT) return false;
        } else {
            if (errno == EEXIST) return false;
            struct stat info;
            // Reached where hard links do not work either. lstat does not follow links, so even a
            // dangling link at `to` counts as something standing there.
            if (lstat(to, &info) == 0) {
                errno = EEXIST;
                return false;
            }
            if (rename(from, to) != 0) return false;
        }
    }
    sync_folder_of(to);
    return true;
}

bool delete_file(const char* path) {
    if (path == nullptr || path[0] == '\0') return false;
    // unlink refuses folders, so a folder's path gives false.
    return unlink(path) == 0 || errno == ENOENT;
}

// Takes an unsigned char so that bytes of UTF-8 sequences stay positive and pass through
// unchanged, whatever the locale.
static int ascii_lower(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

bool folder_entry_before(const folder_entry& a, const folder_entry& b) {
    if (a.is_folder != b.is_folder) return a.is_folder;
    const size_t common = std::min(a.name.size(), b.name.size());
    for (size_t i = 0; i < common; ++i) {
        const int left = ascii_lower(static_cast<unsigned char>(a.name[i]));
        const int right = ascii_lower(static_cast<unsigned char>(b.name[i]));
        if (left != right) return left < right;
    }
    // Here one name is a prefix of the other but for case, so the shorter goes first: "rom" before
    // "ROM2". Equal lengths, as in "Ab" and "ab", fall to byte order.
    if (a.name.size() != b.name.size()) return a.name.size() < b.name.size();
    return a.name < b.name;
}

bool list_folder(const char* path, std::vector<folder_entry>& entries) {
    entries.clear();
    if (path == nullptr || path[0] == '\0') return false;
    DIR* folder = opendir(path);
    if (folder == nullptr) return false;
    std::string base = path;
    if (base.back() != '/') base += '/';
    while (const dirent* found = readdir(folder)) {
        const char* name = found->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        folder_entry entry;
        // Copied now, because the next readdir may overwrite the text `name` points to.
        entry.name = name;
        entry.hidden = name[0] == '.';
        // The type in the listing saves a stat for each entry. Only links, and file systems that
        // report no type, need `is_folder`, which follows the link, so a link to a folder is
        // listed as a folder.
        if (found->d_type == DT_DIR) {
            entry.is_folder = true;
        } else if (found->d_type == DT_UNKNOWN || found->d_type == DT_LNK) {
            entry.is_folder = is_folder((base + name).c_str());
        }
        entries.push_back(std::move(entry));
    }
    closedir(folder);
    std::sort(entries.begin(), entries.end(), folder_entry_before);
    return true;
}

std::vector<std::string> logical_drives() {
    std::vector<std::string> drives{"/"};
    std::string home;
    // A home of "/" is skipped, since it would list the root twice.
    if (home_folder(home) && home != "/") drives.push_back(home);
    const char* user = std::getenv("USER");
    // USER becomes one path component below, so a value with a slash, which would name some other
    // folder, is passed over.
    if (user != nullptr && user[0] != '\0' && std::strchr(user, '/') == nullptr) {
        for (const char* root : {"/media/", "/run/media/"}) {
            const std::string candidate = std::string(root) + user;
            if (is_folder(candidate.c_str())) drives.push_back(candidate);
        }
    }
    if (is_folder("/mnt")) drives.push_back("/mnt");
    return drives;
}

bool home_folder(std::string& out) {
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] == '\0') return false;
    out = home;
    return true;
}

const char* read_failure_text(read_failure failure) {
    // There is no default case, so compilers can warn when a new enumerator is not handled here.
    switch (failure) {
    case read_failure::none: return "read";
    case read_failure::missing: return "not found";
    case read_failure::not_regular: return "not a regular file";
    case read_failure::too_large: return "too large";
    case read_failure::unreadable: break;
    }
    return "unreadable";
}

namespace {

read_failure failure_of_errno(int error) {
    // ENOTDIR arises when a file stands where a folder is needed, as in "a.txt/b", so nothing can
    // exist by that name.
    return error == ENOENT || error == ENOTDIR ? read_failure::missing : read_failure::unreadable;
}

}  // namespace

int open_regular_file(const char* path, uint64_t limit, uint64_t& size, read_failure& failure) {
    if (path == nullptr || path[0] == '\0') {
        // No system call has run yet, so errno is set by hand for callers such as `read_whole`
        // that turn it into text.
        errno = ENOENT;
        failure = read_failure::missing;
        return -1;
    }
    // Looked at before it is opened, so that no pipe or device is ever opened at all.
    struct stat info;
    if (stat(path, &info) != 0) {
        failure = failure_of_errno(errno);
        return -1;
    }
    if (!S_ISREG(info.st_mode)) {
        failure = read_failure::not_regular;
        return -1;
    }
    // O_NONBLOCK: should a pipe take the file's place between the look and the open, the open
    // does not wait for a writer. The flag does nothing to the reads of a regular file.
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        failure = failure_of_errno(errno);
        return -1;
    }
    failure = read_failure::none;
    // The path may name another file since the first look, so type and size are taken again from
    // the descriptor itself. A size equal to `limit` passes: with a limit of 100, 100 bytes open
    // and 101 are too large.
    if (fstat(fd, &info) != 0) {
        failure = read_failure::unreadable;
    } else if (!S_ISREG(info.st_mode)) {
        failure = read_failure::not_regular;
    } else if (info.st_size < 0 || static_cast<uint64_t>(info.st_size) > limit) {
        failure = read_failure::too_large;
    }
    if (failure != read_failure::none) {
        // close may change errno, which still has to explain the failure.
        const int saved = errno;
        close(fd);
        errno = saved;
        return -1;
    }
    size = static_cast<uint64_t>(info.st_size);
    return fd;
}

namespace {

template <class Bytes>
read_failure read_into(const char* path, uint64_t limit, Bytes& data) {
    // Filled apart and moved into `data` only on success, which is what keeps the caller's
    // container untouched on failure.
    Bytes contents;
    const read_failure failure = read_regular_file(path, limit, [&](size_t size) -> uint8_t* {
        // An exception leaving this callback would skip the close in `read_regular_file` and leak
        // the descriptor. Null makes the reader close it and report ENOMEM.
        try {
            contents.resize(size);
        } catch (const std::exception&) {
            return nullptr;
        }
        // Room for an empty file too: null means no room.
        static uint8_t nothing;
        return contents.empty() ? &nothing : contents.data();
    });
    if (failure == read_failure::none) data = std::move(contents);
    return failure;
}

template <class Bytes>
bool read_whole(const char* path, Bytes& data, std::string& error) {
    const read_failure failure = read_into(path, UINT64_MAX, data);
    // Taken before the strings are built, since their allocations may change errno.
    const int error_number = errno;
    const std::string name = path != nullptr ? path : "";
    switch (failure) {
    case read_failure::none: return true;
    case read_failure::missing: error = "cannot open " + name + ": " + std::strerror(error_number); break;
    case read_failure::not_regular: error = name + " is not a regular file"; break;
    // With a limit of UINT64_MAX, only a negative reported size leads here.
    case read_failure::too_large: error = name + " is too large to read"; break;
    case read_failure::unreadable: error = "cannot read all of " + name + ": " + std::strerror(error_number); break;
    }
    return false;
}

}  // namespace

read_failure read_regular_file(const char* path, uint64_t limit, const std::function<uint8_t*(size_t)>& buffer_for) {
    uint64_t size = 0;
    read_failure failure = read_failure::none;
    const int fd = open_regular_file(path, limit, size, failure);
    if (fd < 0) return failure;
    // Where size_t has 32 bits, a 5 GiB size would be cut to 1 GiB by the cast, so it is refused
    // as having no room. The buffer returned must hold `size` bytes.
    uint8_t* buffer = size <= SIZE_MAX ? buffer_for(static_cast<size_t>(size)) : nullptr;
    if (buffer == nullptr) {
        close(fd);
        errno = ENOMEM;
        return read_failure::unreadable;
    }
    uint64_t done = 0;
    // One read may return less than asked: of 10 bytes, 6 may come first and the loop then asks
    // for 4. Bytes added to the file after it was opened are not read.
    while (done < size) {
        const ssize_t got = read(fd, buffer + done, static_cast<size_t>(size - done));
        // A signal arrived before any byte did, so the same read is tried again.
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            // A file that shrank under us is not taken as it was.
            if (got == 0) errno = EIO;
            break;
        }
        done += static_cast<uint64_t>(got);
    }
    const int saved = errno;
    close(fd);
    errno = saved;
    return done == size ? read_failure::none : read_failure::unreadable;
}

read_failure read_regular_file(const char* path, uint64_t limit, std::vector<uint8_t>& data) {
    return read_into(path, limit, data);
}

read_failure read_regular_file(const char* path, uint64_t limit, page_vector<uint8_t>& data) {
    return read_into(path, limit, data);
}

read_failure examine_regular_file(const char* path, uint64_t limit, uint64_t& size) {
    read_failure failure = read_failure::none;
    const int fd = open_regular_file(path, limit, size, failure);
    // Opening is the test itself, so permission failures show up too; `size` is set only on
    // success.
    if (fd >= 0) close(fd);
    return failure;
}

bool read_whole_file(const char* path, std::vector<uint8_t>& data, std::string& error) {
    return read_whole(path, data, error);
}

bool read_whole_file(const char* path, page_vector<uint8_t>& data, std::string& error) {
    return read_whole(path, data, error);
}

}  // namespace support
