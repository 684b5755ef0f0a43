| The Z80 sound program, carried in the 68000 program and copied into the Z80's RAM.
        .section .rodata
        .balign 2
        .globl  sound_program, sound_program_end
sound_program:
        .incbin "test_game_sound.bin"
        .balign 2
sound_program_end:

        .section .note.GNU-stack, "", @progbits
