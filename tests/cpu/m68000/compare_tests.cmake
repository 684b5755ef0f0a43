# ADDI, SUBI, CMPI, CMP, CMPA and CMPM.
pgm_test(m68k_compare_test LABEL m68k-compare SOURCES compare_test.cpp LIBS m68k_test_harness)
