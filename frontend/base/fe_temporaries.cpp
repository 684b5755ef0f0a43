// The names the program's writers make, and the temporaries a save cut short leaves.
#include "frontend/base/fe_files.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/file_system.h"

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
