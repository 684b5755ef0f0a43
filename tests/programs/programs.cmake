# Test programs of the board, assembled from source at build time. Tests read the binaries
# from the build folder through the path they are given.
# Included wherever a target needs them; the first inclusion defines the build rule.
set(PGM_PROGRAMS_DIR ${CMAKE_BINARY_DIR}/tests/programs)
set(PGM_Z80_TEST_PROGRAM ${PGM_PROGRAMS_DIR}/sound_test.bin)
if(TARGET board_test_programs)
  return()
endif()
find_program(PGM_Z80ASM z80asm REQUIRED)
add_custom_command(
  OUTPUT ${PGM_PROGRAMS_DIR}/sound_test.bin
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PGM_PROGRAMS_DIR}
  COMMAND ${PGM_Z80ASM} -i ${CMAKE_CURRENT_LIST_DIR}/sound_test.z80 -o ${PGM_PROGRAMS_DIR}/sound_test.bin
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/sound_test.z80
  COMMENT "Assembling the Z80 test program"
  VERBATIM)
add_custom_target(board_test_programs DEPENDS ${PGM_PROGRAMS_DIR}/sound_test.bin)
