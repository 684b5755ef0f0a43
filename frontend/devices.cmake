# Input, audio output, picture presentation, UI drawing and screenshots.

# The font atlas and glyph table are committed data; the build turns them into sources.
set(fe_font_sources)
foreach(asset IN ITEMS "dejavu_sans_atlas.zlib;fe_font_atlas_bytes" "dejavu_sans_glyphs.bin;fe_font_glyph_bytes")
  list(GET asset 0 file)
  list(GET asset 1 symbol)
  set(output ${CMAKE_CURRENT_BINARY_DIR}/${symbol}.cpp)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${CMAKE_CURRENT_LIST_DIR}/font/${file} -DOUTPUT=${output}
            -DSYMBOL=${symbol} -P ${CMAKE_CURRENT_LIST_DIR}/embed_asset.cmake
    DEPENDS ${CMAKE_CURRENT_LIST_DIR}/font/${file} ${CMAKE_CURRENT_LIST_DIR}/embed_asset.cmake
    COMMENT "Embedding ${file}")
  list(APPEND fe_font_sources ${output})
endforeach()

add_library(pgm_frontend_devices STATIC
  ${CMAKE_CURRENT_LIST_DIR}/fe_ui.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fe_input.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fe_audio.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fe_present.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fe_screenshot.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fe_png.cpp
  ${fe_font_sources})
target_include_directories(pgm_frontend_devices PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(pgm_frontend_devices PUBLIC pgm_frontend_base pgm_support SDL2::SDL2)
