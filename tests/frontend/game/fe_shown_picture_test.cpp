// The picture made once per shown frame, over the stand-in game given a shown-picture slot:
// without a window the frames convert no picture until something reads it, and in a texture
// the one pass gives the very pixels the colour picture put through the levels gives, at
// every brightness and gamma.
#include <cstdint>
#include <vector>

#include <SDL.h>
#include <gtest/gtest.h>

#include "frontend/devices/fe_present.h"
#include "frontend/game/fe_devices_app.h"
#include "frontend/fe_loop.h"
#include "shell_fixture.h"
#include "soft_canvas.h"

namespace {

using shell_test::shell_fixture;

int32_t colour_pictures = 0;
int32_t shown_pictures = 0;
void (*game_picture)(uint32_t*) = nullptr;

void counted_colour_picture(uint32_t* out) {
    ++colour_pictures;
    game_picture(out);
}

// The stand-in game's picture through the levels, as a game side that makes the shown picture would.
void counted_shown_picture(const uint8_t* levels, uint32_t* out, size_t pitch, int32_t turns, bool red_low) {
    ++shown_pictures;
    std::vector<uint32_t> xrgb(static_cast<size_t>(fake::width) * fake::height);
    game_picture(xrgb.data());
    fe_apply_lut_turned(levels, xrgb.data(), fake::width, fake::height, turns, red_low, out, pitch);
}

class shown_picture : public shell_fixture {
protected:
    void SetUp() override {
        shell_fixture::SetUp();
        game_picture = app().adapter->picture_xrgb;
        app().adapter_copy.picture_xrgb = counted_colour_picture;
        app().adapter_copy.picture_shown = counted_shown_picture;
        app().picture_display = display_.data();
        app().settings.vsync = 1;
        app().settings.pacing = 0;
        app().picture_effects.lut_dirty = 1;
        colour_pictures = shown_pictures = 0;
        load_and_start();
        fe_loop_reset();
    }
    void TearDown() override {
        if (app().game_texture != nullptr) SDL_DestroyTexture(app().game_texture);
        app().game_texture = nullptr;
        app().renderer = nullptr;
        shell_fixture::TearDown();
    }
    void run_passes(int32_t passes) {
        for (int32_t i = 0; i < passes; ++i) {
            shell_test::clock_ticks += 17;
            fe_loop_iteration(app());
        }
    }
    std::vector<uint32_t> display_ = std::vector<uint32_t>(fake::width * fake::height);
};

TEST_F(shown_picture, WithoutAWindowNoPictureIsMadeUntilOneIsRead) {
    run_passes(30);
    ASSERT_GT(app().frames_played, 20u);
    EXPECT_EQ(colour_pictures, 0);
    EXPECT_EQ(shown_pictures, 0);
    // A screenshot or a thumbnail reads the picture of the last frame run, made then, once.
    const uint32_t* picture = fe_current_picture(app());
    EXPECT_EQ(colour_pictures, 1);
    EXPECT_EQ(picture[3 * fake::width + 2], fake::picture_pixel(2, 3, fake::frames_run()));
    fe_current_picture(app());
    EXPECT_EQ(colour_pictures, 1);
}

TEST_F(shown_picture, TheTextureHoldsWhatTheColourPictureThroughTheLevelsGives) {
    // Unturned, so that the canvas reads the texture pixel for pixel (the turns have tests of
    // their own): at a quarter turn the frame fits the texture to the turned picture.
    app().settings.rotation = 0;
    soft_canvas canvas(fake::width, fake::height);
    ASSERT_TRUE(canvas.ok());
    app().renderer = canvas.renderer();
    app().game_texture = SDL_CreateTexture(canvas.renderer(), SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                           fake::width, fake::height);
    ASSERT_NE(app().game_texture, nullptr) << SDL_GetError();
    SDL_SetTextureBlendMode(app().game_texture, SDL_BLENDMODE_NONE);
    const auto texture_pixels = [&] {
        SDL_RenderCopy(canvas.renderer(), app().game_texture, nullptr, nullptr);
        return canvas.pixels();
    };
    const struct { int32_t brightness, gamma; } cases[] = {{100, 100}, {50, 100}, {150, 100}, {100, 50},
                                                           {100, 200}, {70, 180}, {130, 60}};
    for (const auto& c : cases) {
        app().settings.brightness = c.brightness;
        app().settings.gamma = c.gamma;
        app().picture_effects.lut_dirty = 1;
        shown_pictures = 0;
        fe_picture_changed(app());
        EXPECT_EQ(shown_pictures, 1);
        const std::vector<uint32_t> one_pass = texture_pixels();
        // The colour picture through the table, as the texture was filled before.
        fe_upload_picture(app().picture_effects, app().settings, fe_current_picture(app()), display_.data(),
                          app().game_texture, fake::width, fake::height);
        EXPECT_EQ(one_pass, display_) << c.brightness << " " << c.gamma;
        EXPECT_EQ(texture_pixels(), display_) << c.brightness << " " << c.gamma;
    }
}

}  // namespace
