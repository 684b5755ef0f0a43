// The events of one main-loop pass: the menus' inputs, binding captures, the game's hotkeys,
// window and controller changes, dropped files and the menu combination.
#pragma once

#include "frontend/game/fe_app.h"

// Takes every queued event into the menu input record, the capture or the hotkeys; true when
// anything arrived (an event, a held stick's repeat, the menu combination).
bool fe_poll_events(fe_app_state& app);
// SIGHUP (the terminal closed, a remote session dropped) taken for the run as SDL takes SIGTERM:
// the next pass takes it as the window's close, with the exit's saves. Left as it is when
// ignored (nohup). Giving back restores what was there.
void fe_hangups_take();
void fe_hangups_give_back();
// Forgets the stick repeat, the pointer's last place and the held combination, for a new run.
void fe_events_reset();
