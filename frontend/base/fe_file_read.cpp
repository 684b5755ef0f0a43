// Whole files read into memory, and the reasons a read gave no bytes.
#include "frontend/base/fe_files.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "support/file_system.h"

// The callback learns the file's size and allocates the buffer to fit; on success the caller owns
// the block and must free it, on failure gets null with errno telling why.
char* fe_read_file_at_most(const char* path, uint64_t limit, uint64_t* length, fe_read_result* result) {
    char* buffer = nullptr;
    uint64_t size = 0;
    const fe_read_result outcome = support::read_regular_file(path, limit, [&](size_t bytes) -> uint8_t* {
        // One more for the NUL that ends the text.
        buffer = bytes < SIZE_MAX ? static_cast<char*>(std::malloc(bytes + 1)) : nullptr;
        size = bytes;
        return reinterpret_cast<uint8_t*>(buffer);
    });
    if (result != nullptr) *result = outcome;
    if (outcome != support::read_failure::none) {
        // The read can fail after the callback has allocated, and free may change errno.
        const int saved = errno;
        std::free(buffer);
        errno = saved;
        return nullptr;
    }
    // Five bytes read make a six-byte block with the NUL at index 5, while `length` reports 5.
    buffer[size] = '\0';
    if (length) *length = size;
    return buffer;
}

char* fe_read_file(const char* path, uint64_t* length) {
    return fe_read_file_at_most(path, UINT64_MAX, length, nullptr);
}

const char* fe_read_result_text(fe_read_result result) {
    switch (result) {
    case support::read_failure::none: return "it was read";
    case support::read_failure::missing: return "it does not exist";
    case support::read_failure::not_regular: return "it is not a regular file";
    case support::read_failure::too_large: return "it is larger than such a file can be";
    case support::read_failure::unreadable: break;
    }
    // Shared by `unreadable` and values outside the enum, so the text is never null.
    return "it cannot be read";
}
