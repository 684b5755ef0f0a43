# Program flow: branches, DBcc, JMP/JSR, RTS/RTR, LINK/UNLK, LEA/PEA and MOVEM.
pgm_test(m68k_flow_test LABEL m68k-flow SOURCES flow_test.cpp LIBS m68k_test_harness)
