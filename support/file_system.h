// The host file system, reached through POSIX calls only: file and folder tests, folder
// creation, replacing moves, deletion, sorted listings, drive roots, the home folder and
// whole-file reads. Paths are UTF-8 text handed to the system as they are.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/page_allocator.h"

namespace support {

struct path_attributes {
    bool exists = false;
    bool is_folder = false;
    uint64_t size = 0;  // bytes; 0 for folders
};

// Attributes of the path (links followed); false, with `exists` false, when it cannot be reached.
bool read_path_attributes(const char* path, path_attributes& attributes);
bool is_file(const char* path);    // exists and is not a folder
bool is_folder(const char* path);  // exists and is a folder

// Creates one folder level; true when the folder exists afterwards (made now or before).
bool create_folder(const char* path);

// Flushes `from` to the disk, then renames it over `to` in one step (replacing `to`).
bool move_replacing(const char* from, const char* to);

// Renames `from` to `to` only where nothing stands at `to` yet (false with errno EEXIST when
// something does), never replacing it; the new name is then made durable.
bool move_without_replacing(const char* from, const char* to);

// Makes the names in the folder that holds `path` durable (best effort; false when the
// folder cannot be flushed).
bool sync_folder_of(const char* path);

// Removes a file; true when it is gone.
bool delete_file(const char* path);

struct folder_entry {
    std::string name;  // without any folder part
    bool is_folder = false;
    bool hidden = false;  // a dot name
};

// Folders before files, each group by name with ASCII letters compared case-insensitively
// (byte order breaks ties, so the order is total).
bool folder_entry_before(const folder_entry& a, const folder_entry& b);

// Every entry of the folder except "." and "..", sorted with folder_entry_before.
// False, with `entries` emptied, when the folder cannot be listed.
bool list_folder(const char* path, std::vector<folder_entry>& entries);

// The roots the user can browse from: "/", the home folder, then whichever of
// /media/$USER, /run/media/$USER and /mnt exist as folders.
std::vector<std::string> logical_drives();

// The home folder from HOME; false (out untouched) when HOME is unset or empty.
bool home_folder(std::string& out);

// Why a whole file was not read.
enum class read_failure : uint8_t {
    none,
    missing,      // nothing by that name
    not_regular,  // a folder, a pipe, a device: never opened for reading
    too_large,    // larger than the caller's limit: not read at all
    unreadable,   // there, but it cannot be opened or read whole (errno says why)
};

// "not found", "not a regular file", "too large", "unreadable".
const char* read_failure_text(read_failure failure);

// The file at `path` opened for reading (read only, close-on-exec) when it is a regular file of
// at most `limit` bytes, its size in `size`; otherwise -1 and why not, with errno kept for an
// unreadable one. Only a regular file is ever opened, and the open never blocks (a pipe put
// where the file was must not hang the program). The caller closes the descriptor.
int open_regular_file(const char* path, uint64_t limit, uint64_t& size, read_failure& failure);

// The one reader of whole files: a regular file of at most `limit` bytes, opened as above and
// read all. `buffer_for(size)` gives the room the bytes go to, once the size is
// known; null there makes the file unreadable (ENOMEM). On failure errno tells an unreadable
// file's reason.
read_failure read_regular_file(const char* path, uint64_t limit, const std::function<uint8_t*(size_t)>& buffer_for);
// The same into a container, left untouched on failure.
read_failure read_regular_file(const char* path, uint64_t limit, std::vector<uint8_t>& data);
read_failure read_regular_file(const char* path, uint64_t limit, page_vector<uint8_t>& data);

// What the reader would meet now, without reading a byte: a regular file of at most `limit`
// bytes that opens for reading (its size in `size`), or why not.
read_failure examine_regular_file(const char* path, uint64_t limit, uint64_t& size);

// The whole file, however large. On failure `data` is left untouched and `error` says why.
bool read_whole_file(const char* path, std::vector<uint8_t>& data, std::string& error);
// The same into page storage, for files of many megabytes.
bool read_whole_file(const char* path, page_vector<uint8_t>& data, std::string& error);

}  // namespace support
