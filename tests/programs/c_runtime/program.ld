/* The board's view of a C program: vectors in the BIOS ROM at 0, code and constants in the
   game program ROM at 0x100000, the program's variables in main RAM above the sprite list
   (which the video chip reads from RAM word 0, so it is left to the program), and a block
   below the top of main RAM that start-up leaves alone, so what it holds survives in NVRAM.
   The last four bytes of main RAM are not used: the default NVRAM image forges them. */
ENTRY(_start)
MEMORY {
    bios (rx)    : ORIGIN = 0x000000, LENGTH = 0x80000
    program (rx) : ORIGIN = 0x100000, LENGTH = 0x200000
    ram (rw)     : ORIGIN = 0x801000, LENGTH = 0x1E000
    kept (rw)    : ORIGIN = 0x81F000, LENGTH = 0xF00
}
SECTIONS {
    .vectors : { KEEP(*(.vectors)) } > bios
    .text : { KEEP(*(.text.start)) *(.text .text.*) *(.rodata .rodata.*) . = ALIGN(4); } > program
    .data : { __data_start = .; *(.data .data.*) . = ALIGN(4); __data_end = .; } > ram AT > program
    __data_load = LOADADDR(.data);
    .bss (NOLOAD) : { *(.bss .bss.*) *(COMMON) . = ALIGN(4); __bss_end = .; } > ram
    .kept (NOLOAD) : { *(.kept) } > kept
    __stack_top = ORIGIN(kept);
    /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) }
}
