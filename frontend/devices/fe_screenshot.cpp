/*
 * Saves the current picture as a PNG under a name not yet taken. A save picks the path first, then
 * allocates the R, G, B buffer, turns the picture into it and hands it to the PNG writer, stopping
 * at the first step that fails. The path is in the caller's buffer before the write starts, so it
 * can still name the file when the write fails.
 */
#include "frontend/devices/fe_screenshot.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <new>
#include <vector>

#include "frontend/base/fe_files.h"
#include "frontend/devices/fe_png.h"
#include "support/host_time.h"

namespace {

// Far more shots than one frame of one second can take; past it the folder is not sane.
constexpr int32_t max_name_suffix = 10000;

}  // namespace

// Walks the output and looks up the source pixel for each place, so every output pixel is written
// exactly once. The mask makes a rotation of -1 act as 3 and 4 act as 0. With a 2 x 3 picture and
// one turn, output (0, 0) reads row 2, column 0: the bottom left corner moves to the top left.
void fe_rotate_to_rgb(const uint32_t* xrgb, int32_t width, int32_t height, int32_t rotation, uint8_t* rgb) {
    const int32_t r = rotation & 3;
    const int32_t out_width = r & 1 ? height : width;
    const int32_t out_height = r & 1 ? width : height;
    for (int32_t y = 0; y < out_height; ++y) {
        for (int32_t x = 0; x < out_width; ++x) {
            int32_t row, column;
            switch (r) {
            case 0: row = y, column = x; break;
            case 1: row = height - 1 - x, column = y; break;
            case 2: row = height - 1 - y, column = width - 1 - x; break;
            default: row = x, column = width - 1 - y; break;
            }
            const uint32_t p = xrgb[static_cast<size_t>(row) * width + column];
            uint8_t* out = rgb + 3 * (static_cast<size_t>(y) * out_width + x);
            out[0] = static_cast<uint8_t>(p >> 16);
            out[1] = static_cast<uint8_t>(p >> 8);
            out[2] = static_cast<uint8_t>(p);
        }
    }
}

int32_t fe_screenshot_path(const char* folder, const char* id, uint64_t frames_played, char* path, size_t size) {
    // Read once, so all the suffixes tried belong to the same second.
    const std::tm now = support::host_local_now();
    const unsigned frame = static_cast<unsigned>(frames_played % 1000);
    for (int32_t suffix = 1; suffix <= max_name_suffix; ++suffix) {
        char name[fe_dir_name_max];
        const int n = std::snprintf(name, sizeof name, fe_screenshot_name_formats[suffix == 1 ? 0 : 1], id,
                                    now.tm_year + 1900, now.tm_mon + 1, now.tm_mday, now.tm_hour, now.tm_min,
                                    now.tm_sec, frame, suffix);
        // A later suffix never makes the name shorter, so one that does not fit ends the search.
        if (n < 0 || static_cast<size_t>(n) >= sizeof name) return 0;
        if (!fe_path_join(path, size, folder, name)) return 0;
        // A folder of that name counts as taken too.
        if (!fe_is_file(path) && !fe_is_dir(path)) return 1;
    }
    return 0;
}

int32_t fe_save_screenshot(const char* folder, const char* id, uint64_t frames_played, const uint32_t* xrgb,
                           int32_t width, int32_t height, int32_t rotation, char* path, size_t path_size) {
    if (!fe_screenshot_path(folder, id, frames_played, path, path_size)) {
        errno = ENAMETOOLONG;  // no free name fits
        return screenshot_failed;
    }
    std::vector<uint8_t> rgb;
    try {
        rgb.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
    } catch (const std::bad_alloc&) {
        return screenshot_no_memory;
    }
    fe_rotate_to_rgb(xrgb, width, height, rotation, rgb.data());
    const bool odd = (rotation & 1) != 0;
    // The sides must be swapped just as fe_rotate_to_rgb laid out the rows.
    if (fe_write_png(path, rgb.data(), odd ? height : width, odd ? width : height)) return screenshot_saved;
    const int error = errno;
    rgb = std::vector<uint8_t>();  // the buffer goes now, so nothing after this can change errno
    errno = error;
    return screenshot_failed;
}
