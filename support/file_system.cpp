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
    return errno == EEXIST && is_folder(path);
}

static bool sync_path(const char* path, int flags) {
    const int fd = open(path, flags | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = fsync(fd) == 0;
    close(fd);
    return synced;
}

// Best effort: make a new name in the folder of `path` itself durable.
static void sync_folder_of(const char* path) {
    std::string folder = path;
    const size_t slash = folder.find_last_of('/');
    folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : folder.substr(0, slash));
    sync_path(folder.c_str(), O_RDONLY | O_DIRECTORY);
}

bool move_replacing(const char* from, const char* to) {
    if (from == nullptr || to == nullptr || from[0] == '\0' || to[0] == '\0') return false;
    // The data must be on the disk before the name points at it, or a crash could leave
    // an empty file where the old one was.
    if (!sync_path(from, O_RDONLY)) return false;
    if (rename(from, to) != 0) return false;
    sync_folder_of(to);
    return true;
}

bool move_without_replacing(const char* from, const char* to) {
    if (from == nullptr || to == nullptr || from[0] == '\0' || to[0] == '\0') {
        errno = EINVAL;
        return false;
    }
    bool moved = renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0;
    if (!moved) {
        if (errno != EINVAL && errno != ENOSYS) return false;
        // A file system without the exclusive rename: a hard link is exclusive too.
        if (link(from, to) == 0) {
            if (unlink(from) != 0 && errno != ENOENT) return false;
        } else {
            if (errno == EEXIST) return false;
            struct stat info;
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
    return unlink(path) == 0 || errno == ENOENT;
}

static int ascii_lower(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

bool folder_entry_before(const folder_entry& a, const folder_entry& b) {
    if (a.is_folder != b.is_folder) return a.is_folder;
    const size_t common = std::min(a.name.size(), b.name.size());
    for (size_t i = 0; i < common; ++i) {
        const int left = ascii_lower(static_cast<unsigned char>(a.name[i]));
        const int right = ascii_lower(static_cast<unsigned char>(b.name[i]));
        if (left != right) return left < right;
    }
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
        entry.name = name;
        entry.hidden = name[0] == '.';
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
    if (home_folder(home) && home != "/") drives.push_back(home);
    const char* user = std::getenv("USER");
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

namespace {

template <class Bytes>
bool read_whole(const char* path, Bytes& data, std::string& error) {
    if (path == nullptr || path[0] == '\0') {
        error = "no file name given";
        return false;
    }
    // Never blocking: a pipe put where the file was must not hang the program.
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    std::FILE* file = fd >= 0 ? fdopen(fd, "rb") : nullptr;
    if (file == nullptr) {
        error = std::string("cannot open ") + path + ": " + std::strerror(errno);
        if (fd >= 0) close(fd);
        return false;
    }
    struct stat info;
    if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) {
        std::fclose(file);
        error = std::string(path) + " is not a regular file";
        return false;
    }
    const uint64_t size = static_cast<uint64_t>(info.st_size);
    Bytes contents;
    try {
        if (size > contents.max_size()) throw std::bad_alloc();
        contents.resize(static_cast<size_t>(size));
    } catch (const std::exception&) {
        std::fclose(file);
        error = std::string(path) + " is too large to read";
        return false;
    }
    const size_t read = contents.empty() ? 0 : std::fread(contents.data(), 1, contents.size(), file);
    std::fclose(file);
    if (read != contents.size()) {
        error = std::string("cannot read all of ") + path;
        return false;
    }
    data = std::move(contents);
    return true;
}

}  // namespace

bool read_whole_file(const char* path, std::vector<uint8_t>& data, std::string& error) {
    return read_whole(path, data, error);
}

bool read_whole_file(const char* path, page_vector<uint8_t>& data, std::string& error) {
    return read_whole(path, data, error);
}

}  // namespace support
