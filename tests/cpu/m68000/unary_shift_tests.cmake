# NEG, NEGX, CLR, TST, TAS, NBCD, EXT, SWAP, EXG, ABCD, SBCD, the shifts and the rotates.
pgm_test(m68k_unary_shift_test LABEL m68k-unary-shift SOURCES unary_shift_test.cpp LIBS m68k_test_harness)
