# MOVE.L, MOVEA.L and MOVEQ.
pgm_test(m68k_move_l_test LABEL m68k-move-l SOURCES move_l_test.cpp LIBS m68k_test_harness)
