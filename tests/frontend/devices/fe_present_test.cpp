/*
 * Follows a game picture from the adapter to the screen. Pixels are fetched as 32-bit colour or
 * widened from 15-bit, sent through a brightness and gamma table, turned if the texture's sides
 * call for it, then drawn into a computed rectangle with optional scanlines, mask and dimming. The
 * calculations are checked against tables of inputs and results, while the drawing tests render in
 * software and read pixels back. Those share one effects object, whose dirty flag and mask key
 * decide what is rebuilt, so a changed brightness shows only after the flag is set and the picture
 * uploaded again.
 */
#include "frontend/devices/fe_present.h"

#include <cmath>
#include <vector>

#include <SDL.h>
#include <gtest/gtest.h>

#include "soft_canvas.h"

namespace {

// Everything not set here stays zero, so scanlines and mask strength start without effect.
// Brightness and gamma are percentages; at 100 each the colour table maps every value to itself,
// so a drawing test sees raw colours unless it changes them.
fe_settings display_settings(int32_t scale_mode, int32_t aspect_mode, int32_t rotation) {
    fe_settings s{};
    s.scale_mode = scale_mode;
    s.aspect_mode = aspect_mode;
    s.rotation = rotation;
    s.brightness = 100;
    s.gamma = 100;
    return s;
}

// The rectangle is the one before turning, centred on the area, so for odd rotations its width
// runs along the area's height. Fit, first row: 800 high gives 800 * 4/3 = 1067 wide, and x =
// (1280 - 1067) / 2 = 106. Integer scaling multiplies the 224 lines by a whole k: 1080 / 224 gives
// k = 4, so 896 high and 1195 wide. With rotation 1 that width lies along the 1920 side, which is
// why x = -57 is right there and nothing is cut off.
TEST(PictureRect, FitAndIntegerScalingWithAspectAndRotation) {
    const double four_thirds = 4.0 / 3.0;
    const struct {
        int32_t area_w, area_h, scale_mode, aspect_mode, rotation;
        SDL_Rect rect;
    } cases[] = {
        {1280, 800, 0, 0, 0, {106, 0, 1067, 800}},
        {1280, 800, 0, 0, 3, {240, 100, 800, 600}},   // L 1280, S 800: width-limited, drawn 600 wide 800 high
        {1280, 800, 0, 0, 1, {240, 100, 800, 600}},
        {1280, 800, 0, 0, 2, {106, 0, 1067, 800}},
        {1280, 800, 0, 1, 0, {0, 80, 1280, 640}},     // square pixels, 2:1: the width limits
        {1000, 300, 0, 1, 0, {200, 0, 600, 300}},
        {700, 300, 0, 1, 0, {50, 0, 600, 300}},
        {500, 300, 0, 1, 0, {0, 25, 500, 250}},        // wider than the area: the width limits
        {1920, 1080, 1, 0, 0, {362, 92, 1195, 896}},
        {1920, 1080, 1, 1, 0, {64, 92, 1792, 896}},
        {1600, 1080, 1, 1, 0, {128, 204, 1344, 672}},  // k = 4 too wide for 1600, k = 3 fits
        {1080, 1920, 1, 0, 1, {-57, 512, 1195, 896}},  // odd rotation: L = 1080 across, k = 4
        {300, 200, 1, 0, 0, {0, -12, 299, 224}},      // smaller than the picture: k = 1, overflowing, centred
        {200, 100, 1, 1, 0, {-124, -62, 448, 224}},
        {900, 460, 1, 0, 0, {151, 6, 597, 448}},      // q = 2 and k = 2 fits
        {500, 460, 1, 0, 0, {100, 118, 299, 224}},    // q = 2 but 597 is too wide: k = 1
    };
    for (const auto& c : cases) {
        const fe_settings s = display_settings(c.scale_mode, c.aspect_mode, c.rotation);
        const SDL_Rect r = fe_picture_rect(c.area_w, c.area_h, 448, 224, four_thirds, s);
        // Names the failing row, since the four comparisons below report only the numbers.
        SCOPED_TRACE(testing::Message() << c.area_w << "x" << c.area_h << " scale " << c.scale_mode << " aspect "
                                        << c.aspect_mode << " rotation " << c.rotation);
        EXPECT_EQ(r.x, c.rect.x);
        EXPECT_EQ(r.y, c.rect.y);
        EXPECT_EQ(r.w, c.rect.w);
        EXPECT_EQ(r.h, c.rect.h);
    }
}

// Brightness scales the value and gamma bends it with exponent 100 / gamma, rounded and held at
// 255. Brightness 150 turns 169 into 253.5, stored as 254, and 170 into exactly 255. Gamma 200
// takes a square root: 255 * sqrt(64 / 255) is about 127.7, so 128. Gamma 50 squares instead,
// taking 128 to 64. Black stays black in both.
TEST(PictureTable, BrightnessAndGamma) {
    uint8_t lut[256];
    fe_build_lut(lut, 100, 100);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(lut[i], i);
    const struct { int32_t brightness, gamma, index, value; } cases[] = {
        {50, 100, 100, 50}, {50, 100, 0, 0},       {150, 100, 170, 255}, {150, 100, 169, 254},
        {150, 100, 255, 255}, {100, 200, 64, 128}, {100, 50, 128, 64},   {100, 200, 0, 0},
        {120, 80, 255, 255},
    };
    for (const auto& c : cases) {
        fe_build_lut(lut, c.brightness, c.gamma);
        EXPECT_EQ(lut[c.index], c.value) << c.brightness << " " << c.gamma << " " << c.index;
    }
    // Every channel goes through the table and comes out opaque.
    for (int i = 0; i < 256; ++i) lut[i] = static_cast<uint8_t>(255 - i);
    // The inverting table makes a skipped channel visible. The second pixel has 0xAB in its top
    // byte and still gives 0xFFFFFFFF, so the incoming top byte has no influence on the result.
    const uint32_t in[] = {0x00123456, 0xAB000000, 0x00FF00FF};
    uint32_t out[3];
    fe_apply_lut(lut, in, out, 3);
    EXPECT_EQ(out[0], 0xFFEDCBA9u);
    EXPECT_EQ(out[1], 0xFFFFFFFFu);
    EXPECT_EQ(out[2], 0xFF00FF00u);
}

// Pitch counts pixels, not bytes. An odd number of turns makes the 3 x 2 picture 2 wide and 3
// high, so its tight pitch is 2.
TEST(PictureTable, TurnedClockwiseInEitherChannelOrder) {
    // A 3 x 2 picture, its pixels numbered in the blue channel: 0 1 2 / 3 4 5.
    const uint32_t in[6] = {0, 1, 2, 3, 4, 5};
    uint8_t lut[256];
    for (int i = 0; i < 256; ++i) lut[i] = static_cast<uint8_t>(i);
    const struct {
        int32_t turns;
        size_t pitch;
        uint32_t out[6];
    } cases[] = {
        {0, 3, {0, 1, 2, 3, 4, 5}},
        {1, 2, {3, 0, 4, 1, 5, 2}},  // the bottom-left pixel comes to the top-left
        {2, 3, {5, 4, 3, 2, 1, 0}},
        {3, 2, {2, 5, 1, 4, 0, 3}},
    };
    // With red_low the blue channel's number must come out 16 bits higher, in the place red
    // otherwise has; the alpha byte stays on top in both orders.
    for (const auto& c : cases)
        for (const bool red_low : {false, true}) {
            uint32_t out[6] = {};
            fe_apply_lut_turned(lut, in, 3, 2, c.turns, red_low, out, c.pitch);
            for (int i = 0; i < 6; ++i)
                EXPECT_EQ(out[i], 0xFF000000u | (red_low ? c.out[i] << 16 : c.out[i]))
                    << "turns " << c.turns << " red low " << red_low << " pixel " << i;
        }
    // Rows wider than the turned picture keep what lies past it: three rows of four.
    uint32_t wide[12];
    // The marker value shows which pixels were written. One turn fills columns 0 and 1 of each
    // row, so wide[1] holds source pixel 0, made opaque, while indexes 2, 6 and 11 lie in columns
    // 2 and 3 and must keep the marker.
    for (uint32_t& p : wide) p = 0x12345678;
    fe_apply_lut_turned(lut, in, 3, 2, 1, false, wide, 4);
    EXPECT_EQ(wide[1], 0xFF000000u);
    EXPECT_EQ(wide[2], 0x12345678u);
    EXPECT_EQ(wide[6], 0x12345678u);
    EXPECT_EQ(wide[11], 0x12345678u);
}

// An odd rotation needs a 224 x 448 texture, an even one 448 x 224. Going from 3 to 1 can
// therefore keep the texture, while 1 to 0 has to replace it. When the sides fit, the whole
// rotation is done during the upload.
TEST(PictureTexture, SidesFollowTheRotationAndAFittingTextureIsKept) {
    soft_canvas canvas(64, 64);
    ASSERT_TRUE(canvas.ok());
    SDL_Texture* texture = nullptr;
    // Only a change between odd and even needs other sides.
    const struct { int32_t rotation; bool kept; } steps[] = {{3, false}, {1, true}, {0, false}, {2, true}, {1, false}};
    for (const auto& [rotation, kept] : steps) {
        SDL_Texture* before = texture;
        ASSERT_TRUE(fe_fit_game_texture(canvas.renderer(), &texture, 448, 224, rotation));
        int w = 0, h = 0;
        Uint32 format = 0;
        SDL_QueryTexture(texture, &format, nullptr, &w, &h);
        EXPECT_EQ(w, rotation & 1 ? 224 : 448) << rotation;
        EXPECT_EQ(h, rotation & 1 ? 448 : 224) << rotation;
        EXPECT_EQ(format, static_cast<Uint32>(SDL_PIXELFORMAT_RGB888)) << "the software renderer's own";
        EXPECT_EQ(fe_texture_turns(texture, 448, 224, rotation), rotation);
        EXPECT_EQ(texture == before, kept) << rotation;
    }
    // Sides that do not fit the rotation: the picture goes in unturned and the draw turns it.
    EXPECT_EQ(fe_texture_turns(texture, 448, 224, 2), 0);
    // The last step left a 224 x 448 texture, which is why rotation 2 above reports no turns. The
    // texture is released here, while the canvas that owns its renderer still exists.
    SDL_DestroyTexture(texture);
}

// Five bits become eight by repeating the top bits: v << 3 | v >> 2. In the fifth pixel red 1
// gives 8, green 16 gives 128 + 4 = 0x84 and blue 31 gives 255, together 0x0884FF. Full intensity
// thus reaches 255 rather than 248.
TEST(PictureFetch, FifteenBitPixelsWidenEachChannel) {
    const uint16_t in[] = {0x7FFF, 0x8000, 0x7C00, 0x0001, (1 << 10) | (16 << 5) | 31, 0xFFFF};
    uint32_t out[6];
    fe_expand_rgb555(in, out, 6);
    EXPECT_EQ(out[0], 0xFFFFFFu);
    EXPECT_EQ(out[1], 0u);
    EXPECT_EQ(out[2], 0xFF0000u);
    EXPECT_EQ(out[3], 0x000008u);
    EXPECT_EQ(out[4], 0x0884FFu);
    EXPECT_EQ(out[5], 0xFFFFFFu) << "bit 15 is ignored";
}

// A 4 x 2 adapter that only offers 15-bit pixels, and one that offers both.
void small_rgb555(uint16_t* out) {
    // Puts the index in the red field, so pixel 7 expands to 57 in red and nothing elsewhere.
    for (int i = 0; i < 8; ++i) out[i] = static_cast<uint16_t>(i << 10);
}
void small_xrgb(uint32_t* out) {
    for (int i = 0; i < 8; ++i) out[i] = 0x000100u * i;
}

// The first fetch has only the 15-bit callback and goes through the staging buffer. Once both
// callbacks are set, the green ramp of small_xrgb must replace the red one, which proves the
// 32-bit source wins.
TEST(PictureFetch, XrgbIsPreferredAndRgb555Expanded) {
    fe_game_adapter adapter{};
    adapter.width = 4;
    adapter.height = 2;
    adapter.picture_rgb555 = small_rgb555;
    uint32_t xrgb[8] = {};
    uint16_t staging[8] = {};
    fe_fetch_picture(adapter, xrgb, staging);
    EXPECT_EQ(xrgb[7], (7u << 3 | 7u >> 2) << 16);
    adapter.picture_xrgb = small_xrgb;
    fe_fetch_picture(adapter, xrgb, staging);
    EXPECT_EQ(xrgb[7], 0x000700u);
}

// Each mask pixel keeps one channel at 255 and lowers the others to the dark level b. The grille
// repeats every three columns. The shadow mask shifts the triad by one column on rows 2 and 3 of
// every four and dims odd rows to 9/10. The slot mask has a dark bar on row 3 under columns 0 to 2
// and on row 1 under columns 3 to 5, so (9, 5) lands on a bar: 9 % 6 = 3 and 5 % 4 = 1. The
// unknown mask number 7 gives the slot result.
TEST(PictureMask, DarkLevelsAndPatterns) {
    EXPECT_EQ(fe_mask_pixel(mask_aperture_grille, 30, 1, 0), 0xFFCDFFCDu);  // b = 205
    EXPECT_EQ(fe_mask_pixel(mask_aperture_grille, 100, 1, 0), 0xFF55FF55u);  // b = 85
    EXPECT_EQ(fe_mask_pixel(mask_aperture_grille, 0, 1, 0), 0xFFFFFFFFu);   // no effect
    const uint32_t R = 0xFFFF5555, G = 0xFF55FF55, B = 0xFF5555FF, D = 0xFF555555;
    const uint32_t r9 = 0xFFE54C4C, g9 = 0xFF4CE54C, b9 = 0xFF4C4CE5;  // 255 and 85 times 9/10
    const struct { int32_t mask, x, y; uint32_t pixel; } cases[] = {
        {mask_aperture_grille, 0, 0, R}, {mask_aperture_grille, 1, 5, G}, {mask_aperture_grille, 5, 3, B},
        {mask_shadow, 0, 0, R},          {mask_shadow, 0, 1, r9},         {mask_shadow, 0, 2, B},
        {mask_shadow, 1, 3, r9},         {mask_shadow, 1, 1, g9}, {mask_shadow, 2, 1, b9},         {mask_shadow, 2, 2, G},          {mask_shadow, 4, 4, G},
        {mask_slot, 0, 0, R},            {mask_slot, 3, 1, D},            {mask_slot, 4, 1, D},
        {mask_slot, 1, 1, G},            {mask_slot, 0, 3, D},            {mask_slot, 5, 3, B},
        {mask_slot, 6, 2, R},            {mask_slot, 9, 5, D},            {7, 3, 1, D},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fe_mask_pixel(c.mask, 100, c.x, c.y), c.pixel) << c.mask << " at " << c.x << "," << c.y;
}

// The picture drawn through SDL's software renderer.
class PictureDrawing : public ::testing::Test {
protected:
    // Starts from a white picture at integer scale with square pixels, so it covers the canvas
    // exactly and any other colour comes from an effect. The dirty flag makes the first upload
    // build the table.
    void SetUp() override {
        ASSERT_TRUE(canvas.ok());
        canvas.clear(0xFF000000);
        adapter.width = 448;
        adapter.height = 224;
        adapter.aspect = 4.0 / 3.0;
        settings = display_settings(1, 1, 0);
        game = SDL_CreateTexture(canvas.renderer(), SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, 448, 224);
        ASSERT_NE(game, nullptr);
        picture.assign(448 * 224, 0xFFFFFF);
        display.assign(448 * 224, 0);
        effects.lut_dirty = 1;
    }
    // Textures go first: the canvas is a member and is destroyed only after TearDown, so its
    // renderer is still valid here.
    void TearDown() override {
        fe_destroy_effect_textures(effects);
        SDL_DestroyTexture(game);
    }
    // Uploading comes before drawing because the table is applied on the way into the texture.
    // Clearing in between keeps pixels of an earlier draw out of the next check.
    void draw(int32_t dim = 0) {
        fe_upload_picture(effects, settings, picture.data(), display.data(), game, 448, 224);
        canvas.clear(0xFF000000);
        fe_draw_picture(effects, canvas.renderer(), game, adapter, settings, canvas.width(), canvas.height(), dim);
    }

    soft_canvas canvas{896, 448};  // exactly twice the picture: integer scale 2 at square pixels
    fe_game_adapter adapter{};
    fe_settings settings{};
    fe_picture_effects effects{};
    SDL_Texture* game = nullptr;
    std::vector<uint32_t> picture, display;
};

// Half brightness turns 255 into 127.5, rounded to 128 or 0x80. Upload clears the flag itself, so
// the second draw still shows 0x80 although the setting is back at 100.
TEST_F(PictureDrawing, UploadAppliesTheTableOnlyRebuiltWhenDirty) {
    settings.brightness = 50;
    draw();
    EXPECT_EQ(effects.lut_dirty, 0);
    EXPECT_EQ(display[0], 0xFF808080u);
    EXPECT_EQ(canvas.rgb(10, 10), 0x808080u);
    settings.brightness = 100;  // not dirty: the old table stays
    draw();
    EXPECT_EQ(display[0], 0xFF808080u);
    effects.lut_dirty = 1;
    draw();
    EXPECT_EQ(display[0], 0xFFFFFFFFu);
    EXPECT_EQ(picture[0], 0xFFFFFFu) << "the fetched picture keeps its raw colours";
}

TEST_F(PictureDrawing, DimmingMultipliesTheChannels) {
    draw(1);
    EXPECT_EQ(canvas.rgb(100, 100), 0x5A5A64u);  // 90, 90, 100
    draw(0);
    EXPECT_EQ(canvas.rgb(100, 100), 0xFFFFFFu);
}

// At scale 2 each picture row covers two canvas rows, and the odd one is darkened. At strength 50
// white under alpha 127 leaves 255 - 127 = 128, with a tolerance of 2 for the renderer's blending.
TEST_F(PictureDrawing, ScanlinesDarkenTheLowerHalfOfEveryPictureRow) {
    settings.scanlines = 100;
    draw();
    ASSERT_NE(effects.scanline_texture, nullptr);
    for (int32_t y : {0, 2, 100, 446}) EXPECT_EQ(canvas.rgb(300, y), 0xFFFFFFu) << y;
    for (int32_t y : {1, 3, 101, 447}) EXPECT_EQ(canvas.rgb(300, y), 0x000000u) << y;
    settings.scanlines = 50;  // alpha 127
    draw();
    EXPECT_NEAR(static_cast<int>(canvas.rgb(300, 1) & 255), 128, 2);
    EXPECT_EQ(canvas.rgb(300, 0), 0xFFFFFFu);
}

// The key holds width, height, mask and strength of the last build. The pattern follows canvas
// pixels, not picture pixels: neighbouring columns 0, 1 and 2 are red, green and blue although the
// picture is doubled. Over white, the product is the mask colour itself.
TEST_F(PictureDrawing, MaskMultipliesThePictureAndIsRebuiltOnlyWhenItsKeyChanges) {
    settings.mask = mask_aperture_grille;
    settings.mask_strength = 100;
    draw();
    ASSERT_NE(effects.mask_texture, nullptr);
    EXPECT_EQ(effects.mask_key[0], 896);
    EXPECT_EQ(effects.mask_key[1], 448);
    EXPECT_EQ(canvas.rgb(0, 7), 0xFF5555u);
    EXPECT_EQ(canvas.rgb(1, 7), 0x55FF55u);
    EXPECT_EQ(canvas.rgb(2, 7), 0x5555FFu);
    const SDL_Texture* built = effects.mask_texture;
    draw();
    EXPECT_EQ(effects.mask_texture, built) << "same rectangle and settings: kept";
    settings.mask_strength = 30;
    draw();
    EXPECT_EQ(effects.mask_key[3], 30);
    EXPECT_EQ(canvas.rgb(1, 7), 0xCDFFCDu);
    settings.mask = mask_off;
    draw();
    EXPECT_EQ(canvas.rgb(1, 7), 0xFFFFFFu);
}

TEST_F(PictureDrawing, AFailedMaskBuildIsNotRetriedUntilTheKeyChanges) {
    settings.mask = mask_slot;
    settings.mask_strength = 50;
    // Zero width makes the mask texture impossible to build, yet the key is still recorded. The
    // scanline texture does not depend on that failure and is created anyway.
    const SDL_Rect empty{0, 0, 0, 10};
    fe_crt_textures(effects, canvas.renderer(), empty, settings, 224);
    EXPECT_EQ(effects.mask_texture, nullptr);
    EXPECT_EQ(effects.mask_key[0], 0);
    EXPECT_EQ(effects.mask_key[1], 10);
    EXPECT_EQ(effects.mask_key[2], mask_slot);
    EXPECT_NE(effects.scanline_texture, nullptr);
    const SDL_Rect rect{0, 0, 30, 10};
    fe_crt_textures(effects, canvas.renderer(), rect, settings, 224);
    EXPECT_NE(effects.mask_texture, nullptr);
}

TEST_F(PictureDrawing, RotationTurnsThePictureAboutItsCentre) {
    // Left half red, right half blue; a quarter turn clockwise puts red on top.
    for (int32_t y = 0; y < 224; ++y)
        for (int32_t x = 0; x < 448; ++x) picture[y * 448 + x] = x < 224 ? 0xFF0000 : 0x0000FF;
    // The texture keeps the unturned 448 x 224 sides, so the upload leaves the pixels as they are
    // and the draw does the turning. The 448 x 224 rectangle, turned about its centre, covers the
    // 224 x 448 canvas exactly.
    soft_canvas tall(224, 448);
    ASSERT_TRUE(tall.ok());
    SDL_Texture* texture =
        SDL_CreateTexture(tall.renderer(), SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, 448, 224);
    settings = display_settings(0, 1, 1);
    fe_upload_picture(effects, settings, picture.data(), display.data(), texture, 448, 224);
    tall.clear(0xFF000000);
    fe_draw_picture(effects, tall.renderer(), texture, adapter, settings, 224, 448, 0);
    EXPECT_EQ(tall.rgb(112, 100), 0xFF0000u);
    EXPECT_EQ(tall.rgb(112, 350), 0x0000FFu);
    EXPECT_EQ(tall.rgb(5, 5), 0xFF0000u) << "the footprint fills the tall area";
    // No new upload is needed, since the texture holds the unturned picture. Three quarter turns
    // put the left, red half at the bottom.
    settings.rotation = 3;
    tall.clear(0xFF000000);
    fe_draw_picture(effects, tall.renderer(), texture, adapter, settings, 224, 448, 0);
    EXPECT_EQ(tall.rgb(112, 100), 0x0000FFu);
    EXPECT_EQ(tall.rgb(112, 350), 0xFF0000u);
    SDL_DestroyTexture(texture);
}

}  // namespace
