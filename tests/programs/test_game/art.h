/* The test game's pictures and sound as plain values: the pens of its sprites, background
   tiles and font (as the player reads it), and its sample wave. The asset tool turns them into the set's ROM files;
   the tests take the sprite pens from here to draw the picture they expect. Where each
   image lies in the ROMs is fixed here too, since the 68000 program needs the addresses. */
#ifndef TEST_GAME_ART_H
#define TEST_GAME_ART_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    art_sprite_images = 4,
    art_mask_slot = 0x400,      /* mask ROM words between two sprite images */
    art_colour_slot = 0x800,    /* colour ROM words between two sprite images */
    art_bg_tiles = 8,
    art_bg_first_code = 4,      /* the background codes start past the font's bytes */
    art_glyphs = 64,            /* text codes 0-63 are the characters ' ' to '_' */
    art_wave_period = 64,       /* u-law samples in one period of the sample ROM's square wave */
    /* The wave's bytes at the sample ROM's start: enough periods to outlast the longest
       note's envelope at its lowest pitch (the sound program's loop end says the same). */
    art_wave_bytes = 0x12000,
};

struct art_sprite {
    uint32_t width_units; /* 16 pixels each */
    uint32_t height;
};

extern const struct art_sprite art_sprites[art_sprite_images];

/* -1 for a transparent pixel, else 0-31. */
int art_sprite_pen(int image, int x, int y);
/* 0-31; 31 is transparent. */
int art_bg_pen(int tile, int x, int y);
/* 0-15; 15 is transparent. The glyph of character c is c - ' '. */
int art_text_pen(int glyph, int x, int y);
uint8_t art_wave_byte(int index);

#ifdef __cplusplus
}
#endif

#endif
