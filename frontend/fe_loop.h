// The main loop's iteration and its frame pacing.
#pragma once

#include <cstdint>

#include "frontend/game/fe_app.h"

// Milliseconds the loop sleeps after presenting; 0 for none. A game that does not step (a
// menu, a pause, no game) sleeps whatever the vsync setting.
uint32_t fe_loop_delay_ms(bool menu_open, bool running, bool paused, bool vsync, double period_ms, double accum_ms);
// Exact pacing: adds the elapsed time (capped at four periods) and runs whole frames while
// the accumulator holds one, at most four, while the game keeps running. Returns the count.
int32_t fe_pace_exact(fe_app_state& app, double elapsed_ms, double period_ms);
double fe_frame_period_ms(const fe_app_state& app);
// One whole main-loop iteration; false once the loop should end.
bool fe_loop_iteration(fe_app_state& app);
// Starts the profile timing afresh, for a new run.
void fe_loop_reset();
