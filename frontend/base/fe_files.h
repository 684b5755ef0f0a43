// The frontend's file layer and log: paths are UTF-8 text in 2048-byte buffers, '/' is
// the separator. Nothing here shows anything to the user; failures are results. One file
// each holds paths and folders (fe_paths), reading (fe_file_read), replacing files
// (fe_file_write), the writers' names and temporaries (fe_temporaries), text (fe_text), the
// data folder's lock (fe_data_lock) and the log (fe_log).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>

#include "support/file_system.h"

constexpr size_t fe_path_max = 2048;  // every frontend path buffer has this size
constexpr size_t fe_dir_name_max = 512;

struct fe_dir_entry {
    char name[fe_dir_name_max];  // without any folder part
    int32_t is_dir;              // 1 for a folder or a drive root
};

FILE* fe_fopen(const char* path, const char* mode);

// Joins folder and name with one separator (none added when folder already ends in one;
// an empty folder yields the name alone, so nothing lands at the file-system root).
// Returns 1 when the whole text fit in `size` bytes, 0 when it was cut (still terminated).
int32_t fe_path_join(char* out, size_t size, const char* folder, const char* name);

// The part after the last separator (the path itself when it has none).
const char* fe_path_basename(const char* path);

// The folder part: empty for a bare name, "/" for a name at the root, else the text
// before the last separator.
void fe_path_dirname(const char* path, char* out, size_t size);

// The absolute form of a path, for a path that is kept and read again from another working
// folder: a relative path's folder part resolved against the working folder (the file's own
// name kept as given), an absolute path unchanged. 0 (`out` untouched) when the folder
// cannot be resolved or the result does not fit.
int32_t fe_path_absolute(const char* path, char* out, size_t size);

int32_t fe_is_file(const char* path);
// What stands at a name where a regular file was wanted, for the log: "it is a folder", "it
// is a symbolic link", else "it is not a regular file". `mode` is stat's st_mode.
const char* fe_node_kind(uint32_t mode);
int32_t fe_is_dir(const char* path);

// Creates the folder and every missing parent; 1 when the folder exists afterwards.
int32_t fe_make_dirs(const char* path);

// The size of a regular file in bytes; 0 (`size` untouched) when it is missing or not one.
int32_t fe_file_size(const char* path, uint64_t* size);

// Why a read gave no bytes, the file layer's reasons: the caller must tell a file that is not
// there (nothing to lose) from one that is there but was not taken (the user's bytes, never to
// be written over).
using fe_read_result = support::read_failure;

// The whole file in a new malloc'd buffer with one NUL appended (`length` excludes it);
// null on any failure. Only regular files are read, and the open never blocks (a pipe in
// the file's place cannot hang the program). A file larger than `limit` bytes is refused
// before anything is read. `result` (may be null) says why; the caller frees the buffer.
char* fe_read_file_at_most(const char* path, uint64_t limit, uint64_t* length, fe_read_result* result);
// The same without a size limit of its own.
char* fe_read_file(const char* path, uint64_t* length);
// A short text for the log or a dialog: "it cannot be read (Permission denied)", ...
const char* fe_read_result_text(fe_read_result result);

// errno after a save refused because its file's name is taken by a pipe, a device or a
// socket; beyond the system's own numbers, so only fe_error_text() knows it.
constexpr int fe_error_not_regular = 0x4E52;

// The reason errno gives, as a short text for the log or a dialog: the system's own words,
// or "not a regular file".
const char* fe_error_text(int error);

// Replaces the file with exactly these bytes, or leaves it untouched; 1 on success. The bytes
// go first to a temporary of this writer's own beside the target ("<path>.<pid>-<n>.tmp",
// created exclusively, so two programs saving one file at once never share it), are flushed
// to disk, then the temporary is moved over the target: the file on disk is always one
// writer's whole content. On failure the temporary is removed and errno says why.
// A path that is a symbolic link is written where the link points (the temporary beside that
// file), so the link stays; a file replaced keeps its permission bits. Only a regular file is
// ever replaced: a folder (errno EISDIR), pipe or device (fe_error_not_regular) at that name
// is left as it is, and no temporary is made beside it.
int32_t fe_write_file_atomic(const char* path, const void* data, size_t length);

// Whether a file name is one a printf-style format makes: "%s" stands for `word`, a number
// conversion for its digits ("%08X": eight upper-case hex digits, "%02d": two digits, "%d":
// one or more), any other character for itself.
bool fe_name_fits_format(const char* name, const char* format, const char* word);

// Removes from the folder the writer's temporaries of the program's own files whose process is
// gone (a save cut between its write and its rename); the number removed. Only a regular file
// of this user's named "<name>.<pid>-<n>.tmp", where `written_here(name)` says the program
// writes <name> in this folder, goes: another running program's and another user's are left,
// and so is every other name (the folder may be one where the player keeps files of his own).
int32_t fe_remove_dead_temporaries(const char* folder, const std::function<bool(const char* name)>& written_here);

// Replaces a file the program could not use, keeping its bytes for the user: the new bytes
// are written and flushed as fe_write_file_atomic does, then what stood at the name gets a
// second name, "<path>.bad" or, when that is taken by an earlier one, "<path>.bad-2",
// "<path>.bad-3" ... (no earlier copy is ever replaced), by a hard link or, where the file
// system has none, a copy; only then does the new file take the name. The name shows the old
// file or the new at every moment, and on failure (a full disk, a copy that cannot be made)
// the old file is where it was and errno says why. A pipe or a device at the name is kept
// as ".bad" too, a folder moved there. 1 on success, the name kept in `kept` (fe_path_max
// bytes, may be null; empty when nothing stood at the name).
int32_t fe_replace_keeping_bad(const char* path, const void* data, size_t length, char* kept = nullptr);

// The steps of a replace, for tests that end the program between them.
enum class fe_replace_step : int32_t {
    written,   // the new bytes are whole in the temporary
    kept,      // the old file has its ".bad" name as well
    replaced,  // the new file has the name
};
using fe_replace_step_watcher = void (*)(fe_replace_step step, const char* path);
void fe_watch_replace_steps(fe_replace_step_watcher watcher);

// The user's home folder (HOME); 0 when it is not set, `out` untouched.
int32_t fe_home_dir(char* out, size_t size);

// Sorted listing of a folder without "." , ".." and hidden (dot) entries, in a malloc'd
// array the caller frees; the entry count, or -1 when the folder cannot be listed.
int32_t fe_list_dir(const char* folder, fe_dir_entry** entries);

// The browsable roots ("/", home, mounted media); count, or -1 when allocation fails.
int32_t fe_list_drives(fe_dir_entry** entries);

// Folders before files; within a kind, names compared ASCII case-insensitively.
int32_t fe_dir_entry_compare(const fe_dir_entry* a, const fe_dir_entry* b);

// Removes leading spaces and tabs and trailing spaces, tabs, CR and LF in place.
void fe_trim(char* text);

char fe_path_separator();

// Longest prefix of `text` of at most `limit` bytes that does not end inside a UTF-8 sequence.
size_t fe_utf8_cut(const char* text, size_t limit);

// The data folder's lock file: the one name the program locks there and never writes.
constexpr char fe_lock_file_name[] = "frontend.lock";

enum fe_lock_result : int32_t {
    fe_lock_held,         // this program holds the folder
    fe_lock_elsewhere,    // another running program holds it
    fe_lock_unusable,     // something the lock cannot be taken on stands at its name
    fe_lock_unsupported,  // no lock can be had there: the file system has none, or no file can be made
};

struct fe_lock_outcome {
    fe_lock_result result;
    long holder;        // fe_lock_elsewhere: the holder's process id, 0 when the system cannot tell it
    char problem[128];  // unusable or unsupported: what is wrong ("it is a folder", ...)
};

// One program at a time owns a data folder: the system's lock on frontend.lock in it, held
// for the run and dropped by the system when the process ends, so a crash never leaves it
// behind. The system records the holder's process id as it grants the lock, so a second
// program learns a live holder, never a half-written one. Only a regular file there is
// opened, never through a link, and nothing is written into it: whatever stands at that name
// is left byte for byte.
fe_lock_outcome fe_data_folder_lock(const char* folder);
// Whether the lock taken by fe_data_folder_lock still keeps others out: frontend.lock must
// still name the file locked (the name looked at, never opened, as closing a descriptor of
// the locked file would drop the lock). When the name was removed or replaced, the lock is
// taken on what stands there now (made afresh where nothing does): fe_lock_held, with
// `retaken` (may be null) set when the name had to be locked again; fe_lock_elsewhere when
// another program locked it first, and the hold is gone; fe_lock_unusable or
// fe_lock_unsupported when what stands there cannot be locked, which keeps a program started
// now from holding the folder too, so the hold stays.
fe_lock_outcome fe_data_folder_recheck(const char* folder, bool* retaken);
// Whether this program holds a data folder's lock at all.
bool fe_data_folder_held();
void fe_data_folder_unlock();

// Whether a running program has the log file at `path` open as its log (a link or what is
// not a regular file never counts); the file is only looked at.
bool fe_log_in_use(const char* path);

// The log: one "[%H:%M:%S] message" line per call to the standard error stream and, once
// opened, to the log file, flushed at once so the file is complete after a crash. The open
// log file is locked for the run: 0 (file logging off) when it cannot be opened or another
// running program has it open as its log, which is then left as it is. Only a regular file
// at the name itself is ever opened, never through a link: anything else there (a link, a
// folder, a pipe, a device) is left as it is, with a line on the standard error stream and
// what it is in `refused` (may be null; "it is a symbolic link" ...).
int32_t fe_log_open(const char* path, const char** refused = nullptr);
void fe_log_close();
// A line longer than fe_path_max - 1 bytes keeps its start and its last third, joined by
// "...", so what it says last (the reason, after a long path) is not lost; no UTF-8 sequence
// is split.
void fe_log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void fe_log_write(FILE* stream, const char* time_text, const char* message);
