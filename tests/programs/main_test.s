| Main-CPU test program. It sits at the start of the program ROM: it fills the palette, copies
| a line of text tiles and a sprite list out of tables, copies the sound test program into the Z80's
| RAM and releases the Z80, opens the interrupt mask and then counts vertical blanks (IRQ 6)
| and scanline interrupts (IRQ 4) in main RAM, sending the Z80 a command every 16 frames and
| keeping its last answer from latch 3.
|
| It uses only long moves, program flow and the system instructions: counters are bumped with
| LEA 1(An),An, the 16-frame period is a DBRA countdown, and every register access is a long
| move whose unused half lands on an address that ignores it.
|
| Main RAM layout (all longs):
|   vblank_count    IRQ 6 taken
|   scanline_count  IRQ 4 taken
|   last_answer     latch 3 in the low byte, refreshed by the idle loop
|   commands_sent   the last command written to latch 1
|   countdown       frames until the next command, minus one
|   idle_loops      the idle loop's running count when IRQ 6 was last taken
|   idle_at_scan    the same when IRQ 4 was last taken

        .equ    main_ram,       0x800000
        .equ    vblank_count,   0x81F000
        .equ    scanline_count, 0x81F004
        .equ    last_answer,    0x81F008
        .equ    commands_sent,  0x81F00C
        .equ    countdown,      0x81F010
        .equ    idle_loops,     0x81F014
        .equ    idle_at_scan,   0x81F018
        .equ    text_tiles,     0x904000
        .equ    palette,        0xA00000
        .equ    latch1_low,     0xC00000        | long write: 0xC00000 ignores, 0xC00002 is latch 1
        .equ    sound_control,  0xC00008        | long write: 0xC0000A ignores the low half
        .equ    latch3_low,     0xC0000A        | long read: 0xC0000A reads 0, 0xC0000C is latch 3
        .equ    z80_ram,        0xC10000

        .text
        .org    0
        .long   0x00820000                      | supervisor stack: the top of main RAM
        .long   start
        .org    0x70
        .long   scanline_irq                    | level 4 autovector
        .org    0x78
        .long   vblank_irq                      | level 6 autovector

        .org    0x400
start:
        move.w  #0x2700, %sr
        lea     vblank_count, %a0
        moveq   #0, %d1
        moveq   #6, %d0
1:      move.l  %d1, (%a0)+
        dbra    %d0, 1b
        movea.l %d1, %a5                        | idle loop count

        | Every one of the 2304 palette entries gets a colour, two at a time: A2 holds the pair
        | and steps by D3 through the index form of LEA, since no add instruction is used.
        lea     palette, %a1
        movea.l #0x00000421, %a2
        move.l  #0x08420842, %d3
        move.l  #2304 / 2 - 1, %d0
3:      move.l  %a2, (%a1)+
        lea     0(%a2,%d3.l), %a2
        dbra    %d0, 3b

        lea     text_table, %a0
        lea     text_tiles, %a1
        moveq   #(text_end - text_table) / 4 - 1, %d0
        bsr.s   copy_longs

        lea     sprite_table, %a0
        lea     main_ram, %a1
        moveq   #(sprite_end - sprite_table) / 4 - 1, %d0
        bsr.s   copy_longs

        | The sound program goes into the Z80's RAM four bytes at a time, then the Z80 is released.
        lea     sound_program, %a0
        lea     z80_ram, %a1
        move.l  #(sound_program_end - sound_program) / 4 - 1, %d0
        bsr.s   copy_longs
        move.l  #0x50500000, sound_control

        move.w  #0x2000, %sr                    | every interrupt level open
idle:
        move.l  latch3_low, %d0
        move.l  %d0, last_answer
        lea     1(%a5), %a5
        bra.s   idle

| Copies d0 + 1 longs from (a0) to (a1).
copy_longs:
        move.l  (%a0)+, (%a1)+
        dbra    %d0, copy_longs
        rts

scanline_irq:
        move.l  %a5, idle_at_scan
        move.l  %a0, -(%sp)
        movea.l scanline_count, %a0
        lea     1(%a0), %a0
        move.l  %a0, scanline_count
        movea.l (%sp)+, %a0
        rte

vblank_irq:
        move.l  %a5, idle_loops
        movem.l %d0/%a0, -(%sp)
        movea.l vblank_count, %a0
        lea     1(%a0), %a0
        move.l  %a0, vblank_count
        move.l  countdown, %d0
        dbra    %d0, 2f
        moveq   #15, %d0
        movea.l commands_sent, %a0
        lea     1(%a0), %a0
        move.l  %a0, commands_sent
        move.l  %a0, latch1_low
2:      move.l  %d0, countdown
        movem.l (%sp)+, %d0/%a0
        rte

        .balign 4
| A line of 32 text tiles, numbers 1-32, colour 1.
text_table:
        .set    tile, 1
        .rept   32
        .word   tile, 0x0002
        .set    tile, tile + 1
        .endr
text_end:

| Four 32 x 32 sprites in a row (x, y, colour 1 and mask address high, mask address low,
| two 16-pixel units wide and 32 lines), each with its own image 0x100 mask words apart, then
| an entry of zeros that ends the list.
sprite_table:
        .set    sx, 16
        .set    mask, 0
        .rept   4
        .word   sx, 64, 0x0100, mask, 0x0420
        .set    sx, sx + 48
        .set    mask, mask + 0x100
        .endr
        .word   0, 0, 0, 0, 0, 0
sprite_end:

        .balign 4
sound_program:
        .incbin "sound_test.bin"
        .balign 4
sound_program_end:
