# Test programs of the board, assembled from source at build time. Tests read the binaries
# from the build folder through the path they are given.
# Included wherever a target needs them; the first inclusion defines the build rule.
set(PGM_PROGRAMS_DIR ${CMAKE_BINARY_DIR}/tests/programs)
set(PGM_PROGRAMS_SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR})
set(PGM_Z80_TEST_PROGRAM ${PGM_PROGRAMS_DIR}/sound_test.bin)
set(PGM_MAIN_TEST_PROGRAM ${PGM_PROGRAMS_DIR}/main_test.bin)
# Sound-CPU programs that keep the sound chip's timers moving, for the state round trips.
set(PGM_Z80_TIMER_PROGRAMS chip_timer_loop chip_timer_sweep)
# 68000 programs written in C need the cross compiler; without it they are not built and the
# tests that run them skip (PGM_SELF_CHECK_BIOS and the others are then empty). The test
# game's two sets go to test_game/ at the top of the build folder, where README points.
find_program(PGM_M68K_CC m68k-linux-gnu-gcc)
set(PGM_SELF_CHECK_BIOS "")
set(PGM_SELF_CHECK_PROGRAM "")
set(PGM_TEST_GAME_DIR "")
if(PGM_M68K_CC)
  set(PGM_SELF_CHECK_BIOS ${PGM_PROGRAMS_DIR}/self_check_program_bios.bin)
  set(PGM_SELF_CHECK_PROGRAM ${PGM_PROGRAMS_DIR}/self_check_program_program.bin)
  set(PGM_TEST_GAME_DIR ${CMAKE_BINARY_DIR}/test_game)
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
set(timer_programs)
foreach(program IN LISTS PGM_Z80_TIMER_PROGRAMS)
  add_custom_command(
    OUTPUT ${PGM_PROGRAMS_DIR}/${program}.bin
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PGM_PROGRAMS_DIR}
    COMMAND ${PGM_Z80ASM} -i ${CMAKE_CURRENT_LIST_DIR}/${program}.z80 -o ${PGM_PROGRAMS_DIR}/${program}.bin
    DEPENDS ${CMAKE_CURRENT_LIST_DIR}/${program}.z80
    COMMENT "Assembling the Z80 program ${program}"
    VERBATIM)
  list(APPEND timer_programs ${PGM_PROGRAMS_DIR}/${program}.bin)
endforeach()
add_custom_target(board_test_programs DEPENDS ${PGM_PROGRAMS_DIR}/sound_test.bin ${PGM_MAIN_TEST_PROGRAM}
                  ${timer_programs})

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
    if(source MATCHES "\\.s$")
      add_custom_command(
        OUTPUT ${work}/${stem}.o
        COMMAND ${CMAKE_COMMAND} -E make_directory ${work}
        COMMAND ${PGM_M68K_AS} -m68000 -I ${PGM_PROGRAMS_DIR} -o ${work}/${stem}.o ${source}
        DEPENDS ${source} ${P_DEPENDS}
        VERBATIM)
      list(APPEND objects ${work}/${stem}.o)
      continue()
    endif()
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

# The test game: the Z80 sound program, the 68000 program of each version, the ROM contents
# made from its art, and a zipped synthetic set of each version built from them.
if(PGM_M68K_CC)
  set(game ${PGM_PROGRAMS_SOURCE_DIR}/test_game)
  add_custom_command(
    OUTPUT ${PGM_PROGRAMS_DIR}/test_game_sound.bin
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PGM_PROGRAMS_DIR}
    COMMAND ${PGM_Z80ASM} -i ${game}/sound.z80 -o ${PGM_PROGRAMS_DIR}/test_game_sound.bin
    DEPENDS ${game}/sound.z80
    COMMENT "Assembling the test game's sound program"
    VERBATIM)
  foreach(version 0 1)
    pgm_m68k_c_program(test_game_v${version}
      SOURCES ${game}/game.c ${game}/art.c ${game}/sound_blob.s
      DEFINES GAME_VERSION=${version}
      DEPENDS ${PGM_PROGRAMS_DIR}/test_game_sound.bin)
  endforeach()
  add_executable(game_assets ${game}/game_assets.cpp ${game}/art.c)
  target_include_directories(game_assets PRIVATE ${PROJECT_SOURCE_DIR})
  set(assets ${PGM_PROGRAMS_DIR}/test_game_assets)
  add_custom_command(
    OUTPUT ${assets}/tiles.bin ${assets}/sprite_colours.bin ${assets}/sprite_masks.bin ${assets}/samples.bin
           ${assets}/nvram.bin
    COMMAND ${CMAKE_COMMAND} -E make_directory ${assets}
    COMMAND game_assets ${assets}
    DEPENDS game_assets
    COMMENT "Drawing the test game's ROM contents"
    VERBATIM)
  # Both versions boot through the same BIOS file: the vectors point into the runtime's
  # start-up code, which the layout puts first in either program.
  set(sets)
  foreach(version 0 1)
    set(zip ${PGM_TEST_GAME_DIR}/$<IF:$<EQUAL:${version},0>,sqk9,sqkkelemc>.zip)
    set(stamp ${PGM_TEST_GAME_DIR}/v${version}.stamp)
    add_custom_command(
      OUTPUT ${stamp}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${PGM_TEST_GAME_DIR}
      COMMAND romset_builder --version ${version} --zip ${zip}
              --bios ${PGM_PROGRAMS_DIR}/test_game_v0_bios.bin
              --program ${PGM_PROGRAMS_DIR}/test_game_v${version}_program.bin
              --nvram ${assets}/nvram.bin
              --data pgm_t01s.rom=${assets}/tiles.bin
              --data mirk_a04401w064.u7=${assets}/sprite_colours.bin
              --data mirk_b04401w064.u1=${assets}/sprite_masks.bin
              --data pgm_m01s.rom=${assets}/samples.bin
      COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
      DEPENDS romset_builder ${PGM_PROGRAMS_DIR}/test_game_v0_bios.bin
              ${PGM_PROGRAMS_DIR}/test_game_v${version}_program.bin ${assets}/tiles.bin
      COMMENT "Building the test game's set of version ${version}"
      VERBATIM)
    list(APPEND sets ${stamp})
  endforeach()
  add_custom_target(test_game_sets ALL DEPENDS ${sets})
endif()
