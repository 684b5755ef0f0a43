| Main-CPU test program. It sits at the start of the program ROM: it lays out a palette, a line
| of text tiles and a sprite list, copies the sound test program into the Z80's RAM and
| releases the Z80, opens the interrupt mask and then counts vertical blanks (IRQ 6) and
| scanline-0 interrupts (IRQ 4) in main RAM, sending the Z80 a command every 16 frames and
| keeping its last answer from latch 3.

        .equ    main_ram,       0x800000
        .equ    vblank_count,   0x81F000        | long
        .equ    scanline_count, 0x81F004        | long
        .equ    last_answer,    0x81F008        | word
        .equ    commands_sent,  0x81F00A        | word
        .equ    video_ram,      0x900000
        .equ    text_tiles,     0x904000
        .equ    palette,        0xA00000
        .equ    latch1,         0xC00002
        .equ    latch3,         0xC0000C
        .equ    sound_control,  0xC00008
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
        clr.l   (%a0)+
        clr.l   (%a0)+
        clr.l   (%a0)+

        | Palette: 32 colours of a ramp through red, green and blue.
        lea     palette, %a0
        moveq   #31, %d0
        moveq   #0, %d1
1:      move.w  %d1, (%a0)+
        addi.w  #0x0421, %d1
        dbra    %d0, 1b

        | A line of 32 text tiles, numbers 1-32, colour 1.
        lea     text_tiles, %a0
        moveq   #31, %d0
        moveq   #1, %d1
2:      move.w  %d1, (%a0)+
        move.w  #0x0002, (%a0)+
        addq.w  #1, %d1
        dbra    %d0, 2b

        | Sprite list: four 32 x 32 sprites in a row, then the end of the list.
        lea     main_ram, %a0
        moveq   #3, %d0
        moveq   #16, %d1
3:      move.w  %d1, (%a0)+                     | x
        move.w  #64, (%a0)+                     | y
        move.w  #0x0100, (%a0)+                 | colour 1, mask address high
        move.w  %d1, (%a0)+                     | mask address low
        move.w  #0x0420, (%a0)+                 | two 16-pixel units wide (2 << 9), 32 lines
        addi.w  #48, %d1
        dbra    %d0, 3b
        clr.w   8(%a0)

        | The sound program goes into the Z80's RAM byte by byte, then the Z80 is released.
        lea     sound_program, %a0
        lea     z80_ram, %a1
        move.w  #(sound_program_end - sound_program - 1), %d0
4:      move.b  (%a0)+, (%a1)+
        dbra    %d0, 4b
        move.w  #0x5050, sound_control

        move.w  #0x2000, %sr                    | every interrupt level open
idle:
        move.w  latch3, %d0
        move.w  %d0, last_answer
        bra.s   idle

scanline_irq:
        addq.l  #1, scanline_count
        rte

vblank_irq:
        move.l  %d0, -(%sp)
        addq.l  #1, vblank_count
        move.l  vblank_count, %d0
        andi.w  #15, %d0
        bne.s   5f
        addq.w  #1, commands_sent
        move.w  commands_sent, %d0
        move.b  %d0, latch1 + 1
5:      move.l  (%sp)+, %d0
        rte

        .even
sound_program:
        .incbin "sound_test.bin"
sound_program_end:
        .even
