# Test programs of the board, assembled from source at build time. Tests read the binaries
# from the build folder through the path they are given.
# Included wherever a target needs them; the first inclusion defines the build rule.
set(PGM_PROGRAMS_DIR ${CMAKE_BINARY_DIR}/tests/programs)
set(PGM_Z80_TEST_PROGRAM ${PGM_PROGRAMS_DIR}/sound_test.bin)
set(PGM_MAIN_TEST_PROGRAM ${PGM_PROGRAMS_DIR}/main_test.bin)
if(TARGET board_test_programs)
  return()
endif()
find_program(PGM_Z80ASM z80asm REQUIRED)
find_program(PGM_M68K_AS m68k-linux-gnu-as REQUIRED)
find_program(PGM_M68K_LD m68k-linux-gnu-ld REQUIRED)
find_program(PGM_M68K_OBJCOPY m68k-linux-gnu-objcopy REQUIRED)
add_custom_command(
  OUTPUT ${PGM_PROGRAMS_DIR}/sound_test.bin
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PGM_PROGRAMS_DIR}
  COMMAND ${PGM_Z80ASM} -i ${CMAKE_CURRENT_LIST_DIR}/sound_test.z80 -o ${PGM_PROGRAMS_DIR}/sound_test.bin
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/sound_test.z80
  COMMENT "Assembling the Z80 test program"
  VERBATIM)
# The 68000 program carries the Z80 program, so it is assembled after it.
add_custom_command(
  OUTPUT ${PGM_MAIN_TEST_PROGRAM}
  COMMAND ${PGM_M68K_AS} -m68000 -I ${PGM_PROGRAMS_DIR} -o ${PGM_PROGRAMS_DIR}/main_test.o
          ${CMAKE_CURRENT_LIST_DIR}/main_test.s
  COMMAND ${PGM_M68K_LD} -e 0 -Ttext=0 -o ${PGM_PROGRAMS_DIR}/main_test.elf ${PGM_PROGRAMS_DIR}/main_test.o
  COMMAND ${PGM_M68K_OBJCOPY} -O binary ${PGM_PROGRAMS_DIR}/main_test.elf ${PGM_MAIN_TEST_PROGRAM}
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/main_test.s ${PGM_PROGRAMS_DIR}/sound_test.bin
  COMMENT "Assembling the 68000 test program"
  VERBATIM)
add_custom_target(board_test_programs DEPENDS ${PGM_PROGRAMS_DIR}/sound_test.bin ${PGM_MAIN_TEST_PROGRAM})
