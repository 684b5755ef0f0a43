#include "frontend/devices/fe_window_system.h"

#include <SDL_syswm.h>

#if defined(PGM_HAVE_X11) && defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xlib.h>
#include <unistd.h>

#include <csignal>
#endif

namespace {

#if defined(PGM_HAVE_X11) && defined(SDL_VIDEO_DRIVER_X11)
void (*lost_words)() = nullptr;

// Xlib ends the process when this returns, so it does not.
int display_lost(Display*) {
    // A display call made by the last words comes back here: the second time ends at once.
    static volatile std::sig_atomic_t said = 0;
    if (lost_words != nullptr && said == 0) {
        said = 1;
        lost_words();
    }
    _exit(1);
}
#endif

// The window's record of the windowing system; false without one.
bool system_info(SDL_Window* window, SDL_SysWMinfo& info) {
    if (window == nullptr) return false;
    SDL_VERSION(&info.version);
    return SDL_GetWindowWMInfo(window, &info) == SDL_TRUE;
}

}  // namespace

bool fe_window_system_size(SDL_Window* window, int* width, int* height) {
    SDL_SysWMinfo info;
    if (!system_info(window, info)) return false;
#if defined(PGM_HAVE_X11) && defined(SDL_VIDEO_DRIVER_X11)
    if (info.subsystem == SDL_SYSWM_X11 && info.info.x11.display != nullptr) {
        ::Window root = 0;
        int x = 0, y = 0;
        unsigned int w = 0, h = 0, border = 0, depth = 0;
        if (XGetGeometry(info.info.x11.display, info.info.x11.window, &root, &x, &y, &w, &h, &border, &depth) == 0) {
            return false;
        }
        *width = static_cast<int>(w);
        *height = static_cast<int>(h);
        return w > 0 && h > 0;
    }
#endif
    return false;
}

void fe_pointer_on_screen(SDL_Window* window, int* x, int* y) {
#if defined(PGM_HAVE_X11) && defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    if (system_info(window, info) && info.subsystem == SDL_SYSWM_X11 && info.info.x11.display != nullptr) {
        ::Window root = 0, child = 0;
        int window_x = 0, window_y = 0;
        unsigned int buttons = 0;
        if (XQueryPointer(info.info.x11.display, info.info.x11.window, &root, &child, x, y, &window_x, &window_y,
                          &buttons) != 0) {
            return;
        }
    }
#else
    (void)window;
#endif
    SDL_GetGlobalMouseState(x, y);
}

void fe_window_system_when_lost(SDL_Window* window, void (*last_words)()) {
#if defined(PGM_HAVE_X11) && defined(SDL_VIDEO_DRIVER_X11)
    if (last_words == nullptr) {
        if (lost_words != nullptr) XSetIOErrorHandler(nullptr);
        lost_words = nullptr;
        return;
    }
    SDL_SysWMinfo info;
    if (system_info(window, info) && info.subsystem == SDL_SYSWM_X11) {
        lost_words = last_words;
        XSetIOErrorHandler(display_lost);
    }
#else
    (void)window;
    (void)last_words;
#endif
}
