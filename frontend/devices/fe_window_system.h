// What the windowing system itself has of a window. SDL takes a fullscreen request as
// granted and lays its window out for the whole display; an X server without a window
// manager grants none, and the window stays the size it was.
#pragma once

#include <SDL.h>

#include <cstddef>
#include <cstdint>

#include "frontend/devices/fe_window_place.h"

// The window's size as the windowing system has it (X11 has no points apart from pixels);
// false where the system cannot be asked (anything but X11), the size then being SDL's.
bool fe_window_system_size(SDL_Window* window, int* width, int* height);

// Where the pointer is on the screen now, asked of the X server itself on X11 (SDL keeps an
// old answer there unless raw motion reaches it), else of SDL.
void fe_pointer_on_screen(SDL_Window* window, int* x, int* y);

// Whether no window manager runs on the window's display (on X11, no client redirects the
// root window's children). There a focus moves only when a client moves it, and nothing
// gives it back. False where the system cannot be asked.
bool fe_window_system_unmanaged(SDL_Window* window);

// What runs when the connection to the windowing system is lost (the X server gone, a remote
// display dropped), whose own handler would end the process at once: `last_words` does what
// needs no display and ends the process; should it return, the process ends with status 1.
// Anything it asks of the display ends the process there. Null gives the system's handler
// back. Nothing happens where the window is not on X11.
void fe_window_system_when_lost(SDL_Window* window, void (*last_words)());

// The displays the window may stand on, at most `max` of them; their count. On X11 they are
// the screens the X server tells apart within its one screen (Xinerama, which also speaks
// for RandR's monitors): two side by side are one display to SDL there. Elsewhere, and
// without a window, SDL's displays.
int32_t fe_window_system_displays(SDL_Window* window, fe_area* out, int32_t max);

// Whether the video driver SDL started shows a window. When none could be had, SDL falls back
// on one that shows nothing; unless SDL_VIDEODRIVER asked for a driver by name, that is false,
// with `why` (of `size` bytes) saying so and how SDL looked for a display.
bool fe_window_system_shows(char* why, size_t size);
