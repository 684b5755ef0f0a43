// Paths and folders: joining and taking apart, what stands at a name, folders made and
// listed, the home folder and the browsable roots.
#include "frontend/base/fe_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/file_system.h"

// A null or empty path is turned away before fopen is called, so errno then says nothing about the
// reason.
FILE* fe_fopen(const char* path, const char* mode) {
    if (path == nullptr || path[0] == '\0') return nullptr;
    return std::fopen(path, mode);
}

int32_t fe_path_join(char* out, size_t size, const char* folder, const char* name) {
    if (size == 0) return 0;
    int written;
    // The empty folder is handled first because the next test reads the byte at strlen - 1, which
    // would lie before the text.
    if (folder[0] == '\0') {
        written = std::snprintf(out, size, "%s", name);
    } else if (folder[std::strlen(folder) - 1] == '/') {
        written = std::snprintf(out, size, "%s%s", folder, name);
    } else {
        written = std::snprintf(out, size, "%s/%s", folder, name);
    }
    // snprintf returns the length the whole text needs without its terminator, so a result equal
    // to `size` was already cut: "/a" and "b" need 4, which fits in 5 bytes but not in 4.
    return written >= 0 && static_cast<size_t>(written) < size ? 1 : 0;
}

const char* fe_path_basename(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

void fe_path_dirname(const char* path, char* out, size_t size) {
    if (size == 0) return;
    std::snprintf(out, size, "%s", path);
    char* slash = std::strrchr(out, '/');
    if (slash == nullptr) {
        out[0] = '\0';
    } else if (slash == out) {
        // A slash found at out[0] means the buffer holds at least that byte and a terminator, so
        // out[1] is inside it.
        out[1] = '\0';  // the root itself
    } else {
        *slash = '\0';
    }
}

int32_t fe_path_absolute(const char* path, char* out, size_t size) {
    if (path == nullptr || path[0] == '\0' || size == 0) return 0;
    // Built aside, so `out` is written only once the whole result is known to fit.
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
        // Only the folder has to exist, not the file: in /home/u, "saves/../a.ini" resolves
        // "saves/.." to /home/u and then gets "a.ini" joined on. A link at the file's own name is
        // therefore not followed. Given null, realpath allocates its result, which is freed below.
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
    // Each separator is replaced by a terminator for a moment, so `chain` names one parent after
    // another: "/a/b/c" tries "/a", then "/a/b", and the last line makes the whole. Starting at 1
    // passes over the root's own slash.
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
    // stat follows links, so a link to a regular file gives the size of the file it leads to.
    if (path == nullptr || stat(path, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0) return 0;
    *size = static_cast<uint64_t>(info.st_size);
    return 1;
}

int32_t fe_home_dir(char* out, size_t size) {
    std::string home;
    if (!support::home_folder(home)) return 0;
    std::snprintf(out, size, "%s", home.c_str());
    return 1;
}

static int32_t hand_over(const std::vector<support::folder_entry>& found, fe_dir_entry** entries) {
    // Pointers into `found`, which stays unchanged until the names are copied out below; the order
    // of the entries is kept.
    std::vector<const support::folder_entry*> kept;
    for (const support::folder_entry& entry : found) {
        // A cut name would name another file, so names that do not fit are left out.
        if (entry.hidden || entry.name.size() >= fe_dir_name_max) continue;
        kept.push_back(&entry);
    }
    // One entry more than needed, so an empty listing still asks for a real block and null can
    // only mean that memory ran out.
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
        // Read as unsigned, so the bytes of UTF-8 sequences sort after ASCII instead of turning
        // negative.
        int left = static_cast<unsigned char>(a->name[i]);
        int right = static_cast<unsigned char>(b->name[i]);
        if (left >= 'A' && left <= 'Z') left += 'a' - 'A';
        if (right >= 'A' && right <= 'Z') right += 'a' - 'A';
        // Equal bytes go on until both names end together, which gives 0; a name that is the start
        // of another sorts first, since its terminator is less than any other byte.
        if (left != right || left == 0) return left - right;
    }
}

char fe_path_separator() { return '/'; }

const char* fe_node_kind(uint32_t mode) {
    if (S_ISDIR(mode)) return "it is a folder";
    // Can only match a mode taken with lstat, as stat reports what the link leads to.
    if (S_ISLNK(mode)) return "it is a symbolic link";
    return "it is not a regular file";
}
