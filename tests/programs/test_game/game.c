/* The test game: a small 68000 program in C that uses the whole board the way a game does.
   It boots from the vectors, lays out both tilemaps and the palette, hands the sound program
   to the Z80 and plays a chime when the Z80 reports ready. Every frame it scrolls the
   background (with a per-line wave) and the text layer, moves its sprites (zoomed, grown
   and flipped), reads both players and the DIP switches, scores button presses in BCD,
   keeps the high score in the part of main RAM that survives in NVRAM, and shows the clock
   chip's time. GAME_VERSION (0 or 1) gives each version of the set its own title and
   colours and its own score addresses.

   The game is vertical: its monitor stands on its side, so the player sees the board's
   448 x 224 picture turned a quarter counter-clockwise, its top edge on the player's left.
   Everything the player reads or steers is laid out for that screen: text runs down the
   tilemap's rows with glyphs drawn turned, and the joystick moves the ships along the
   player's axes. */
#include <stdint.h>

#include "c_runtime/bcd.h"
#include "test_game/art.h"
#include "test_game/game_layout.h"

#define WORD(address) (*(volatile uint16_t*)(address))
#define BYTE(address) (*(volatile uint8_t*)(address))

enum {
    sprite_list = 0x800000,
    bg_tiles = 0x900000,
    text_tiles = 0x904000,
    line_scroll = 0x907000,
    palette = 0xA00000,
    zoom_table = 0xB01000,
    bg_scroll_y = 0xB02000,
    bg_scroll_x = 0xB03000,
    text_scroll_y = 0xB05000,
    text_scroll_x = 0xB06000,
    latch1 = 0xC00003,
    clock_bit = 0xC00006,
    clock_bit_write = 0xC00007,
    sound_control = 0xC00008,
    latch3 = 0xC0000D,
    players = 0xC08000,
    system_inputs = 0xC08004,
    dip_switches = 0xC08007,
    z80_ram = 0xC10000,
};

extern const uint16_t sound_program[];
extern const uint16_t sound_program_end[];

/* What survives a power cycle: checked before it is believed. */
struct high_score_block {
    uint32_t magic;
    uint32_t score;     /* BCD, in tens */
    uint32_t check;
};
static struct high_score_block high __attribute__((section(".kept"), used));

static volatile uint32_t vblanks;
static volatile uint32_t scanlines;

void on_vblank(void) { ++vblanks; }
void on_scanline(void) { ++scanlines; }

static volatile uint32_t* const score_p1 = (volatile uint32_t*)game_score_p1;
static volatile uint32_t* const score_p2 = (volatile uint32_t*)game_score_p2;

static uint32_t frame;
static uint16_t held_before;
static uint8_t system_before;
/* In the board's coordinates: player 1 low on the player's screen pointing up, player 2
   high pointing down (flip bit 0 turns a ship over on the player's screen, bit 1 mirrors it). */
static int16_t ship_x[2] = {120, 280};
static int16_t ship_y[2] = {150, 150};
static uint8_t ship_flip[2] = {0, 1};
static uint8_t clock_time[3];   /* hours, minutes, seconds in BCD */
static uint8_t chime_sent;
static uint8_t credits;

/* The player's screen in text cells: 28 across, 56 down. The player's column is the
   tilemap's row, and the player's top row the tilemap's rightmost visible column. */
enum { screen_rows = 448 / 8 };

static void put_text(int column, int row, int colour, const char* text)
{
    volatile uint16_t* tile = (volatile uint16_t*)(text_tiles + 4 * (column * 64 + (screen_rows - 1 - row)));
    for (; *text != '\0'; ++text, tile += 2 * 64) {
        tile[0] = (uint16_t)(*text - ' ');
        tile[1] = (uint16_t)(colour << 1);
    }
}

static void put_hex(char* out, uint32_t value, int digits)
{
    for (int i = digits - 1; i >= 0; --i) {
        out[i] = "0123456789ABCDEF"[value & 0xF];
        value >>= 4;
    }
    out[digits] = '\0';
}

/* A BCD score in tens as its nine digits (the last is always 0). */
static void put_score(char* out, uint32_t tens)
{
    put_hex(out, tens, 8);
    out[8] = '0';
    out[9] = '\0';
}

/* The clock chip: every access is a clock pulse carrying bit 0. Four bits of 15 copy the
   running clock into the registers; four bits of a register's number, least significant
   first, are followed by its eight bits, bit 0 first. */
static void clock_write_bit(uint8_t bit) { BYTE(clock_bit_write) = bit; }

static uint8_t clock_register(uint8_t number)
{
    for (int i = 0; i < 4; ++i)
        clock_write_bit((number >> i) & 1);
    uint8_t value = 0;
    for (int i = 0; i < 8; ++i)
        value = (uint8_t)(value | (WORD(clock_bit) & 1) << i);
    return value;
}

static void read_clock(void)
{
    for (int i = 0; i < 4; ++i)
        clock_write_bit(1);
    clock_time[0] = clock_register(4);
    clock_time[1] = clock_register(3);
    clock_time[2] = clock_register(2);
}

static uint16_t colour_word(uint32_t red, uint32_t green, uint32_t blue)
{
#if GAME_VERSION == 1
    const uint32_t swap = red;
    red = blue;
    blue = swap;
#endif
    return (uint16_t)((red & 31) << 10 | (green & 31) << 5 | (blue & 31));
}

static void set_palette(void)
{
    volatile uint16_t* p = (volatile uint16_t*)palette;
    for (uint32_t i = 0; i < 1024; ++i) {   /* sprites: 32 palettes of 32 */
        const uint32_t c = i & 31, n = i >> 5;
        p[i] = colour_word(c + n * 3, c * 2 + n, 31 - c);
    }
    for (uint32_t i = 0; i < 1024; ++i) {   /* background: darker, so the text reads over it */
        const uint32_t c = i & 31, n = i >> 5;
        p[1024 + i] = colour_word(c >> 2, ((c + n * 4) & 31) >> 2, 4 + (c >> 2));
    }
    for (uint32_t i = 0; i < 256; ++i) {    /* text: 16 palettes of 16, a shadow at 9 */
        const uint32_t c = i & 15, n = i >> 4;
        p[2048 + i] = c == 9 ? 0 : colour_word(31 - c, 31 - (n & 3) * 6 - c, 31 - (n >> 2) * 7);
    }
}

/* Zoom masks: entry k drops (or, growing, doubles) k columns of every 32. */
static void set_zoom_table(void)
{
    for (uint32_t k = 0; k <= 16; ++k) {
        uint32_t mask = 0;
        for (uint32_t n = 0; n < 32; ++n)
            if ((n * k) % 32 < k)
                mask |= 1u << n;
        WORD(zoom_table + 4 * k) = (uint16_t)(mask >> 16);
        WORD(zoom_table + 4 * k + 2) = (uint16_t)mask;
    }
}

static void set_background(void)
{
    for (uint32_t row = 0; row < 16; ++row)
        for (uint32_t column = 0; column < 64; ++column) {
            const uint32_t m = row * 64 + column;
            WORD(bg_tiles + 4 * m) = (uint16_t)(art_bg_first_code + (column * 3 + row * 5) % art_bg_tiles);
            WORD(bg_tiles + 4 * m + 2) = (uint16_t)(((column + row) & 7) << 1 | ((column ^ row) & 3) << 6);
        }
}

static void start_sound(void)
{
    volatile uint16_t* to = (volatile uint16_t*)z80_ram;
    for (const uint16_t* from = sound_program; from < sound_program_end; ++from)
        *to++ = *from;
    WORD(sound_control) = 0x5050;
}

static void put_sprite(int index, int32_t x, int32_t y, int image, int colour, int flip, int zoom_x, int zoom_y,
                       int grow, int behind)
{
    volatile uint16_t* e = (volatile uint16_t*)(sprite_list + 10 * index);
    const uint32_t mask_addr = (uint32_t)image * art_mask_slot;
    e[0] = (uint16_t)((grow & 1) << 15 | zoom_x << 11 | (x & 0x7FF));
    e[1] = (uint16_t)((grow >> 1) << 15 | zoom_y << 11 | (y & 0x3FF));
    e[2] = (uint16_t)(flip << 13 | colour << 8 | behind << 7 | (mask_addr >> 16));
    e[3] = (uint16_t)mask_addr;
    e[4] = (uint16_t)(art_sprites[image].width_units << 9 | art_sprites[image].height);
}

/* 0, 1, ... 15, 16, 15, ... 1: a triangle wave over 32 steps. */
static int32_t triangle(uint32_t t)
{
    t &= 31;
    return (int32_t)(t < 16 ? t : 32 - t);
}

/* The player's up is the board's right and the player's left the board's up. */
static void move_ships(uint16_t held)
{
    for (int p = 0; p < 2; ++p) {
        const uint16_t h = (uint16_t)(held >> (8 * p));
        if (h & 0x02) ship_x[p] = (int16_t)(ship_x[p] < 416 ? ship_x[p] + 2 : 416);
        if (h & 0x04) ship_x[p] = (int16_t)(ship_x[p] > 0 ? ship_x[p] - 2 : 0);
        if (h & 0x08) {
            ship_y[p] = (int16_t)(ship_y[p] > 0 ? ship_y[p] - 2 : 0);
            ship_flip[p] |= 2;
        }
        if (h & 0x10) {
            ship_y[p] = (int16_t)(ship_y[p] < 192 ? ship_y[p] + 2 : 192);
            ship_flip[p] &= 1;
        }
    }
}

static void score(volatile uint32_t* points, uint8_t sound)
{
    uint32_t carry = 0;
    *points = bcd_add(*points, 0x10, &carry);
    if (carry)
        *points = 0x99999999u;
    BYTE(latch1) = sound;
    if (*points > high.score) {
        high.score = *points;
        high.check = high.score ^ game_high_magic;
    }
}

static void step_frame(void)
{
    const uint16_t held = (uint16_t)~WORD(players);
    const uint16_t pressed = (uint16_t)(held & ~held_before);
    held_before = held;
    const uint8_t system = (uint8_t)~WORD(system_inputs);
    const uint8_t coins = (uint8_t)(system & ~system_before & 0x03);
    system_before = system;
    const uint8_t dips = BYTE(dip_switches);

    move_ships(held);
    if (pressed & 0x0001)
        *score_p1 = 0;
    if (pressed & 0x0100)
        *score_p2 = 0;
    if (pressed & 0x0020)
        score(score_p1, 2);
    if (pressed & 0x2000)
        score(score_p2, 3);
    if (coins)
        credits = (uint8_t)(credits < 99 ? credits + 1 : 99);
    if (!chime_sent && BYTE(latch3) == 0xA5) {
        BYTE(latch1) = 1;
        chime_sent = 1;
    }
    if (frame % 30 == 0)
        read_clock();

    /* The background drifts right and down; each line adds a wave of its own. */
    WORD(bg_scroll_x) = (uint16_t)(frame * 2);
    WORD(bg_scroll_y) = (uint16_t)(frame / 2);
    for (uint32_t y = 0; y < 224; ++y)
        WORD(line_scroll + 2 * y) = (uint16_t)triangle(y / 2 + frame);
    WORD(text_scroll_x) = (uint16_t)((frame >> 2) & 7);
    WORD(text_scroll_y) = (uint16_t)(frame & 32 ? 1 : 0);

    put_sprite(0, ship_x[0], ship_y[0], 0, 1, ship_flip[0], 0, 0, 0, 0);
    put_sprite(1, ship_x[1], ship_y[1], 0, 2, ship_flip[1], 0, 0, 0, 0);
    put_sprite(2, 40 + 4 * triangle(frame / 2), 40 + 2 * triangle(frame / 3 + 8), 1, 3, 0, (int)(frame >> 4) & 7,
               (int)(frame >> 4) & 7, 0, 0);
    put_sprite(3, 300 - 3 * triangle(frame / 2), 30, 1, 4, 1, (int)(frame >> 5) & 7, 3, 3, 0);
    put_sprite(4, (int32_t)(frame * 3 % 480) - 16, 100, 2, 5, 0, 0, 0, 0, 1);
    put_sprite(5, 200, 120 + triangle(frame), 3, 6, 3, 2, 0, 0, 0);
    put_sprite(6, 330, 150, 3, 7, 2, 0, (int)(frame >> 3) & 7, 2, 0);
    WORD(sprite_list + 10 * 7 + 8) = 0;

    char line[40];
    char digits[12];
    put_score(digits, *score_p1);
    put_text(2, 4, 2, "1P");
    put_text(5, 4, 0, digits);
    put_score(digits, *score_p2);
    put_text(2, 5, 2, "2P");
    put_text(5, 5, 0, digits);
    put_score(digits, high.score);
    put_text(2, 6, 3, "HI");
    put_text(5, 6, 3, digits);
    put_hex(digits, held, 4);
    put_text(2, 8, 1, "IN");
    put_text(5, 8, 0, digits);
    put_hex(digits, system, 2);
    put_text(11, 8, 1, "SYS");
    put_text(15, 8, 0, digits);
    put_hex(digits, dips, 2);
    put_text(19, 8, 1, "DIP");
    put_text(23, 8, 0, digits);
    put_hex(line, clock_time[0], 2);
    line[2] = ':';
    put_hex(line + 3, clock_time[1], 2);
    line[5] = ':';
    put_hex(line + 6, clock_time[2], 2);
    put_text(2, 9, 1, "TIME");
    put_text(7, 9, 0, line);
    put_hex(digits, BYTE(latch3), 2);
    put_text(2, 10, 1, "SOUND");
    put_text(8, 10, 0, digits);
    put_hex(digits, credits, 2);
    put_text(12, 10, 1, "CREDIT");
    put_text(19, 10, 0, digits);
    put_text(2, 52, 4, (dips & 1) ? "            " : "SERVICE MODE");
    put_hex(digits, frame, 8);
    put_text(2, 54, 1, "FRAME");
    put_text(8, 54, 0, digits);
}

int main(void)
{
    for (uint32_t i = 0; i < 0x800; ++i)
        WORD(sprite_list + 2 * i) = 0;
    if (high.magic != game_high_magic || high.check != (high.score ^ game_high_magic)) {
        high.magic = game_high_magic;
        high.score = 0;
        high.check = game_high_magic;
    }
    *score_p1 = 0;
    *score_p2 = 0;
    set_palette();
    set_zoom_table();
    set_background();
    put_text(2, 1, 5, "STORMQUILL");
#if GAME_VERSION == 1
    put_text(2, 2, 5, "EMBER CREST TEST");
#else
    put_text(2, 2, 5, "KEL-UM-RIN TEST");
#endif
    start_sound();
    read_clock();
    __asm__ volatile("move.w #0x2000, %%sr" ::: "cc");
    for (;;) {
        /* Polls rather than stops: STOP restarts itself every four cycles until an
           interrupt comes, so it costs the emulation more than a slower polling loop. */
        const uint32_t seen = vblanks;
        while (vblanks == seen)
            ;
        step_frame();
        ++frame;
    }
}
