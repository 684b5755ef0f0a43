/* Where the test game keeps what a test or the frontend reads in main RAM. */
#ifndef TEST_GAME_LAYOUT_H
#define TEST_GAME_LAYOUT_H

#ifndef GAME_VERSION
#define GAME_VERSION 0
#endif

/* The players' scores, eight BCD digits in tens, where the frontend's score gadgets look. */
#if GAME_VERSION == 1
#define game_score_p1 0x81B440
#define game_score_p2 0x81B448
#else
#define game_score_p1 0x81B436
#define game_score_p2 0x81B43E
#endif

/* The kept block after the runtime's crash words: magic, high score (BCD tens), check. */
#define game_high_block 0x81F008
#define game_high_magic 0x48495343u

#endif
