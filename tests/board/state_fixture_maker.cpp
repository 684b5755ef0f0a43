// Saves board_rig's busy board as the state fixture, with the layout it was saved under, into
// the folder given (the source folder tests/board when run through remake_state_fixture).
#include <cstdio>
#include <string>

#include "tests/board/board_rig.h"
#include "tests/board/state_fixture.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    auto board = board_rig::busy_board();
    const std::vector<uint8_t> blob = board_rig::blob_of(*board);
    std::string error;
    if (!state_fixture::write_fixture(argv[1], blob, state_fixture::layout_record(*board, blob.size()), error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    std::printf("wrote the busy board's state (%zu bytes) and its layout to %s\n", blob.size(), argv[1]);
    return 0;
}
