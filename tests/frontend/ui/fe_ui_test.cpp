/*
 * Checks the UI drawing layer from the bottom up: the packed glyph table, the UTF-8 decoder, the
 * text metrics computed from both, and finally the shapes and text painted on a software canvas.
 * Expected widths are recomputed from the glyph table itself, so the metric tests follow the
 * font's data and do not repeat its numbers. The drawing tests read pixels back from the canvas,
 * which their fixture clears to opaque black, so a lit pixel is one that was painted. The font is
 * state outside the fixture: a test that draws text has to call fe_font_init first, and the
 * teardown frees it again.
 */
#include "frontend/ui/fe_ui.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "soft_canvas.h"
#include "support/compression.h"

namespace {

// Opaque with all four bytes equal, so it reads the same in either channel order.
constexpr uint32_t white = 0xFFFFFFFF;

// The cast keeps a byte above 127 from turning negative where char is signed, since a negative
// code point maps to the question mark. The result is a double so that sums are rounded only once,
// at the end.
double advance_of(char c) { return fe_font_glyph(fe_glyph_index(static_cast<unsigned char>(c))).advance; }

TEST(FontAtlas, InflatesToTheAtlasSizeAndEveryCellLiesInItsRow) {
    size_t size = 0;
    const uint8_t* stream = fe_font_atlas_stream(&size);
    std::vector<uint8_t> alpha;
    // One alpha byte per pixel: 1024 wide and 348 high, which is six rows of 58. That is why the
    // last permitted cell top below is 290, as 290 + 58 = 348.
    ASSERT_TRUE(support::decompress(stream, size, 1024 * 348, alpha));

    int32_t last_y = 0, last_end = 0;
    for (int32_t i = 0; i < fe_glyph_count; ++i) {
        const fe_glyph g = fe_font_glyph(i);
        SCOPED_TRACE(i);
        EXPECT_EQ(g.h, 58);
        EXPECT_EQ(g.y % 58, 0);
        EXPECT_LE(g.y, 290);
        EXPECT_GE(g.x, 0);
        EXPECT_LE(g.x + g.w, 1024);
        EXPECT_EQ(g.reserved, 0);
        EXPECT_GE(g.advance, 0.0f);
        // Cells follow one another without overlapping, row by row.
        if (g.y == last_y) EXPECT_GE(g.x, last_end);
        else EXPECT_GT(g.y, last_y);
        last_y = g.y;
        last_end = g.x + g.w;
    }
    EXPECT_EQ(fe_font_glyph(fe_glyph_index(173)).advance, 0.0f);  // the soft hyphen takes no room
}

TEST(FontAtlas, CodePointsMapToTheirRecordsAndTheRestToTheQuestionMark) {
    // Two ranges have records: 32 to 126 sit at code point - 32, and 160 to 255 follow at code
    // point - 65, so 160 gives 95 and 255 gives 190. Both edges of each gap are tried, and
    // everything outside the ranges gives 31, the record of '?' (63 - 32).
    const struct { int32_t code_point, index; } cases[] = {
        {32, 0}, {'?', 31}, {126, 94}, {160, 95}, {255, 190}, {31, 31}, {127, 31}, {159, 31}, {256, 31}, {-1, 31},
    };
    for (const auto& c : cases) EXPECT_EQ(fe_glyph_index(c.code_point), c.index) << c.code_point;
}

TEST(Utf8, DecodesCharactersAndCutsBrokenSequencesBeforeTheByteThatBreaksThem) {
    struct step {
        int32_t taken, code_point;
    };
    // Each step holds the bytes consumed and the code point, with -1 for anything that can't be
    // shown. A well-formed character outside the font is consumed whole, so it yields a single -1.
    // The split literals stop a hex escape from swallowing a following letter that is also a hex
    // digit. In the overlong case, C1 A9 decodes as 1 * 64 + 41 = 105, which is 'i'.
    const struct {
        const char* text;
        std::vector<step> steps;
    } cases[] = {
        {"A", {{1, 'A'}}},
        {"\xC3\xA9", {{2, 0xE9}}},
        {"\xC2\xA0", {{2, 160}}},
        {"\xC3" "A", {{1, -1}, {1, 'A'}}},
        {"\xC3", {{1, -1}}},
        {"\x80" "a", {{1, -1}, {1, 'a'}}},
        {"\xE2\x82\xAC", {{3, -1}}},  // the euro sign lies outside the font
        {"\xE2\x82" "A", {{2, -1}, {1, 'A'}}},
        {"\xF0\x9F\x98\x80", {{4, -1}}},
        {"ab\xFF" "c", {{1, 'a'}, {1, 'b'}, {1, -1}, {1, 'c'}}},
        {"\x01\x7F", {{1, -1}, {1, -1}}},
        {"\xC1\xA9", {{2, 'i'}}},  // overlong forms are taken as they decode
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const char* p = c.text;
        for (const step& s : c.steps) {
            int32_t code_point = 0;
            EXPECT_EQ(fe_utf8_next(p, &code_point), s.taken);
            EXPECT_EQ(code_point, s.code_point);
            // Advances by the expected count, not the returned one, so one wrong result does not
            // shift the steps after it.
            p += s.taken;
        }
        int32_t code_point = 0;
        // Every text must end exactly at its terminator, where the decoder consumes nothing.
        EXPECT_EQ(fe_utf8_next(p, &code_point), 0);
    }
}

TEST(TextMetrics, LineHeightsAndWidthsFollowTheTable) {
    EXPECT_EQ(fe_text_line_height(44), 58);
    // The height of 58 at size 44 scales with the size: 58 * 20 / 44 is 26.36, and 26 is expected.
    EXPECT_EQ(fe_text_line_height(20), 26);
    EXPECT_EQ(fe_text_line_height(22), 29);

    EXPECT_EQ(fe_text_width("A", 44), static_cast<int32_t>(advance_of('A') + 0.5));
    EXPECT_EQ(fe_text_width("A", 22), static_cast<int32_t>(22 / 44.0 * advance_of('A') + 0.5));
    // The invalid byte counts with the advance of '?'. The advances are summed before scaling and
    // rounding, because rounding glyph by glyph would let the error grow with the length of the
    // text.
    const double abqc = advance_of('a') + advance_of('b') + advance_of('?') + advance_of('c');
    EXPECT_EQ(fe_text_width("ab\xFF" "c", 44), static_cast<int32_t>(abqc + 0.5));
    EXPECT_EQ(fe_text_width("ab\xFF" "c", 30), static_cast<int32_t>(30 / 44.0 * abqc + 0.5));
    const double space = fe_font_glyph(0).advance;
    EXPECT_EQ(fe_text_width("   ", 44), static_cast<int32_t>(3 * space + 0.5));
    EXPECT_EQ(fe_text_width("", 44), 0);
    EXPECT_EQ(fe_text_width(nullptr, 44), 0);
}

class UiDrawing : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here makes gtest skip the test body, so no test draws on a canvas that
        // could not be set up.
        ASSERT_TRUE(canvas.ok()) << SDL_GetError();
        canvas.clear(0xFF000000);
    }
    // Runs before the canvas member is destroyed, so the font goes while the renderer it was made
    // with still exists. It also lets the next test start without a font.
    void TearDown() override { fe_font_free(); }

    // Pixels of the canvas as a vector, to compare two drawings.
    std::vector<uint32_t> snapshot() const {
        std::vector<uint32_t> pixels;
        for (int32_t y = 0; y < canvas.height(); ++y)
            for (int32_t x = 0; x < canvas.width(); ++x) pixels.push_back(canvas.at(x, y));
        return pixels;
    }
    // Clears first, so two results differ only through the text, position, size or alignment
    // passed in.
    std::vector<uint32_t> drawn(const char* text, int32_t x, int32_t size, int32_t align) {
        canvas.clear(0xFF000000);
        fe_draw_text(canvas.renderer(), text, x, 10, size, white, align);
        return snapshot();
    }
    // Counts pixels that are not black, so something painted in black would go unnoticed.
    int32_t painted() const {
        int32_t count = 0;
        for (int32_t y = 0; y < canvas.height(); ++y)
            for (int32_t x = 0; x < canvas.width(); ++x) count += canvas.rgb(x, y) != 0;
        return count;
    }

    soft_canvas canvas{320, 90};
};

TEST_F(UiDrawing, ColourWordsPutRedInTheLowByteAndBlendOnlyBelowFullAlpha) {
    fe_fill_rect(canvas.renderer(), 0, 0, 4, 4, 0xFF0000FF);
    // The canvas reads back as ARGB, with red in the high colour byte, while the drawing calls
    // take red in the low byte.
    EXPECT_EQ(canvas.at(1, 1), 0xFFFF0000u);
    fe_fill_rect(canvas.renderer(), 0, 0, 4, 4, 0xFF00FF00);
    EXPECT_EQ(canvas.at(1, 1), 0xFF00FF00u);
    fe_fill_rect(canvas.renderer(), 0, 0, 4, 4, 0xFFFF0000);
    EXPECT_EQ(canvas.at(1, 1), 0xFF0000FFu);

    canvas.clear(0xFF000000);
    fe_fill_rect(canvas.renderer(), 0, 0, 4, 4, 0x80FFFFFF);  // half white over black
    const uint32_t blended = canvas.rgb(1, 1) & 255;
    EXPECT_GT(blended, 100u);
    EXPECT_LT(blended, 160u);
    canvas.clear(0xFF000000);
    // Over black this should come out near 254. Treating it as opaque would give 255 and fail the
    // upper bound.
    fe_fill_rect(canvas.renderer(), 0, 0, 4, 4, 0xFEFFFFFF);  // alpha 254 still blends
    EXPECT_LT(canvas.rgb(1, 1) & 255, 255u);
    EXPECT_GE(canvas.rgb(1, 1) & 255, 253u);
    EXPECT_EQ(canvas.rgb(3, 4), 0u);  // nothing outside the rectangle
}

TEST_F(UiDrawing, OutlinePaintsOnlyTheBorder) {
    fe_outline_rect(canvas.renderer(), 5, 5, 10, 8, 2, white);
    // The top and bottom bars take the full width, 2 * 10 * 2 = 40, and the side bars only the 4
    // rows between them, 2 * 4 * 2 = 16. The total of 56 counts each corner once.
    EXPECT_EQ(painted(), 2 * 10 * 2 + 2 * (8 - 4) * 2);
    EXPECT_NE(canvas.rgb(5, 5), 0u);
    EXPECT_NE(canvas.rgb(14, 12), 0u);
    EXPECT_NE(canvas.rgb(6, 8), 0u);
    // The hollow part spans x 7 to 12 and y 7 to 10, so this pixel and the next are its opposite
    // corners.
    EXPECT_EQ(canvas.rgb(7, 7), 0u);
    EXPECT_EQ(canvas.rgb(12, 10), 0u);
    EXPECT_EQ(canvas.rgb(15, 5), 0u);
}

TEST_F(UiDrawing, RoundedRectangleShrinksAnOversizedRadius) {
    // 10 x 6 with radius 8: the radius becomes 3, so only the top and bottom rows lose a
    // pixel at each end and the four rows between are full.
    fe_fill_round_rect(canvas.renderer(), 20, 20, 10, 6, 8, white);
    EXPECT_EQ(painted(), 8 * 2 + 10 * 4);
    for (int32_t y : {20, 25}) {
        EXPECT_EQ(canvas.rgb(20, y), 0u);
        EXPECT_EQ(canvas.rgb(29, y), 0u);
        EXPECT_NE(canvas.rgb(21, y), 0u);
        EXPECT_NE(canvas.rgb(28, y), 0u);
    }
    for (int32_t y = 21; y <= 24; ++y) {
        EXPECT_NE(canvas.rgb(20, y), 0u);
        EXPECT_NE(canvas.rgb(29, y), 0u);
    }

    // A large box keeps its radius: corners cut, edge middles full, no pixel outside.
    canvas.clear(0xFF000000);
    fe_fill_round_rect(canvas.renderer(), 100, 10, 80, 60, 12, white);
    EXPECT_EQ(canvas.rgb(100, 10), 0u);
    EXPECT_EQ(canvas.rgb(179, 69), 0u);
    // The corner's arc is centred near (112, 22). This pixel is about 14 away from there, beyond
    // the radius of 12, so it stays unpainted.
    EXPECT_EQ(canvas.rgb(102, 12), 0u);
    EXPECT_NE(canvas.rgb(140, 10), 0u);
    EXPECT_NE(canvas.rgb(100, 40), 0u);
    EXPECT_NE(canvas.rgb(179, 40), 0u);
    EXPECT_NE(canvas.rgb(140, 69), 0u);
    EXPECT_EQ(canvas.rgb(99, 40), 0u);
    EXPECT_EQ(canvas.rgb(180, 40), 0u);
    EXPECT_EQ(canvas.rgb(140, 70), 0u);
}

TEST_F(UiDrawing, GradientUsesOneBandPerRowUpTo64Bands) {
    // Opaque red 0 to 200: height 10 gives rows of 0, 20, ... 180; the bottom colour is not reached.
    fe_fill_gradient(canvas.renderer(), 0, 0, 4, 10, 0xFF000000, 0xFF0000C8);
    for (int32_t y = 0; y < 10; ++y) EXPECT_EQ(canvas.rgb(2, y), static_cast<uint32_t>(20 * y) << 16) << y;
    EXPECT_EQ(canvas.rgb(2, 10), 0u);

    // Height 80 (64 bands of one or two rows), falling green: count the runs of one colour.
    canvas.clear(0xFF000000);
    fe_fill_gradient(canvas.renderer(), 10, 5, 3, 80, 0xFF00FF00, 0xFF000000);
    int32_t runs = 0, shortest = 99, longest = 0, length = 0;
    for (int32_t y = 5; y < 85; ++y) {
        ++length;
        // The test for row 84 closes the last run without depending on the row below the gradient.
        // Neighbouring bands differ by 3 or 4 levels of green, so two bands can't merge into one
        // run and the runs equal the bands.
        if (y == 84 || canvas.rgb(11, y + 1) != canvas.rgb(11, y)) {
            ++runs;
            shortest = std::min(shortest, length);
            longest = std::max(longest, length);
            length = 0;
        }
    }
    EXPECT_EQ(runs, 64);
    EXPECT_EQ(shortest, 1);
    EXPECT_EQ(longest, 2);
    EXPECT_EQ(canvas.rgb(11, 5), 0x00FF00u);
    // The last band is number 63, so it stops one step short of the end colour: 63 * -255 / 64
    // truncates to -251, leaving a green of 4.
    EXPECT_EQ(canvas.rgb(11, 84), static_cast<uint32_t>(255 + 63 * (0 - 255) / 64) << 8);

    // Per-channel signed steps truncate toward zero: red falls 15 + (-15 / 4) = 12, blue rises to 3.
    canvas.clear(0xFF000000);
    fe_fill_gradient(canvas.renderer(), 0, 0, 2, 4, 0xFF00000F, 0xFF0F0000);
    // Rounding down instead of toward zero would make the red step -4 and the result 11.
    EXPECT_EQ(canvas.rgb(0, 1), 0x0C0003u);
    // The canvas is deliberately not cleared: the top row of the previous gradient, red 15, must
    // survive this call.
    fe_fill_gradient(canvas.renderer(), 0, 0, 2, 0, 0xFFFFFFFF, 0xFFFFFFFF);
    EXPECT_EQ(canvas.rgb(0, 0), 0x0F0000u) << "a gradient of no height draws nothing";
}

TEST_F(UiDrawing, TextIsDrawnOnlyOnceTheFontExists) {
    EXPECT_EQ(fe_draw_text(canvas.renderer(), "Hello", 10, 10, 44, white, 0), 0);
    EXPECT_EQ(painted(), 0);
    ASSERT_EQ(fe_font_init(canvas.renderer()), 1);
    EXPECT_EQ(fe_draw_text(canvas.renderer(), nullptr, 10, 10, 44, white, 0), 0);
    EXPECT_EQ(fe_draw_text(canvas.renderer(), "Hello", 10, 10, 44, white, 0), fe_text_width("Hello", 44));
    EXPECT_GT(painted(), 100);
}

TEST_F(UiDrawing, GlyphsLandInTheirCellsWithTheTextColour) {
    ASSERT_EQ(fe_font_init(canvas.renderer()), 1);
    fe_draw_text(canvas.renderer(), "H", 50, 10, 44, 0xFF0000FF, 0);  // opaque red
    const fe_glyph h = fe_font_glyph(fe_glyph_index('H'));
    // The starting values lie outside the 320 x 90 canvas, so the first lit pixel replaces all
    // four.
    int32_t left = 999, right = -1, top = 999, bottom = -1;
    for (int32_t y = 0; y < canvas.height(); ++y)
        for (int32_t x = 0; x < canvas.width(); ++x) {
            const uint32_t p = canvas.rgb(x, y);
            if (p == 0) continue;
            // Soft glyph edges blend red into black, which dims the red but must not light green
            // or blue.
            EXPECT_EQ(p & 0x00FFFF, 0u) << "only red is lit";
            left = std::min(left, x), right = std::max(right, x);
            top = std::min(top, y), bottom = std::max(bottom, y);
        }
    EXPECT_GE(left, 50 + h.x_offset);
    // At size 44 the glyph is drawn unscaled, so its cell width from the table bounds the pixels
    // directly. Right and bottom are the last lit pixels, hence the strict comparisons.
    EXPECT_LT(right, 50 + h.x_offset + h.w);
    EXPECT_GE(top, 10);
    EXPECT_LT(bottom, 10 + 58);
    EXPECT_GT(bottom - top, 25) << "a capital at size 44 is about 32 pixels tall";
    EXPECT_GT(canvas.rgb((left + right) / 2 - 8, (top + bottom) / 2) >> 16, 200u) << "the stem is solid";
}

TEST_F(UiDrawing, InvalidBytesDrawAQuestionMarkAndSpacesOnlyAdvance) {
    ASSERT_EQ(fe_font_init(canvas.renderer()), 1);
    EXPECT_EQ(drawn("ab\xFF" "c", 10, 44, 0), drawn("ab?c", 10, 44, 0));
    // The three bytes of the euro sign give one question mark, not three.
    EXPECT_EQ(drawn("a\x01" "b\xE2\x82\xAC", 10, 30, 0), drawn("a?b?", 10, 30, 0));
    EXPECT_NE(drawn("ab c", 10, 44, 0), drawn("abc", 10, 44, 0));
    canvas.clear(0xFF000000);
    // Spaces paint nothing but still count in the returned width.
    EXPECT_EQ(fe_draw_text(canvas.renderer(), "   ", 10, 10, 44, white, 0), fe_text_width("   ", 44));
    EXPECT_EQ(painted(), 0);
}

TEST_F(UiDrawing, AlignmentMovesThePenStartByTheWidth) {
    ASSERT_EQ(fe_font_init(canvas.renderer()), 1);
    for (const char* text : {"W", "Wide text", "i"}) {
        const int32_t width = fe_text_width(text, 30);
        SCOPED_TRACE(text);
        // The half width is an integer division, so an odd width such as 41 moves the pen by 20.
        // Comparing with a left-aligned drawing at the shifted position checks every pixel, not
        // just the edges.
        EXPECT_EQ(drawn(text, 160, 30, align_centre), drawn(text, 160 - width / 2, 30, align_left));
        EXPECT_EQ(drawn(text, 300, 30, align_right), drawn(text, 300 - width, 30, align_left));
        // An alignment value that is not one of the known ones behaves like left.
        EXPECT_EQ(drawn(text, 40, 30, 7), drawn(text, 40, 30, align_left));
    }
}

}  // namespace
