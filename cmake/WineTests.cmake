# Runs Windows executables under Wine from CTest, in a prefix of the build's own.
# A fixture creates the prefix before the first Wine test and stops the Wine
# server after the last, also when tests fail.
set(WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
set(WINE_RUN ${CMAKE_SOURCE_DIR}/tests/wine/wine-run)

add_test(NAME wine.prefix COMMAND ${WINE_RUN} --init)
add_test(NAME wine.stop COMMAND ${WINE_RUN} --stop)
set_tests_properties(wine.prefix PROPERTIES FIXTURES_SETUP wine TIMEOUT 300
  ENVIRONMENT "WINEPREFIX=${WINE_PREFIX}")
set_tests_properties(wine.stop PROPERTIES FIXTURES_CLEANUP wine TIMEOUT 60
  ENVIRONMENT "WINEPREFIX=${WINE_PREFIX}")

function(add_wine_test)
  cmake_parse_arguments(arg "" "NAME;TARGET" "" ${ARGN})
  add_test(NAME ${arg_NAME} COMMAND ${WINE_RUN} $<TARGET_FILE:${arg_TARGET}>)
  set_tests_properties(${arg_NAME} PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 300
    ENVIRONMENT "WINEPREFIX=${WINE_PREFIX}")
endfunction()
