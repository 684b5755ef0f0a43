// Writes what an X window shows, as the X server has it, to a PNG file and prints its size:
// the window scripts look at the pixels a player sees, whatever the program thinks its window
// is. The window is given by its id (as xdotool prints it).
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "frontend/devices/fe_png.h"
#include "tests/frontend/x_image_rgb.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: x_window_shot WINDOW_ID OUT.png\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "no X display\n");
        return 1;
    }
    const Window window = std::strtoul(argv[1], nullptr, 0);
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, window, &attributes) == 0) {
        std::fprintf(stderr, "no window %s\n", argv[1]);
        return 1;
    }
    const int width = attributes.width, height = attributes.height;
    XImage* image = XGetImage(display, window, 0, 0, width, height, AllPlanes, ZPixmap);
    if (image == nullptr) {
        std::fprintf(stderr, "window %s cannot be read\n", argv[1]);
        return 1;
    }
    const std::vector<uint8_t> rgb = x_image::rgb(image, width, height);
    XDestroyImage(image);
    XCloseDisplay(display);
    if (fe_write_png(argv[2], rgb.data(), width, height) != 1) {
        std::fprintf(stderr, "%s cannot be written\n", argv[2]);
        return 1;
    }
    std::printf("%dx%d\n", width, height);
    return 0;
}
