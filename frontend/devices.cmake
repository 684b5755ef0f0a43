# Input, audio output, picture presentation and screenshots.
add_library(pgm_frontend_devices STATIC
  ${CMAKE_CURRENT_LIST_DIR}/fe_input.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fe_audio.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fe_present.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fe_screenshot.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fe_png.cpp)
target_include_directories(pgm_frontend_devices PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(pgm_frontend_devices PUBLIC pgm_frontend_base pgm_support SDL2::SDL2)
