# AND, OR, EOR, ANDI, ORI, EORI and NOT.
pgm_test(m68k_logic_test LABEL m68k-logic SOURCES logic_test.cpp LIBS m68k_test_harness)
