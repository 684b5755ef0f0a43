// The program's entry ends its process, so a test runs it in a child process of its own.
// Whatever the test set up in its memory beforehand (the environment, an injected clock)
// holds in the child too.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "port/pgm_adapter.h"

// The status the entry ended its process with; -1 when it was killed or could not start.
inline int run_entry_in_child(int argc, char** argv)
{
    std::fflush(nullptr);  // else what the test has buffered is written twice
    const pid_t child = fork();
    if (child == 0) {
        SDL_main(argc, argv);
        _exit(127);  // not reached: the entry ends the process itself
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
