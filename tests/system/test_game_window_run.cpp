// The test game in a real window under the default rotation, as a player first sees it: the
// window shot is written as a PNG into the folder given first on the command line and kept
// for a look. The exit status says whether the game's HUD reads upright on the presented,
// turned screen: each line's glyphs, sampled from the window where the player's screen puts
// them, match the upright font character by character, left to right. The second argument
// is the test game's set of the first version, the third an empty data folder.
#include <algorithm>
#include <cstdio>
#include <string>

#include "frontend/devices/fe_present.h"
#include "tests/frontend/window_shots.h"
#include "tests/programs/test_game/art.h"

using namespace window_shots;

namespace {

// The player's screen: the board's picture turned a quarter, 28 text cells across, 56 down.
constexpr int32_t screen_width = 224;
constexpr int32_t screen_height = 448;

// HUD lines whose text does not depend on the host or the run's timing, where the game puts
// them on the player's screen (text cells).
struct hud_line {
    int32_t column, row;
    const char* text;
};
constexpr hud_line hud_lines[] = {
    {2, 1, "STORMQUILL"},
    {2, 2, "KEL-UM-RIN TEST"},
    {2, 4, "1P 000000000"},
    {2, 5, "2P 000000000"},
    {2, 6, "HI 000000000"},
};

// The presented picture sampled back into the player's screen coordinates: the picture's
// rectangle turned about its centre, each screen pixel taken at its centre in the window.
struct presented_screen {
    const picture* shot;
    double left, top, step_x, step_y;

    presented_screen(const picture& window, const SDL_Rect& rect) : shot(&window)
    {
        // Turned by an odd number of quarters, the rectangle's height lies across.
        step_x = double(rect.h) / screen_width;
        step_y = double(rect.w) / screen_height;
        left = rect.x + rect.w / 2.0 - rect.h / 2.0;
        top = rect.y + rect.h / 2.0 - rect.w / 2.0;
    }
    // Every colour of the first version's text palettes is bright in red and in blue; the
    // background's colours are dark in one of the two at least.
    bool ink(int32_t x, int32_t y) const
    {
        const int32_t wx = int32_t(left + (x + 0.5) * step_x);
        const int32_t wy = int32_t(top + (y + 0.5) * step_y);
        if (wx < 0 || wy < 0 || wx >= shot->width || wy >= shot->height) return false;
        const uint32_t rgb = shot->at(wx, wy);
        return (rgb >> 16) >= 150 && (rgb & 0xFF) >= 150;
    }
};

// The share of the line's cell pixels whose ink matches the upright font, at the best offset
// of up to a cell either way (the game scrolls its text layer by a few pixels).
double upright_match(const presented_screen& screen, const hud_line& line)
{
    double best = 0;
    for (int32_t dy = -8; dy <= 8; ++dy)
        for (int32_t dx = -8; dx <= 8; ++dx) {
            int32_t agree = 0, total = 0;
            for (int32_t i = 0; line.text[i] != '\0'; ++i)
                for (int32_t gy = 0; gy < 8; ++gy)
                    for (int32_t gx = 0; gx < 8; ++gx) {
                        const int pen = art_text_pen(line.text[i] - ' ', gx, gy);
                        const bool font_ink = pen >= 1 && pen <= 7;
                        const int32_t x = 8 * (line.column + i) + gx + dx;
                        const int32_t y = 8 * line.row + gy + dy;
                        agree += screen.ink(x, y) == font_ink;
                        ++total;
                    }
            best = std::max(best, double(agree) / total);
        }
    return best;
}

}  // namespace

int main(int argc, char** argv)
{
    shot_program program;
    if (const int failed = program.start(argc, argv)) return failed;
    window_app& window = program.window;
    fe_app_state& app = window.app();
    check(app.settings.rotation == 3, "the default rotation is the game's own three quarter turns");
    if (!window.run_game(program.set, 90)) return 1;
    check(!app.menu_open, "the game plays with the menu closed");

    const picture shot = shoot(app, program.out, "test_game_rotated.png");
    const SDL_Rect rect = fe_picture_rect(shot.width, shot.height, app.adapter->width, app.adapter->height,
                                          app.adapter->aspect, app.settings);
    const presented_screen screen(shot, rect);
    for (const hud_line& line : hud_lines) {
        const double match = upright_match(screen, line);
        std::printf("\"%s\": %.1f %% of its pixels as the upright font\n", line.text, 100 * match);
        check(match >= 0.95, line.text);
    }
    window.close();
    return failures == 0 ? 0 : 1;
}
