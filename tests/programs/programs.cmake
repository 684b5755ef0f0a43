# Test programs of the board, assembled from source at build time. Tests read the binaries
# from the build folder through the path they are given.
# Included wherever a target needs them; the first inclusion defines the build rule.
set(PGM_PROGRAMS_DIR ${CMAKE_BINARY_DIR}/tests/programs)
set(PGM_PROGRAMS_SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR})
set(PGM_Z80_TEST_PROGRAM ${PGM_PROGRAMS_DIR}/sound_test.bin)
set(PGM_MAIN_TEST_PROGRAM ${PGM_PROGRAMS_DIR}/main_test.bin)
# 68000 programs written in C need the cross compiler; without it they are not built and the
# tests that run them skip (PGM_SELF_CHECK_BIOS and the others are then empty).
find_program(PGM_M68K_CC m68k-linux-gnu-gcc)
set(PGM_SELF_CHECK_BIOS "")
set(PGM_SELF_CHECK_PROGRAM "")
if(PGM_M68K_CC)
  set(PGM_SELF_CHECK_BIOS ${PGM_PROGRAMS_DIR}/self_check_program_bios.bin)
  set(PGM_SELF_CHECK_PROGRAM ${PGM_PROGRAMS_DIR}/self_check_program_program.bin)
endif()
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

# 68000 programs written in C: the C runtime and linker layout in c_runtime/. Each program
# gives two ROM files holding their words low byte first, as the set's files do:
# <name>_bios.bin (the vector table, for the BIOS ROM) and <name>_program.bin (code and
# constants, for the game program ROM).
if(NOT PGM_M68K_CC)
  message(WARNING "m68k-linux-gnu-gcc not found: the 68000 C programs (the self-check and the test game) "
                  "are not built and their tests skip. Install gcc-m68k-linux-gnu (scripts/install-deps).")
endif()

# pgm_m68k_c_program(<name> SOURCES <files...> [DEFINES <macros...>] [DEPENDS <files...>])
function(pgm_m68k_c_program name)
  cmake_parse_arguments(P "" "" "SOURCES;DEFINES;DEPENDS" ${ARGN})
  set(runtime ${PGM_PROGRAMS_SOURCE_DIR}/c_runtime)
  set(work ${PGM_PROGRAMS_DIR}/${name}.objects)
  # The 68000 refuses word and long accesses at odd addresses. -mstrict-align asks the
  # compiler to respect that, but it still fills a local byte array's initial value with long
  # moves, even at an odd stack offset: the programs keep such arrays static.
  set(flags -m68000 -mstrict-align -nostdlib -ffreestanding -fno-pic -O2 -Wall -Wextra -Werror -I${PGM_PROGRAMS_SOURCE_DIR})
  foreach(d IN LISTS P_DEFINES)
    list(APPEND flags -D${d})
  endforeach()
  set(objects)
  foreach(part crt0 divide)
    add_custom_command(
      OUTPUT ${work}/${part}.o
      COMMAND ${CMAKE_COMMAND} -E make_directory ${work}
      COMMAND ${PGM_M68K_AS} -m68000 -o ${work}/${part}.o ${runtime}/${part}.s
      DEPENDS ${runtime}/${part}.s
      VERBATIM)
    list(APPEND objects ${work}/${part}.o)
  endforeach()
  foreach(source IN LISTS P_SOURCES)
    get_filename_component(stem ${source} NAME_WE)
    add_custom_command(
      OUTPUT ${work}/${stem}.o
      COMMAND ${CMAKE_COMMAND} -E make_directory ${work}
      COMMAND ${PGM_M68K_CC} ${flags} -MD -MF ${work}/${stem}.d -c ${source} -o ${work}/${stem}.o
      DEPENDS ${source} ${P_DEPENDS}
      DEPFILE ${work}/${stem}.d
      VERBATIM)
    list(APPEND objects ${work}/${stem}.o)
  endforeach()
  set(elf ${PGM_PROGRAMS_DIR}/${name}.elf)
  add_custom_command(
    OUTPUT ${PGM_PROGRAMS_DIR}/${name}_bios.bin ${PGM_PROGRAMS_DIR}/${name}_program.bin
    COMMAND ${PGM_M68K_CC} -m68000 -nostdlib -T ${runtime}/program.ld -Wl,--build-id=none
            -Wl,--no-warn-rwx-segments -o ${elf} ${objects} -lgcc
    COMMAND ${PGM_M68K_OBJCOPY} -O binary -j .vectors --reverse-bytes=2 ${elf} ${PGM_PROGRAMS_DIR}/${name}_bios.bin
    COMMAND ${PGM_M68K_OBJCOPY} -O binary -j .text -j .data --reverse-bytes=2 ${elf}
            ${PGM_PROGRAMS_DIR}/${name}_program.bin
    DEPENDS ${objects} ${runtime}/program.ld
    COMMENT "Linking the 68000 program ${name}"
    VERBATIM)
  add_custom_target(${name} DEPENDS ${PGM_PROGRAMS_DIR}/${name}_bios.bin ${PGM_PROGRAMS_DIR}/${name}_program.bin)
endfunction()

if(PGM_M68K_CC)
  pgm_m68k_c_program(self_check_program
    SOURCES ${PGM_PROGRAMS_SOURCE_DIR}/self_check/main.c ${PGM_PROGRAMS_SOURCE_DIR}/self_check/self_check.c)
endif()
