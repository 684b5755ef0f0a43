# MOVE.W, MOVEA.W and MOVE.B.
pgm_test(m68k_move_wb_test LABEL m68k-move-wb SOURCES move_wb_test.cpp LIBS m68k_test_harness)
