// Splits the X server's one screen into screens side by side, as a desktop of two monitors
// shows it to a program: RandR monitors, which the X server also reports through Xinerama,
// while SDL still sees one display the size of the whole screen. The first monitor takes the
// screen's output, so the whole-screen monitor goes; the server keeps them until it ends
// (Xvfb with -noreset). Prints the monitors it then reads back.
//
//   x_monitors WxH+X+Y [WxH+X+Y ...]
#include <cstdio>

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: x_monitors WxH+X+Y [WxH+X+Y ...]\n");
        return 2;
    }
    Display* const display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "cannot open the X display\n");
        return 1;
    }
    const Window root = DefaultRootWindow(display);
    XRRScreenResources* const resources = XRRGetScreenResources(display, root);
    if (resources == nullptr || resources->noutput < 1) {
        std::fprintf(stderr, "the X server has no RandR output\n");
        return 1;
    }
    for (int i = 1; i < argc; ++i) {
        int w = 0, h = 0, x = 0, y = 0;
        if (std::sscanf(argv[i], "%dx%d+%d+%d", &w, &h, &x, &y) != 4 || w <= 0 || h <= 0) {
            std::fprintf(stderr, "not WxH+X+Y: %s\n", argv[i]);
            return 2;
        }
        const bool first = i == 1;
        XRRMonitorInfo* const monitor = XRRAllocateMonitor(display, first ? 1 : 0);
        char name[32];
        std::snprintf(name, sizeof name, "test-%d", i);
        monitor->name = XInternAtom(display, name, False);
        monitor->primary = first;
        monitor->automatic = False;
        monitor->x = x;
        monitor->y = y;
        monitor->width = w;
        monitor->height = h;
        monitor->mwidth = w / 4;  // 4 pixels a millimetre; any size will do
        monitor->mheight = h / 4;
        if (first) monitor->outputs[0] = resources->outputs[0];
        XRRSetMonitor(display, root, monitor);
        XRRFreeMonitors(monitor);
    }
    XRRFreeScreenResources(resources);
    XSync(display, False);
    int count = 0;
    XRRMonitorInfo* const monitors = XRRGetMonitors(display, root, False, &count);
    for (int i = 0; i < count; ++i) {
        std::printf("%dx%d+%d+%d\n", monitors[i].width, monitors[i].height, monitors[i].x, monitors[i].y);
    }
    XRRFreeMonitors(monitors);
    XCloseDisplay(display);
    return count == argc - 1 ? 0 : 1;
}
