// The process entry on systems without SDL's start-up shim: the command line already
// arrives as UTF-8, so it goes to the program's entry unchanged.
#include "port/pgm_adapter.h"

int main(int argc, char** argv) { return SDL_main(argc, argv); }
