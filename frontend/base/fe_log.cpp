// The log: one file for the whole run, opened only as a regular file at its own name, each
// line stamped with the host's time.
#include "frontend/base/fe_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "support/host_time.h"

namespace {

// The log's one piece of state: it lives for the whole run, outside the application state.
FILE* log_file = nullptr;

}  // namespace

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
        if (refused != nullptr) *refused = fe_node_kind(kind);
        fe_log("%s is not used as the log: %s", path, fe_node_kind(kind));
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
