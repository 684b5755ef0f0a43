/*
 * Asks the windowing system directly for what SDL may not report: window size, pointer, window
 * manager, displays and the loss of the connection. Each query first fetches SDL's native record
 * of the window and goes to Xlib only when that record says X11. Otherwise the pointer and display
 * queries fall back to SDL, and the others report that they cannot tell or do nothing. The check
 * for a video driver that shows windows needs no window and uses SDL alone.
 */
#include "frontend/devices/fe_window_system.h"

#include <SDL_syswm.h>

#if defined(PGM_HAVE_X11) && defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xlib.h>
#include <unistd.h>

#include <csignal>
#if defined(PGM_HAVE_XINERAMA)
#include <X11/extensions/Xinerama.h>
#endif
#endif

namespace {

#if defined(PGM_HAVE_X11) && defined(SDL_VIDEO_DRIVER_X11)
// Held globally because Xlib passes its handler nothing but the display. Null while display_lost
// is not installed.
void (*lost_words)() = nullptr;

// Xlib ends the process when this returns, so it does not.
int display_lost(Display*) {
    // A display call made by the last words comes back here: the second time ends at once.
    static volatile std::sig_atomic_t said = 0;
    if (lost_words != nullptr && said == 0) {
        // Set before the call, so that a nested loss finds it set and goes straight to the exit.
        said = 1;
        lost_words();
    }
    // Skips exit handlers and static destructors, which could otherwise call on the lost display
    // again.
    _exit(1);
}
#endif

// The window's record of the windowing system; false without one.
bool system_info(SDL_Window* window, SDL_SysWMinfo& info) {
    if (window == nullptr) return false;
    // SDL reads the version from the record to learn which layout the caller was built with, so it
    // must be filled in before the call.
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
        // Xlib returns zero on failure; width and height are then left as the caller had them.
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
        // The root coordinates go straight into x and y. A zero return means the pointer is on
        // another X screen, and SDL's answer below then overwrites them.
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

bool fe_window_system_unmanaged(SDL_Window* window) {
#if defined(PGM_HAVE_X11) && defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    if (system_info(window, info) && info.subsystem == SDL_SYSWM_X11 && info.info.x11.display != nullptr) {
        // Only one client may redirect what the root's children ask for, and that client is the
        // window manager; the root's attributes hold every client's selection.
        XWindowAttributes root{};
        // With no attributes there is nothing to judge by, and the answer is the same as for a
        // system that cannot be asked.
        if (XGetWindowAttributes(info.info.x11.display, DefaultRootWindow(info.info.x11.display), &root) == 0) {
            return false;
        }
        return (root.all_event_masks & SubstructureRedirectMask) == 0;
    }
#else
    (void)window;
#endif
    return false;
}

void fe_window_system_when_lost(SDL_Window* window, void (*last_words)()) {
#if defined(PGM_HAVE_X11) && defined(SDL_VIDEO_DRIVER_X11)
    // The system's handler is put back only if display_lost was installed here, so clearing twice,
    // or without ever setting, leaves the current handler alone.
    if (last_words == nullptr) {
        if (lost_words != nullptr) XSetIOErrorHandler(nullptr);
        lost_words = nullptr;
        return;
    }
    SDL_SysWMinfo info;
    if (system_info(window, info) && info.subsystem == SDL_SYSWM_X11) {
        // Stored before the handler goes in, so display_lost cannot run without its last words.
        lost_words = last_words;
        XSetIOErrorHandler(display_lost);
    }
#else
    (void)window;
    (void)last_words;
#endif
}

namespace {

int32_t sdl_displays(fe_area* out, int32_t max) {
    // Negative on failure, in which case the loop does not run and the count is 0.
    const int32_t total = SDL_GetNumVideoDisplays();
    int32_t count = 0;
    for (int32_t i = 0; i < total && count < max; ++i) {
        SDL_Rect bounds;
        // A skipped display leaves no gap, so a position in the output need not be SDL's display
        // index.
        if (SDL_GetDisplayBounds(i, &bounds) != 0 || bounds.w <= 0 || bounds.h <= 0) continue;
        out[count++] = fe_area{bounds.x, bounds.y, bounds.w, bounds.h};
    }
    return count;
}

}  // namespace

int32_t fe_window_system_displays(SDL_Window* window, fe_area* out, int32_t max) {
#if defined(PGM_HAVE_X11) && defined(SDL_VIDEO_DRIVER_X11) && defined(PGM_HAVE_XINERAMA)
    SDL_SysWMinfo info;
    if (system_info(window, info) && info.subsystem == SDL_SYSWM_X11 && info.info.x11.display != nullptr) {
        ::Display* const display = info.info.x11.display;
        int event_base = 0, error_base = 0, heads = 0;
        XineramaScreenInfo* screens = nullptr;
        // The extension may be present but inactive; the list is asked for only when both hold,
        // otherwise it stays null and SDL's displays are used.
        if (XineramaQueryExtension(display, &event_base, &error_base) && XineramaIsActive(display)) {
            screens = XineramaQueryScreens(display, &heads);
        }
        int32_t count = 0;
        for (int i = 0; screens != nullptr && i < heads && count < max; ++i) {
            if (screens[i].width <= 0 || screens[i].height <= 0) continue;
            out[count++] = fe_area{screens[i].x_org, screens[i].y_org, screens[i].width, screens[i].height};
        }
        // Xlib allocated the list; the rectangles were copied out above.
        if (screens != nullptr) XFree(screens);
        // An empty result is not returned from here: SDL may still know a display.
        if (count > 0) return count;
    }
#else
    (void)window;
#endif
    return sdl_displays(out, max);
}

namespace {

constexpr const char* display_variables[] = {"DISPLAY", "WAYLAND_DISPLAY"};

// SDL falls back to these when it finds no display; none of them shows anything.
constexpr const char* windowless_drivers[] = {"offscreen", "dummy", "evdev"};

bool windowless(const char* driver) {
    for (const char* name : windowless_drivers)
        if (SDL_strcasecmp(driver, name) == 0) return true;
    return false;
}

// Adds text at the end of a terminated string and cuts what does not fit, always leaving it
// terminated. With size 8 and 5 characters used, 2 more fit. The caller must have terminated the
// buffer before the first call.
void append(char* out, size_t size, const char* text) {
    if (size == 0) return;
    const size_t used = SDL_strlen(out);
    if (used + 1 < size) SDL_strlcpy(out + used, text, size - used);
}

}  // namespace

bool fe_window_system_shows(char* why, size_t size) {
    // Leaves the reason empty when the answer is true, and gives append a terminated string to
    // start from.
    if (size > 0) why[0] = '\0';
    const char* asked = SDL_getenv("SDL_VIDEODRIVER");
    const char* driver = SDL_GetCurrentVideoDriver();
    // A driver named in the environment is accepted even if it shows nothing, since it was asked
    // for.
    if ((asked != nullptr && asked[0] != '\0') || (driver != nullptr && !windowless(driver))) return true;
    append(why, size, "no display: SDL found none to show a window on (it tried");
    const char* separator = " ";
    for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
        const char* name = SDL_GetVideoDriver(i);
        // Drivers that show nothing are left out of the list of those tried.
        if (name == nullptr || windowless(name)) continue;
        append(why, size, separator);
        append(why, size, name);
        separator = ", ";
    }
    // Reused for the variables, so the text runs on as "x11, wayland with DISPLAY unset and
    // WAYLAND_DISPLAY unset". An empty value reads as unset.
    separator = " with ";
    for (const char* variable : display_variables) {
        const char* value = SDL_getenv(variable);
        append(why, size, separator);
        separator = " and ";
        append(why, size, variable);
        append(why, size, value != nullptr && value[0] != '\0' ? "=" : " unset");
        if (value != nullptr && value[0] != '\0') append(why, size, value);
    }
    append(why, size, "); SDL_VIDEODRIVER=");
    append(why, size, driver != nullptr ? driver : "offscreen");
    append(why, size, " runs without one");
    return false;
}
