pgm_test(romset_tests LABEL romset
  SOURCES romset_test_support.cpp romset_catalogue_test.cpp romset_check_test.cpp
          romset_load_test.cpp
  LIBS pgm_romset romset_synthetic)
if(PGM_LONG_TESTS)
  # Reads a 256 MB file whole.
  target_compile_definitions(romset_tests PRIVATE ROMSET_LONG_TESTS)
endif()
