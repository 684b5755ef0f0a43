// Input movies of the running game: a container of the starting moment, then the input word
// of every frame after it. At most one movie is active, recorded or played.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frontend/game/fe_app.h"

// Starts recording the running game from this moment into a new movie file.
void fe_movie_record(fe_app_state& app);
// Starts playing the newest movie of the version in use.
void fe_movie_play(fe_app_state& app);
// What ends a movie besides the player or its own end: each takes the board off the inputs
// the movie holds, and the player is told which.
enum fe_movie_end : int32_t { movie_end_asked, movie_end_rewind, movie_end_load, movie_end_reset };
// Ends the movie being recorded or played, telling the player how it ended and why.
void fe_stop_movie(fe_app_state& app, fe_movie_end why = movie_end_asked);
// The file name of the newest movie of the version in use; false, with the player told there
// is none, when there is none.
bool fe_movie_latest(fe_app_state& app, char* name, size_t size);
// The frame's word from the playing movie; when it is used up the movie stops and the word
// is 0.
uint32_t fe_movie_next_word(fe_app_state& app);
// Appends the frame's word to the recording.
void fe_movie_append_word(fe_app_state& app, uint32_t word);
