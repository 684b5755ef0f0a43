pgm_test(romset_tests LABEL romset
  SOURCES romset_test_support.cpp romset_catalogue_test.cpp romset_check_test.cpp
          romset_load_test.cpp
  LIBS pgm_romset romset_synthetic)
