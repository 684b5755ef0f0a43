| Start-up of the 68000 programs written in C. The vector table goes into the BIOS ROM at
| address 0, as the board boots from it; the code lives in the game program ROM. Start-up
| copies the initialised data into main RAM, clears the rest of the program's RAM and calls
| main. The vertical blank (level 6) and scanline (level 4) interrupts call on_vblank and
| on_scanline; a program that defines neither gets empty ones. Any other exception writes
| a marker to crash_vector and stops, so a test can tell a fault from a slow run.

        .section .vectors, "a"
        .long   __stack_top
        .long   _start
        .rept   26
        .long   unexpected
        .endr
        .long   irq_scanline                    | 0x70: level 4 autovector
        .long   unexpected
        .long   irq_vblank                      | 0x78: level 6 autovector
        .rept   225
        .long   unexpected
        .endr

        .section .text.start, "ax"
        .globl  _start
_start:
        move.w  #0x2700, %sr
        lea     __stack_top, %sp
        clr.l   crash_vector
        clr.l   crash_pc
        lea     __data_load, %a0
        lea     __data_start, %a1
        lea     __data_end, %a2
1:      cmpa.l  %a2, %a1
        bcc.s   2f
        move.w  (%a0)+, (%a1)+
        bra.s   1b
2:      lea     __bss_end, %a2
3:      cmpa.l  %a2, %a1
        bcc.s   4f
        clr.w   (%a1)+
        bra.s   3b
4:      jsr     main
5:      stop    #0x2700
        bra.s   5b

irq_vblank:
        movem.l %d0-%d1/%a0-%a1, -(%sp)
        jsr     on_vblank
        movem.l (%sp)+, %d0-%d1/%a0-%a1
        rte

irq_scanline:
        movem.l %d0-%d1/%a0-%a1, -(%sp)
        jsr     on_scanline
        movem.l (%sp)+, %d0-%d1/%a0-%a1
        rte

| The 68000 does not stack the vector number, so the marker goes with the stacked PC.
unexpected:
        move.w  #0x2700, %sr
        move.l  2(%sp), crash_pc
        move.l  #0xDEADDEAD, crash_vector
6:      stop    #0x2700
        bra.s   6b

        .weak   on_vblank
on_vblank:
        rts
        .weak   on_scanline
on_scanline:
        rts

| First in the kept block (0x81F000), where a test finds them; start-up clears them.
        .section .kept, "aw", @nobits
        .globl  crash_vector, crash_pc
crash_vector:
        .skip   4
crash_pc:
        .skip   4

        .section .note.GNU-stack, "", @progbits
