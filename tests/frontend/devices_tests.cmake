# Input, audio output, presentation, UI drawing and screenshots.
if(NOT TARGET pgm_frontend_devices)
  include(${PROJECT_SOURCE_DIR}/frontend/devices.cmake)
endif()

pgm_test(frontend_devices_tests LABEL frontend-devices
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fe_ui_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/fe_input_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/fe_audio_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/fe_present_test.cpp
  LIBS pgm_frontend_devices)

# Screenshots are checked by decoding them with libpng, which owes nothing to our writer.
find_package(PNG QUIET)
if(PNG_FOUND)
  pgm_test(frontend_screenshot_tests LABEL frontend-devices
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/fe_screenshot_test.cpp
    LIBS pgm_frontend_devices PNG::PNG)
else()
  message(STATUS "libpng not found: the screenshot tests are not built")
endif()
