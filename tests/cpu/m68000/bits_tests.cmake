# Bit operations (BTST, BCHG, BCLR, BSET), MOVEP and Scc.
pgm_test(m68k_bits_test LABEL m68k-bits-scc SOURCES bits_test.cpp LIBS m68k_test_harness)
