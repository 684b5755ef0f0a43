pgm_test(m68k_system_test LABEL m68k-system SOURCES system_test.cpp LIBS m68k_test_harness)
