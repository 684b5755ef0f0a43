// The start the device programs that draw in a real window share: their one argument, the
// folder the PNGs go to, and SDL's video.
#pragma once

#include <cstdio>
#include <string>

#include <SDL.h>

// 0 with `folder` set and SDL's video up; else the exit status to end with (2 for a wrong
// command line).
inline int start_window_run(int argc, char** argv, std::string& folder) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    folder = argv[1];
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "SDL: %s\n", SDL_GetError());
        return 1;
    }
    return 0;
}
