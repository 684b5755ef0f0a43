// Linked into every test program: before any test runs, SDL is pointed at its dummy video
// and audio drivers unless the environment already names others (a test that wants the disk
// audio driver, or a run under a virtual X display, sets its own).
#include <cstdlib>

namespace {
const bool dummy_drivers_chosen = [] {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    return true;
}();
}  // namespace
