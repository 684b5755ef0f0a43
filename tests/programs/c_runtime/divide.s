| The cross compiler's helper library is assembled for later members of the family: its
| signed divide and both remainders call the unsigned divide with BSR.L, which a 68000
| decodes as a short branch to an odd address. These are the same three helpers with calls
| a 68000 runs; the 32-bit multiply and unsigned divide still come from the library, whose
| code for them is plain 68000 code (16-bit MULU and DIVU steps).

        .text
        .globl  __divsi3, __modsi3, __umodsi3

| Quotient of two signed longs, rounded towards zero.
__divsi3:
        move.l  %d2, -(%sp)
        moveq   #1, %d2                 | sign of the quotient
        move.l  12(%sp), %d1            | divisor
        bpl.s   1f
        neg.l   %d1
        neg.b   %d2
1:      move.l  8(%sp), %d0             | dividend
        bpl.s   2f
        neg.l   %d0
        neg.b   %d2
2:      move.l  %d1, -(%sp)
        move.l  %d0, -(%sp)
        jsr     __udivsi3
        addq.l  #8, %sp
        tst.b   %d2
        bpl.s   3f
        neg.l   %d0
3:      move.l  (%sp)+, %d2
        rts

| Remainders: dividend - quotient * divisor, the signed one with the dividend's sign.
__modsi3:
        move.l  8(%sp), -(%sp)
        move.l  8(%sp), -(%sp)
        jsr     __divsi3
        bra.s   remainder
__umodsi3:
        move.l  8(%sp), -(%sp)
        move.l  8(%sp), -(%sp)
        jsr     __udivsi3
remainder:
        addq.l  #8, %sp
        move.l  8(%sp), -(%sp)
        move.l  %d0, -(%sp)
        jsr     __mulsi3
        addq.l  #8, %sp
        move.l  4(%sp), %d1
        sub.l   %d0, %d1
        move.l  %d1, %d0
        rts

        .section .note.GNU-stack, "", @progbits
