# A host Python 3 that has Pillow (Debian: python3-pil), for the artwork and
# for the tests that read screenshots. The first Python on PATH may be another
# installation without it, so the system's is tried as well; PYTHON_WITH_PILLOW
# may be set to choose one.
function(find_python_with_pillow out)
  if(PYTHON_WITH_PILLOW)
    set(${out} ${PYTHON_WITH_PILLOW} PARENT_SCOPE)
    return()
  endif()
  find_package(Python3 COMPONENTS Interpreter QUIET)
  foreach(candidate IN ITEMS ${Python3_EXECUTABLE} /usr/bin/python3)
    if(EXISTS ${candidate})
      execute_process(COMMAND ${candidate} -c "import PIL"
        RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
      if(rc EQUAL 0)
        set(PYTHON_WITH_PILLOW ${candidate} CACHE FILEPATH "Python 3 with Pillow")
        set(${out} ${candidate} PARENT_SCOPE)
        return()
      endif()
    endif()
  endforeach()
  message(FATAL_ERROR "No Python 3 with Pillow (Debian: python3-pil)")
endfunction()
