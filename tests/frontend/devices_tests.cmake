# Input, audio output, presentation and screenshots (the library is frontend/devices/'s), and
# the UI drawing (frontend/ui's).

pgm_test(frontend_devices_tests LABEL frontend-devices
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fe_ui_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/fe_input_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/fe_audio_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/fe_present_test.cpp
  LIBS pgm_frontend_devices pgm_frontend_ui)

# Screenshots are checked by decoding them with libpng, which owes nothing to our writer.
find_package(PNG QUIET)
if(PNG_FOUND)
  pgm_test(frontend_screenshot_tests LABEL frontend-devices
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/fe_screenshot_test.cpp
    LIBS pgm_frontend_devices PNG::PNG)
else()
  message(STATUS "libpng not found: the screenshot tests are not built")
endif()

# Both sheets in a real window on a virtual X display; skipped (77) without xvfb-run.
add_executable(devices_window_run ${CMAKE_CURRENT_LIST_DIR}/devices_window_run.cpp)
target_link_libraries(devices_window_run PRIVATE pgm_frontend_devices pgm_frontend_ui)
add_test(NAME frontend_devices_window
  COMMAND sh -c "command -v xvfb-run >/dev/null || { echo 'xvfb-run is not installed'; exit 77; }; rm -rf \"$1\" && mkdir -p \"$1\" && SDL_VIDEODRIVER=x11 xvfb-run -a -s '-screen 0 1280x1024x24' \"$0\" \"$1\""
          $<TARGET_FILE:devices_window_run> ${CMAKE_CURRENT_BINARY_DIR}/devices_window_sheets)
# The X11 driver's D-Bus connection and the GL driver, unloaded at exit, keep allocations
# that LeakSanitizer blames on the process; our own code's leaks are the unit tests' to find.
set_tests_properties(frontend_devices_window PROPERTIES LABELS frontend-devices SKIP_RETURN_CODE 77 TIMEOUT 120
  ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")

# Ten minutes of sound against devices on exact clocks, in emulated time.
pgm_test(frontend_audio_clock_tests LABEL audio
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fe_audio_clock_test.cpp
  LIBS pgm_frontend_devices)
