#include "frontend/devices/fe_window_system.h"

#include <SDL_syswm.h>

#if defined(PGM_HAVE_X11) && defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xlib.h>
#endif

bool fe_window_system_size(SDL_Window* window, int* width, int* height) {
    if (window == nullptr) return false;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE) return false;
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
