# The launcher's artwork (skin, button pictures, options panel, icon), drawn at
# build time by tools/artwork/generate.py on the build host, also when cross-compiling.

include(PythonWithPillow)

set(LAUNCHER_ARTWORK_GENERATOR ${CMAKE_CURRENT_LIST_DIR}/../tools/artwork/generate.py)
cmake_path(NORMAL_PATH LAUNCHER_ARTWORK_GENERATOR)

# Every file the generator writes; keep in step with its main().
set(LAUNCHER_ARTWORK_FILES
  skin.png
  close_normal.png close_over.png close_down.png
  play_normal.png play_over.png play_down.png
  shop_normal.png shop_over.png shop_down.png
  options_normal.png options_over.png options_down.png
  totray_normal.png totray_over.png totray_down.png
  minimize_normal.png minimize_over.png
  panel.png
  save_normal.png save_over.png save_down.png
  exit_normal.png exit_over.png exit_down.png
  launcher.ico)
# The pictures are also drawn at 150% and 200%, named "<name>@150.png" and
# "<name>@200.png" (the icon holds its sizes itself).
set(LAUNCHER_ARTWORK_SCALES 150 200)

# add_launcher_artwork(TARGET_NAME OUTPUT_DIR): a custom target TARGET_NAME that
# draws every file of LAUNCHER_ARTWORK_FILES into OUTPUT_DIR (relative to the
# current binary directory when not absolute).
function(add_launcher_artwork TARGET_NAME OUTPUT_DIR)
  find_python_with_pillow(python)
  cmake_path(ABSOLUTE_PATH OUTPUT_DIR BASE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR} NORMALIZE)
  set(outputs)
  foreach(file IN LISTS LAUNCHER_ARTWORK_FILES)
    list(APPEND outputs ${OUTPUT_DIR}/${file})
    if(file MATCHES "\\.png$")
      foreach(scale IN LISTS LAUNCHER_ARTWORK_SCALES)
        string(REPLACE ".png" "@${scale}.png" scaled ${file})
        list(APPEND outputs ${OUTPUT_DIR}/${scaled})
      endforeach()
    endif()
  endforeach()
  add_custom_command(OUTPUT ${outputs}
    COMMAND ${python} ${LAUNCHER_ARTWORK_GENERATOR} ${OUTPUT_DIR}
    COMMAND ${python} ${LAUNCHER_ARTWORK_GENERATOR} ${OUTPUT_DIR} --scale 1.5
    COMMAND ${python} ${LAUNCHER_ARTWORK_GENERATOR} ${OUTPUT_DIR} --scale 2
    DEPENDS ${LAUNCHER_ARTWORK_GENERATOR}
    COMMENT "Drawing the launcher's artwork"
    VERBATIM)
  add_custom_target(${TARGET_NAME} DEPENDS ${outputs})
endfunction()
