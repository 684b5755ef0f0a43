// Screenshots: the current picture, turned the way it is shown, written as a PNG file into
// the screenshots folder under a name that never replaces an earlier shot.
#pragma once

#include <cstddef>
#include <cstdint>

// The picture (0x00RRGGBB, width x height) as R, G, B bytes turned by `rotation` quarter
// turns clockwise; an odd rotation swaps the output's sides.
void fe_rotate_to_rgb(const uint32_t* xrgb, int32_t width, int32_t height, int32_t rotation, uint8_t* rgb);

// A screenshot's name: the version's id, the local date and time, the frame number % 1000,
// and from the second shot of one name on, its number ("-2", "-3" ...).
constexpr const char* fe_screenshot_name_formats[2] = {"%s-shot-%04d%02d%02d-%02d%02d%02d-%03u.png",
                                                       "%s-shot-%04d%02d%02d-%02d%02d%02d-%03u-%d.png"};

// "<id>-shot-YYYYMMDD-HHMMSS-<frame % 1000>.png" in the folder, with "-2", "-3" ... before
// the extension while that name exists. 0 when no free name fits `size` bytes.
int32_t fe_screenshot_path(const char* folder, const char* id, uint64_t frames_played, char* path, size_t size);

enum fe_screenshot_result : int32_t {
    screenshot_no_memory = -1,  // nothing was written, and nothing is said
    screenshot_failed = 0,      // `path` names the file that could not be written; errno says why
    screenshot_saved = 1,
};

// Forms the path and writes the turned picture there.
int32_t fe_save_screenshot(const char* folder, const char* id, uint64_t frames_played, const uint32_t* xrgb,
                           int32_t width, int32_t height, int32_t rotation, char* path, size_t path_size);
