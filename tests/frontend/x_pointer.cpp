// Prints whether the X server shows the pointer now ("shown" or "hidden"), from the cursor
// image it draws: a program hides the pointer by giving it an image with nothing in it. Given
// a window id (as xdotool prints it) and a PNG name, it also writes what the window shows with
// the pointer drawn in where the server has it, for a look.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>

#include "frontend/devices/fe_png.h"
#include "tests/frontend/x_image_rgb.h"

namespace {

// The window's pixels with the cursor image blended over them; false when it cannot be read.
bool write_window(Display* display, const XFixesCursorImage& cursor, Window window, const char* path) {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, window, &attributes) == 0) return false;
    const int width = attributes.width, height = attributes.height;
    XImage* image = XGetImage(display, window, 0, 0, width, height, AllPlanes, ZPixmap);
    if (image == nullptr) return false;
    std::vector<uint8_t> rgb = x_image::rgb(image, width, height);
    XDestroyImage(image);
    int origin_x = 0, origin_y = 0;
    Window child;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &origin_x, &origin_y, &child);
    // The image's pixels are premultiplied ARGB.
    for (int cy = 0; cy < cursor.height; ++cy) {
        for (int cx = 0; cx < cursor.width; ++cx) {
            const int x = cursor.x - cursor.xhot + cx - origin_x, y = cursor.y - cursor.yhot + cy - origin_y;
            if (x < 0 || y < 0 || x >= width || y >= height) continue;
            const unsigned long argb = cursor.pixels[cy * cursor.width + cx];
            const unsigned alpha = (argb >> 24) & 255;
            uint8_t* out = rgb.data() + 3 * (static_cast<size_t>(y) * width + x);
            for (int c = 0; c < 3; ++c) {
                const unsigned source = (argb >> (16 - 8 * c)) & 255;
                out[c] = static_cast<uint8_t>(source + out[c] * (255 - alpha) / 255);
            }
        }
    }
    return fe_write_png(path, rgb.data(), width, height) == 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 1 && argc != 3) {
        std::fprintf(stderr, "usage: x_pointer [WINDOW_ID OUT.png]\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "no X display\n");
        return 1;
    }
    int event_base = 0, error_base = 0;
    if (!XFixesQueryExtension(display, &event_base, &error_base)) {
        std::fprintf(stderr, "the X server has no XFIXES\n");
        return 1;
    }
    XFixesCursorImage* cursor = XFixesGetCursorImage(display);
    if (cursor == nullptr) {
        std::fprintf(stderr, "the cursor cannot be read\n");
        return 1;
    }
    bool shown = false;
    for (int i = 0; i < cursor->width * cursor->height; ++i) {
        if ((cursor->pixels[i] >> 24) != 0) shown = true;
    }
    int status = 0;
    if (argc == 3 && !write_window(display, *cursor, std::strtoul(argv[1], nullptr, 0), argv[2])) {
        std::fprintf(stderr, "window %s cannot be read\n", argv[1]);
        status = 1;
    }
    std::printf("%s\n", shown ? "shown" : "hidden");
    XFree(cursor);
    XCloseDisplay(display);
    return status;
}
