# ROM sets: the catalogue of both versions, sources (zip or folder), the checker and the loader.
add_library(pgm_romset STATIC
  ${CMAKE_CURRENT_LIST_DIR}/romset_catalogue.cpp
  ${CMAKE_CURRENT_LIST_DIR}/romset_source.cpp
  ${CMAKE_CURRENT_LIST_DIR}/romset_check.cpp
  ${CMAKE_CURRENT_LIST_DIR}/romset_load.cpp)
target_include_directories(pgm_romset PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(pgm_romset PUBLIC pgm_board_core pgm_support)
