// Prints, a line each, every top-level window the X server maps, unmaps or destroys while it
// runs ("map 0x400007"), after a first line "watching" once it is listening: the window
// scripts start it before the program to learn what a player sees come and go at start-up.
// Runs until SIGTERM or the given number of seconds have passed.
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <poll.h>
#include <time.h>

#include <X11/Xlib.h>

namespace {

volatile std::sig_atomic_t stop_asked = 0;

void ask_stop(int) { stop_asked = 1; }

double now_seconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: x_window_watch SECONDS\n");
        return 2;
    }
    const double deadline = now_seconds() + std::strtod(argv[1], nullptr);
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "no X display\n");
        return 1;
    }
    std::signal(SIGTERM, ask_stop);
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, False);
    std::printf("watching\n");
    std::fflush(stdout);
    pollfd connection{ConnectionNumber(display), POLLIN, 0};
    while (stop_asked == 0 && now_seconds() < deadline) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            // Events of windows below the top level's do not come here: only the root's
            // children are reported through its substructure.
            if (event.type == MapNotify) std::printf("map 0x%lx\n", event.xmap.window);
            if (event.type == UnmapNotify) std::printf("unmap 0x%lx\n", event.xunmap.window);
            if (event.type == DestroyNotify) std::printf("destroy 0x%lx\n", event.xdestroywindow.window);
            std::fflush(stdout);
        }
        poll(&connection, 1, 100);
    }
    XCloseDisplay(display);
    return 0;
}
