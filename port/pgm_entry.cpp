// The program's entry: describes the game to the frontend and hands control to it.
#include "port/pgm_adapter.h"

namespace {

const char* const about_text =
    "Stormquill Kel-Um-Rin for the PGM arcade board.\n"
    "The board is emulated here: a 68000 main CPU, a Z80 sound CPU, the ICS2115 wavetable\n"
    "chip, the IGS023 video chip and the serial clock.\n"
    "The game's ROM set is not included; supply your own.";

}  // namespace

int SDL_main(int argc, char** argv)
{
    const fe_game_suite suite{"sqk9", "Stormquill Kel-Um-Rin", about_text, pgm_adapter_records(),
                              pgm_adapter_record_count};
    // A board the frontend left loaded goes once it is done, and the adapter no longer claims a set.
    fe_run_program(&suite, argc, argv, pgm_adapter::destroy_board);
}
