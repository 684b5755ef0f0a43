# ADD, SUB, ADDA, SUBA, ADDQ, SUBQ, ADDX and SUBX.
pgm_test(m68k_arith_test LABEL m68k-arith SOURCES arith_test.cpp LIBS m68k_test_harness)
