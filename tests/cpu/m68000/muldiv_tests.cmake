# MULU, MULS, DIVU, DIVS and the divide-by-zero trap.
pgm_test(m68k_muldiv_test LABEL m68k-muldiv SOURCES muldiv_test.cpp LIBS m68k_test_harness)
