// Gives the X display's focus to its root window from a client of its own, as another program
// on the display would. Apart from the tests that call it: Xlib's macros clash with gtest's names.
#include <X11/Xlib.h>

bool x_focus_root() {
    Display* other = XOpenDisplay(nullptr);
    if (other == nullptr) return false;
    XSetInputFocus(other, DefaultRootWindow(other), RevertToParent, CurrentTime);
    XSync(other, False);
    XCloseDisplay(other);
    return true;
}
